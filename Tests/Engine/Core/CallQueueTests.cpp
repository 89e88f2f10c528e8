#include "Engine/Core/CallQueue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "Engine/Core/Errors.h"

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

// Entries a consumer took and gives back go ahead of everything queued, in
// their order and with their tags, whether the head block is partly taken,
// the queue is empty or has never held a block, and also when they fill
// more than one block.
TEST(CallQueue, PushFrontPutsTakenEntriesBackAheadWithTheirTags) {
  struct Case {
    const char* name;
    int queued;       // pushed first, values 0..queued-1
    int taken;        // taken from the head and given back
    int extraTail;    // pushed after the give-back
    bool intoFresh;   // given back into another queue that never held anything
  };
  const Case cases[] = {
      {"partly taken head", 10, 3, 2, false},
      {"everything taken", 5, 5, 3, false},
      {"more than a block given back", 700, 600, 300, false},
      {"into a queue that never held a block", 300, 300, 260, true},
  };
  for (const Case& c : cases) {
    CallQueue source;
    CallQueue fresh;
    CallQueue& queue = c.intoFresh ? fresh : source;
    std::vector<int> seen;
    auto push = [&](CallQueue& q, int v) {
      q.Push([&seen, v] { seen.push_back(v); }, static_cast<uint8_t>(v % 3));
    };
    for (int v = 0; v < c.queued; ++v) push(source, v);
    std::vector<CallQueue::Entry> taken(static_cast<size_t>(c.taken));
    for (auto& e : taken) ASSERT_TRUE(source.TryPop(e)) << c.name;
    queue.PushFront(taken.data(), taken.size());
    for (int v = c.queued; v < c.queued + c.extraTail; ++v) push(queue, v);
    const int total = c.queued + c.extraTail;
    EXPECT_EQ(queue.Count(), static_cast<size_t>(total)) << c.name;
    EXPECT_EQ(queue.Count(0) + queue.Count(1) + queue.Count(2), static_cast<size_t>(total)) << c.name;
    std::vector<uint8_t> tags;
    for (CallQueue::Entry e; queue.TryPop(e);) {
      tags.push_back(e.tag);
      e.action();
    }
    ASSERT_EQ(seen.size(), static_cast<size_t>(total)) << c.name;
    for (int v = 0; v < total; ++v) {
      EXPECT_EQ(seen[static_cast<size_t>(v)], v) << c.name;
      EXPECT_EQ(tags[static_cast<size_t>(v)], v % 3) << c.name;
    }
    EXPECT_EQ(queue.Count(0) + queue.Count(1) + queue.Count(2), 0u) << c.name;
    push(queue, total);  // usable afterwards
    EXPECT_EQ(queue.Count(static_cast<uint8_t>(total % 3)), 1u) << c.name;
  }
}

TEST(CallQueue, ABadTagIsRefusedAndChangesNothing) {
  CallQueue queue;
  EXPECT_THROW(queue.Push([] {}, CallQueue::kTagCount), Engine::ArgumentOutOfRangeError);
  CallQueue::Entry entry{[] {}, CallQueue::kTagCount};
  EXPECT_THROW(queue.PushFront(&entry, 1), Engine::ArgumentOutOfRangeError);
  EXPECT_TRUE(entry.action);
  EXPECT_TRUE(queue.IsEmpty());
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
