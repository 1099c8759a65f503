#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace tally {

// The logs the tool reads: the classic callers log and those of today's
// board packages.
enum class LogFormat { callers, synchronet, synchronetJson, mystic, wwiv, enigma, magicka };

// The format names as --format takes them ("auto" aside).
inline constexpr std::string_view kFormatNames[] = {"callers", "synchronet", "synchronet-json", "mystic",
                                                    "wwiv",    "enigma",     "magicka"};

// The --format value that asks for recognition from the file's first lines.
inline constexpr std::string_view kAutoFormatName = "auto";

// The name of `format` as --format takes it.
std::string_view formatName(LogFormat format);

// The format of a --format name; nothing for "auto" and for unknown names.
std::optional<LogFormat> formatOfName(std::string_view name);

// How many bytes from the start of a file recognition looks at.
inline constexpr std::size_t kHeadSize = 64 * 1024;

// The format of the log whose first bytes are `head`, from the first of its
// first 64 lines that is a line only that format writes; nothing when none
// is (also for a head without any non-empty line).
std::optional<LogFormat> detectFormat(std::string_view head);

// True when `head` holds no line but empty ones (an empty log: no calls).
bool isBlankHead(std::string_view head);

// The format of file `fileName` whose first bytes are `head`: nothing for a
// blank head (read as a log without calls); a head of no known log is the
// invalid-argument failure "FILE: not a log hourgraph can read".
std::optional<LogFormat> formatOfFile(std::string_view head, std::string_view fileName);

}  // namespace tally
