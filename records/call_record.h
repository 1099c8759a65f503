#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace records {

// How a caller reached the board, in the order of the connection counters.
enum class Connection { telnet, ssh, rlogin, web, modem, local, other };

// How many kinds of connection there are: every per-connection array has as
// many counters.
inline constexpr std::size_t kConnectionCount = static_cast<std::size_t>(Connection::other) + 1;

// A kind of connection as the outputs write it.
struct ConnectionNames {
  std::string_view name;   // as the JSON output and the options write it
  std::string_view title;  // as the bulletins and the web page head it
};

// The names of each connection, in the order of the connection counters.
inline constexpr std::array<ConnectionNames, kConnectionCount> kConnections = {{{"telnet", "Telnet"},
                                                                                {"ssh", "SSH"},
                                                                                {"rlogin", "RLogin"},
                                                                                {"web", "Web"},
                                                                                {"modem", "Modem"},
                                                                                {"local", "Local"},
                                                                                {"other", "Other"}}};

// A calendar date; `year` is 0 when the log gave no date that could be read.
struct CallDate {
  int year = 0;   // four digits
  int month = 0;  // 1..12
  int day = 0;    // 1..31
};

// One call as a log reader hands it on. The views point into the reader's
// buffer and are valid only while the record is being handled.
struct CallRecord {
  CallDate date;              // the local date of the call
  int hour = 0;               // 0..23, local clock time
  int minute = 0;             // 0..59
  int second = -1;            // 0..59 where the log records seconds, else -1
  std::string_view name;      // the caller's name as the log writes it (raw bytes)
  std::string_view dateText;  // the date as the log writes it, when it has a text of its own
  Connection connection = Connection::other;
  std::int64_t bps = 0;  // dial-up speed in bits per second; 0 when the log gives none
};

}  // namespace records
