// The bus belongs to the main thread: in builds with thread checks a raise
// from another thread is refused before any handler runs.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "Engine/App/Application.h"
#include "Engine/Core/Errors.h"
#include "Engine/Core/MainThread.h"
#include "Scripts/Core/Events/EventManager.h"
#include "Tests/Scripts/Core/Events/EventTestSupport.h"
#include "Tests/Support/EngineFixture.h"

namespace Game::Core::Events {
namespace {

using Tests::Ping;

class EventManagerThreads : public TestSupport::EngineFixture {};

TEST_F(EventManagerThreads, ARaiseFromAnotherThreadIsRefusedInBuildsWithThreadChecks) {
  int sum = 0;
  auto handle = EventManager::ListenManual<Ping>([&](const Ping& p) { sum += p.value; });
  Engine::Application::MarkMainThread();
  EXPECT_TRUE(EventManager::Raise(Ping{1}));
  std::string thrown;
  bool raised = false;
  std::thread([&] {
    try {
      raised = EventManager::Raise(Ping{10});
    } catch (const Engine::InvalidOperationError& e) {
      thrown = e.what();
    }
  }).join();
  if (Engine::MainThread::ChecksEnabled()) {
    EXPECT_NE(thrown.find("EventManager::Raise"), std::string::npos) << thrown;
    EXPECT_NE(thrown.find("main thread"), std::string::npos) << thrown;
    EXPECT_FALSE(raised);
    EXPECT_EQ(sum, 1) << "no handler ran for the refused raise";
  } else {
    EXPECT_TRUE(raised);
    EXPECT_EQ(sum, 11);
  }
  EXPECT_TRUE(EventManager::Raise(Ping{100}));  // the bus is still usable on the main thread
  EXPECT_EQ(sum, Engine::MainThread::ChecksEnabled() ? 101 : 111);
  handle->Dispose();
}

}  // namespace
}  // namespace Game::Core::Events
