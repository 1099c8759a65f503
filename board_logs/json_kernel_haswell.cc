// The On-Demand reader with simdjson's haswell kernel: this file alone is
// compiled with AVX2, BMI, PCLMUL and LZCNT (CMakeLists.txt), and runs only
// where simdjson finds them (json_line.cc).
#if defined(__x86_64__)
#define SIMDJSON_BUILTIN_IMPLEMENTATION haswell
#include "board_logs/on_demand_fields.h"
#endif
