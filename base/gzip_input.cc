#include "base/gzip_input.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

#include "base/byte_source.h"
#include "base/failure.h"
#include "base/quoted_name.h"

namespace base {

struct GzipState {
  z_stream stream{};
  ByteSource file;  // the compressed file, read where it stands (and watched for shrinking)
};

namespace {

constexpr std::size_t kInBlock = 256 * 1024;

void endState(GzipState* state) {
  if (state == nullptr) return;
  inflateEnd(&state->stream);
  delete state;
}

[[noreturn]] void gzipFailure(const GzipReader& reader, const std::string& what) {
  throw base::Failure(base::FailureKind::invalidArgument, base::quotedName(reader.fileName) + ": " + what, what);
}

// Fills the input buffer from the file when it is empty; false at the file's end.
bool fillInput(GzipReader& reader) {
  z_stream& z = reader.state->stream;
  if (z.avail_in > 0) return true;
  if (reader.inputEnded) return false;
  const std::optional<std::size_t> n =
      readBytes(reader.state->file, reinterpret_cast<char*>(reader.in.data()), reader.in.size());
  if (!n && reader.state->file.shrank)
    throw base::Failure(base::FailureKind::ioError, base::quotedName(reader.fileName) + " changed while it was read",
                        "changed while it was read");
  if (!n) {
    const std::string reason = base::systemErrorText(errno);
    throw base::Failure(base::FailureKind::ioError, base::quotedName(reader.fileName) + " cannot be read: " + reason,
                        "cannot be read: " + reason);
  }
  if (*n == 0) {
    reader.inputEnded = true;
    return false;
  }
  z.next_in = reader.in.data();
  z.avail_in = static_cast<uInt>(*n);
  return true;
}

// Reads zero bytes to the end of the file; anything else after them is the
// failure "gzip stream corrupt (trailing garbage after zero padding)".
void skipZeroPadding(GzipReader& reader) {
  z_stream& z = reader.state->stream;
  while (fillInput(reader)) {
    const Bytef* data = z.next_in;
    for (uInt i = 0; i < z.avail_in; ++i)
      if (data[i] != 0) gzipFailure(reader, "gzip stream corrupt (trailing garbage after zero padding)");
    z.next_in += z.avail_in;
    z.avail_in = 0;
  }
}

}  // namespace

bool isGzipStart(std::string_view head) {
  return head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0x1f && static_cast<unsigned char>(head[1]) == 0x8b;
}

std::unique_ptr<GzipReader> gzipReader(int fd, std::string_view compressedHead, std::string_view fileName) {
  auto reader = std::make_unique<GzipReader>();
  reader->fd = fd;
  reader->fileName = fileName;
  reader->in.resize(std::max(kInBlock, compressedHead.size()));
  std::memcpy(reader->in.data(), compressedHead.data(), compressedHead.size());
  reader->state = std::unique_ptr<GzipState, void (*)(GzipState*)>(new GzipState, endState);
  reader->state->file.fd = fd;
  z_stream& z = reader->state->stream;
  z.next_in = reader->in.data();
  z.avail_in = static_cast<uInt>(compressedHead.size());
  // 15 + 16: a gzip wrapper, the largest window.
  const int status = inflateInit2(&z, 15 + 16);
  if (status != Z_OK) {
    delete reader->state.release();  // nothing for inflateEnd to free
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    gzipFailure(*reader, "gzip stream cannot be read");
  }
  return reader;
}

std::size_t readGzip(GzipReader& reader, char* out, std::size_t size) {
  z_stream& z = reader.state->stream;
  z.next_out = reinterpret_cast<Bytef*>(out);
  z.avail_out = static_cast<uInt>(std::min<std::size_t>(size, 1u << 30));
  const uInt wanted = z.avail_out;
  while (z.avail_out == wanted) {
    if (reader.streamEnded) {
      // A member ended: another may follow, or zero bytes to the end of the
      // file (the padding that dd and tapes leave, which gzip -t accepts),
      // else this is the end.
      if (!fillInput(reader)) return 0;
      if (*z.next_in == 0) {
        skipZeroPadding(reader);
        return 0;
      }
      if (inflateReset(&z) != Z_OK) gzipFailure(reader, "gzip stream corrupt");
      reader.streamEnded = false;
    }
    if (!fillInput(reader)) gzipFailure(reader, "gzip stream truncated");
    const int status = inflate(&z, Z_NO_FLUSH);
    if (status == Z_STREAM_END) {
      reader.streamEnded = true;
      continue;
    }
    if (status == Z_MEM_ERROR) throw std::bad_alloc();
    if (status == Z_DATA_ERROR || status == Z_NEED_DICT || status == Z_STREAM_ERROR)
      gzipFailure(reader, std::string("gzip stream corrupt (") + (z.msg ? z.msg : "bad data") + ")");
    // Z_OK, or Z_BUF_ERROR with the input used up: read on.
  }
  return wanted - z.avail_out;
}

std::string readGzipHead(GzipReader& reader, std::size_t size) {
  ByteSource source;
  source.gzip = &reader;
  return *readUpTo(source, size);  // readGzip throws rather than fail
}

}  // namespace base
