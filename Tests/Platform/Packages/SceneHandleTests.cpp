// Scenes through a package (editor simulation): single and additive loads
// with the physics mode they carry, the suspend flag, activation, unloading
// as an operation, and keys that name no scene.
#include <gtest/gtest.h>

#include "Engine/Scene/SceneManager.h"
#include "Tests/Platform/Packages/PackageLoadFixture.h"

using namespace PackageLoads;

namespace {

// Each test starts from four content files written before the simulated package is made, and loads
// them by key, which is the file name without its extension. A load call only returns a handle;
// the test then pumps it to its end, reads the scene from it and compares that with what the scene
// manager reports as loaded and active.
class SceneHandleTest : public PackageLoadFixture {
 protected:
  void SetUp() override {
    PackageLoadFixture::SetUp();
    content.Write("Room.scene", R"({"document":"scene","objects":[{"id":1,"name":"Floor"}]})");
    content.Write("Hall.scene", R"({"document":"scene","objects":[{"id":1,"name":"Wall"}]})");
    content.Write("Note.txt", "not a scene");
    // Readable JSON with a number where the label's text belongs, so the load gets past decoding
    // and fails only while the objects are built.
    content.Write("Broken.scene", R"({"document":"scene","objects":[{"id":1,"name":"Label","ui":true,"components":[
      {"id":2,"type":"Engine.UI.Label","fields":{"text":17}}]}]})");
    package = Simulated();
  }
  // Set at the end of SetUp, once the content files are on disk.
  std::shared_ptr<ResourcePackage> package;
};

}  // namespace

TEST_F(SceneHandleTest, SingleReplacesTheLoadedScenesAdditiveAddsOneAndEachCarriesItsPhysicsMode) {
  // Gives the single-mode load a scene to replace; without it the unload check below would prove
  // nothing.
  auto old = Engine::SceneManager::CreateScene("Old");
  auto room = package->LoadSceneAsync("Room", Engine::LoadSceneMode::Single, Engine::LocalPhysicsMode::Physics3D);
  EXPECT_FALSE(room->IsDone());
  ASSERT_EQ(Pump(room).Status(), OperationStatus::Succeeded) << room->Error();
  EXPECT_EQ(room->Progress(), 1.0f);
  auto roomScene = room->SceneObject();
  ASSERT_TRUE(roomScene);
  EXPECT_FALSE(old->IsLoaded());
  // Comparing the whole list shows both that Old is gone and that Room was added just once.
  EXPECT_EQ(Engine::SceneManager::LoadedScenes(), std::vector<Engine::Ref<Engine::Scene>>{roomScene});
  EXPECT_EQ(Engine::SceneManager::ActiveScene(), roomScene);
  EXPECT_EQ(roomScene->PhysicsMode(), Engine::LocalPhysicsMode::Physics3D);

  auto hall = package->LoadSceneAsync("Hall", Engine::LoadSceneMode::Additive, Engine::LocalPhysicsMode::Physics2D);
  ASSERT_EQ(Pump(hall).Status(), OperationStatus::Succeeded) << hall->Error();
  auto hallScene = hall->SceneObject();
  ASSERT_TRUE(hallScene);
  EXPECT_TRUE(roomScene->IsLoaded());
  // Two means Room and Hall, since Old left with the first load.
  EXPECT_EQ(Engine::SceneManager::LoadedSceneCount(), 2);
  EXPECT_EQ(hallScene->PhysicsMode(), Engine::LocalPhysicsMode::Physics2D);
  EXPECT_EQ(hallScene->RootObjects().at(0)->GetName(), "Wall");
  EXPECT_EQ(Engine::SceneManager::ActiveScene(), roomScene);  // an added scene does not take over

  hall->ActivateScene();
  EXPECT_EQ(Engine::SceneManager::ActiveScene(), hallScene);
}

// A single-mode scene whose values fail while it is built leaves the scenes
// that asked for it loaded, so they can report the failure.
TEST_F(SceneHandleTest, ASingleSceneThatFailsToBuildLeavesTheLoadedScenes) {
  // Made active explicitly, so the last check compares against a known active scene.
  auto old = Engine::SceneManager::CreateScene("Old");
  Engine::SceneManager::SetActiveScene(old);
  auto broken = package->LoadSceneAsync("Broken", Engine::LoadSceneMode::Single);
  ASSERT_EQ(Pump(broken).Status(), OperationStatus::Failed);
  // Only the fixed start of the message and the field name are matched; the wording between them
  // is left open.
  EXPECT_NE(broken->Error().find("The scene 'Broken' failed to build: "), std::string::npos) << broken->Error();
  EXPECT_NE(broken->Error().find("text"), std::string::npos) << broken->Error();
  EXPECT_TRUE(old->IsLoaded());
  EXPECT_EQ(Engine::SceneManager::LoadedScenes(), std::vector<Engine::Ref<Engine::Scene>>{old});
  EXPECT_EQ(Engine::SceneManager::ActiveScene(), old);
}

