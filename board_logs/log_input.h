#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace base {
struct GzipReader;
}  // namespace base

namespace board_logs {

// Where a log's bytes come from: `head` (bytes already taken from the file)
// first, then the open file `fd` to its end (through `gzip`, which reads
// `fd`, when the file is compressed; `head` then holds plain bytes); or, when
// `fd` is -1, `head` followed by `bytes` in memory.
struct LogInput {
  int fd = -1;
  base::GzipReader* gzip = nullptr;
  std::string_view bytes;
  std::string_view head;
};

// The longest line a log reader takes; a longer one is skipped.
inline constexpr std::size_t kMaxReaderLine = 64 * 1024;

// The lines of one log, read in blocks so that memory stays flat however long
// the log is. Lines end at LF; a CR before the LF is not part of the line.
struct LineReader {
  LogInput input;
  std::string fileName;         // for the read-error report
  std::vector<char> buffer;     // used for `fd` input only
  std::size_t start = 0;        // the next unread byte in `buffer` (or in the memory bytes)
  std::size_t end = 0;          // the end of the bytes in `buffer`
  bool headTaken = false;       // memory input: `head` and `bytes` joined in `joined`
  std::string joined;
  bool atEnd = false;           // the file gave its last byte
  std::int64_t lines = 0;       // lines handed out or skipped
  std::int64_t tooLong = 0;     // lines longer than kMaxReaderLine, skipped
};

// A reader of `input`; `fileName` names the file in failures.
LineReader lineReader(const LogInput& input, std::string_view fileName);

// The next line (valid until the next call; nothing at the end; a UTF-8
// byte-order mark at the start of the file left out), lines
// longer than kMaxReaderLine skipped and counted in `tooLong`, a read error
// being the input/output failure "FILE cannot be read: REASON" (the name as
// base::quotedName shows it).
std::optional<std::string_view> nextLine(LineReader& reader);

// Up to `size` bytes read from `fd` (fewer at its end), which then go back
// in as LogInput::head; a read error is the failure named at nextLine.
std::string readHead(int fd, std::size_t size, std::string_view fileName);

}  // namespace board_logs
