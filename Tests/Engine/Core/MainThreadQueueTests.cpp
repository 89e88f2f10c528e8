// The engine's one main-thread queue: fronts with their own drain rules over
// one first-in-first-out queue, drained once per frame before the EarlyUpdate
// group's systems.
#include "Engine/Core/MainThreadQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Engine/Loop/FrameLoop.h"
#include "Tests/Support/EngineFixture.h"

namespace {

using Engine::MainThreadQueue;

// Fronts are process-wide and never freed: made once per test program.
struct Fronts {
  MainThreadQueue::Front& plain = MainThreadQueue::AddFront("Tests.Plain", {}, true);
  MainThreadQueue::Front& closed = MainThreadQueue::AddFront("Tests.Closed", {}, false);
  MainThreadQueue::Front& eager = MainThreadQueue::AddFront(
      "Tests.Eager", {.takesPostsDuringTheDrain = true, .throwEndsTheDrain = true}, true);
};
Fronts& F() {
  static Fronts fronts;
  return fronts;
}

class MainThreadQueueTest : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    F().closed.SetOpen(false);
    // Marks where the EarlyUpdate group's first system runs.
    Engine::FrameSystem tree = Engine::FrameLoop::Current();
    Engine::FrameLoop::InsertFirst(tree, Engine::FrameSystemId::Of<Engine::FrameSteps::EarlyUpdate>(),
                                   {Engine::FrameSystemId{"Tests.FirstEarlyStep"}, [this] { order.push_back("|"); }, {}});
    Engine::FrameLoop::Set(std::move(tree));
  }
  void TearDown() override {
    for (auto* f : {&F().plain, &F().closed, &F().eager}) f->Drop();
    Engine::FrameLoop::Set(Engine::FrameLoop::Default());
    EngineFixture::TearDown();
  }
  // Posts `name` through `front`; running it records the name.
  void Post(MainThreadQueue::Front& front, const std::string& name) {
    front.Post([this, name] { order.push_back(name); });
  }
  std::vector<std::string> TakeOrder() { return std::exchange(order, {}); }

  std::vector<std::string> order;
};

// Posts from other threads, so a suite the ThreadSanitizer run takes.
using MainThreadQueueThreads = MainThreadQueueTest;

TEST_F(MainThreadQueueThreads, FrontsShareOneQueueInPostOrderEachWithItsOwnRule) {
  std::thread([&] {
    Post(F().plain, "p1");
    F().eager.Post([&] {
      order.push_back("e1");
      // Posted from another thread while the drain runs: the eager front
      // takes its call in this drain, the plain one waits.
      std::thread([&] {
        Post(F().plain, "p-late");
        Post(F().eager, "e-late");
      }).join();
      MainThreadQueue::Drain();  // no drain inside a drain
    });
    Post(F().closed, "c1");
    Post(F().plain, "p2");
  }).join();
  EXPECT_EQ(MainThreadQueue::QueuedCount(), 4u);
  EXPECT_EQ(F().plain.QueuedCount(), 2u);
  Step();
  EXPECT_EQ(TakeOrder(), (std::vector<std::string>{"p1", "e1", "p2", "e-late", "|"}));
  EXPECT_EQ(F().closed.QueuedCount(), 1u);
  EXPECT_EQ(F().plain.QueuedCount(), 1u);

  Post(F().closed, "c2");
  Step();
  EXPECT_EQ(TakeOrder(), (std::vector<std::string>{"p-late", "|"}));  // the closed front's calls wait, in order
  F().closed.SetOpen(true);
  Post(F().plain, "p3");
  Step();
  EXPECT_EQ(TakeOrder(), (std::vector<std::string>{"c1", "c2", "p3", "|"}));
  EXPECT_EQ(MainThreadQueue::QueuedCount(), 0u);
}

// A frame loop's wait for the next frame ends early on another thread's
// post, not on one of the main thread's own; a post that came before the
// wait (after the last drain began) ends it at once, until the next drain.
TEST_F(MainThreadQueueThreads, AnotherThreadsPostEndsTheMainThreadsWaitItsOwnDoesNot) {
  using Clock = std::chrono::steady_clock;
  using namespace std::chrono_literals;
  Step();  // this thread runs frames: it is the main thread
  TakeOrder();
  auto start = Clock::now();
  EXPECT_FALSE(MainThreadQueue::WaitForPost(start + 20ms));
  EXPECT_GE(Clock::now() - start, 20ms);
  Post(F().plain, "main");
  start = Clock::now();
  EXPECT_FALSE(MainThreadQueue::WaitForPost(start + 20ms));
  EXPECT_GE(Clock::now() - start, 20ms);

  start = Clock::now();
  std::thread poster([&] {
    std::this_thread::sleep_for(10ms);
    Post(F().plain, "other");
  });
  EXPECT_TRUE(MainThreadQueue::WaitForPost(start + 30s));
  EXPECT_LT(Clock::now() - start, 10s);
  poster.join();
  std::thread([&] { Post(F().closed, "kept"); }).join();
  start = Clock::now();
  EXPECT_TRUE(MainThreadQueue::WaitForPost(start + 30s));
  EXPECT_LT(Clock::now() - start, 10s);

  Step();
  EXPECT_EQ(TakeOrder(), (std::vector<std::string>{"main", "other", "|"}));
  // The closed front's action is still queued, but it came before this drain.
  start = Clock::now();
  EXPECT_FALSE(MainThreadQueue::WaitForPost(start + 20ms));
  EXPECT_GE(Clock::now() - start, 20ms);
}

TEST_F(MainThreadQueueTest, AThrowEndsOnlyTheShareOfAFrontWhoseRuleSaysSo) {
  F().eager.Post([&] {
    order.push_back("e1");
    throw std::runtime_error("eager failed");
  });
  Post(F().eager, "e2");
  F().plain.Post([&] {
    order.push_back("p1");
    throw 42;
  });
  Post(F().plain, "p2");
  F().eager.Post({});  // missing: skipped without a message
  Post(F().eager, "e3");
  Step();
  EXPECT_EQ(TakeOrder(), (std::vector<std::string>{"e1", "p1", "p2", "|"}));
  EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Error, "eager failed"));
  EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Error, "'Tests.Plain' threw an exception of unknown type"));
  Step();
  EXPECT_EQ(TakeOrder(), (std::vector<std::string>{"e2", "e3", "|"}));
  EXPECT_EQ(Logs().Count(Engine::LogLevel::Error), 2u);
}

TEST_F(MainThreadQueueTest, DropTakesOnlyItsFrontAlsoFromARunningDrain) {
  Post(F().plain, "p1");
  Post(F().closed, "c1");
  Post(F().eager, "e1");
  Post(F().closed, "c2");
  F().plain.Post([&] {
    order.push_back("p2");
    F().eager.Drop();   // e2 still queued behind
    F().closed.Drop();  // c1 and c2 are kept aside by this drain already
  });
  Post(F().eager, "e2");
  Post(F().plain, "p3");
  Step();
  EXPECT_EQ(TakeOrder(), (std::vector<std::string>{"p1", "e1", "p2", "p3", "|"}));
  F().closed.SetOpen(true);
  Step();
  EXPECT_EQ(TakeOrder(), (std::vector<std::string>{"|"}));
  EXPECT_EQ(MainThreadQueue::QueuedCount(), 0u);

  Post(F().plain, "p4");
  Post(F().eager, "e3");
  Post(F().plain, "p5");
  F().plain.Drop();
  Step();
  EXPECT_EQ(TakeOrder(), (std::vector<std::string>{"e3", "|"}));
}

}  // namespace
