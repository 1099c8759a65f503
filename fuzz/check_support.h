#pragma once

// What the fuzz checks share: messages that show bytes and failures and the
// reader that decodes a fuzz input into values (files: testing/files.h).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/failure.h"

namespace fuzz {

// Bytes shown in a message: printable ASCII as it is, the rest as \xNN, cut
// after `limit` bytes.
std::string shown(std::string_view bytes, std::size_t limit = 160);

inline bool isControl(unsigned char c) { return c < 32 || c == 127; }

// A byte a date keeps as '?': the C0 and C1 control ranges and 127.
inline bool isDateControl(unsigned char c) { return isControl(c) || (c >= 128 && c <= 159); }

// The name of a failure kind, as messages show it.
const char* kindName(base::FailureKind kind);

// A failure as messages show it: its kind and its message.
std::string describeFailure(const base::Failure& failure);

// Reads the values of a fuzz input byte by byte; 0 once it is used up.
struct Reader {
  std::string_view rest;
  unsigned byte() {
    if (rest.empty()) return 0;
    const auto b = static_cast<unsigned char>(rest.front());
    rest.remove_prefix(1);
    return b;
  }
  std::uint64_t bytes(int n) {
    std::uint64_t value = 0;
    for (int k = 0; k < n; ++k) value = value << 8 | byte();
    return value;
  }
};

// Counts of every size a board could reach, zeros most often; below 10^12 so
// that every label has a form.
std::int64_t countFrom(Reader& in);

// A byte that is no control byte: the log's dates and the board name never
// carry one.
char textByte(unsigned b);

// `length` text bytes (no control bytes; no slash unless `slashAllowed`).
std::string textFrom(Reader& in, std::size_t length, bool slashAllowed);

// A bulletin name of up to 11 file-name characters, or one too long for the
// file system.
std::string nameFrom(Reader& in);

// The names, each as shown() shows it, followed by a space.
std::string joined(const std::vector<std::string>& names);

}  // namespace fuzz
