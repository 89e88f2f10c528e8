// Object pools per location key over real packages.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Scene/SceneManager.h"

#include "Scripts/Core/Assets/AssetManager.h"
#include "Scripts/Core/Assets/AssetReferenceExt.h"
#include "Scripts/Core/Assets/Pooling/AssetPoolObjects.h"
#include "Scripts/Core/Common/SingletonObject.h"
#include "Tests/Scripts/Core/Assets/AssetTestFixture.h"
#include "Tests/Scripts/Core/Assets/AssetTestTypes.h"

using namespace AssetTests;
using namespace Game::Core;
using Engine::LogLevel;
using PooledRef = Engine::Ref<AssetPoolReference>;

namespace {

// A reset hook added to a handed-out instance (IPoolable: it stays on).
class ResetHook : public Engine::Behaviour, public IPoolable {
 public:
  // Work for the next reset only; it is dropped once it has started.
  std::function<void()> onReset;
  void OnReset() override {
    if (!onReset) return;
    // The function is moved to a local and the member emptied before the call. The action may
    // destroy this very component, and the running closure must not be destroyed with it.
    auto run = std::move(onReset);
    onReset = nullptr;
    run();
  }
};

// Runs against a package already bound by AssetModeTest, once per mode. The helpers reach pools
// through the registry singleton, as a caller outside the tests would.
class PoolTest : public AssetModeTest {
 protected:
  Engine::Ref<AssetPoolObjects> Registry() { return SingletonObject<AssetPoolObjects>::Instance(); }
  // A pool of "Pooled" with its template loaded.
  Engine::Ref<AssetPool> LoadedPool() {
    // The callback writes to this local through a reference, which holds because the method does
    // not return until the callback has run.
    bool ready = false;
    Engine::Ref<AssetPool> pool = Registry()->CreatePool("Pooled", [&] { ready = true; });
    PumpUntil([&] { return ready; });
    return pool;
  }
  // Gives an instance of the "Pooled" pool, or an empty reference when the pool has none to give,
  // as before its template has loaded.
  PooledRef Take() { return Registry()->GetAsset("Pooled").As<AssetPoolReference>(); }
  // `ready` is taken by reference because the caller's load callback sets it later; a copy would
  // stay false and the wait would not end.
  void CheckPoolWithoutCreationStep(const Engine::Ref<AssetPool>& pool, const bool& ready);
  void CheckPoolGoneWhileLoading(const std::function<Engine::Ref<AssetPool>(bool& ran)>& start,
                                 const std::function<void()>& remove);
};

}  // namespace

// Asking for an unknown key fails, yet it also creates the pool and starts its load, so the same
// request succeeds once the template has arrived.
TEST_P(PoolTest, GetBeforeTheTemplateLoadsYieldsNothingAndAnInstanceAfterwards) {
  EXPECT_FALSE(Registry()->GetAsset("Pooled").IsPresent());
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "Attempted to take a null reference from the pool."));
  Engine::Ref<AssetPool> pool = Registry()->Find("Pooled");
  ASSERT_TRUE(pool);
  EXPECT_EQ(pool->GetGameObject()->GetName(), "Pooled");
  EXPECT_EQ(pool->GetTransform()->GetParent(), Registry()->GetTransform());
  EXPECT_EQ(Registry()->GetGameObject()->GetName(), "(singleton) AssetPoolObjects");
  // isLoading() reads false while the load is under way and after a failed one, and true once the
  // template is there. The wait therefore ends on true.
  PumpUntil([&] { return pool->isLoading(); });

  PooledRef item = Take();
  ASSERT_TRUE(item);
  EXPECT_TRUE(item->GetGameObject()->IsActiveSelf());
  EXPECT_EQ(item->key, "Pooled");
  EXPECT_EQ(item->GetTransform()->GetParent(), pool->GetTransform());
  // The template's own position (4, 5, 6) is kept although the instance is placed under the pool's
  // object.
  Engine::Vector3 at = item->GetTransform()->Position();
  EXPECT_FLOAT_EQ(at.x, 4);
  EXPECT_FLOAT_EQ(at.z, 6);
  // Pooled instances never enter the asset manager's instance table.
  EXPECT_TRUE(AssetManager::GetInstances("Pooled")->empty());
  Engine::DestroyImmediate(item->GetGameObject());
  EXPECT_EQ(Logs().Count(LogLevel::Warning), 0u);
}

