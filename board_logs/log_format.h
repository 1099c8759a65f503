#pragma once

#include <cstddef>
#include <iterator>
#include <optional>
#include <string_view>

namespace board_logs {

// The logs the tool reads: the classic callers log and those of today's
// board packages.
enum class LogFormat { callers, synchronet, synchronetJson, mystic, wwiv, enigma, magicka };

// The format names as --format takes them ("auto" aside).
inline constexpr std::string_view kFormatNames[] = {"callers", "synchronet", "synchronet-json", "mystic",
                                                    "wwiv",    "enigma",     "magicka"};

// How many formats there are: every per-format array has as many entries.
inline constexpr std::size_t kFormatCount = std::size(kFormatNames);
static_assert(kFormatCount == static_cast<std::size_t>(LogFormat::magicka) + 1, "a name for every format");

// The --format value that asks for recognition from the file's first lines.
inline constexpr std::string_view kAutoFormatName = "auto";

// The name of `format` as --format takes it.
std::string_view formatName(LogFormat format);

// The format of a --format name; nothing for "auto" and for unknown names.
std::optional<LogFormat> formatOfName(std::string_view name);

// How many bytes from the start of a file recognition looks at.
inline constexpr std::size_t kHeadSize = 64 * 1024;

// The format of `head` (a byte-order mark at its start skipped) by its first
// 64 lines: a line that begins with '{' and parses as a JSON object is only
// ever JSON; the first line that only one format may have written decides,
// else the format most lines may come from; nothing when no line is of any.
std::optional<LogFormat> detectFormat(std::string_view head);

// The UTF-8 byte-order mark that an editor may put at the start of a log.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// `bytes` without a byte-order mark at its start.
std::string_view withoutByteOrderMark(std::string_view bytes);

// True when `head` holds no line but empty ones, a byte-order mark aside (an
// empty log: no calls).
bool isBlankHead(std::string_view head);

// The format of file `fileName` from its first bytes `head`, nothing for a
// blank head (a log without calls), and for a head of no known log the
// invalid-argument failure "FILE: not a log hourgraph can read" (the name
// quoted as base::quotedName shows it).
std::optional<LogFormat> formatOfFile(std::string_view head, std::string_view fileName);

}  // namespace board_logs
