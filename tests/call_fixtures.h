#pragma once

// Tallies the tests share.

#include <gtest/gtest.h>

#include <string>

#include "records/call_tally.h"
#include "records/hour_tally.h"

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

// Expects two of hourgraph's tallies to hold the same counts: the half
// hours, peak, speeds and date texts of the table, the calls and those left
// out, the connections, the week, the days and the undated calls.
inline void expectSameCounts(const records::HourTally& a, const records::HourTally& b, const std::string& what) {
  EXPECT_EQ(a.table.firstHalf, b.table.firstHalf) << what;
  EXPECT_EQ(a.table.secondHalf, b.table.secondHalf) << what;
  EXPECT_EQ(a.table.peak, b.table.peak) << what;
  EXPECT_EQ(a.table.speedCounts, b.table.speedCounts) << what;
  EXPECT_EQ(a.table.firstDate, b.table.firstDate) << what;
  EXPECT_EQ(a.table.lastDate, b.table.lastDate) << what;
  EXPECT_EQ(a.calls, b.calls) << what;
  EXPECT_EQ(a.excluded, b.excluded) << what;
  EXPECT_EQ(a.future, b.future) << what;
  EXPECT_EQ(a.connections, b.connections) << what;
  EXPECT_EQ(a.weekdays, b.weekdays) << what;
  EXPECT_TRUE(a.days == b.days) << what << ": " << a.days.size() << " days wanted, " << b.days.size() << " got";
  EXPECT_EQ(a.undated, b.undated) << what;
}

}  // namespace testing_support
