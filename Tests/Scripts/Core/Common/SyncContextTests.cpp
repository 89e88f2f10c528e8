/*
 * Checks when, where and in which order actions handed to SyncContext::Call run. With the
 * component in place, a call on the main thread runs before Call returns, and one from another
 * thread waits in the engine's queue until a frame, run here with Step, drains it. A test that
 * wants queued calls to run therefore has to create the component through Instance() before it
 * steps. The first suite joins its workers before stepping, which fixes the order; the second also
 * has threads post while a drain runs, and sets SyncContext beside the other users of that queue.
 */
#include "Scripts/Core/Common/SyncContext.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Engine/App/Application.h"
#include "Engine/Core/MainThread.h"
#include "Engine/Core/MainThreadQueue.h"
#include "Engine/Core/ThreadId.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/Messages.h"
#include "Platform/Packages/PackageManager.h"
#include "Tests/Support/EngineFixture.h"

namespace SyncContextFrontsTest {

// Records the messages posted to its object in one shared order.
std::vector<std::string> g_Order;
class Receiver : public Engine::Behaviour {
 public:
  void Take(const std::string& text) { g_Order.push_back(text); }
};

}  // namespace SyncContextFrontsTest

// A posted message names its method by text, so Take must be registered here under the name that
// the posts use.
ENGINE_TYPE(SyncContextFrontsTest::Receiver, type.Base<Engine::Behaviour>().Method("Take", &Self::Take);)

