#pragma once

// The progress line of a tally: "Processing records for " and the date of
// the call counted last, centred on row 13 in yellow on blue, drawn for each
// counted call, and its text echoed on standard output for each call.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "callers_log/tally_progress.h"
#include "console/console.h"

namespace app {

// The start of the progress line; the date follows it.
inline constexpr std::string_view kProgressPrefix = "Processing records for ";

// Draws `text` as the progress line with the three operations every counted
// call makes (colour 14 on 1, locate to row 13 centred, print the line);
// returns the screen's change count after them.
std::uint64_t drawProgressLine(console::Console& console, std::string_view text);

// A tally's progress on the console: each counted call leaves the screen and
// standard output as drawProgressLine of kProgressPrefix and its label would.
// A call whose line the screen still shows rewrites only the label's cells
// (none for the same label field), and the echo is batched, so that one echo
// of many lines costs what one line costs.
class ProgressLine final : public callers_log::TallyProgress {
 public:
  explicit ProgressLine(console::Console& console);

  void counted(std::string_view label, std::uint32_t count, bool continued) override;
  void refresh() override;
  void flush() override;
  void finish() override;

 private:
  // Progress texts for standard output not yet handed to the console, each
  // followed by CR LF.
  struct EchoBatch {
    static constexpr std::size_t kSize = 16 * 1024;
    char bytes[kSize] = {};
    std::size_t used = 0;
  };

  bool lineShown() const;
  void draw();
  void redrawLabel();
  void echoText();
  void flushEchoBatch();
  std::string_view text() const { return std::string_view(text_, kProgressPrefix.size() + labelLength_); }

  console::Console& console_;
  bool drawn_ = false;  // a progress line was drawn
  // The progress text; the last label stands after the prefix.
  char text_[kProgressPrefix.size() + kMaxLabelLength] = {};
  std::size_t labelLength_ = 0;
  std::uint64_t changesAfterDraw_ = 0;  // the screen's change count right after the last progress line
  EchoBatch echo_;
};

}  // namespace app
