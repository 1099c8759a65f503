#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "callers_log/log_reading.h"
#include "records/call_record.h"

namespace callers_log {

// A callers log read record by record, by the same line and field rules as
// the tally: lines end at CR, LF or CR LF, NUL bytes are dropped, a Ctrl-Z
// ends the log, a line holding "called at " is a call record.
struct CallersLogReader {
  base::ByteSource source;
  std::vector<char> buffer;
  std::size_t pos = 0;
  std::size_t end = 0;
  bool ended = false;                    // no byte remains, or the next one is Ctrl-Z
  std::string line;                      // the line last read
  std::int64_t lineNumber = 0;           // of the line last read, from 1
  std::array<char, kDateLength> date{};  // the date field of the last record, control bytes as '?'
};

// True when `line` holds the record marker "called at " anywhere: a call
// record's line by the reader's rule, which a name on another log's line
// may hold too.
bool isCallersRecordLine(std::string_view line);

// Starts reading `source` (its head, then a file descriptor from where it
// stands, plain or through its gzip reader, or bytes in memory).
void startReading(CallersLogReader& reader, const base::ByteSource& source);

// The next counted call record into `record` (its views point into the
// reader), of connection `modem` when its speed field reads as a number,
// `local` for the text LOCAL in any case, `other` for any other text; false
// at the end of the log. A record whose hour is outside 0 to 23
// is passed over as the tally passes it. Failures as the tally's: a number out
// of range or of mismatched type in a field, a line longer than 32767
// characters, a read error.
bool nextRecord(CallersLogReader& reader, records::CallRecord& record);

}  // namespace callers_log
