#pragma once

// Tallies the tests share.

#include "records/call_tally.h"

namespace testing_support {

// The tally of tests/golden/one_call/CALLERS.LOG: one call at 14:10 on
// 01-02-89 at 2400 baud.
inline records::CallTally oneCallTally() {
  records::CallTally t;
  t.firstHalf[14] = 1;
  t.peak = 2;
  t.speedCounts = {0, 0, 1, 0, 0, 0};
  t.firstDate = t.lastDate = "01-02-89";
  return t;
}

}  // namespace testing_support
