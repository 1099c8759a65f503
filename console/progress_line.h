#pragma once

// The progress line of a tally: a text centred on row 13 in yellow on blue,
// drawn for each counted call, and the batching of its echo on standard
// output (one echo of many lines costs what one line costs).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "console/console.h"

namespace console {

// Draws `text` as the progress line with the three operations every counted
// call makes (colour 14 on 1, locate to row 13 centred, print the line);
// returns the screen's change count after them.
std::uint64_t drawProgressLine(Console& console, std::string_view text);

// Whether the screen still shows exactly what the last drawProgressLine left
// (its change count `changesAfterDraw` and its colours), so that drawing a
// text of the same length again changes only the cells that differ.
inline bool progressLineShown(const Console& console, std::uint64_t changesAfterDraw) {
  const Screen& s = console.screen;
  return s.changes == changesAfterDraw && s.fg == 14 && s.bg == 1;
}

// For a progress line that is shown (progressLineShown) with a text of the
// length of `text`: rewrites the cells of `text` from character `from` on and
// counts the three operations drawProgressLine would have made, leaving the
// cells those would leave; returns the screen's change count after them.
std::uint64_t redrawProgressLineFrom(Console& console, std::string_view text, std::size_t from);

// Progress texts for standard output not yet handed to the console, each
// followed by CR LF.
struct EchoBatch {
  static constexpr std::size_t kSize = 16 * 1024;
  char bytes[kSize] = {};
  std::size_t used = 0;
};

// Hands the batched texts to the console's standard output echo: the same
// bytes, in the same order, as one echoLine per text.
void flushEchoBatch(Console& console, EchoBatch& batch);

// Adds the first `size` characters of `text` (its whole buffer of N bytes is
// copied, a fixed size the compiler copies in a few moves) and CR LF to the
// batch, flushing it first when it is full.
template <std::size_t N>
inline void batchEchoLine(Console& console, EchoBatch& batch, const char (&text)[N], std::size_t size) {
  static_assert(N + 2 <= EchoBatch::kSize);
  if (batch.used + N + 2 > EchoBatch::kSize) flushEchoBatch(console, batch);
  std::memcpy(batch.bytes + batch.used, text, N);
  batch.bytes[batch.used + size] = '\r';
  batch.bytes[batch.used + size + 1] = '\n';
  batch.used += size + 2;
}

}  // namespace console
