#pragma once

#include <string>

namespace graph {

// How the graph is drawn and where it goes.
struct GraphSettings {
  std::string bulletinName;     // base name of the bulletin files, spaces trimmed
  std::string boardName;        // empty, or the board's name with one space on each side
  bool colourBulletin = false;  // also write the ANSI colour copy (.CLR)
  bool pcGraphics = false;      // PC line and block characters instead of ASCII
  bool screenOnly = false;      // show the graph on the screen, write no file
};

}  // namespace graph
