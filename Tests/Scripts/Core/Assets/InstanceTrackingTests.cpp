// Instantiation through the asset manager, the instance table and
// AssetReferenceExt.Dispose, over real packages.
#include <gtest/gtest.h>

#include "Engine/Scene/SceneManager.h"
#include "Scripts/Core/Assets/AssetManager.h"
#include "Scripts/Core/Assets/AssetReference.h"
#include "Scripts/Core/Assets/AssetReferenceExt.h"
#include "Tests/Scripts/Core/Assets/AssetTestFixture.h"
#include "Tests/Scripts/Core/Assets/AssetTestTypes.h"

using namespace AssetTests;
using Game::Core::AssetManager;
using Game::Core::AssetReference;
using Game::Core::AssetReferenceExt;
using Engine::LogLevel;
using GameObjectRef = Engine::Ref<Engine::GameObject>;

namespace {

// Runs on a package that SetUp() has already bound, once per package mode. Make() turns the
// asynchronous call into a blocking one.
class InstanceTest : public AssetModeTest {
 protected:
  // Instantiates `key` through the callback form and waits for the answer.
  GameObjectRef Make(const std::string& key, const Engine::Ref<Engine::Transform>& parent = nullptr) {
    GameObjectRef made;
    bool failed = false;
    // The callbacks write to locals by reference, so Make() has to wait for one of them before
    // returning.
    AssetManager::InstantiateAsync(
        key, parent, [&](const std::string&, const GameObjectRef& go) { made = go; },
        [&](const std::string&) { failed = true; });
    // The failure flag ends the wait when no instance will come; the caller then gets an empty
    // reference.
    PumpUntil([&] { return made.IsPresent() || failed; });
    return made;
  }
  // Returns a copy, which later changes to the table do not touch. It can dereference the result
  // without a check because a key with no instances still yields an empty list.
  std::vector<GameObjectRef> Instances(const std::string& key) { return *AssetManager::GetInstances(key); }
};

}  // namespace

TEST_P(InstanceTest, EveryFormMakesATrackedInstanceOfTheTemplate) {
  GameObjectRef parent = Engine::GameObject::Create("Parent");
  parent->GetTransform()->SetPositionAndRotation({10, 0, 0}, Engine::Quaternion{});
  std::vector<GameObjectRef> made;
  std::vector<std::string> keys;
  auto onMade = [&](const std::string& k, const GameObjectRef& go) {
    keys.push_back(k);
    made.push_back(go);
  };
  const Engine::Vector3 at{7, 8, 9};
  // The four calls cover each pairing of root or parent with own or given placement, split between
  // the callback and coroutine forms.
  AssetManager::InstantiateAsync("Cube", nullptr, onMade);
  AssetManager::InstantiateAsync("Cube", at, Engine::Quaternion{}, parent->GetTransform(), onMade);
  Run(AssetManager::InstantiateCoroutine("Cube", parent->GetTransform(), onMade));
  Run(AssetManager::InstantiateCoroutine("Cube", at, Engine::Quaternion{}, nullptr, onMade));
  // Nothing is assumed about which call finishes first, so the checks below find instances by
  // their properties, not by position.
  PumpUntil([&] { return made.size() == 4; });
  EXPECT_EQ(keys, std::vector<std::string>(4, "Cube"));
  for (const auto& go : made) {
    EXPECT_EQ(go->GetName(), "Cube(Clone)");
    // 2.5 comes from the template; Spinner's own default is 1, so this shows that the fields were
    // applied to the clone.
    EXPECT_EQ(go->GetComponent<Spinner>()->speed, 2.5f);
    // The template file names no AssetReference: instantiation adds it and stores the key that
    // ties the object to its table entry.
    ASSERT_TRUE(go->GetComponent<AssetReference>());
    EXPECT_EQ(go->GetComponent<AssetReference>()->key, "Cube");
  }
  // Under a parent the template's local placement is kept; with a place it is the world placement.
  auto near = [](Engine::Vector3 a, Engine::Vector3 b) { return std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z) < 1e-4f; };
  // Returns the first instance with the given pair of properties, or an empty reference. With four
  // instances and four pairs all found, each pair occurs exactly once.
  auto byParent = [&](bool underParent, bool placed) {
    for (const auto& go : made) {
      bool isUnder = go->GetTransform()->GetParent().IsPresent();
      bool isPlaced = near(go->GetTransform()->Position(), at);
      if (isUnder == underParent && isPlaced == placed) return go;
    }
    return GameObjectRef();
  };
  EXPECT_TRUE(byParent(false, false).IsPresent());                                 // at the root: (1, 2, 3)
  EXPECT_TRUE(byParent(true, true).IsPresent());                                   // placed under the parent
  EXPECT_TRUE(byParent(false, true).IsPresent());                                  // placed at the root
  ASSERT_TRUE(byParent(true, false).IsPresent());                                  // local placement under the parent
  // The parent stands at (10, 0, 0) and the template at (1, 2, 3), so the world position is their
  // sum.
  EXPECT_TRUE(near(byParent(true, false)->GetTransform()->Position(), {11, 2, 3}));
  EXPECT_EQ(Instances("Cube").size(), 4u);
  // Instantiations neither consult nor fill the asset tables.
  EXPECT_FALSE(AssetManager::ContainsHandle("Cube"));
}

