#include "Engine/Core/CallQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Engine::CallQueue;

// Takes everything queued and runs it, as a main-thread drain does.
int DrainAll(CallQueue& queue) {
  int ran = 0;
  while (!queue.IsEmpty()) {
    CallQueue::Action action;
    if (queue.TryPop(action)) {
      if (action) action();
      ++ran;
    }
  }
  return ran;
}

TEST(CallQueue, KeepsOrderAcrossBlockBoundariesAndReusesDrainedBlocks) {
  CallQueue queue;
  std::vector<int> seen;
  // Several rounds that cross block ends, so the spare block is used and the
  // head moves from block to block while the tail keeps growing.
  int next = 0;
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 700; ++i) queue.Push([&seen, v = next++] { seen.push_back(v); });
    EXPECT_EQ(queue.Count(), 700u);
    for (int i = 0; i < 300; ++i) {
      CallQueue::Action a;
      ASSERT_TRUE(queue.TryPop(a));
      a();
    }
    DrainAll(queue);
  }
  ASSERT_EQ(seen.size(), 3500u);
  for (int i = 0; i < 3500; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], i);
  CallQueue::Action none;
  EXPECT_FALSE(queue.TryPop(none));
  EXPECT_FALSE(none);
}

TEST(CallQueue, KeepsMissingActionsAndClearDropsEverything) {
  CallQueue queue;
  int ran = 0;
  queue.Push({});
  queue.Push([&] { ++ran; });
  CallQueue::Action a;
  ASSERT_TRUE(queue.TryPop(a));
  EXPECT_FALSE(a);  // the missing action is kept in its place
  for (int i = 0; i < 600; ++i) queue.Push([&] { ++ran; });
  queue.Clear();
  EXPECT_TRUE(queue.IsEmpty());
  EXPECT_EQ(DrainAll(queue), 0);
  EXPECT_EQ(ran, 0);
  queue.Push([&] { ++ran; });  // usable after Clear
  EXPECT_EQ(DrainAll(queue), 1);
  EXPECT_EQ(ran, 1);
}

// Several real producer threads push while one consumer drains: nothing is
// lost or run twice, and each producer's actions run in the order it pushed.
TEST(CallQueueThreads, ProducersAndOneConsumerLoseNothingAndKeepEachProducersOrder) {
  constexpr int kProducers = 6;
  constexpr int kEach = 20000;
  CallQueue queue;
  std::vector<int> last(kProducers, -1);
  std::atomic<bool> inOrder{true};
  std::atomic<int> started{0};
  int ran = 0;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      started.fetch_add(1);
      while (started.load() < kProducers) std::this_thread::yield();
      for (int i = 0; i < kEach; ++i)
        queue.Push([&, p, i] {
          if (last[static_cast<size_t>(p)] != i - 1) inOrder = false;
          last[static_cast<size_t>(p)] = i;
          ++ran;
        });
    });
  }
  while (ran < kProducers * kEach) DrainAll(queue);
  for (auto& t : producers) t.join();
  DrainAll(queue);
  EXPECT_EQ(ran, kProducers * kEach);
  EXPECT_TRUE(inOrder.load());
  EXPECT_TRUE(queue.IsEmpty());
}

}  // namespace
