#pragma once

// The On-Demand readers of JSON lines, one per simdjson kernel built: each
// is board_logs/on_demand_fields.h compiled in a file of its own with that
// kernel's instruction set (json_kernel_haswell.cc with AVX2, BMI, PCLMUL
// and LZCNT; json_kernel_portable.cc with the target's baseline). This is
// the one list of them; json_line.cc chooses one.

#include <cstddef>
#include <string_view>

#include "board_logs/json_fields.h"

namespace board_logs {

struct JsonKernel;

// A kernel's On-Demand parser; each kernel's own parser begins with it.
struct OnDemandParser {
  const JsonKernel* kernel = nullptr;
};

// What a kernel made of a line.
enum class JsonRead { object, notObject, notUtf8 };

// One kernel: simdjson's name of its implementation, and its functions.
struct JsonKernel {
  std::string_view name;
  // A new parser of this kernel, freed by freeParser.
  OnDemandParser* (*newParser)();
  void (*freeParser)(OnDemandParser* parser);
  // Reads the fields `query` asks of the JSON text of `length` bytes at
  // `text` (followed by simdjson's padding): object when it is one whole
  // JSON object that simdjson's DOM parser takes too, notUtf8 when it is no
  // UTF-8, else notObject.
  JsonRead (*readFields)(OnDemandParser& parser, const char* text, std::size_t length, const JsonQuery& query,
                         JsonFields& fields);
};

// The kernels in the order they are tried, the portable one last: on x86-64
// the AVX2 kernel and simdjson's fallback (the baseline there is SSE2, below
// its westmere kernel), on 64-bit ARM its arm64 kernel (NEON is baseline),
// elsewhere the fallback.
#if defined(__x86_64__)
#define HOURBAR_PORTABLE_JSON_KERNEL fallback
namespace haswell {
extern const JsonKernel kJsonKernel;
}
#elif defined(__aarch64__)
#define HOURBAR_PORTABLE_JSON_KERNEL arm64
#else
#define HOURBAR_PORTABLE_JSON_KERNEL fallback
#endif
namespace HOURBAR_PORTABLE_JSON_KERNEL {
extern const JsonKernel kJsonKernel;
}

inline constexpr const JsonKernel* kJsonKernels[] = {
#if defined(__x86_64__)
    &haswell::kJsonKernel,
#endif
    &HOURBAR_PORTABLE_JSON_KERNEL::kJsonKernel};

}  // namespace board_logs
