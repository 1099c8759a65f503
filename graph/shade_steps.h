#pragma once

#include <array>
#include <cstdint>

namespace graph {

// The four shades of a heat map (light to full) and the counts each stands
// for: shade k (0 to 3) covers `first[k]` to `last[k]`, none when first is
// above last. Together they cover 1 to the busiest count, the busiest count
// always in the fullest shade (3); 0 is no shade.
struct ShadeSteps {
  std::array<std::int64_t, 4> first{};
  std::array<std::int64_t, 4> last{};
  std::int64_t step = 0;  // the nice step of the edges, 0 for one count per shade
};

// The shades for a busiest cell of `busiest` calls. Up to 5: one count per
// shade, ending in the fullest with `busiest` (3: ▒ 1, ▓ 2, █ 3). From 6: a
// step s, the nice step (2 to 9, then 10, 20, 25 and 50 times a power of ten)
// nearest to (busiest + 1) / 4, the smaller on a tie, and at most busiest / 3;
// the shades cover 1 to s - 1, s to 2s - 1, 2s to 3s - 1 and 3s to busiest
// (38: 1-9, 10-19, 20-29, 30-38). No shade covers anything below 1.
ShadeSteps shadeSteps(std::int64_t busiest);

// The shade of `count`: -1 for 0 (or less), else the shade 0 to 3 whose
// range holds it (counts above the busiest in the fullest).
int shadeOf(const ShadeSteps& steps, std::int64_t count);

}  // namespace graph
