#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "graph/graph_settings.h"

namespace app {

// What the command line asks for: how the graph is drawn and where it goes.
struct RunOptions {
  std::string bulletinName;     // /B: base name of the bulletin files, spaces trimmed
  std::string boardName;        // /N: empty, or the board's name with one space on each side
  bool colourBulletin = false;  // /C: also write the ANSI colour copy (.CLR)
  bool pcGraphics = false;      // /P: PC line and block characters instead of ASCII
  bool screenOnly = false;      // /S: show the graph on the screen, write no file
};

// The drawing's settings for what `options` asks.
graph::GraphSettings graphSettings(const RunOptions& options);

// The command tail as a DOS program would get it: the arguments joined by
// single spaces (argv[0] left out).
std::string commandTail(int argc, const char* const* argv);

// The command line read from a tail: leading spaces skipped (not tabs), cut
// at the first CR or NUL, letters a-z turned to capitals, nothing else changed.
std::string takeCommandLine(std::string_view tail);

// The options of a command line; empty when the usage panel is due (neither
// "/B" nor "/S" occurs).
std::optional<RunOptions> readOptions(std::string_view commandLine);

// True when a command line without "/B" and "/S" asks for the usage panel
// rather than being a mistake: empty (or only spaces), or a help word alone
// ("--help", "-h", "/?", any case).
bool usageAsked(std::string_view commandLine);

}  // namespace app
