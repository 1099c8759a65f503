#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace app {

// What the command line asks for.
struct RunOptions {
  std::string bulletinName;     // base name of the bulletin files, spaces trimmed
  std::string boardName;        // empty, or the board's name with one space on each side
  bool colourBulletin = false;  // also write the ANSI colour copy (.CLR)
  bool pcGraphics = false;      // PC line and block characters instead of ASCII
  bool screenOnly = false;      // show the graph on the screen, write no file
};

// The command tail as a DOS program would get it: the arguments joined by
// single spaces (argv[0] left out).
std::string commandTail(int argc, const char* const* argv);

// The command line read from a tail: leading spaces skipped (not tabs), cut
// at the first CR or NUL, letters a-z turned to capitals, nothing else changed.
std::string takeCommandLine(std::string_view tail);

// The options of a command line; empty when the usage panel is due (neither
// "/B" nor "/S" occurs).
std::optional<RunOptions> readOptions(std::string_view commandLine);

// Removes spaces (and only spaces) from both ends.
std::string trimSpaces(std::string_view text);

}  // namespace app
