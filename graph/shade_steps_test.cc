#include "graph/shade_steps.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace graph {
namespace {

struct StepCase {
  std::int64_t busiest;
  std::int64_t step;
  std::vector<std::int64_t> ranges;  // first and last of each shade, lightest first
};

TEST(ShadeSteps, TakeNiceStepsNearAQuarterOfTheBusiest) {
  const std::int64_t big = std::numeric_limits<std::int64_t>::max();
  const std::vector<StepCase> cases = {
      // clang-format off
      // One count per shade up to 5, the busiest always full.
      {1, 0, {1, 0, 1, 0, 1, 0, 1, 1}},
      {2, 0, {1, 0, 1, 0, 1, 1, 2, 2}},
      {3, 0, {1, 0, 1, 1, 2, 2, 3, 3}},
      {4, 0, {1, 1, 2, 2, 3, 3, 4, 4}},
      {5, 0, {1, 2, 3, 3, 4, 4, 5, 5}},
      // Steps of 2 to 9 while a quarter stays small.
      {6, 2, {1, 1, 2, 3, 4, 5, 6, 6}},
      {9, 2, {1, 1, 2, 3, 4, 5, 6, 9}},    // 10/4 = 2.5: the smaller of 2 and 3
      {10, 3, {1, 2, 3, 5, 6, 8, 9, 10}},
      {14, 4, {1, 3, 4, 7, 8, 11, 12, 14}},
      {38, 10, {1, 9, 10, 19, 20, 29, 30, 38}},
      {39, 10, {1, 9, 10, 19, 20, 29, 30, 39}},
      {59, 10, {1, 9, 10, 19, 20, 29, 30, 59}},  // 20 would leave the busiest out of the fullest
      {60, 20, {1, 19, 20, 39, 40, 59, 60, 60}},
      {100, 25, {1, 24, 25, 49, 50, 74, 75, 100}},
      {1104, 250, {1, 249, 250, 499, 500, 749, 750, 1104}},
      {big, 2500000000000000000, {1, 2499999999999999999, 2500000000000000000, 4999999999999999999,
                                  5000000000000000000, 7499999999999999999, 7500000000000000000, big}},
      // clang-format on
  };
  for (const StepCase& c : cases) {
    const ShadeSteps steps = shadeSteps(c.busiest);
    EXPECT_EQ(steps.step, c.step) << c.busiest;
    std::vector<std::int64_t> ranges;
    for (std::size_t k = 0; k < 4; ++k) {
      ranges.push_back(steps.first[k]);
      ranges.push_back(steps.last[k]);
    }
    EXPECT_EQ(ranges, c.ranges) << c.busiest;
  }
}

// Every count from 1 to the busiest in exactly the shade whose range holds
// it, the ranges in order without gaps, each range's edges in it and the
// counts just outside in the next or previous shade.
TEST(ShadeSteps, CoverOneToTheBusiestWithoutGaps) {
  for (std::int64_t busiest = 1; busiest <= 3000; ++busiest) {
    const ShadeSteps steps = shadeSteps(busiest);
    std::int64_t next = 1;
    int previous = -1;
    for (int k = 0; k < 4; ++k) {
      const auto i = static_cast<std::size_t>(k);
      if (steps.first[i] > steps.last[i]) continue;
      ASSERT_EQ(steps.first[i], next) << busiest << " shade " << k;
      EXPECT_EQ(shadeOf(steps, steps.first[i]), k) << busiest;
      EXPECT_EQ(shadeOf(steps, steps.last[i]), k) << busiest;
      if (steps.first[i] > 1) {
        EXPECT_EQ(shadeOf(steps, steps.first[i] - 1), previous) << busiest;
      }
      next = steps.last[i] + 1;
      previous = k;
    }
    ASSERT_EQ(next, busiest + 1) << busiest;
    EXPECT_EQ(shadeOf(steps, busiest), 3) << busiest;
    EXPECT_EQ(shadeOf(steps, 0), -1);
    // The fullest shade at most three steps wide: the steps stay balanced.
    if (steps.step > 0) {
      EXPECT_LE(busiest - 3 * steps.step + 1, 3 * steps.step) << busiest;
    }
  }
}

}  // namespace
}  // namespace graph