TEST_P(PoolTest, CreatePoolOfAKnownKeyReturnsThatPoolAndDropsTheNewCallback) {
  Engine::Ref<AssetPool> pool = LoadedPool();
  bool ran = false;
  EXPECT_EQ(Registry()->CreatePool("Pooled", [&] { ran = true; }), pool);
  // A few frames give a wrongly queued callback time to run before its absence is checked.
  Step(3);
  EXPECT_FALSE(ran);
  EXPECT_TRUE(pool->OnInit.empty());
}

TEST_P(PoolTest, WithTheTemplateAlreadyLoadedOnInitRunsInsideCreatePoolBeforeRegistration) {
  bool loaded = false;
  // Loading the template through the asset manager first lets the pool's own load finish inside
  // CreatePool(), before that call returns.
  AssetManager::LoadAssetAsync<Engine::ObjectTemplate>("Pooled", [&](auto&, auto&) { loaded = true; });
  PumpUntil([&] { return loaded; });
  bool ran = false;
  // Starts as true so that the check below passes only if the callback really looked and found no
  // pool.
  bool foundInside = true;
  Engine::Ref<AssetPool> pool = Registry()->CreatePool("Pooled", [&] {
    ran = true;
    foundInside = Registry()->Find("Pooled").IsPresent();
  });
  EXPECT_TRUE(ran);
  EXPECT_FALSE(foundInside);
  EXPECT_EQ(Registry()->Find("Pooled"), pool);
}

// Follows two instances out and back. They are returned by different roads, Dispose() on the
// reference and ReleaseAsset() on the registry, and must end in the same state.
TEST_P(PoolTest, AReturnedInstanceIsResetHeldInactiveAndHandedOutFirst) {
  Engine::Ref<AssetPool> pool = LoadedPool();
  PooledRef a = Take(), b = Take();
  ASSERT_TRUE(a && b);
  Engine::Ref<Engine::GameObject> elsewhere = Engine::GameObject::Create("Elsewhere");
  // Moved under another object and to another place, so that the return has a parent to restore
  // and a position to preserve.
  a->GetTransform()->SetParent(elsewhere->GetTransform(), true);
  a->GetTransform()->SetPositionAndRotation({-1, -1, -1}, Engine::Quaternion{});

  a->Dispose();
  EXPECT_FALSE(a->GetGameObject()->IsActiveSelf());
  EXPECT_EQ(a->GetTransform()->GetParent(), pool->GetTransform());
  EXPECT_FLOAT_EQ(a->GetTransform()->Position().x, -1);  // world placement kept
  EXPECT_EQ(a->GetComponent<ResettablePart>()->resets, 1);
  Registry()->ReleaseAsset("Pooled", b);
  EXPECT_EQ(pool->CountInactive(), 2);
  EXPECT_EQ(Take(), b);  // last returned, first out
  EXPECT_EQ(Take(), a);
  EXPECT_TRUE(a->GetGameObject()->IsActiveSelf());
  // Still two: handing out a held instance creates nothing new.
  EXPECT_EQ(pool->CountAll(), 2);

  // A second return of a held instance is the engine pool's collection check.
  pool->Release(a);
  EXPECT_THROW(pool->Release(a), Engine::InvalidOperationError);
  // One reset came from Dispose() and one from the first Release() just above. The refused return
  // threw before resetting anything, or this would be 3.
  EXPECT_EQ(a->GetComponent<ResettablePart>()->resets, 2);
}

// What stays is decided by component type, not by the single component: Extra is new to the
// instance and goes, while a second Spinner stays because the template already has one.
TEST_P(PoolTest, ComponentsAddedWhileInUseAreRemovedOnReturnUnlessTheirTypeWasThere) {
  LoadedPool();
  PooledRef item = Take();
  item->GetGameObject()->AddComponent<Extra>();
  item->GetGameObject()->AddComponent<Spinner>();  // a second one of a type present at creation
  AssetReferenceExt::Dispose(item->GetGameObject());
  // The removal is complete only after a frame has passed.
  Step();
  EXPECT_FALSE(item->GetComponent<Extra>().IsPresent());
  EXPECT_EQ(item->GetGameObject()->GetComponents<Spinner>().size(), 2u);
  EXPECT_TRUE(item->GetComponent<ResettablePart>());
  // The pool's own reference component must survive the cleanup, since the instance is returned
  // through it.
  EXPECT_TRUE(item->GetComponent<AssetPoolReference>());
}