TEST_P(InstanceTest, InstancesLeaveTheTableWhenDestroyedByAnyMeans) {
  // Each Make() finishes before the next begins, which fixes the order a, b, c that the table is
  // expected to keep.
  GameObjectRef a = Make("Cube"), b = Make("Cube"), c = Make("Cube");
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(Instances("Cube"), (std::vector<GameObjectRef>{a, b, c}));
  // Unlike Instances(), this holds the table's own list, so the removals below show through it
  // without asking again.
  AssetManager::InstanceList view = AssetManager::GetInstances("Cube");

  Engine::Destroy(b);
  EXPECT_EQ(view->size(), 3u);  // deferred: still there until the end of the frame
  Step();
  EXPECT_EQ(*view, (std::vector<GameObjectRef>{a, c}));

  GameObjectRef holder = Engine::GameObject::Create("Holder");
  c->GetTransform()->SetParent(holder->GetTransform());
  Engine::DestroyImmediate(holder);  // destroyed with its parent
  EXPECT_EQ(*view, (std::vector<GameObjectRef>{a}));
  // The object itself is left alone. Losing the component is enough to end tracking, because
  // tracking hangs on the component and not on the object.
  Engine::DestroyImmediate(a->GetComponent<AssetReference>());  // the tracking component alone
  // Once its last instance is gone, the key gives the same shared empty list as a key that was
  // never used, while the older view stays valid and empty.
  EXPECT_EQ(AssetManager::GetInstances("Cube"), AssetManager::GetInstances("NeverMade"));
  EXPECT_TRUE(AssetManager::GetInstances("Cube")->empty());
  EXPECT_TRUE(view->empty());

  // Unloading the scene the instance lives in.
  Engine::Ref<Engine::Scene> level;
  // Additive loading leaves the current scene in place, so Level can be unloaded by itself later.
  AssetManager::LoadSceneAsync("Level", [&](const Engine::Ref<Engine::Scene>& s) { level = s; }, {},
                               Engine::LoadSceneMode::Additive);
  PumpUntil([&] { return level.IsPresent(); });
  // Parenting the clone to a root object of Level puts it in that scene, so unloading the scene
  // destroys it too.
  GameObjectRef inLevel = Make("Cube", Engine::SceneManager::GetSceneByName("Level")->RootObjects().front()->GetTransform());
  ASSERT_EQ(Instances("Cube").size(), 1u);
  bool unloaded = false;
  AssetManager::UnloadSceneAsync("Level", [&](const std::string&) { unloaded = true; });
  PumpUntil([&] { return unloaded; });
  EXPECT_FALSE(inLevel);
  EXPECT_TRUE(Instances("Cube").empty());
  // Each removal found its instance in the table; one that did not would have logged a warning.
  EXPECT_EQ(Logs().Count(LogLevel::Warning), 0u);
}

TEST_P(InstanceTest, AnInstanceThatNeverBecameActiveLeavesTheTableWhenDestroyed) {
  GameObjectRef parent = Engine::GameObject::Create("Inactive");
  parent->SetActive(false);
  GameObjectRef made = Make("Cube", parent->GetTransform());
  ASSERT_TRUE(made);
  // Under an inactive parent the component has not been created in the engine's sense, so leaving
  // the table must not depend on that step having run.
  EXPECT_FALSE(made->GetComponent<AssetReference>()->IsCreated());
  ASSERT_EQ(Instances("Cube").size(), 1u);
  Engine::DestroyImmediate(made);
  EXPECT_TRUE(Instances("Cube").empty());
  EXPECT_EQ(Logs().Count(LogLevel::Warning), 0u);
}

