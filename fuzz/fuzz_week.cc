// The week bulletin on weekday counts and settings decoded from arbitrary bytes.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken =
      fuzz::checkWeek(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "week property violated: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
