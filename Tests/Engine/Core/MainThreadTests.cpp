/*
 * Checks which thread counts as the main one, and that calls which change the world throw on any
 * other thread and leave the world untouched. The mark belongs to the process, not to a fixture,
 * so each test either sets it by running a frame or an explicit mark, or skips when it is already
 * set. Work for the other thread is joined before the test goes on, so captured locals are never
 * used by two threads at once.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Engine/App/Application.h"
#include "Engine/Core/MainThread.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;

namespace {

class Idle : public Behaviour {};

Routine Forever() {
  for (;;) co_await NextFrame();
}

// Runs `f` on a new thread and returns what it threw ("" for nothing).
std::string OnAnotherThread(const std::function<void()>& f) {
  std::string thrown;
  std::thread([&] {
    try {
      f();
    } catch (const InvalidOperationError& e) {
      thrown = e.what();
    } catch (const std::exception& e) {
      thrown = std::string("unexpected: ") + e.what();
    }
  }).join();
  return thrown;
}

class MainThreadTest : public TestSupport::EngineFixture {};

TEST_F(MainThreadTest, TheFirstFrameMarksTheMainThreadAndOnlyItAnswersTrue) {
  // CTest runs each test in a process of its own, where no frame has run yet.
  if (MainThread::IsMarked()) GTEST_SKIP() << "a frame already ran in this process";
  EXPECT_FALSE(Application::IsMainThread());
  // With no thread marked yet, creation elsewhere is allowed; the empty string means nothing was
  // thrown.
  EXPECT_EQ(OnAnotherThread([] { GameObject::Create("before the first frame"); }), "");
  Step();
  EXPECT_TRUE(Application::IsMainThread());
  bool elsewhere = true;
  std::thread([&] { elsewhere = Application::IsMainThread(); }).join();
  EXPECT_FALSE(elsewhere);
}

TEST_F(MainThreadTest, AnExplicitMarkMovesTheMainThread) {
  std::thread([] { Application::MarkMainThread(); }).join();
  EXPECT_FALSE(Application::IsMainThread());
  // Takes the mark back, since the thread that held it has already ended.
  Application::MarkMainThread();
  EXPECT_TRUE(Application::IsMainThread());
}

TEST_F(MainThreadTest, WorldChangingCallsFromAnotherThreadAreRefused) {
  if (!MainThread::ChecksEnabled()) GTEST_SKIP() << "this build has no thread checks";
  // Running a frame here makes this thread the main one, so the calls below come from the wrong
  // thread.
  Step();
  auto go = GameObject::Create("main");
  auto idle = go->AddComponent<Idle>();
  struct Case {
    const char* name;
    std::function<void()> call;
  };
  const std::vector<Case> cases = {
      {"GameObject::Create", [] { GameObject::Create("elsewhere"); }},
      {"AddComponent", [&] { go->AddComponent<Idle>(); }},
      {"Destroy", [&] { Destroy(go); }},
      {"DestroyImmediate", [&] { DestroyImmediate(go); }},
      {"StartCoroutine", [&] { idle->StartCoroutine(Forever()); }},
      {"RunFrame", [] { Application::RunFrame(0.1f); }},
  };
  for (const Case& c : cases) {
    const std::string thrown = OnAnotherThread(c.call);
    EXPECT_NE(thrown.find(c.name), std::string::npos) << c.name << ": " << thrown;
    EXPECT_NE(thrown.find("main thread"), std::string::npos) << c.name << ": " << thrown;
  }
  // Nothing changed.
  EXPECT_TRUE(go);
  EXPECT_FALSE(go->IsQueuedForDestroy());
  // The two are the transform and the first Idle; a third would mean AddComponent changed the
  // object before it threw.
  EXPECT_EQ(go->Components().size(), 2u);
  EXPECT_TRUE(SceneManager::FindAll<Idle>().size() == 1);
}

}  // namespace
