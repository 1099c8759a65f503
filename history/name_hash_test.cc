#include "history/name_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The reference vectors of SipHash-2-4: key 00 01 .. 0f, messages 00 01 ..
// of each length.
TEST(NameHash, GivesTheReferenceVectors) {
  const history::HashKey key = {0x0706050403020100ULL, 0x0f0e0d0c0b0a0908ULL};
  std::string message;
  for (int i = 0; i < 15; ++i) message += static_cast<char>(i);
  EXPECT_EQ(history::sipHash(key, ""), 0x726fdb47dd0e0e31ULL);
  EXPECT_EQ(history::sipHash(key, message.substr(0, 1)), 0x74f839c593dc67fdULL);
  EXPECT_EQ(history::sipHash(key, message.substr(0, 8)), 0x93f5f5799a932462ULL);
  EXPECT_EQ(history::sipHash(key, message), 0xa129ca6149be45e5ULL);
}

// Two random keys give two different hashes of one name.
TEST(NameHash, RandomKeysDiffer) {
  const history::HashKey a = history::randomHashKey();
  const history::HashKey b = history::randomHashKey();
  EXPECT_NE(a, b);
  EXPECT_NE(history::sipHash(a, "SYSOP"), history::sipHash(b, "SYSOP"));
}

}  // namespace
