/*
 * Checks which objects survive when scenes are loaded, unloaded or fail to build, and which of
 * them a search finds. Scenes come from descriptions whose build function creates the objects, and
 * Marker components serve both as things to search for and as witnesses of the moment their
 * creation hook ran.
 */
#include <gtest/gtest.h>

#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;

namespace {

using Scenes = TestSupport::EngineFixture;

class Marker : public Behaviour {
 public:
  // Keeps -1 if the hook never runs, which no search count can equal.
  int seenAtCreate = -1;
 protected:
  void OnCreate() override {
    // Every object of the scene exists before the first hook runs.
    seenAtCreate = static_cast<int>(SceneManager::FindAll<Marker>().size());
  }
};

// The build function ignores its Scene argument and calls GameObject::Create as usual; the root
// count of 2 checked below shows that the objects land in the scene being built.
SceneDescription TwoMarkers(const std::string& name) {
  return {name, [](Scene&) {
            GameObject::Create("one")->AddComponent<Marker>();
            GameObject::Create("two")->AddComponent<Marker>();
          }};
}

TEST_F(Scenes, SingleModeUnloadsEveryLoadedSceneButTheKeptOne) {
  auto first = SceneManager::Load(TwoMarkers("First"));
  auto kept = GameObject::Create("kept");
  SceneManager::KeepAcrossSceneLoads(kept);
  // Held past the unload on purpose: a reference to a destroyed object tests as false.
  auto oldObject = first->RootObjects().front();

  auto second = SceneManager::Load(TwoMarkers("Second"), LoadSceneMode::Single, LocalPhysicsMode::Physics2D);
  EXPECT_FALSE(first->IsLoaded());
  EXPECT_FALSE(static_cast<bool>(oldObject));
  EXPECT_TRUE(static_cast<bool>(kept));
  EXPECT_EQ(SceneManager::ActiveScene(), second);
  EXPECT_EQ(second->PhysicsMode(), LocalPhysicsMode::Physics2D);
  EXPECT_EQ(SceneManager::LoadedSceneCount(), 1);
  EXPECT_EQ(second->RootCount(), 2);
  for (auto& m : SceneManager::FindAll<Marker>()) EXPECT_EQ(m->seenAtCreate, 2);
}

TEST_F(Scenes, AdditiveModeAddsAndUnloadMovesTheActiveScene) {
  auto first = SceneManager::Load(TwoMarkers("First"));
  auto second = SceneManager::Load(TwoMarkers("Second"), LoadSceneMode::Additive);
  // An additive load leaves the active scene alone; it moves only when that scene is unloaded.
  EXPECT_EQ(SceneManager::ActiveScene(), first);
  EXPECT_EQ(SceneManager::FindAll<Marker>().size(), 4u);
  EXPECT_TRUE(SceneManager::Unload(first));
  // Unloading a scene twice is reported by the return value, not by an exception.
  EXPECT_FALSE(SceneManager::Unload(first));
  EXPECT_EQ(SceneManager::ActiveScene(), second);
  EXPECT_EQ(SceneManager::FindAll<Marker>().size(), 2u);
  EXPECT_FALSE(SceneManager::Unload(SceneManager::KeptScene()));
}

TEST_F(Scenes, FindSkipsInactiveObjectsUnlessAsked) {
  auto go = GameObject::Create("A");
  auto m = go->AddComponent<Marker>();
  go->SetActive(false);
  EXPECT_EQ(SceneManager::FindFirst<Marker>(), nullptr);
  EXPECT_EQ(SceneManager::FindFirst<Marker>(true), m);
}

TEST_F(Scenes, AFailingBuildLeavesNoPartialScene) {
  // Creates an object before throwing, so that there is something to clean up.
  SceneDescription broken{"Broken", [](Scene&) {
                            GameObject::Create("half")->AddComponent<Marker>();
                            throw FormatError("bad scene");
                          }};
  EXPECT_THROW(SceneManager::Load(broken, LoadSceneMode::Additive), FormatError);
  EXPECT_EQ(SceneManager::GetSceneByName("Broken"), nullptr);
  // Inactive objects are included, so a leftover that was merely switched off would be found too.
  EXPECT_EQ(SceneManager::FindFirst<Marker>(true), nullptr);
}

TEST_F(Scenes, KeepAcrossLoadsRefusesChildren) {
  auto parent = GameObject::Create("P");
  auto child = GameObject::Create("C");
  child->GetTransform()->SetParent(parent->GetTransform());
  // The call only logs a warning and leaves the child under its parent, so the next load destroys
  // it with the old scene.
  SceneManager::KeepAcrossSceneLoads(child);
  EXPECT_TRUE(Logs().Contains(LogLevel::Warning, "root scene objects"));
  SceneManager::Load({"Next", {}});
  EXPECT_FALSE(static_cast<bool>(child));
}

}  // namespace
