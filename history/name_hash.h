#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace history {

// The secret key of a history's name hashes, drawn when the history is made.
using HashKey = std::array<std::uint64_t, 2>;

// SipHash-2-4 of `bytes` under `key` (the keyed hash of Aumasson and
// Bernstein, its key words read little-endian as its reference does), so
// that whoever types a name cannot choose which other name it collides with.
std::uint64_t sipHash(const HashKey& key, std::string_view bytes);

// A key of 16 bytes from the system's random source (getrandom); a failure
// when it gives none.
HashKey randomHashKey();

}  // namespace history
