// Scene loads and unloads through the asset manager over real packages.
#include <gtest/gtest.h>

#include "Engine/Scene/SceneManager.h"
#include "Engine/Core/Time.h"
#include "Scripts/Core/Assets/AssetManager.h"
#include "Tests/Scripts/Core/Assets/AssetTestFixture.h"

using namespace AssetTests;
using Game::Core::AssetManager;
using Engine::LogLevel;
using SceneRef = Engine::Ref<Engine::Scene>;
using Platform::Packages::SceneHandle;

namespace {

// The suite is instantiated for the Simulation and Host package modes, so what a test here expects
// has to hold for both.
class SceneTest : public AssetModeTest {
 protected:
  // Turns the callback load into a call that returns the scene. A failed load gives back an empty
  // reference, so callers assert IsPresent() before they use it. The callbacks write to locals by
  // reference, so one of them has to run before this returns.
  SceneRef Load(const std::string& key, Engine::LoadSceneMode mode = Engine::LoadSceneMode::Single) {
    SceneRef loaded;
    bool failed = false;
    AssetManager::LoadSceneAsync(
        key, [&](const SceneRef& s) { loaded = s; }, [&](const std::string&) { failed = true; }, mode);
    // The failure flag also ends the wait, because a failed load never sets the scene.
    PumpUntil([&] { return loaded.IsPresent() || failed; });
    return loaded;
  }
};

}  // namespace

TEST_P(SceneTest, ALoadedSceneIsAnsweredFromTheTableWithOrWithoutActivation) {
  SceneRef level = Load("Level");
  ASSERT_TRUE(level.IsPresent());
  EXPECT_EQ(level->Name(), "Level");
  EXPECT_EQ(Engine::SceneManager::ActiveScene(), level);
  ASSERT_EQ(level->RootObjects().size(), 1u);
  EXPECT_EQ(level->RootObjects()[0]->GetName(), "LevelRoot");
  std::shared_ptr<SceneHandle> handle;
  ASSERT_TRUE(AssetManager::TryGetScene("Level", handle));
  EXPECT_EQ(handle->SceneObject(), level);

  // Additive keeps Level loaded and active, so two scenes are present for the checks that follow.
  SceneRef arena = Load("Arena", Engine::LoadSceneMode::Additive);
  ASSERT_TRUE(arena.IsPresent());
  EXPECT_EQ(Engine::SceneManager::ActiveScene(), level);
  // Arena is made active by hand so that a later activation of Level shows as a change.
  Engine::SceneManager::SetActiveScene(arena);

  // Loaded already: no load; without activation the answer comes at once and nothing changes.
  SceneRef answer;
  AssetManager::LoadSceneAsync("Level", [&](const SceneRef& s) { answer = s; }, {}, Engine::LoadSceneMode::Single,
                               Engine::LocalPhysicsMode::None, false, false);
  EXPECT_EQ(answer, level);
  EXPECT_EQ(Engine::SceneManager::ActiveScene(), arena);
  // With activation it becomes the active scene, also before the call returns.
  answer.Reset();
  // No frame is pumped before the checks, so a callback deferred to a later frame would leave the
  // answer empty.
  AssetManager::LoadSceneAsync("Level", [&](const SceneRef& s) { answer = s; });
  EXPECT_EQ(answer, level);
  EXPECT_EQ(Engine::SceneManager::ActiveScene(), level);
  // Level and Arena are both still there: the Single mode of the repeated requests did not replace
  // the loaded scenes.
  EXPECT_EQ(Engine::SceneManager::LoadedSceneCount(), 2);
  // The routine form answers in its first step as well.
  answer.Reset();
  Engine::SceneManager::SetActiveScene(arena);
  Run(AssetManager::LoadSceneCoroutine("Level", [&](const SceneRef& s) { answer = s; }));
  EXPECT_EQ(answer, level);
  EXPECT_EQ(Engine::SceneManager::ActiveScene(), level);
}

TEST_P(SceneTest, UnloadForgetsTheKeyAtOnceAndASecondUnloadFails) {
  SceneRef level = Load("Level", Engine::LoadSceneMode::Additive);
  ASSERT_TRUE(level.IsPresent());
  int succeeded = 0, failed = 0;
  // The comparison adds 1 for the expected key and 0 for another, so a callback given the wrong
  // key leaves the count short.
  auto onSucceeded = [&](const std::string& k) { succeeded += k == "Level"; };
  auto onFailed = [&](const std::string& k) { failed += k == "Level"; };
  AssetManager::UnloadSceneAsync("Level", onSucceeded, onFailed);
  std::shared_ptr<SceneHandle> handle;
  EXPECT_FALSE(AssetManager::TryGetScene("Level", handle));
  // Checked before the second unload is requested, so that request cannot be what logged the line.
  EXPECT_TRUE(Logs().Contains(LogLevel::Warning, "No scene with key=Level has been loaded through AssetManager."));
  EXPECT_TRUE(level->IsLoaded());  // the unload itself completes in a later frame
  // The first unload is still running here. The second finds no entry for the key and fails inside
  // the call, before a frame is pumped.
  AssetManager::UnloadSceneAsync("Level", onSucceeded, onFailed);
  EXPECT_EQ(failed, 1);
  PumpUntil([&] { return succeeded == 1; });
  EXPECT_FALSE(level->IsLoaded());

  // Loaded again after the unload, and unloaded through the routine form.
  SceneRef again = Load("Level", Engine::LoadSceneMode::Additive);
  ASSERT_TRUE(again.IsPresent());
  EXPECT_NE(again, level);
  // The routine's first step already drops the key, which the lookup below confirms before the
  // pump. The scene itself goes later.
  Engine::Coroutine routine = Run(AssetManager::UnloadSceneCoroutine("Level", onSucceeded, onFailed));
  EXPECT_FALSE(AssetManager::TryGetScene("Level", handle));
  PumpUntil([&] { return routine.IsFinished(); });
  EXPECT_EQ(succeeded, 2);
  EXPECT_FALSE(again->IsLoaded());
  // The key is gone again, so the routine fails in its first step and the count goes from 1 to 2
  // without a pump.
  Run(AssetManager::UnloadSceneCoroutine("Level", onSucceeded, onFailed));
  EXPECT_EQ(failed, 2);
}

