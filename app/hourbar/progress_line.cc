#include "app/hourbar/progress_line.h"

#include <algorithm>
#include <cstring>

namespace app {

namespace {

using console::Cell;
using console::kColumns;
using console::Screen;

constexpr int kRow = 13;

// The column (from 1) where a progress text of `size` characters starts.
int startColumn(std::size_t size) { return 40 - static_cast<int>(size) / 2; }

}  // namespace

std::uint64_t drawProgressLine(console::Console& console, std::string_view text) {
  setColour(console, 14, 1);
  locate(console, kRow, startColumn(text.size()), 0);
  printLine(console, text);
  return console.screen.changes;
}

ProgressLine::ProgressLine(console::Console& console) : console_(console) {
  std::memcpy(text_, kProgressPrefix.data(), kProgressPrefix.size());
}

void ProgressLine::counted(std::string_view label, std::uint32_t count, bool continued) {
  if (count == 0) return;
  // The first call: a new label's cells, or the same ones again.
  const std::size_t n = std::min(label.size(), kMaxLabelLength);
  const bool shown = drawn_ && lineShown() && n == labelLength_;
  if (!continued) {
    // A whole date is copied in one move.
    if (n == kMaxLabelLength) {
      std::memcpy(text_ + kProgressPrefix.size(), label.data(), kMaxLabelLength);
    } else {
      std::memcpy(text_ + kProgressPrefix.size(), label.data(), n);
    }
    labelLength_ = n;
  }
  drawn_ = true;
  if (shown) {
    if (!continued) redrawLabel();
    if (echoing(console_)) echoText();
  } else {
    draw();
  }
  // The others, with the label the screen now shows.
  if (lineShown()) {
    if (echoing(console_)) {
      for (std::uint32_t i = 1; i < count; ++i) echoText();
    }
    return;
  }
  for (std::uint32_t i = 1; i < count; ++i) {
    if (lineShown()) {
      if (echoing(console_)) echoText();
    } else {
      draw();
    }
  }
}

void ProgressLine::refresh() { console::refresh(console_); }

void ProgressLine::flush() {
  flushEchoBatch();
  console::flush(console_);
}

void ProgressLine::finish() { flushEchoBatch(); }

// Whether the screen still shows exactly what the last draw left (its
// change count and its colours), so that a text of the same length changes
// only the cells that differ.
bool ProgressLine::lineShown() const {
  const Screen& s = console_.screen;
  return s.changes == changesAfterDraw_ && s.fg == 14 && s.bg == 1;
}

// The three operations of drawProgressLine; printLine echoes the text
// itself, so the batch goes first to keep the order.
void ProgressLine::draw() {
  flushEchoBatch();
  changesAfterDraw_ = drawProgressLine(console_, text());
}

// For a line that is shown with a text of the same length: rewrites the
// label's cells and counts the three operations drawProgressLine would have
// made, leaving the cells those would leave.
void ProgressLine::redrawLabel() {
  Screen& s = console_.screen;
  const std::string_view t = text();
  const int column = startColumn(t.size()) + static_cast<int>(kProgressPrefix.size());
  Cell* cell = &s.cells[static_cast<std::size_t>((kRow - 1) * kColumns + column - 1)];
  for (std::size_t i = kProgressPrefix.size(); i < t.size(); ++i)
    cell[i - kProgressPrefix.size()].ch = static_cast<unsigned char>(t[i]);
  s.changes += 3;  // the locate, the print and the line end
  changesAfterDraw_ = s.changes;
  console::refresh(console_);
}

// Echoes the text as printLine would, without touching the screen: the whole
// buffer is copied (a fixed size the compiler copies in a few moves), then
// CR LF after the text.
void ProgressLine::echoText() {
  constexpr std::size_t kMost = sizeof text_ + 2;
  static_assert(kMost <= EchoBatch::kSize);
  if (echo_.used + kMost > EchoBatch::kSize) flushEchoBatch();
  const std::size_t size = kProgressPrefix.size() + labelLength_;
  std::memcpy(echo_.bytes + echo_.used, text_, sizeof text_);
  echo_.bytes[echo_.used + size] = '\r';
  echo_.bytes[echo_.used + size + 1] = '\n';
  echo_.used += size + 2;
}

// Hands the batched texts to the console's standard output echo: the same
// bytes, in the same order, as one echoLine per text.
void ProgressLine::flushEchoBatch() {
  if (echo_.used == 0) return;
  echoLine(console_, std::string_view(echo_.bytes, echo_.used - 2));  // echoLine adds the last CR LF
  echo_.used = 0;
}

}  // namespace app
