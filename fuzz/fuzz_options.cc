// The command-line reader on arbitrary command tails and argument lists.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/checks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broken =
      fuzz::checkOptions(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broken.empty()) {
    std::fprintf(stderr, "options property violated: %s\n", broken.c_str());
    std::abort();
  }
  return 0;
}
