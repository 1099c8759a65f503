#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace base {

// True when `head` starts with the two bytes every gzip stream starts with.
bool isGzipStart(std::string_view head);

struct GzipState;  // zlib's stream, kept out of the headers

// A gzip-compressed log read as its plain bytes: the compressed bytes taken
// from `fd` after those already read (`compressedHead`), one block at a time,
// so that memory stays the same however long the log is. Members written one
// after another (as `cat a.gz b.gz` makes) read as one log; zero bytes after
// the last member (as dd and tapes pad a file) end it.
struct GzipReader {
  int fd = -1;
  std::string fileName;  // for the failure reports
  std::vector<unsigned char> in;
  std::unique_ptr<GzipState, void (*)(GzipState*)> state{nullptr, nullptr};
  bool inputEnded = false;   // the file gave its last byte
  bool streamEnded = false;  // the last member ended where the file ends
};

// A reader of the gzip stream in `fd` whose first bytes, already read, are
// `compressedHead`.
std::unique_ptr<GzipReader> gzipReader(int fd, std::string_view compressedHead, std::string_view fileName);

// Up to `size` plain bytes into `out`, 0 at the end of the stream. A stream
// that ends before its end mark is the invalid-argument failure
// "FILE: gzip stream truncated", damaged data (or other bytes after zero
// padding) "FILE: gzip stream corrupt (REASON)", a read error the
// input/output failure "FILE cannot be read", a file that shrank while it
// was read "FILE changed while it was read".
std::size_t readGzip(GzipReader& reader, char* out, std::size_t size);

// Up to `size` plain bytes from the start of the stream (fewer at its end),
// for recognition; failures as readGzip's.
std::string readGzipHead(GzipReader& reader, std::size_t size);

}  // namespace base
