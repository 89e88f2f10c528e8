/*
 * Checks that the generic singleton creates its object on the first read, once per type, even when
 * several threads read at the same moment. It also checks that a constructor that throws leaves
 * nothing stored, so a later read tries again.
 */
#include "Scripts/Core/Common/Singleton.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// Slow to construct, so concurrent first reads overlap inside the creation.
struct SlowService {
  static inline std::atomic<int> constructed{0};
  SlowService() {
    ++constructed;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
};

struct OtherService {
  int value = 7;
};

struct ThrowsOnce {
  static inline bool fail = true;
  ThrowsOnce() {
    if (fail) {
      fail = false;
      throw std::runtime_error("first construction fails");
    }
  }
};

TEST(Singleton, ConcurrentFirstReadsCreateOneObject) {
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  std::vector<SlowService*> seen(kThreads, nullptr);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // The latch holds each thread until the eighth arrives. The 50 ms constructor then keeps the
      // creation open long enough for the other reads to meet it.
      start.arrive_and_wait();
      seen[static_cast<size_t>(i)] = &Game::Core::Singleton<SlowService>::Instance();
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(SlowService::constructed.load(), 1);
  for (SlowService* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(Singleton, EachTypeHasItsOwnObject) {
  OtherService& a = Game::Core::Singleton<OtherService>::Instance();
  a.value = 9;
  EXPECT_EQ(&Game::Core::Singleton<OtherService>::Instance(), &a);
  EXPECT_EQ(Game::Core::Singleton<OtherService>::Instance().value, 9);
}

TEST(Singleton, FailedConstructionStoresNothingAndTheNextReadCreates) {
  EXPECT_THROW(Game::Core::Singleton<ThrowsOnce>::Instance(), std::runtime_error);
  // The retry comes from another thread, so a lock still held by the thread that saw the exception
  // would block it.
  std::thread other([] { EXPECT_NO_THROW(Game::Core::Singleton<ThrowsOnce>::Instance()); });
  other.join();
}

}  // namespace