TEST_P(InstanceTest, ReleasedInstancesStayAliveAndWarnWhenDestroyedLater) {
  GameObjectRef a = Make("Cube"), b = Make("Cube");
  // Drops the table's entries without destroying the objects. They keep their key, so destroying
  // one later looks for an entry that is gone and warns.
  AssetManager::ReleaseInstances("Cube");
  EXPECT_TRUE(Instances("Cube").empty());
  EXPECT_TRUE(a && b);
  EXPECT_EQ(a->GetComponent<AssetReference>()->key, "Cube");
  // Saved beforehand because the object cannot be asked once destroyed; the log entry must still
  // point to it.
  const int64_t aId = a->GetInstanceID();
  Engine::DestroyImmediate(a);
  ASSERT_EQ(Logs().Count(LogLevel::Warning), 1u);
  Engine::LogEntry entry = Logs().Entries().back();
  EXPECT_EQ(entry.message, "No instance with key=Cube has been instantiated through AssetManager.");
  EXPECT_EQ(entry.contextId, aId);

  // ReleaseInstance: a destroyed or missing instance is ignored; an untracked one warns.
  GameObjectRef c = Make("Cube");
  AssetManager::ReleaseInstance("Cube", c);
  EXPECT_TRUE(Instances("Cube").empty());
  AssetManager::ReleaseInstance("Cube", nullptr);
  AssetManager::ReleaseInstance("Cube", a);
  // Still the one warning from destroying a: releasing a null reference or the destroyed a added
  // none.
  EXPECT_EQ(Logs().Count(LogLevel::Warning), 1u);
  AssetManager::SetSuppressWarningLogs(true);
  // b is as untracked as a was, so its destruction would warn too; the unchanged count shows the
  // suppression at work.
  Engine::DestroyImmediate(b);
  EXPECT_EQ(Logs().Count(LogLevel::Warning), 1u);
}

TEST_P(InstanceTest, AFailedTemplateFailsEveryFormAndAKeyWithoutATemplateIsReported) {
  std::vector<std::string> failed;
  auto onFailed = [&](const std::string& k) { failed.push_back(k); };
  // The success callback is left empty in these calls, so a caller interested in failure alone
  // need not supply one.
  AssetManager::InstantiateAsync("Broken", nullptr, {}, onFailed);
  AssetManager::InstantiateAsync("Broken", Engine::Vector3{}, Engine::Quaternion{}, nullptr, {}, onFailed);
  Run(AssetManager::InstantiateCoroutine("Broken", nullptr, {}, onFailed));
  Run(AssetManager::InstantiateCoroutine("Broken", Engine::Vector3{}, Engine::Quaternion{}, nullptr, {}, onFailed));
  PumpUntil([&] { return failed.size() == 4; });
  EXPECT_EQ(failed, std::vector<std::string>(4, "Broken"));
  // A template that cannot be read is reported through the callback without this message, which is
  // kept for assets that load but are not templates, like Greeting below.
  EXPECT_EQ(Logs().Count(LogLevel::Error, "Cannot instantiate"), 0u);

  failed.clear();
  AssetManager::InstantiateAsync("Greeting", nullptr, {}, onFailed);  // a text asset: no instance
  PumpUntil([&] { return failed.size() == 1; });
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "Cannot instantiate key=Greeting."));
  EXPECT_TRUE(Instances("Greeting").empty());
}

TEST_P(InstanceTest, DisposeDestroysAtTheEndOfTheFrameOrAfterTheDelay) {
  GameObjectRef plain = Engine::GameObject::Create("Plain");
  AssetReferenceExt::Dispose(plain, 2.5f);  // no AssetReference: the delay is ignored
  EXPECT_TRUE(plain);
  Step();
  EXPECT_FALSE(plain);

  // Made before any Dispose() call, since Make() pumps frames and could use up part of a delay.
  GameObjectRef later = Make("Cube"), now = Make("Cube"), negative = Make("Cube");
  AssetReferenceExt::Dispose(later, 2.5f);
  AssetReferenceExt::Dispose(now, 0.0f);
  // A negative delay behaves like zero: the object goes at the end of the current frame.
  AssetReferenceExt::Dispose(negative, -1.0f);
  Step();
  EXPECT_FALSE(now);
  EXPECT_FALSE(negative);
  // Twenty steps of 0.1 add 2.0, still short of the 2.5 delay. Six more reach 2.6, so neither
  // check rests on rounding at exactly 2.5.
  Step(20, 0.1f);
  EXPECT_TRUE(later);
  Step(6, 0.1f);
  EXPECT_FALSE(later);
  EXPECT_TRUE(Instances("Cube").empty());
}

// Runs every test of the suite in both modes and ends its name with the mode, as in
// Packages/InstanceTest.DisposeDestroysAtTheEndOfTheFrameOrAfterTheDelay/Host.
INSTANTIATE_TEST_SUITE_P(Packages, InstanceTest, ::testing::Values(PackageMode::Simulation, PackageMode::Host),
                         [](const auto& test) { return ToString(test.param); });
