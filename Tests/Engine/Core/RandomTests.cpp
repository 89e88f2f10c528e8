/*
 * Checks the bounds of Random's integer and float ranges and that the same seed gives the same
 * sequence again.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <vector>

#include "Engine/Core/Random.h"

using namespace Engine;

TEST(Random, IntegerRangesExcludeTheUpperBoundAndRepeatWithASeed) {
  Random::InitState(7);
  std::vector<int> first;
  std::set<int> seen;
  for (int i = 0; i < 2000; ++i) {
    int v = Random::Range(0, 10);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
    seen.insert(v);
    first.push_back(v);
  }
  // All ten values turn up in the 2000 draws, so neither 0 nor 9 is cut off.
  EXPECT_EQ(seen.size(), 10u);
  Random::InitState(7);
  for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(Random::Range(0, 10), first[i]);
  EXPECT_EQ(Random::Range(5, 5), 5);    // empty range: the lower bound
  EXPECT_EQ(Random::Range(5, 2), 5);
  int v = Random::Range(100000, 999999);
  EXPECT_GE(v, 100000);
  EXPECT_LT(v, 999999);
  // The span here is 2^32 - 1, which does not fit in a 32-bit int.
  int wide = Random::Range(INT32_MIN, INT32_MAX);
  EXPECT_LT(wide, INT32_MAX);
  for (int i = 0; i < 100; ++i) {
    float f = Random::Range(-1.0f, 1.0f);
    ASSERT_GE(f, -1.0f);
    ASSERT_LE(f, 1.0f);
  }
}