namespace {

using Game::Core::SyncContext;
using Engine::LogLevel;

class SyncContextTest : public TestSupport::EngineFixture {
 protected:
  // Runs `work` on a new thread and waits for it.
  static void OnWorker(const std::function<void()>& work) { std::thread(work).join(); }
};

TEST_F(SyncContextTest, MainThreadIdIsZeroUntilTheComponentIsCreated) {
  EXPECT_EQ(SyncContext::MainThreadId(), 0);
  ASSERT_TRUE(SyncContext::Instance());
  EXPECT_EQ(SyncContext::MainThreadId(), Engine::CurrentThreadId());
  EXPECT_GT(SyncContext::MainThreadId(), 0);
}

TEST_F(SyncContextTest, CallsBeforeTheComponentExistsAreQueuedAlsoFromTheMainThread) {
  std::vector<std::string> order;
  SyncContext::Call([&] { order.push_back("main"); });
  OnWorker([&] { SyncContext::Call([&] { order.push_back("worker"); }); });
  SyncContext::Call<int>([&](int v) { order.push_back("main " + std::to_string(v)); }, 7);
  Step(3);
  EXPECT_TRUE(order.empty());  // nothing drains without the component

  SyncContext::Instance();
  // Creating the component does not run what has been waiting, not even on the main thread; the
  // next frame does, in the order of the calls whichever thread made them.
  EXPECT_TRUE(order.empty());
  Step();
  EXPECT_EQ(order, (std::vector<std::string>{"main", "worker", "main 7"}));
}

TEST_F(SyncContextTest, MainThreadCallRunsBeforeReturningAndItsExceptionReachesTheCaller) {
  SyncContext::Instance();
  int ran = 0;
  SyncContext::Call([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  SyncContext::Call<int, int, int>([&](int a, int b, int c) { ran += a + b + c; }, 1, 2, 3);
  EXPECT_EQ(ran, 7);
  EXPECT_THROW(SyncContext::Call([] { throw std::runtime_error("boom"); }), std::runtime_error);
  // Running an empty std::function would throw std::bad_function_call, so getting past these two
  // lines shows that they are skipped.
  SyncContext::Call(std::function<void()>{});           // skipped
  SyncContext::Call<int>(std::function<void(int)>{}, 1);  // skipped too
  EXPECT_EQ(ran, 7);
}

TEST_F(SyncContextTest, WorkerCallsRunInTheNextFrameInOrderWithArgumentsCopiedAtTheCall) {
  SyncContext::Instance();
  std::vector<std::string> order;
  std::thread::id ranOn;
  OnWorker([&] {
    // x and y live on the worker's stack and are gone when the action runs in Step, so they go in
    // as arguments; the lambdas capture by reference only what belongs to the test.
    int x = 1;
    std::string y = "y";
    SyncContext::Call([&] { order.push_back("A"); });
    SyncContext::Call<int, std::string>(
        [&](int a, std::string b) {
          order.push_back("B " + std::to_string(a) + b);
          ranOn = std::this_thread::get_id();
        },
        x, y);
    x = 99;  // later changes do not reach the action
    y = "changed";
    SyncContext::Call([&] { order.push_back("C"); });
  });
  EXPECT_TRUE(order.empty());
  Step();
  EXPECT_EQ(order, (std::vector<std::string>{"A", "B 1y", "C"}));
  EXPECT_EQ(ranOn, std::this_thread::get_id());
}

TEST_F(SyncContextTest, ThrowingActionEndsTheDrainAndTheRestRunNextFrameInOrder) {
  SyncContext::Instance();
  std::vector<int> order;
  OnWorker([&] {
    SyncContext::Call([&] { order.push_back(1); });
    SyncContext::Call([&] {
      order.push_back(2);
      throw std::runtime_error("second fails");
    });
    SyncContext::Call([&] { order.push_back(3); });
    SyncContext::Call([&] { order.push_back(4); });
  });
  Step();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "second fails"));
  // The drain stopped at the second action, so 3 and 4 were still queued; this frame goes on from
  // there, and the one that threw is not tried again.
  Step();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
  Step();
  EXPECT_EQ(order.size(), 4u);  // the one that threw is gone
}

TEST_F(SyncContextTest, ActionThatCallsAgainRunsTheNewCallAtOnceInsideIt) {
  SyncContext::Instance();
  std::vector<std::string> order;
  OnWorker([&] {
    SyncContext::Call([&] {
      order.push_back("outer begins");
      // Made on the main thread inside the drain, so it runs on the spot; queued, "inner" would
      // come after "outer ends".
      SyncContext::Call([&] { order.push_back("inner"); });
      order.push_back("outer ends");
    });
  });
  Step();
  EXPECT_EQ(order, (std::vector<std::string>{"outer begins", "inner", "outer ends"}));
}

TEST_F(SyncContextTest, AfterTheComponentIsDestroyedMainThreadCallsStillRunAndQueuedOnesWait) {
  auto sync = SyncContext::Instance();
  Engine::Destroy(sync->GetGameObject());
  Step();
  ASSERT_FALSE(sync);
  EXPECT_GT(SyncContext::MainThreadId(), 0);
  int ran = 0;
  // The main thread's id outlives the component, so a call here still runs at once. The worker's
  // call below is queued, and with no component to drain it ran stays at 1 for three frames.
  SyncContext::Call([&] { ++ran; });
  EXPECT_EQ(ran, 1);
  OnWorker([&] { SyncContext::Call([&] { ++ran; }); });
  Step(3);
  EXPECT_EQ(ran, 1);
}

// --- several real producer threads -----------------------------------------

class SyncContextThreads : public TestSupport::EngineFixture {};

TEST_F(SyncContextThreads, ManyProducersAllRunOnTheMainThreadInEachProducersOrder) {
  SyncContext::Instance();
  constexpr int kProducers = 8;
  constexpr int kEach = 5000;
  const std::thread::id mainThread = std::this_thread::get_id();
  // The last index seen per producer; -1 lets index 0 pass the test against index - 1. No lock is
  // needed as long as the actions run on the main thread, which onMain checks.
  std::vector<int> last(kProducers, -1);
  bool inOrder = true;
  bool onMain = true;
  int ran = 0;
  std::vector<std::thread> producers;
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&, p] {
      for (int i = 0; i < kEach; ++i)
        SyncContext::Call<int, int>(
            [&](int producer, int index) {
              auto slot = static_cast<size_t>(producer);
              if (last[slot] != index - 1) inOrder = false;
              last[slot] = index;
              if (std::this_thread::get_id() != mainThread) onMain = false;
              ++ran;
            },
            p, i);
    });
  }
  // Frames run while the producers still post. The limit of 100000 ends the loop if calls are lost
  // and the full 40000 is never reached; the step after the joins takes what was posted last.
  for (int frames = 0; ran < kProducers * kEach && frames < 100000; ++frames) {
    Step();
    std::this_thread::yield();
  }
  for (auto& t : producers) t.join();
  Step();
  EXPECT_EQ(ran, kProducers * kEach);
  EXPECT_TRUE(inOrder);
  EXPECT_TRUE(onMain);
}

