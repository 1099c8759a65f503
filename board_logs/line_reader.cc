#include "board_logs/line_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "base/failure.h"
#include "base/log_input.h"
#include "base/quoted_name.h"

namespace board_logs {

namespace {

// Bytes read at a time: small enough that a small daily log costs little to start.
constexpr std::size_t kReadBlock = 128 * 1024;

// The failure of a read of `source` that gave nothing (errno `err`).
[[noreturn]] void cannotRead(std::string_view fileName, const base::ByteSource& source, int err) {
  if (source.shrank)
    throw base::Failure(base::FailureKind::ioError, base::quotedName(fileName) + " changed while it was read",
                        "changed while it was read");
  throw base::Failure(base::FailureKind::ioError,
                      base::quotedName(fileName) + " cannot be read: " + base::systemErrorText(err));
}

// The next line of memory bytes `text` from `reader.start`.
std::optional<std::string_view> nextMemoryLine(LineReader& reader, std::string_view text) {
  while (reader.start < text.size()) {
    const char* begin = text.data() + reader.start;
    const std::size_t left = text.size() - reader.start;
    const void* lf = std::memchr(begin, '\n', left);
    const std::size_t length = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - begin) : left;
    reader.start += lf ? length + 1 : length;
    ++reader.lines;
    std::string_view line(begin, length);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.size() > kMaxReaderLine) {
      ++reader.tooLong;
      continue;
    }
    return line;
  }
  return std::nullopt;
}

}  // namespace

LineReader lineReader(const base::ByteSource& input, std::string_view fileName) {
  LineReader reader;
  reader.input = input;
  reader.fileName = fileName;
  if (input.fd >= 0) {
    reader.buffer.resize(std::max(kMaxReaderLine + 2 + kReadBlock, input.head.size() + kReadBlock));
    if (!input.head.empty()) std::memcpy(reader.buffer.data(), input.head.data(), input.head.size());
    reader.end = input.head.size();
    reader.input.head = {};  // in the buffer now
  }
  return reader;
}

namespace {

std::optional<std::string_view> nextLineOf(LineReader& reader) {
  if (reader.input.fd < 0) {
    if (reader.input.head.empty()) return nextMemoryLine(reader, reader.input.bytes);
    if (reader.input.bytes.empty()) return nextMemoryLine(reader, reader.input.head);
    if (!reader.headTaken) {
      reader.joined.assign(reader.input.head);
      reader.joined.append(reader.input.bytes);
      reader.headTaken = true;
    }
    return nextMemoryLine(reader, reader.joined);
  }
  bool skipping = false;  // inside a line that is too long, up to its LF
  for (;;) {
    char* data = reader.buffer.data();
    const void* lf = std::memchr(data + reader.start, '\n', reader.end - reader.start);
    if (lf != nullptr) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
      std::string_view line(data + reader.start, at - reader.start);
      reader.start = at + 1;
      if (skipping) {
        skipping = false;
        continue;
      }
      ++reader.lines;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.size() > kMaxReaderLine) {
        ++reader.tooLong;
        continue;
      }
      return line;
    }
    if (reader.end - reader.start > kMaxReaderLine + 1 && !skipping) {
      // Too long whatever follows: counted now, dropped up to its LF.
      ++reader.lines;
      ++reader.tooLong;
      skipping = true;
    }
    if (skipping) reader.start = reader.end;
    if (reader.atEnd) {
      if (reader.start == reader.end || skipping) return std::nullopt;
      // The last line, without a line end.
      std::string_view line(data + reader.start, reader.end - reader.start);
      reader.start = reader.end;
      ++reader.lines;
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      return line;
    }
    // Keep the unfinished line and fill the rest of the buffer.
    const std::size_t kept = reader.end - reader.start;
    if (reader.start > 0) std::memmove(data, data + reader.start, kept);
    reader.start = 0;
    reader.end = kept;
    if (reader.buffer.size() - reader.end < kReadBlock) reader.buffer.resize(reader.end + kReadBlock);
    data = reader.buffer.data();
    const std::size_t room = reader.buffer.size() - reader.end;
    const std::optional<std::size_t> n = base::readBytes(reader.input, data + reader.end, room);
    if (!n) cannotRead(reader.fileName, reader.input, errno);
    if (*n == 0) reader.atEnd = true;
    reader.end += *n;
  }
}

}  // namespace

std::optional<std::string_view> nextLine(LineReader& reader) {
  std::optional<std::string_view> line = nextLineOf(reader);
  // A byte-order mark at the start of the file is no part of its first line.
  if (line && reader.lines == 1) *line = base::withoutByteOrderMark(*line);
  return line;
}

}  // namespace board_logs
