#include "console/progress_line.h"

namespace console {

namespace {

constexpr int kRow = 13;

// The column (from 1) where a progress text of `size` characters starts.
int startColumn(std::size_t size) { return 40 - static_cast<int>(size) / 2; }

}  // namespace

std::uint64_t drawProgressLine(Console& console, std::string_view text) {
  setColour(console, 14, 1);
  locate(console, kRow, startColumn(text.size()), 0);
  printLine(console, text);
  return console.screen.changes;
}

std::uint64_t redrawProgressLineFrom(Console& console, std::string_view text, std::size_t from) {
  Screen& s = console.screen;
  const int column = startColumn(text.size()) + static_cast<int>(from);
  Cell* cell = &s.cells[static_cast<std::size_t>((kRow - 1) * kColumns + column - 1)];
  for (std::size_t i = from; i < text.size(); ++i) cell[i - from].ch = static_cast<unsigned char>(text[i]);
  s.changes += 3;  // the locate, the print and the line end
  const std::uint64_t changes = s.changes;
  refresh(console);
  return changes;
}

void flushEchoBatch(Console& console, EchoBatch& batch) {
  if (batch.used == 0) return;
  echoLine(console, std::string_view(batch.bytes, batch.used - 2));  // echoLine adds the last CR LF
  batch.used = 0;
}

}  // namespace console
