/*
 * Checks a singleton that lives as a scene component. Instance() uses a component already present,
 * or else makes one on an object of its own in the kept scene, where scene loads don't reach it.
 * When a component of the type is destroyed, the base's destroy step marks the whole type as
 * ended, and later reads warn and return null. Some tests end Manager this way while others need
 * it usable, so they rely on that mark being fresh at the start of each test.
 */
#include "Scripts/Core/Common/SingletonObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <thread>

#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Tests/Support/EngineFixture.h"

namespace SingletonTestTypes {

class Manager : public Game::Core::SingletonObject<Manager> {
 public:
  // Counts creation steps; 1 right after the first Instance() shows that the step ran within that
  // call.
  int created = 0;
 protected:
  void OnCreate() override { ++created; }
};

// Its own destroy step replaces the base's, so its type stays usable.
class Revivable : public Game::Core::SingletonObject<Revivable> {
 protected:
  // Doesn't call the base, which is what leaves the type unmarked; an override that wants the
  // usual ending has to call it.
  void OnDestroy() override {}
};

// Reads Instance() from its own creation step (on the same thread, under the
// lock the outer call holds).
class SelfReading : public Game::Core::SingletonObject<SelfReading> {
 public:
  Engine::Ref<SelfReading> seen;
 protected:
  // The outer Instance() hasn't returned yet, so the lock must admit its own thread again and the
  // lookup must find this component; otherwise the read would hang or make a second one.
  void OnCreate() override { seen = Instance(); }
};

// Only ever added to an inactive object: it never gets its creation step.
class Dormant : public Game::Core::SingletonObject<Dormant> {};

class Outer {
 public:
  class Nested : public Game::Core::SingletonObject<Nested> {};
};

class Failing : public Game::Core::SingletonObject<Failing> {
 public:
  // A static switch, because Instance() constructs the component itself and offers no way to pass
  // an argument.
  static inline bool throwOnConstruct = false;
  Failing() {
    if (throwOnConstruct) throw std::runtime_error("construction failed");
  }
};

}  // namespace SingletonTestTypes

// Registered as nested, so its full name reads Outer+Nested in the warning, while the object's
// name uses just Nested.
ENGINE_TYPE(SingletonTestTypes::Outer::Nested, type.Nested().Base<Engine::Behaviour>();)

namespace {

using namespace SingletonTestTypes;
using Engine::GameObject;
using Engine::LogLevel;
using Engine::Ref;
using Engine::SceneManager;
using SingletonObjects = TestSupport::EngineFixture;

// The scene is filled only when it loads, after this function has returned, so the count is
// captured by value. With 2 managers the objects are named placed0 and placed1.
Engine::SceneDescription SceneWith(const std::string& name, int managers) {
  return {name, [managers](Engine::Scene&) {
            for (int i = 0; i < managers; ++i) GameObject::Create("placed" + std::to_string(i))->AddComponent<Manager>();
          }};
}

TEST_F(SingletonObjects, CreatesOneKeptObjectNamedAfterTheShortNameAndReusesIt) {
  SceneManager::Load({"Main", {}});
  Ref<Manager> first = Manager::Instance();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->GetGameObject()->GetName(), "(singleton) Manager");
  EXPECT_EQ(first->created, 1);
  EXPECT_EQ(first->GetGameObject()->GetScene(), SceneManager::KeptScene().Get());
  // Cleared so that the zero below covers the second read alone, which must log nothing at any of
  // the three levels.
  Logs().Clear();

  EXPECT_EQ(Manager::Instance(), first);
  EXPECT_EQ(Logs().Count(LogLevel::Info) + Logs().Count(LogLevel::Warning) + Logs().Count(LogLevel::Error), 0u);

  // A created singleton survives a scene load.
  SceneManager::Load({"Next", {}});
  EXPECT_TRUE(first);
  EXPECT_EQ(Manager::Instance(), first);
  EXPECT_EQ(SceneManager::FindAll<Manager>().size(), 1u);
}

TEST_F(SingletonObjects, FoundInstanceIsUsedAndDiesWithItsScene) {
  SceneManager::Load(SceneWith("Level", 1));
  // Looked up before the first Instance() call, so equality proves that the placed component was
  // found and not a new one made.
  Ref<Manager> placed = SceneManager::FindFirst<Manager>();

  EXPECT_EQ(Manager::Instance(), placed);
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "[Singleton] Using instance already created: placed0"));
  // A found component stays in its own scene instead of moving to the kept one, so the next load
  // destroys it and ends the type.
  EXPECT_NE(placed->GetGameObject()->GetScene(), SceneManager::KeptScene().Get());

  SceneManager::Load({"Next", {}});
  EXPECT_FALSE(placed);
  Logs().Clear();
  // Read twice because the warning is repeated on every read, hence the count of 2.
  EXPECT_FALSE(Manager::Instance().IsPresent());
  EXPECT_FALSE(Manager::Instance().IsPresent());
  EXPECT_EQ(Logs().Count(LogLevel::Warning,
                         "[Singleton] Instance 'SingletonTestTypes.Manager' already destroyed on application quit. "
                         "Won't create again - returning null."),
            2u);
  EXPECT_TRUE(SceneManager::FindAll<Manager>().empty());
}

