#include "graph/shade_steps.h"

#include <algorithm>

namespace graph {

namespace {

// |4s - (busiest + 1)| in unsigned arithmetic: s stays at most busiest / 3,
// so 4s fits even for the largest count.
std::uint64_t distance(std::uint64_t step, std::uint64_t busiest) {
  const std::uint64_t four = 4 * step;
  const std::uint64_t target = busiest + 1;
  return four > target ? four - target : target - four;
}

}  // namespace

ShadeSteps shadeSteps(std::int64_t busiest) {
  ShadeSteps steps;
  steps.first = {1, 1, 1, 1};
  steps.last = {0, 0, 0, 0};
  if (busiest <= 0) return steps;
  if (busiest <= 5) {
    // One count per shade, the fullest holding the busiest; the lighter
    // shades take what is left (4 and 5 leave the lightest 1 or 1-2).
    for (int k = 3, count = static_cast<int>(busiest); k >= 1 && count >= 1; --k, --count)
      steps.first[static_cast<std::size_t>(k)] = steps.last[static_cast<std::size_t>(k)] = count;
    if (busiest >= 4) steps.last[0] = busiest - 3;
    return steps;
  }
  const auto top = static_cast<std::uint64_t>(busiest);
  std::uint64_t best = 2;
  auto consider = [&](std::uint64_t step) {
    if (step > top / 3) return false;
    if (distance(step, top) < distance(best, top)) best = step;
    return true;
  };
  for (std::uint64_t step = 3; step <= 9; ++step) consider(step);
  bool more = true;
  for (std::uint64_t power = 1; more && power <= top; power *= 10) {
    for (std::uint64_t nice : {10, 20, 25, 50}) {
      if (!consider(nice * power)) {
        more = false;
        break;
      }
    }
  }
  const auto s = static_cast<std::int64_t>(best);
  steps.step = s;
  steps.first = {1, s, 2 * s, 3 * s};
  steps.last = {s - 1, 2 * s - 1, 3 * s - 1, busiest};
  return steps;
}

int shadeOf(const ShadeSteps& steps, std::int64_t count) {
  if (count <= 0) return -1;
  for (int k = 0; k < 3; ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (steps.first[i] <= steps.last[i] && count <= steps.last[i]) return k;
  }
  return 3;
}

}  // namespace graph
