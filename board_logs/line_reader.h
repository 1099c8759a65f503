#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/byte_source.h"

namespace board_logs {

// The longest line a log reader takes; a longer one is skipped.
inline constexpr std::size_t kMaxReaderLine = 64 * 1024;

// The lines of one log, read in blocks so that memory stays flat however long
// the log is. Lines end at LF; a CR before the LF is not part of the line.
struct LineReader {
  base::ByteSource input;     // from its start to its end (neither offset nor limit)
  std::string_view fileName;  // for the read-error report (the caller's, outliving the reader)
  std::vector<char> buffer;   // used for `fd` input only
  std::size_t start = 0;      // the next unread byte in `buffer` (or in the memory bytes)
  std::size_t end = 0;        // the end of the bytes in `buffer`
  bool headTaken = false;     // memory input of both `head` and `bytes`: the two joined in `joined`
  std::string joined;
  bool atEnd = false;        // the file gave its last byte
  std::int64_t lines = 0;    // lines handed out or skipped
  std::int64_t tooLong = 0;  // lines longer than kMaxReaderLine, skipped
};

// A reader of `input`; `fileName` names the file in failures (a view: it
// must outlive the reader).
LineReader lineReader(const base::ByteSource& input, std::string_view fileName);

// The next line (valid until the next call; nothing at the end; a UTF-8
// byte-order mark at the start of the file left out), lines
// longer than kMaxReaderLine skipped and counted in `tooLong`, a read error
// being the input/output failure "FILE cannot be read: REASON", a file that
// shrank while it was read "FILE changed while it was read" (the name as
// base::quotedName shows it).
std::optional<std::string_view> nextLine(LineReader& reader);

}  // namespace board_logs
