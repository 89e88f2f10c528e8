/*
 * Checks that key events given between frames take effect at the next Step, and that the down and
 * up signals last one frame while the held state lasts from press to release.
 */
#include <gtest/gtest.h>

#include "Engine/Loop/Input.h"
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
  // Both edges are reported for the frame although the key never reads as held, so a quick tap is
  // not lost.
  Input::ReleaseKey(KeyCode::Space);
  Step();
  EXPECT_TRUE(Input::GetKeyDown(KeyCode::Space));
  EXPECT_TRUE(Input::GetKeyUp(KeyCode::Space));
  EXPECT_FALSE(Input::GetKey(KeyCode::Space));
}
