#include "console/screen.h"
// STUB: to be implemented.
namespace console {
const Cell& cellAt(const Screen& screen, int row, int column) {
  return screen.cells[static_cast<std::size_t>((row - 1) * kColumns + (column - 1))];
}
std::string rowText(const Screen& screen, int row) {
  std::string text;
  for (int c = 1; c <= kColumns; ++c) text += static_cast<char>(cellAt(screen, row, c).ch);
  return text;
}
void clear(Screen&) {}
void setColour(Screen&, int, int) {}
void locate(Screen&, int, int, int) {}
void print(Screen&, std::string_view) {}
void printLine(Screen&, std::string_view) {}
void lineEnd(Screen&) {}
}  // namespace console
