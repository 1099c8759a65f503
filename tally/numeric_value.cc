#include "tally/numeric_value.h"
// STUB: to be implemented.
namespace tally {
NumericValue numericValue(std::string_view) { return {}; }
}  // namespace tally
