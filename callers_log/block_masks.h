#pragma once

// The bit masks of a block of 64 bytes that the fast tally scans: every use
// of the processor's vector instructions is here. One portable kind and one
// per instruction set (SSE2 on x86-64, NEON on 64-bit ARM, AVX2 where the
// processor has it); `BaseMasks` is the one the architecture always has, and
// hasAvx2() says whether the AVX2 kind may run. Every kind gives the same
// masks.

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#include <arm_neon.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define HOURBAR_AVX2 1
#endif

namespace callers_log {

// The bytes of a block.
inline constexpr std::size_t kBlock = 64;

// Bit i of each mask stands for byte i of a block of 64.
struct BlockMasks {
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;
  std::uint64_t marker = 0;  // 'c' here and 't' 8 bytes on
};

// The masks of the 64 bytes from `p` (reading 72 bytes), made with the
// instructions each processor offers.
struct PortableMasks {
  static BlockMasks of(const char* p) {
    BlockMasks m;
    for (unsigned i = 0; i < kBlock; ++i) {
      const std::uint64_t bit = std::uint64_t{1} << i;
      if (p[i] == '\r') m.cr |= bit;
      if (p[i] == '\n') m.lf |= bit;
      if (p[i] == 'c' && p[i + 8] == 't') m.marker |= bit;
    }
    return m;
  }
};

#if defined(__SSE2__)

// 16 bytes at a time; every x86-64 has these instructions.
struct Sse2Masks {
  static std::uint64_t bits(__m128i equal) { return static_cast<std::uint16_t>(_mm_movemask_epi8(equal)); }

  static BlockMasks of(const char* p) {
    BlockMasks m;
    for (unsigned i = 0; i < 4; ++i) {
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
      const __m128i b8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i + 8));
      const __m128i marker =
          _mm_and_si128(_mm_cmpeq_epi8(b, _mm_set1_epi8('c')), _mm_cmpeq_epi8(b8, _mm_set1_epi8('t')));
      m.cr |= bits(_mm_cmpeq_epi8(b, _mm_set1_epi8('\r'))) << (16 * i);
      m.lf |= bits(_mm_cmpeq_epi8(b, _mm_set1_epi8('\n'))) << (16 * i);
      m.marker |= bits(marker) << (16 * i);
    }
    return m;
  }
};

#endif

#if defined(__aarch64__) && defined(__ARM_NEON)

// 16 bytes at a time; every 64-bit ARM has these instructions.
struct NeonMasks {
  // The bits of four comparisons (bytes of 0 or 0xFF) of 16 bytes each: each
  // byte keeps the bit of its place within 8, and pairwise sums gather the
  // bits, 8 bytes into one.
  static std::uint64_t bits(uint8x16_t a, uint8x16_t b, uint8x16_t c, uint8x16_t d) {
    static constexpr std::uint8_t kPlaces[16] = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
    const uint8x16_t places = vld1q_u8(kPlaces);
    const uint8x16_t ab = vpaddq_u8(vandq_u8(a, places), vandq_u8(b, places));
    const uint8x16_t cd = vpaddq_u8(vandq_u8(c, places), vandq_u8(d, places));
    const uint8x16_t abcd = vpaddq_u8(ab, cd);
    return vgetq_lane_u64(vreinterpretq_u64_u8(vpaddq_u8(abcd, abcd)), 0);
  }

  static BlockMasks of(const char* p) {
    const auto* u = reinterpret_cast<const std::uint8_t*>(p);
    uint8x16_t cr[4];
    uint8x16_t lf[4];
    uint8x16_t marker[4];
    for (unsigned i = 0; i < 4; ++i) {
      const uint8x16_t b = vld1q_u8(u + 16 * i);
      const uint8x16_t b8 = vld1q_u8(u + 16 * i + 8);
      cr[i] = vceqq_u8(b, vdupq_n_u8('\r'));
      lf[i] = vceqq_u8(b, vdupq_n_u8('\n'));
      marker[i] = vandq_u8(vceqq_u8(b, vdupq_n_u8('c')), vceqq_u8(b8, vdupq_n_u8('t')));
    }
    BlockMasks m;
    m.cr = bits(cr[0], cr[1], cr[2], cr[3]);
    m.lf = bits(lf[0], lf[1], lf[2], lf[3]);
    m.marker = bits(marker[0], marker[1], marker[2], marker[3]);
    return m;
  }
};

#endif

#if defined(HOURBAR_AVX2)

// 32 bytes at a time, on processors that have AVX2 (hasAvx2).
struct Avx2Masks {
  [[gnu::target("avx2")]] static std::uint64_t bits(__m256i equal) {
    return static_cast<std::uint32_t>(_mm256_movemask_epi8(equal));
  }

  [[gnu::target("avx2")]] static BlockMasks of(const char* p) {
    BlockMasks m;
    for (unsigned i = 0; i < 2; ++i) {
      const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
      const __m256i b8 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i + 8));
      const __m256i marker =
          _mm256_and_si256(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('c')), _mm256_cmpeq_epi8(b8, _mm256_set1_epi8('t')));
      m.cr |= bits(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('\r'))) << (32 * i);
      m.lf |= bits(_mm256_cmpeq_epi8(b, _mm256_set1_epi8('\n'))) << (32 * i);
      m.marker |= bits(marker) << (32 * i);
    }
    return m;
  }
};

#endif

// The `n` lowest bits set (all 64 for 64 or more).
inline std::uint64_t lowBits(std::size_t n) { return n >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << n) - 1; }

// The number of bits set; line ends are sparse, so this loop is short (and
// needs no POPCNT instruction, which the base x86-64 lacks).
inline int bitCount(std::uint64_t bits) {
  int n = 0;
  for (; bits != 0; bits &= bits - 1) ++n;
  return n;
}

#if defined(__SSE2__)
using BaseMasks = Sse2Masks;
#elif defined(__aarch64__) && defined(__ARM_NEON)
using BaseMasks = NeonMasks;
#else
using BaseMasks = PortableMasks;
#endif

#if defined(HOURBAR_AVX2)

// The attributes of a scan function compiled for the AVX2 masks: the
// instructions, and everything it calls inlined so that they reach its loop.
#define HOURBAR_AVX2_SCAN [[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::flatten]]

// Whether this processor runs the AVX2 masks (AVX2, BMI, BMI2 and POPCNT).
inline bool hasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2") &&
                          __builtin_cpu_supports("popcnt") && __builtin_cpu_supports("bmi");
  return has;
}

#else

#define HOURBAR_AVX2_SCAN
using Avx2Masks = BaseMasks;  // never chosen: hasAvx2() is false
inline bool hasAvx2() { return false; }

#endif

}  // namespace callers_log
