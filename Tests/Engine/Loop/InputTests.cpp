#include <gtest/gtest.h>

#include <set>

#include "Engine/Loop/Input.h"
#include "Engine/Core/Random.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;

class InputTest : public TestSupport::EngineFixture {};

TEST_F(InputTest, KeysGoDownAreHeldAndComeUpFrameByFrame) {
  Input::PressKey(KeyCode::R);
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::R));  // not before the next frame
  Step();
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::R));
  EXPECT_TRUE(Input::GetKey(KeyCode::R));
  Step();
  EXPECT_FALSE(Input::GetKeyDown(KeyCode::R));
  EXPECT_TRUE(Input::GetKey(KeyCode::R));
  Input::ReleaseKey(KeyCode::R);
  Step();
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::R));
  EXPECT_FALSE(Input::GetKey(KeyCode::R));
  Step();
  EXPECT_FALSE(Input::GetKeyUp(KeyCode::R));

  // A tap between two frames: down and up in the same frame.
  Input::PressKey(KeyCode::Space);
  Input::ReleaseKey(KeyCode::Space);
  Step();
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Space));
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::Space));
  EXPECT_FALSE(Input::GetKey(KeyCode::Space));
}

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
  EXPECT_EQ(seen.size(), 10u);
  Random::InitState(7);
  for (size_t i = 0; i < 2000; ++i) ASSERT_EQ(Random::Range(0, 10), first[i]);
  EXPECT_EQ(Random::Range(5, 5), 5);    // empty range: the lower bound
  EXPECT_EQ(Random::Range(5, 2), 5);
  int v = Random::Range(100000, 999999);
  EXPECT_GE(v, 100000);
  EXPECT_LT(v, 999999);
  int wide = Random::Range(INT32_MIN, INT32_MAX);
  EXPECT_LT(wide, INT32_MAX);
  for (int i = 0; i < 100; ++i) {
    float f = Random::Range(-1.0f, 1.0f);
    ASSERT_GE(f, -1.0f);
    ASSERT_LE(f, 1.0f);
  }
}