TEST_P(PoolTest, TheStartingCapacityIsNoLimit) {
  Engine::Ref<AssetPool> pool = LoadedPool();
  EXPECT_EQ(pool->maxPoolSize, 20);
  std::vector<PooledRef> items;
  // One more than maxPoolSize, so a pool that treated 20 as a limit would have to destroy an
  // instance on the last return.
  for (int i = 0; i < 21; ++i) items.push_back(Take());
  for (auto& item : items) pool->Release(item);
  // A destroy requested by a return would take effect within this frame and show up as an empty
  // reference below.
  Step();
  EXPECT_EQ(pool->CountInactive(), 21);
  for (auto& item : items) EXPECT_TRUE(item);
}

TEST_P(PoolTest, DelayedDisposeReturnsLaterAndDisposeWithZeroAtOnce) {
  Engine::Ref<AssetPool> pool = LoadedPool();
  PooledRef later = Take(), now = Take();
  later->Dispose(2.0f);
  AssetReferenceExt::Dispose(now->GetGameObject(), 0.0f);
  EXPECT_FALSE(now->GetGameObject()->IsActiveSelf());
  // 15 steps of 0.1 s make 1.5 s, short of the 2 s delay, so the instance is still out. The next
  // 10 steps bring the total to 2.5 s.
  Step(15, 0.1f);
  EXPECT_TRUE(later->GetGameObject()->IsActiveSelf());
  Step(10, 0.1f);
  EXPECT_FALSE(later->GetGameObject()->IsActiveSelf());
  EXPECT_TRUE(later);
  EXPECT_EQ(pool->CountInactive(), 2);
}

TEST_P(PoolTest, ReleasePoolDestroysItsChildrenAndKeepsTheTemplateWhileDisposeReleasesIt) {
  Engine::Ref<AssetPool> pool = LoadedPool();
  // Three situations: `held` is back in the pool, `under` is in use but still below the pool's
  // object, and `away` is in use and moved out from under it. Destroying the pool's object takes
  // the first two and leaves the third.
  PooledRef held = Take(), under = Take(), away = Take();
  held->Dispose();
  away->GetTransform()->SetParent(nullptr, true);
  Registry()->ReleasePool("Pooled");
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "Release pool Pooled"));
  EXPECT_FALSE(Registry()->Find("Pooled").IsPresent());
  Step();
  EXPECT_FALSE(pool);
  EXPECT_FALSE(held);
  EXPECT_FALSE(under);
  EXPECT_TRUE(away);
  // ReleasePool() gives up the instances but leaves the template loaded. Only Dispose() further
  // down also releases the handle.
  EXPECT_TRUE(AssetManager::ContainsAsset("Pooled"));
  Registry()->ReleasePool("Pooled");  // no pool: nothing
  // The count is still 1, which shows that releasing a key without a pool logs nothing.
  EXPECT_EQ(Logs().Count(LogLevel::Info, "Release pool"), 1u);

  // Returning to a key without a pool destroys the instance with a warning.
  Registry()->ReleaseAsset("Pooled", away);
  EXPECT_TRUE(Logs().Contains(LogLevel::Warning, "Attempt to release from an empty object pool. key = Pooled"));
  Step();
  EXPECT_FALSE(away);

  Engine::Ref<AssetPool> again = LoadedPool();
  PooledRef item = Take();
  item->Dispose();
  again->Dispose();
  EXPECT_FALSE(AssetManager::ContainsHandle("Pooled"));
  Step();
  EXPECT_FALSE(item);
}