TEST_F(SyncContextThreads, WorkerAppendingDuringTheDrainHasItsCallsRunInTheSameFrame) {
  SyncContext::Instance();
  std::atomic<bool> appended{false};
  int ran = 0;
  std::thread worker;
  // The queued action starts a worker and waits until the worker's call is in
  // the queue: the drain, still running, must find it before it ends.
  std::thread starter([&] {
    SyncContext::Call([&] {
      worker = std::thread([&] {
        SyncContext::Call([&] { ++ran; });
        // Set only after Call has returned, so the waiting action goes on with the worker's call
        // already in the queue. This needs a queue that is not locked while an action runs:
        // otherwise the worker and the drain would wait for each other.
        appended = true;
      });
      while (!appended.load()) std::this_thread::yield();
      ++ran;
    });
  });
  starter.join();
  Step();
  worker.join();
  EXPECT_EQ(ran, 2);  // both in the same frame
}


// The posted messages, the package manager's posts and SyncContext are three
// fronts of the engine's one main-thread queue: one frame's drain runs them
// in the order they were posted, each front by its own rule for what is
// posted while the drain runs.
TEST_F(SyncContextThreads, TheThreeFrontsShareTheEngineQueueAndDrainInPostOrderInOneFrame) {
  using Platform::Packages::PackageManager;
  SyncContext::Instance();
  PackageManager::Initialize();
  Engine::GameObject::Create("FrontsTarget")->AddComponent<SyncContextFrontsTest::Receiver>();
  std::vector<std::string>& order = SyncContextFrontsTest::g_Order;
  order.clear();
  // Keeps only the pointer, so the name has to outlive the drain; the string literals passed below
  // do.
  auto record = [](const char* name) { return [name] { SyncContextFrontsTest::g_Order.push_back(name); }; };
  std::thread([&] {
    SyncContext::Call([&] {
      order.push_back("sync 1");
      std::thread([&] {  // from another thread while the drain runs
        Engine::Messages::Post("FrontsTarget", "Take", std::string("message late"));
        PackageManager::Post(record("package late"));
        SyncContext::Call(record("sync late"));
      }).join();
      // From the main thread while the drain runs.
      PackageManager::Post(record("package from main"));
      Engine::Messages::Post("FrontsTarget", "Take", std::string("message from main"));
      SyncContext::Call(record("sync at once"));
    });
    Engine::Messages::Post("FrontsTarget", "Take", std::string("message 1"));
    PackageManager::Post(record("package 1"));
    SyncContext::Call(record("sync 2"));
  }).join();
  EXPECT_EQ(Engine::MainThreadQueue::QueuedCount(), 4u) << "all four wait in the one queue";
  EXPECT_EQ(Engine::Messages::QueuedCount(), 1u);

  Step();
  // Of what was queued during the drain, only "sync late" runs in this frame, although "message
  // late" and "package late" were posted before it; messages and package posts wait for the next
  // frame and keep their post order there.
  EXPECT_EQ(order, (std::vector<std::string>{"sync 1", "sync at once", "message 1", "package 1", "sync 2", "sync late"}));
  order.clear();
  Step();
  EXPECT_EQ(order, (std::vector<std::string>{"message late", "package late", "package from main", "message from main"}));
  EXPECT_EQ(Engine::MainThreadQueue::QueuedCount(), 0u);
  PackageManager::Shutdown();
}

// Which thread is main is Engine::MainThread's answer: a mark moved to
// another thread moves SyncContext's main thread with it.
TEST_F(SyncContextThreads, TheMainThreadIsTheEnginesMarkAlsoAfterItMoves) {
  SyncContext::Instance();  // no thread was marked: the creation step marks this one
  EXPECT_TRUE(Engine::MainThread::IsCurrent());
  EXPECT_EQ(SyncContext::MainThreadId(), Engine::MainThread::Id());

  int32_t otherId = 0;
  int32_t seenThere = 0;
  bool ranAtOnceThere = false;
  std::thread([&] {
    Engine::Application::MarkMainThread();
    otherId = Engine::CurrentThreadId();
    seenThere = SyncContext::MainThreadId();
    SyncContext::Call([&] { ranAtOnceThere = true; });
  }).join();
  EXPECT_EQ(seenThere, otherId);
  // The other thread has ended, yet its mark holds until this one marks itself again; up to then a
  // call made here is queued.
  EXPECT_EQ(SyncContext::MainThreadId(), otherId);
  EXPECT_TRUE(ranAtOnceThere) << "a call on the marked thread runs at once";

  int ranHere = 0;
  SyncContext::Call([&] { ++ranHere; });
  EXPECT_EQ(ranHere, 0) << "this thread is no longer main: its call waits";
  Engine::Application::MarkMainThread();
  EXPECT_EQ(SyncContext::MainThreadId(), Engine::CurrentThreadId());
  Step();
  EXPECT_EQ(ranHere, 1);
}

}  // namespace