TEST_F(SceneHandleTest, TheSuspendFlagHoldsAFinishedLoadBackUntilUnSuspended) {
  // The last argument is the suspend flag. The load still runs up to the point where the scene
  // would be built.
  auto hall = package->LoadSceneAsync("Hall", Engine::LoadSceneMode::Additive, Engine::LocalPhysicsMode::None, true);
  // Read and decoded, then held back frame after frame.
  ASSERT_TRUE(PumpUntil([&] { return hall->Progress() >= 0.9f; }));
  // Ten more steps would be enough to finish an unsuspended load of this size, so a handle still
  // in Processing is held by the flag. Progress stays from 0.9 up to, but not including, 1.0.
  Step(10);
  EXPECT_EQ(hall->Status(), OperationStatus::Processing);
  EXPECT_LT(hall->Progress(), 1.0f);
  EXPECT_FALSE(hall->SceneObject());
  EXPECT_FALSE(Engine::SceneManager::GetSceneByName("Hall"));

  // Activation of a scene that is not built yet only warns.
  hall->ActivateScene();
  EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Warning, "The scene 'Hall' is not loaded and cannot be activated."));
  Step(3);
  EXPECT_FALSE(hall->IsDone());

  int completions = 0;
  // Adds 1 when the scene is already there and 100 when it is not. A total of 1 therefore means
  // one call with the scene in place; a second call would give 2, and a call made too early at
  // least 100.
  hall->Completed([&](SceneHandle& h) { completions += h.SceneObject() ? 1 : 100; });
  hall->UnSuspend();
  ASSERT_EQ(Pump(hall).Status(), OperationStatus::Succeeded) << hall->Error();
  EXPECT_EQ(completions, 1);
  EXPECT_EQ(Engine::SceneManager::GetSceneByName("Hall"), hall->SceneObject());
  hall->ActivateScene();
  EXPECT_EQ(Engine::SceneManager::ActiveScene(), hall->SceneObject());
}

TEST_F(SceneHandleTest, UnloadIsAnOperationThatEndsInTheNextStep) {
  // Both are additive so that they stay loaded side by side, and Hall can show that an unload
  // takes away only its own scene.
  auto room = package->LoadSceneAsync("Room", Engine::LoadSceneMode::Additive);
  auto hall = package->LoadSceneAsync("Hall", Engine::LoadSceneMode::Additive);
  ASSERT_EQ(Pump(room).Status(), OperationStatus::Succeeded) << room->Error();
  ASSERT_EQ(Pump(hall).Status(), OperationStatus::Succeeded) << hall->Error();

  auto unload = room->UnloadAsync();
  EXPECT_FALSE(unload->IsDone());
  // The call alone changes nothing: the scene stays loaded until the operation is pumped.
  EXPECT_TRUE(room->SceneObject()->IsLoaded());
  bool ran = false;
  // The flag stays false if the callback never runs, and also if it runs before the status is
  // Succeeded.
  unload->Completed([&](AsyncOperation& op) { ran = op.Status() == OperationStatus::Succeeded; });
  ASSERT_EQ(Pump(unload).Status(), OperationStatus::Succeeded) << unload->Error();
  EXPECT_TRUE(ran);
  // The handle still gives out its scene object after the unload, so the state can be read from
  // it.
  EXPECT_FALSE(room->SceneObject()->IsLoaded());
  EXPECT_EQ(Engine::SceneManager::LoadedScenes(), std::vector<Engine::Ref<Engine::Scene>>{hall->SceneObject()});

  // A repeated unload still returns an operation, and the failure is reported through its status
  // and error.
  auto twice = room->UnloadAsync();
  ASSERT_EQ(Pump(twice).Status(), OperationStatus::Failed);
  EXPECT_EQ(twice->Error(), "The scene 'Room' is not loaded.");
  EXPECT_TRUE(hall->SceneObject()->IsLoaded());
}

TEST_F(SceneHandleTest, AKeyThatNamesNoSceneFailsWithATextNamingIt) {
  // The first key is missing from the package; the second exists but names a text file, so each
  // reaches a different refusal.
  struct Case {
    std::string key, error;
  } cases[] = {
      {"Nowhere", "The package 'Main' has no asset with the location key 'Nowhere'."},
      {"Note", "The asset 'Note' is not a scene."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    auto handle = package->LoadSceneAsync(c.key, Engine::LoadSceneMode::Single);
    ASSERT_EQ(Pump(handle).Status(), OperationStatus::Failed);
    EXPECT_EQ(handle->Error(), c.error);
    EXPECT_FALSE(handle->SceneObject());
    // A failed load leaves a handle without a scene, and unloading it ends as a failed operation
    // too.
    auto unload = handle->UnloadAsync();
    EXPECT_EQ(Pump(unload).Status(), OperationStatus::Failed);
  }
  EXPECT_EQ(Engine::SceneManager::LoadedSceneCount(), 0);
}
