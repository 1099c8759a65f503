/*
 * Turns the program's arguments into run settings in stages: joined into one tail, cut and
 * capitalised, then searched for flags as plain substrings. The search knows capitals only, so
 * readOptions relies on takeCommandLine having run first. Flags may stand in any order, and one
 * found inside a name counts too.
 */
#include "app/hourbar/options.h"

#include <algorithm>

#include "base/trim.h"

namespace app {

std::string commandTail(int argc, const char* const* argv) {
  std::string tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

std::string takeCommandLine(std::string_view tail) {
  std::size_t start = 0;
  while (start < tail.size() && tail[start] == ' ') ++start;
  std::string line;
  for (std::size_t i = start; i < tail.size(); ++i) {
    char c = tail[i];
    if (c == '\r' || c == '\0') break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    line += c;
  }
  return line;
}

bool usageAsked(std::string_view commandLine) {
  const std::string_view word = base::trimSpaces(commandLine);
  for (const char* help : {"", "--HELP", "-H", "/?"})
    if (word.size() == std::string_view(help).size() && std::equal(word.begin(), word.end(), help, [](char a, char b) {
          return (a >= 'a' && a <= 'z' ? static_cast<char>(a - 'a' + 'A') : a) == b;
        }))
      return true;
  return false;
}

namespace {

// The text from `start` up to (not including) the next '/', or to the end.
std::string_view upToSlash(std::string_view line, std::size_t start) {
  // substr throws for a start beyond the end; a start equal to the size, as when "/B" ends the
  // line, gives an empty view.
  if (start > line.size()) return {};
  std::string_view rest = line.substr(start);
  return rest.substr(0, rest.find('/'));
}

}  // namespace

graph::GraphSettings graphSettings(const RunOptions& options) {
  graph::GraphSettings settings;
  settings.bulletinName = options.bulletinName;
  settings.boardName = options.boardName;
  settings.colourBulletin = options.colourBulletin;
  settings.pcGraphics = options.pcGraphics;
  settings.screenOnly = options.screenOnly;
  return settings;
}

std::optional<RunOptions> readOptions(std::string_view line) {
  const std::size_t b = line.find("/B");
  const std::size_t n = line.find("/N");
  const std::size_t s = line.find("/S");
  const bool hasB = b != std::string_view::npos;
  const bool hasS = s != std::string_view::npos;
  if (!hasB && !hasS) return std::nullopt;

  RunOptions options;
  options.pcGraphics = line.find("/P") != std::string_view::npos;
  options.screenOnly = hasS;
  // The + 2 steps past the flag's own slash, which would otherwise end the value at once: in "/B
  // A/P" the search starts at index 2 and yields "A".
  if (hasB) options.bulletinName = base::trimSpaces(upToSlash(line, b + 2));
  if (n != std::string_view::npos) {
    options.boardName = ' ';
    options.boardName.append(base::trimSpaces(upToSlash(line, n + 2)));
    options.boardName.push_back(' ');
  }
  options.colourBulletin = line.find("/C") != std::string_view::npos && !hasS;
  return options;
}

}  // namespace app
