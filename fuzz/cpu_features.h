#pragma once

// Forced into the tool's sources by the fuzz build on clang older than 16,
// which knows only some of the feature names of __builtin_cpu_supports (not
// "lzcnt"): the same question answered from CPUID.

#include <cpuid.h>

#include <cstring>

inline bool hourbarCpuSupports(const char* feature) {
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (std::strcmp(feature, "lzcnt") == 0) return __get_cpuid(0x80000001, &a, &b, &c, &d) && (c & (1u << 5));
  if (std::strcmp(feature, "popcnt") == 0) return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 23));
  if (std::strcmp(feature, "sse4.2") == 0) return __get_cpuid(1, &a, &b, &c, &d) && (c & (1u << 20));
  if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
  if (std::strcmp(feature, "bmi") == 0) return b & (1u << 3);
  if (std::strcmp(feature, "avx2") == 0) return b & (1u << 5);
  if (std::strcmp(feature, "bmi2") == 0) return b & (1u << 8);
  return false;
}

#define __builtin_cpu_supports(feature) hourbarCpuSupports(feature)