TEST_P(PoolTest, DestroyedOrMissingInstancesAreRefusedWithAnError) {
  Engine::Ref<AssetPool> pool = LoadedPool();
  PooledRef item = Take();
  Engine::DestroyImmediate(item->GetGameObject());  // outright: nothing logged, no table touched
  EXPECT_EQ(Logs().Count(LogLevel::Warning) + Logs().Count(LogLevel::Error), 0u);
  // A reference to a destroyed instance and a plain null are refused in the same way: each logs
  // the error once and neither is added to the pool.
  pool->Release(item);
  pool->Release(nullptr);
  EXPECT_EQ(Logs().Count(LogLevel::Error, "Attempted to release a null reference to the pool."), 2u);
  EXPECT_EQ(pool->CountInactive(), 0);
}

TEST_P(PoolTest, AFailedTemplateLoadKeepsTheCallbacksForALaterLoad) {
  int ran = 0;
  // "Broken" names a component type that is not registered, so its template cannot be read and the
  // load fails in both package modes.
  Engine::Ref<AssetPool> pool = Registry()->CreatePool("Broken", [&] { ++ran; });
  PumpUntil([&] { return Logs().Contains(LogLevel::Error, "Failed to load pool asset: Broken"); });
  EXPECT_FALSE(pool->isLoading());
  EXPECT_EQ(pool->OnInit.size(), 1u);
  EXPECT_FALSE(pool->Get().IsPresent());
  // The same pool object loads another template. The callback kept from the failed load runs now,
  // and the queue is empty afterwards.
  pool->Load("Pooled");
  PumpUntil([&] { return ran == 1; });
  EXPECT_TRUE(pool->OnInit.empty());
  EXPECT_TRUE(pool->Get());
}

TEST_P(PoolTest, ReleaseWithoutARegistryDoesNothing) {
  Engine::Ref<AssetPool> pool = LoadedPool();
  PooledRef item = Take();
  // Taken out from under the pool first, since destroying the registry's object takes its pools
  // and their children along.
  item->GetTransform()->SetParent(nullptr, true);
  Engine::DestroyImmediate(Registry()->GetGameObject());  // the registry is gone for the process
  Logs().Clear();
  // With no registry to return to, the instance is neither destroyed nor deactivated.
  item->Release();
  EXPECT_TRUE(item);
  EXPECT_TRUE(item->GetGameObject()->IsActiveSelf());
}

