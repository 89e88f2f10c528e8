/*
 * Follows a tracker component from subscription to the moment it tells its subscribers that it is
 * being destroyed. The event is raised by deferred and immediate destruction and also by
 * deactivating the object, which removes the tracker alone. Enabling the component empties its
 * subscriber list, so subscriptions count only from then on. The last test changes the list from
 * several threads at once.
 */
#include "Scripts/Core/Utilities/DestroyTracker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

#include "Engine/Scene/GameObject.h"
#include "Tests/Support/EngineFixture.h"

namespace {

using Engine::GameObject;
using Engine::Ref;
using Game::Core::DestroyTracker;
using DestroyTrackers = TestSupport::EngineFixture;

TEST_F(DestroyTrackers, SubscribersHearTheDestructionOnceInOrder) {
  auto go = GameObject::Create("tracked");
  auto tracker = go->AddComponent<DestroyTracker>();
  std::vector<int> heard;
  tracker->OnDestroyed.Subscribe([&] { heard.push_back(1); });
  auto removed = tracker->OnDestroyed.Subscribe([&] { heard.push_back(2); });
  tracker->OnDestroyed.Subscribe([&] { heard.push_back(3); });
  EXPECT_TRUE(tracker->OnDestroyed.Unsubscribe(removed));
  // A token works once; using it again returns false and leaves the other subscribers in place.
  EXPECT_FALSE(tracker->OnDestroyed.Unsubscribe(removed));

  Engine::Destroy(go);
  EXPECT_TRUE(heard.empty());  // deferred to the end of the frame
  Step();
  EXPECT_EQ(heard, (std::vector<int>{1, 3}));
  EXPECT_EQ(tracker.Get(), nullptr);  // the tracker's memory, subscribers included, has gone
}

TEST_F(DestroyTrackers, DeactivationDestroysTheTrackerAtTheEndOfTheFrame) {
  auto go = GameObject::Create("tracked");
  auto tracker = go->AddComponent<DestroyTracker>();
  int heard = 0;
  tracker->OnDestroyed.Subscribe([&] { ++heard; });

  // Deactivation only schedules the destruction, so the tracker is alive and silent until the
  // Step.
  go->SetActive(false);
  EXPECT_EQ(heard, 0);
  EXPECT_TRUE(tracker);
  Step();
  EXPECT_EQ(heard, 1);
  EXPECT_FALSE(tracker);
  EXPECT_TRUE(go);  // only the tracker goes
  EXPECT_FALSE(go->GetComponent<DestroyTracker>().IsPresent());

  go->SetActive(true);
  Step();
  EXPECT_EQ(heard, 1);
}

TEST_F(DestroyTrackers, SubscribersAddedBeforeTheFirstEnableAreDropped) {
  auto go = GameObject::Create("inactive");
  // Keeps the new component from being enabled when it is added, which makes room for a
  // subscription before the first enable.
  go->SetActive(false);
  auto tracker = go->AddComponent<DestroyTracker>();
  int early = 0, late = 0;
  tracker->OnDestroyed.Subscribe([&] { ++early; });
  go->SetActive(true);  // the enable empties the list
  tracker->OnDestroyed.Subscribe([&] { ++late; });
  Engine::DestroyImmediate(go);
  EXPECT_EQ(early, 0);
  EXPECT_EQ(late, 1);
  EXPECT_EQ(Logs().Count(Engine::LogLevel::Error), 0u);
}

TEST_F(DestroyTrackers, ConcurrentSubscribeAndUnsubscribeLoseNoChange) {
  auto tracker = GameObject::Create("tracked")->AddComponent<DestroyTracker>();
  constexpr int kThreads = 8, kEach = 500;
  std::atomic<int> calls{0};
  // Holds the threads back until all eight have arrived, so that their changes really overlap.
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kEach; ++i) {
        auto token = tracker->OnDestroyed.Subscribe([&] { ++calls; });
        // Odd threads take back each subscription they make, so four threads leave 500 each: 2000
        // in the list, and 2000 calls on destruction.
        if (t % 2 == 1) {
          EXPECT_TRUE(tracker->OnDestroyed.Unsubscribe(token));
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(tracker->OnDestroyed.Count(), static_cast<size_t>(kThreads / 2 * kEach));
  Engine::DestroyImmediate(tracker);
  EXPECT_EQ(calls.load(), kThreads / 2 * kEach);
}

}  // namespace