TEST_F(SingletonObjects, TwoPlacedInstancesAreReportedAndNoThirdIsMade) {
  SceneManager::Load(SceneWith("Level", 2));
  auto placed = SceneManager::FindAll<Manager>();
  ASSERT_EQ(placed.size(), 2u);

  Ref<Manager> result = Manager::Instance();
  // Which of the two is returned is left open; the test asks only that it is one of them.
  EXPECT_TRUE(result == placed[0] || result == placed[1]);
  EXPECT_TRUE(Logs().Contains(LogLevel::Error,
                              "[Singleton] Something went really wrong  - there should never be more than 1 singleton! "
                              "Reopenning the scene might fix it."));
  EXPECT_EQ(SceneManager::FindAll<Manager>().size(), 2u);
}

TEST_F(SingletonObjects, DestroyingTheCreatedInstanceEndsTheTypeForGood) {
  Ref<Manager> first = Manager::Instance();
  Engine::Destroy(first->GetGameObject());
  // Destroy takes effect at the end of the frame, so the handle turns false only after this step.
  Step();
  EXPECT_FALSE(first);

  EXPECT_FALSE(Manager::Instance().IsPresent());
  EXPECT_TRUE(Logs().Contains(LogLevel::Warning, "'SingletonTestTypes.Manager' already destroyed"));
  EXPECT_TRUE(SceneManager::FindAll<Manager>().empty());
}

TEST_F(SingletonObjects, DestroyingAnyComponentOfTheTypeSetsTheFlag) {
  Ref<Manager> first = Manager::Instance();
  // A stray second component (for example one added by game code) dies.
  Ref<Manager> stray = GameObject::Create("stray")->AddComponent<Manager>();
  Engine::DestroyImmediate(stray);
  EXPECT_TRUE(first);
  // The first instance is still alive, yet the read returns null: the mark left by the stray
  // outweighs a living instance.
  EXPECT_FALSE(Manager::Instance().IsPresent());
}

TEST_F(SingletonObjects, DestroyingAComponentOfTheTypeThatNeverBecameActiveSetsTheFlagToo) {
  Ref<GameObject> inactive = GameObject::Create("inactive");
  // Must come before AddComponent, since adding to an active object would run the creation step at
  // once.
  inactive->SetActive(false);
  Ref<Dormant> dormant = inactive->AddComponent<Dormant>();
  EXPECT_FALSE(dormant->IsCreated());
  Engine::DestroyImmediate(inactive);
  EXPECT_FALSE(Dormant::Instance().IsPresent());
  EXPECT_TRUE(SceneManager::FindAll<Dormant>().empty());
}

TEST_F(SingletonObjects, OwnDestroyStepLeavesTheTypeUsable) {
  Ref<Revivable> first = Revivable::Instance();
  Engine::DestroyImmediate(first->GetGameObject());
  Ref<Revivable> second = Revivable::Instance();
  ASSERT_TRUE(second);
  // The old object is gone and the type is unmarked, so the read makes a new component.
  EXPECT_NE(second, first);
  EXPECT_EQ(Logs().Count(LogLevel::Warning), 0u);
}

TEST_F(SingletonObjects, ReadFromTheCreationStepDoesNotDeadlock) {
  Ref<SelfReading> instance = SelfReading::Instance();
  ASSERT_TRUE(instance);
  // The nested read finds the component being created among the scene objects.
  EXPECT_EQ(instance->seen, instance);
  EXPECT_EQ(SceneManager::FindAll<SelfReading>().size(), 1u);
}

TEST_F(SingletonObjects, WarningUsesTheRegisteredFullNameOfANestedType) {
  Ref<Outer::Nested> n = Outer::Nested::Instance();
  EXPECT_EQ(n->GetGameObject()->GetName(), "(singleton) Nested");
  // Destroys the component alone, not its object, and that is enough to end the type.
  Engine::DestroyImmediate(n);
  // The result is ignored; the call is made for the warning it logs.
  Outer::Nested::Instance();
  EXPECT_TRUE(Logs().Contains(LogLevel::Warning, "Instance 'SingletonTestTypes.Outer+Nested' already destroyed"));
}

TEST_F(SingletonObjects, ExceptionInsideTheLockReachesTheCallerAndReleasesTheLock) {
  Failing::throwOnConstruct = true;
  EXPECT_THROW(Failing::Instance(), std::runtime_error);
  // Switched off before the next read so that the other thread's construction succeeds.
  Failing::throwOnConstruct = false;

  // Another thread can take the lock now; a lock left held would block it.
  std::promise<bool> answered;
  std::future<bool> result = answered.get_future();
  // It takes another thread to show this, as the lock admits the thread that already holds it. The
  // thread is detached and answers through a promise, so a stuck lock fails the wait after 10
  // seconds; joining the thread would hang the test instead.
  std::thread([&answered] { answered.set_value(static_cast<bool>(Failing::Instance())); }).detach();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_TRUE(result.get());
}

}  // namespace