// Every change a pool's callbacks can make while the pool walks them: the
// OnInit callbacks when the template loads (A, the actor, C), and the resets
// of a returning instance (the actor is a reset hook added while in use,
// beside the template's ResettablePart).
TEST_P(PoolTest, CallbacksMayChangeThePoolAndTheWalkGoesOn) {
  enum class Where { OnInit, OnReset };
  struct Case {
    const char* name;
    Where where;
    std::function<void()> action;
    // Receives the pool and the returned instance. The OnInit cases have no instance and pass
    // null, so their checks must not use it.
    std::function<void(const Engine::Ref<AssetPool>&, const PooledRef&)> check;
  };
  const Case cases[] = {
      {"init throws", Where::OnInit, [] { throw std::runtime_error("init failed"); },
       [this](const Engine::Ref<AssetPool>&, const PooledRef&) {
         EXPECT_TRUE(Logs().Contains(LogLevel::Error, "init failed"));
       }},
      {"init releases the pool", Where::OnInit, [this] { Registry()->ReleasePool("Pooled"); },
       [this](const Engine::Ref<AssetPool>&, const PooledRef&) {
         EXPECT_FALSE(Registry()->Find("Pooled").IsPresent());
       }},
      {"init disposes the pool", Where::OnInit, [this] { Registry()->Find("Pooled")->Dispose(); },
       [](const Engine::Ref<AssetPool>&, const PooledRef&) {
         EXPECT_FALSE(AssetManager::ContainsHandle("Pooled"));
       }},
      {"init adds a callback", Where::OnInit,
       [this] { Registry()->Find("Pooled")->OnInit.push_back([] { FAIL() << "ran in the same walk"; }); },
       [](const Engine::Ref<AssetPool>& pool, const PooledRef&) {
         EXPECT_EQ(pool->OnInit.size(), 1u);  // waits for the next load
         // Dropped here because a later load of this pool would run it and fail the test.
         pool->OnInit.clear();
       }},
      {"init takes an instance", Where::OnInit, [this] { EXPECT_TRUE(Take()); },
       [](const Engine::Ref<AssetPool>& pool, const PooledRef&) { EXPECT_EQ(pool->CountAll(), 1); }},
      {"reset throws", Where::OnReset, [] { throw std::runtime_error("reset failed"); },
       [this](const Engine::Ref<AssetPool>& pool, const PooledRef& item) {
         EXPECT_TRUE(Logs().Contains(LogLevel::Error, "reset failed"));
         EXPECT_EQ(pool->CountInactive(), 1);  // back in the pool all the same
         EXPECT_FALSE(item->GetGameObject()->IsActiveSelf());
         EXPECT_EQ(Take(), item);
       }},
      {"reset destroys its own instance", Where::OnReset,
       [this] { Engine::DestroyImmediate(Registry()->Find("Pooled")->GetTransform()->GetChild(0)->GetGameObject()); },
       [this](const Engine::Ref<AssetPool>&, const PooledRef& item) {
         EXPECT_FALSE(item);
         PooledRef next = Take();  // the dead one is passed over
         EXPECT_TRUE(next);
         // Also shows that a new instance was made instead of the destroyed one being handed out
         // again.
         EXPECT_NE(next, item);
       }},
      {"reset clears the pool", Where::OnReset, [this] { Registry()->Find("Pooled")->Clear(); },
       [this](const Engine::Ref<AssetPool>&, const PooledRef& item) {
         EXPECT_TRUE(item);  // returned after the clear: held by the emptied pool
         EXPECT_EQ(Take(), item);
       }},
      {"reset releases the pool", Where::OnReset, [this] { Registry()->ReleasePool("Pooled"); },
       [this](const Engine::Ref<AssetPool>& pool, const PooledRef& item) {
         // The pool's object is destroyed at the end of the frame, so both references turn empty
         // only after this step.
         Step();
         EXPECT_FALSE(pool);
         EXPECT_FALSE(item);  // went with the pool's object
       }},
      // Last: the registry is gone for the process.
      {"init destroys the registry", Where::OnInit, [this] { Engine::DestroyImmediate(Registry()->GetGameObject()); },
       [this](const Engine::Ref<AssetPool>& pool, const PooledRef&) {
         Step();
         EXPECT_FALSE(pool);  // went with the registry's object
         EXPECT_FALSE(Registry());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Gives each case a new pool. The template usually stays loaded between cases, but the one
    // that disposes the pool releases it, so the next case loads it again.
    Registry()->ReleasePool("Pooled");
    Step();
    Logs().Clear();
    if (c.where == Where::OnInit) {
      std::vector<std::string> ran;
      // Created without a callback, so that A, the actor and C can be queued in a known order
      // before Load() is called.
      Engine::Ref<AssetPool> pool = Registry()->CreatePool("Pooled");
      pool->OnInit.push_back([&] { ran.push_back("A"); });
      pool->OnInit.push_back([&] {
        ran.push_back("actor");
        c.action();
      });
      pool->OnInit.push_back([&] { ran.push_back("C"); });
      pool->Load("Pooled");  // the template may be loaded already: the walk may run inside
      // C is queued behind the actor. Reaching three entries means the walk went on after the
      // action, whatever the action did to the pool or the registry.
      PumpUntil([&] { return ran.size() == 3; });
      EXPECT_EQ(ran, (std::vector<std::string>{"A", "actor", "C"}));
      c.check(pool, nullptr);
    } else {
      Engine::Ref<AssetPool> pool = LoadedPool();
      PooledRef item = Take();
      ASSERT_TRUE(item);
      // Added after the instance was handed out. The hook is IPoolable, so the cleanup on return
      // leaves it in place and its reset is called.
      item->GetGameObject()->AddComponent<ResetHook>()->onReset = [&] { c.action(); };
      item->Dispose();
      // An action that destroyed the instance outright leaves nothing to read; in the other cases
      // the template's own part must have been reset once, even after a hook that threw.
      if (item) EXPECT_EQ(item->GetComponent<ResettablePart>()->resets, 1);  // the other reset ran
      c.check(pool, item);
    }
  }
}

// A held instance destroyed by other means, its memory gone: every walk over
// the held instances passes over it. Held: a, dead, b (b on top).
TEST_P(PoolTest, HeldInstancesDestroyedElsewhereArePassedOver) {
  struct Case {
    const char* name;
    // Gets the three instances in the order they were returned, so a check can tell which one
    // should come next.
    std::function<void(const Engine::Ref<AssetPool>&, const PooledRef& a, const PooledRef& dead, const PooledRef& b)> use;
    bool destroysTheOthers;  // a and b are gone after the next frame
  };
  const Case cases[] = {
      {"Clear", [](const Engine::Ref<AssetPool>& pool, const PooledRef&, const PooledRef&, const PooledRef&) { pool->Clear(); },
       true},
      {"Dispose",
       [](const Engine::Ref<AssetPool>& pool, const PooledRef&, const PooledRef&, const PooledRef&) {
         pool->Dispose();
         EXPECT_FALSE(AssetManager::ContainsHandle("Pooled"));
       },
       true},
      {"Get",
       [this](const Engine::Ref<AssetPool>&, const PooledRef& a, const PooledRef&, const PooledRef& b) {
         // The destroyed instance lies between b and a. The second Take() must step over it to
         // reach a, without reporting a null reference.
         EXPECT_EQ(Take(), b);
         EXPECT_EQ(Take(), a);
         EXPECT_FALSE(Logs().Contains(LogLevel::Error, "Attempted to take a null reference from the pool."));
       },
       false},
      {"ReleaseAsset without a pool",
       [this](const Engine::Ref<AssetPool>&, const PooledRef&, const PooledRef& dead, const PooledRef&) {
         // No pool exists under this key, so the request goes straight to the path that destroys
         // the instance, here with one that is already gone.
         Registry()->ReleaseAsset("Elsewhere", dead);
         EXPECT_TRUE(Logs().Contains(LogLevel::Warning, "Attempt to release from an empty object pool. key = Elsewhere"));
       },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Logs().Clear();
    Engine::Ref<AssetPool> pool = LoadedPool();
    PooledRef a = Take(), dead = Take(), b = Take();
    a->Dispose();
    dead->Dispose();
    b->Dispose();
    Engine::DestroyImmediate(dead->GetGameObject());  // outside a frame: its memory goes now
    // Confirms that the reference really yields null, so the walk below meets an instance whose
    // memory is gone and not one merely waiting to be destroyed.
    ASSERT_EQ(dead.Get(), nullptr);
    EXPECT_NO_THROW(c.use(pool, a, dead, b));
    // Lets the destroys requested by Clear() and Dispose() take effect before a and b are checked.
    Step();
    EXPECT_EQ(static_cast<bool>(a), !c.destroysTheOthers);
    EXPECT_EQ(static_cast<bool>(b), !c.destroysTheOthers);
    Registry()->ReleasePool("Pooled");
    Step();
  }
}

// A pool that goes away while its template loads: its callback never touches
// it and its waiting OnInit callbacks never run. `start` makes a pool that
// loads "Pooled" with an OnInit setting `ran`; `remove` takes it away.
void PoolTest::CheckPoolGoneWhileLoading(const std::function<Engine::Ref<AssetPool>(bool& ran)>& start,
                                         const std::function<void()>& remove) {
  // Declared outside the inner block because the waiting callback holds a reference to it and
  // could run at any point up to the end of the method.
  bool ran = false;
  {
    // The block drops this reference before the frame steps, so the test itself does not hold on
    // to the pool while it is being removed.
    Engine::Ref<AssetPool> pool = start(ran);
    ASSERT_TRUE(pool);
    // False here means the template has not arrived yet. If it had, the removal would come too
    // late to test anything.
    ASSERT_FALSE(pool->isLoading());
    remove();
  }
  Step();  // the end-of-frame destroy pass frees the pool
  // A load of the same template that ends after the pool's.
  bool loaded = false;
  AssetManager::LoadAssetAsync<Engine::ObjectTemplate>("Pooled", [&](auto&, auto&) { loaded = true; });
  PumpUntil([&] { return loaded; });
  // Two more frames leave room for a late callback before its absence is checked.
  Step(2);
  EXPECT_FALSE(ran);
}

TEST_P(PoolTest, APoolReleasedWhileItsTemplateLoadsIsLeftAlone) {
  CheckPoolGoneWhileLoading([this](bool& ran) { return Registry()->CreatePool("Pooled", [&ran] { ran = true; }); },
                            [this] { Registry()->ReleasePool("Pooled"); });
}

// Here the pool is not released by key; it goes because its object sits below the registry's,
// which is destroyed at once.
TEST_P(PoolTest, APoolWhoseRegistryIsDestroyedWhileItsTemplateLoadsIsLeftAlone) {
  CheckPoolGoneWhileLoading([this](bool& ran) { return Registry()->CreatePool("Pooled", [&ran] { ran = true; }); },
                            [this] { Engine::DestroyImmediate(Registry()->GetGameObject().Get()); });
}

TEST_P(PoolTest, APlacedPoolWhoseSceneIsUnloadedWhileItsTemplateLoadsIsLeftAlone) {
  CheckPoolGoneWhileLoading(
      [](bool& ran) {
        Engine::Ref<Engine::Scene> scene = Engine::SceneManager::CreateScene("Placed");
        // New objects go into the active scene, so this must come before the pool's object is
        // created. Otherwise unloading "Placed" would not take the pool with it.
        Engine::SceneManager::SetActiveScene(scene);
        // This pool is added to an object directly and the registry does not know it, so Load() is
        // called by hand.
        Engine::Ref<AssetPool> pool = Engine::GameObject::Create("placed pool")->AddComponent<AssetPool>();
        pool->Load("Pooled", [&ran] { ran = true; });
        return pool;
      },
      [] { Engine::SceneManager::Unload(Engine::SceneManager::GetSceneByName("Placed")); });
}

// A pool whose creation step never ran (its object, or the registry's, is
// inactive) works all the same.
void PoolTest::CheckPoolWithoutCreationStep(const Engine::Ref<AssetPool>& pool, const bool& ready) {
  EXPECT_FALSE(pool->Get().IsPresent());  // before the template: nothing, and nothing counted
  EXPECT_EQ(pool->CountAll(), 0);
  PumpUntil([&] { return ready; });
  PooledRef item = pool->Get();
  ASSERT_TRUE(item);
  EXPECT_EQ(pool->CountAll(), 1);
  pool->Release(item);
  EXPECT_EQ(pool->CountInactive(), 1);
  // Clear() destroys the held instance and takes it out of the total as well, so CountAll() falls
  // from 1 to 0.
  pool->Clear();
  EXPECT_EQ(pool->CountAll(), 0);
  pool->Dispose();
}

TEST_P(PoolTest, APoolOnAnInactiveObjectWorks) {
  bool ready = false;
  Engine::Ref<Engine::GameObject> go = Engine::GameObject::Create("inactive pool");
  // Must come before AddComponent(): on an active object the creation step would run as the pool
  // is added.
  go->SetActive(false);
  Engine::Ref<AssetPool> pool = go->AddComponent<AssetPool>();
  pool->Load("Pooled", [&] { ready = true; });
  CheckPoolWithoutCreationStep(pool, ready);
}

TEST_P(PoolTest, APoolOfAnInactiveRegistryWorks) {
  bool ready = false;
  // The pool's object is created below the registry's, so an inactive registry makes it inactive
  // from the start.
  Registry()->GetGameObject()->SetActive(false);
  Engine::Ref<AssetPool> pool = Registry()->CreatePool("Pooled", [&] { ready = true; });
  CheckPoolWithoutCreationStep(pool, ready);
}

// Gets before the template has loaded make nothing and count nothing.
TEST_P(PoolTest, GetsBeforeTheTemplateLoadsCountNothing) {
  Engine::Ref<AssetPool> pool = Registry()->CreatePool("Pooled");
  // Three refused requests, so a counter raised before the template check would show 3 below
  // instead of 0.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(pool->Get().IsPresent());
  EXPECT_EQ(pool->CountAll(), 0);
  PumpUntil([&] { return pool->isLoading(); });
  EXPECT_TRUE(pool->Get());
  EXPECT_EQ(pool->CountAll(), 1);
}

// Runs every PoolTest case in both modes and ends the name with the mode, as in
// "Packages/PoolTest.TheStartingCapacityIsNoLimit/Host".
INSTANTIATE_TEST_SUITE_P(Packages, PoolTest, ::testing::Values(PackageMode::Simulation, PackageMode::Host),
                         [](const auto& test) { return ToString(test.param); });
