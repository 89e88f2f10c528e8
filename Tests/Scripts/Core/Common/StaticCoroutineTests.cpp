/*
 * Checks that a routine can be started without an object of one's own: Start puts it on a single
 * kept host, which survives scene loads. Once that host is destroyed its routines end, and later
 * calls to Start log a warning and drop the routine without throwing.
 */
#include "Scripts/Core/Common/StaticCoroutine.h"

#include <gtest/gtest.h>

#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Routine.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Tests/Support/EngineFixture.h"

namespace {

using Engine::LogLevel;
using Game::Core::StaticCoroutine;
using StaticCoroutines = TestSupport::EngineFixture;

Engine::Routine CountFrames(int* counter) {
  for (;;) {
    ++*counter;
    co_await Engine::NextFrame();
  }
}

TEST_F(StaticCoroutines, RoutineRunsOnTheKeptHostAcrossSceneLoads) {
  Engine::SceneManager::Load({"First", {}});
  int frames = 0;
  StaticCoroutine::Start(CountFrames(&frames));
  EXPECT_EQ(frames, 1);  // runs up to its first wait at once

  auto host = StaticCoroutine::Instance();
  ASSERT_TRUE(host);
  EXPECT_EQ(host->GetGameObject()->GetName(), "(singleton) StaticCoroutine");
  EXPECT_EQ(Engine::TypeName<StaticCoroutine>(), "Game.Core.StaticCoroutine");
  // The framework library and this program share one host.
  EXPECT_EQ(Engine::SceneManager::FindAll<StaticCoroutine>().size(), 1u);

  Step(2);
  Engine::SceneManager::Load({"Second", {}});
  Step(2);
  // One run at Start, two frames in the first scene and two in the second give 1 + 2 + 2 = 5.
  EXPECT_EQ(frames, 5);
}

TEST_F(StaticCoroutines, StartAfterTheHostIsDestroyedWarnsAndDropsTheRoutine) {
  int frames = 0;
  StaticCoroutine::Start(CountFrames(&frames));
  Engine::DestroyImmediate(StaticCoroutine::Instance()->GetGameObject());
  // Taken after the destroy, so a single further run of the first routine would show as a
  // difference.
  const int before = frames;

  int late = 0;
  EXPECT_NO_THROW(StaticCoroutine::Start(CountFrames(&late)));
  Step(3);
  EXPECT_EQ(late, 0);
  EXPECT_EQ(frames, before);  // the first routine ended with its host
  EXPECT_TRUE(Logs().Contains(LogLevel::Warning, "Instance 'Game.Core.StaticCoroutine' already destroyed"));
}

}  // namespace
