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

// The format of the first of the first 64 lines of `head` that only one
// format writes; nothing when no line is such.
std::optional<LogFormat> detectFormat(std::string_view head);

// True when `head` holds no line but empty ones (an empty log: no calls).
bool isBlankHead(std::string_view head);

// The format of file `fileName` from its first bytes `head`, nothing for a
// blank head (a log without calls), and for a head of no known log the
// invalid-argument failure "FILE: not a log hourgraph can read".
std::optional<LogFormat> formatOfFile(std::string_view head, std::string_view fileName);

}  // namespace tally
