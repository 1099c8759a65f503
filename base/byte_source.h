#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace base {

struct GzipReader;

// Where a log's bytes come from: `head` (bytes already taken from the log)
// first; then the open file `fd` (through `gzip`, which reads `fd`, when the
// file is compressed; `head` then holds plain bytes), or, when `fd` is -1,
// `bytes` in memory. `offset` and `limit` count the bytes of the file or of
// `bytes`, not those of `head` or the plain bytes of `gzip`.
//
// A regular file read directly is watched for shrinking: its size when its
// reading began (`startSize`, noted at the source's first read of the file
// unless set before; copies of the source keep it) and, at its end, its size
// then against the offset reached. A file that ends before its size at the
// start, or is then shorter than what was read, was cut while it was read,
// and readBytes fails with `shrank` set rather than hand out a mix.
struct ByteSource {
  int fd = -1;
  std::string_view bytes;
  GzipReader* gzip = nullptr;
  std::string_view head;
  std::uint64_t offset = 0;                // where the next read starts (in `bytes`, or in the file when `positioned`)
  bool positioned = false;                 // read the file at `offset` (pread) instead of where it stands
  std::uint64_t limit = UINT64_MAX;        // nothing at or after this offset is handed out
  std::optional<std::uint64_t> startSize;  // a regular file's size when its reading began
  bool sizeNoted = false;                  // startSize is set (or the file is no regular file)
  bool shrank = false;                     // a read failed because the file shrank while it was read
};

// Up to `size` bytes of the file `fd` into `out`, from where it stands or,
// given `at`, from that offset (pread), retrying interrupted reads; 0 at its
// end, nothing on a read error (errno then tells which).
std::optional<std::size_t> readFile(int fd, char* out, std::size_t size,
                                    std::optional<std::uint64_t> at = std::nullopt);

// Up to `size` bytes of `source` into `out`, in the order ByteSource names,
// moving past them; 0 at the end, nothing on a read error of the file (errno
// then tells which) or when the file is found to have shrunk while it was
// read (`shrank` then set). Through `gzip`, its failures as readGzip throws them.
std::optional<std::size_t> readBytes(ByteSource& source, char* out, std::size_t size);

// Up to `size` bytes of `source` (fewer only at its end) in one string, read
// as readBytes reads; nothing on a read error of the file or when it shrank.
std::optional<std::string> readUpTo(ByteSource& source, std::size_t size);

}  // namespace base
