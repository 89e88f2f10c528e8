// A gtest fixture for engine-level tests: captures the log (and keeps the
// terminal quiet), steps frames with a given delta time, and shuts the engine
// down at the end so every destroy step runs inside the test.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "Engine/Application.h"
#include "Engine/Log.h"

namespace TestSupport {

class EngineFixture : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Runs `frames` frames of `dt` seconds each.
  void Step(int frames = 1, float dt = 1.0f / 60.0f);

  Engine::CaptureSink& Logs() { return *m_Capture; }

 private:
  std::shared_ptr<Engine::CaptureSink> m_Capture;
};

}  // namespace TestSupport
