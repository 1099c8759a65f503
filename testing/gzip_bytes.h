#pragma once

// Compressed test data, as gzip(1) and logrotate write it.

#include <string>

namespace testing_support {

// `bytes` as one gzip member compressed at `level` (0, stored, to 9); throws
// std::runtime_error when zlib fails.
std::string gzipOf(const std::string& bytes, int level = 6);

}  // namespace testing_support
