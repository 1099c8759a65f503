// The On-Demand reader with the kernel every processor of the target runs
// (json_kernels.h names it): compiled with the baseline's instruction set.
#include "board_logs/json_kernels.h"
#define SIMDJSON_BUILTIN_IMPLEMENTATION HOURBAR_PORTABLE_JSON_KERNEL
#include "board_logs/on_demand_fields.h"
