#pragma once

// What a tally tells while it counts, for whoever shows its progress: the
// calls counted, handed on in runs of one label (a date), and the moments to
// show them. The fast tally of the callers log keeps a run itself and hands it
// on when its date changes, so that a call costs a compare and an increment.

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace callers_log {

// The progress of a tally, told from the one thread that takes its counts.
class TallyProgress {
 public:
  // The longest label a tally hands on.
  static constexpr std::size_t kMaxLabelLength = 8;

  virtual ~TallyProgress() = default;

  // `count` calls (at least one) were counted in a row under `label` (at most
  // kMaxLabelLength characters); `continued` when they carry on the calls
  // handed on last (the same field in the log, handed on in parts), not when
  // a new field starts, even one that reads as the same label.
  virtual void counted(std::string_view label, std::uint32_t count, bool continued) = 0;

  // A block of the log was counted: shows what was counted, when it is time to.
  virtual void refresh() = 0;

  // Before a read that may wait for a writer: shows everything counted so far.
  virtual void flush() = 0;

  // The count ended (also by a failure): hands on whatever is still batched.
  virtual void finish() = 0;
};

// A tally's progress shown nowhere.
class NoProgress final : public TallyProgress {
 public:
  void counted(std::string_view, std::uint32_t, bool) override {}
  void refresh() override {}
  void flush() override {}
  void finish() override {}
};

}  // namespace callers_log
