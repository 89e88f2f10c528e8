/*
 * Gives each test its own log sink and runs engine frames on the calling thread. TearDown shuts
 * the engine down before removing the sink, so messages logged during shutdown are still captured.
 */
#include "Tests/Support/EngineFixture.h"

#include <chrono>
#include <cstdlib>
#include <thread>

namespace TestSupport {

void EngineFixture::SetUp() {
  m_Capture = std::make_shared<Engine::CaptureSink>();
  Engine::Log::AddSink(m_Capture);
  // Set ENGINE_TEST_LOG=1 to see the log while a test runs.
  Engine::Log::SetTerminalEnabled(std::getenv("ENGINE_TEST_LOG") != nullptr);
}

void EngineFixture::TearDown() {
  Engine::Application::Shutdown();
  Engine::Log::RemoveSink(m_Capture);
  Engine::Log::SetTerminalEnabled(true);
}

void EngineFixture::Step(int frames, float dt) {
  for (int i = 0; i < frames; ++i) Engine::Application::RunFrame(dt);
}

void EngineFixture::PumpUntil(const std::function<bool()>& done) {
  // 5000 rounds of 2 ms make the 10 seconds. The condition is tested first, so finished work costs
  // no frame.
  for (int i = 0; i < 5000 && !done(); ++i) {
    Step();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  ASSERT_TRUE(done()) << "timed out";
}

}  // namespace TestSupport
