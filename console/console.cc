#include "console/console.h"
// STUB: to be implemented.
namespace console {
void openConsole(Console&) {}
void closeConsole(Console&) {}
void clear(Console& c) { clear(c.screen); }
void setColour(Console& c, int fg, int bg) { setColour(c.screen, fg, bg); }
void locate(Console& c, int row, int column, int cursor) { locate(c.screen, row, column, cursor); }
void print(Console& c, std::string_view text) { print(c.screen, text); }
void printLine(Console& c, std::string_view text) { printLine(c.screen, text); }
void printLineOnScreen(Console& c, std::string_view text) { printLine(c.screen, text); }
void echoLine(Console&, std::string_view) {}
void writeStandardOutput(Console&, std::string_view) {}
bool interactive(const Console&) { return false; }
void waitForKey(Console&) {}
void refresh(Console&) {}
void flush(Console&) {}
}  // namespace console