// The second request starts before the first has put a scene in the table, so it cannot be
// answered from there and loads a scene of its own.
TEST_P(SceneTest, TwoOverlappingLoadsOfOneKeyBothReachThePackageAndTheTableKeepsTheFirst) {
  std::vector<SceneRef> loaded;
  auto onLoaded = [&](const SceneRef& s) { loaded.push_back(s); };
  AssetManager::LoadSceneAsync("Arena", onLoaded, {}, Engine::LoadSceneMode::Additive);
  AssetManager::LoadSceneAsync("Arena", onLoaded, {}, Engine::LoadSceneMode::Additive);
  PumpUntil([&] { return loaded.size() == 2; });
  EXPECT_NE(loaded[0], loaded[1]);
  std::shared_ptr<SceneHandle> handle;
  ASSERT_TRUE(AssetManager::TryGetScene("Arena", handle));
  // The vector is in order of completion, so the entry kept is the load that finished first,
  // whichever call started it.
  EXPECT_EQ(handle->SceneObject(), loaded[0]);
  bool unloaded = false;
  AssetManager::UnloadSceneAsync("Arena", [&](const std::string&) { unloaded = true; });
  PumpUntil([&] { return unloaded; });
  EXPECT_FALSE(loaded[0]->IsLoaded());
  // Unloading by key reaches the scene in the table. The second one stays loaded, and its holder
  // has to deal with it through the reference it was given.
  EXPECT_TRUE(loaded[1]->IsLoaded());
}

TEST_P(SceneTest, TheRoutineFormReportsProgressOncePerFrameUntilTheLoadIsDone) {
  std::vector<int64_t> progressFrames;
  std::vector<float> progress;
  int64_t succeededFrame = -1;
  int succeeded = 0;
  Engine::Coroutine routine = Run(AssetManager::LoadSceneCoroutine(
      "Level",
      [&](const SceneRef& s) {
        ++succeeded;
        succeededFrame = Engine::Time::FrameCount();
        EXPECT_EQ(s->Name(), "Level");
      },
      {},
      [&](float p) {
        progressFrames.push_back(Engine::Time::FrameCount());
        progress.push_back(p);
      }));
  PumpUntil([&] { return routine.IsFinished(); });
  EXPECT_EQ(succeeded, 1);
  // An assertion, because back() further down is undefined on an empty vector.
  ASSERT_FALSE(progressFrames.empty());
  for (size_t i = 1; i < progressFrames.size(); ++i) {
    EXPECT_EQ(progressFrames[i], progressFrames[i - 1] + 1);  // once per frame, no frame skipped
    EXPECT_GE(progress[i], progress[i - 1]);
  }
  // Success comes in the frame after the last report: with progress in frames 5, 6 and 7 it
  // arrives in frame 8.
  EXPECT_EQ(succeededFrame, progressFrames.back() + 1);
  std::shared_ptr<SceneHandle> handle;
  EXPECT_TRUE(AssetManager::TryGetScene("Level", handle));

  // A scene the package lacks fails in both forms.
  int failed = 0;
  AssetManager::LoadSceneAsync("Nope", {}, [&](const std::string& k) { failed += k == "Nope"; });
  // Both forms add to the same counter, so the wait ends at 2, once each has failed with the right
  // key.
  Run(AssetManager::LoadSceneCoroutine("Nope", {}, [&](const std::string& k) { failed += k == "Nope"; }));
  PumpUntil([&] { return failed == 2; });
  // The failure's reason stays readable under the key; a load that succeeds
  // has none.
  EXPECT_NE(AssetManager::SceneLoadError("Nope").find("'Nope'"), std::string::npos)
      << AssetManager::SceneLoadError("Nope");
  EXPECT_EQ(AssetManager::SceneLoadError("Level"), "");
}

INSTANTIATE_TEST_SUITE_P(Packages, SceneTest, ::testing::Values(PackageMode::Simulation, PackageMode::Host),
                         [](const auto& test) { return ToString(test.param); });
