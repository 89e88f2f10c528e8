// A gtest fixture for engine-level tests: captures the log (and keeps the
// terminal quiet), steps frames with a given delta time, and shuts the engine
// down at the end so every destroy step runs inside the test. Pump steps
// frames until an operation (anything with IsDone()) is done.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "Engine/App/Application.h"
#include "Engine/Core/Log.h"

namespace TestSupport {

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs `frames` frames of `dt` seconds each.
  void Step(int frames = 1, float dt = 1.0f / 60.0f);
  // Steps frames (sleeping a little, so worker threads get on) until
  // `done` answers true; fails the test after about 10 seconds.
  void PumpUntil(const std::function<bool()>& done);
  // The reference lives as long as the caller's `op`: keep `op` in a
  // variable when the result is kept past the full expression.
  template <class Op>
  Op& Pump(const std::shared_ptr<Op>& op) {
    PumpUntil([&] { return op->IsDone(); });
    return *op;
  }

  Engine::CaptureSink& Logs() { return *m_Capture; }

 private:
  std::shared_ptr<Engine::CaptureSink> m_Capture;
};

}  // namespace TestSupport
