// Helpers of the audio tests: clips made in memory and files written with
// libsndfile, a reader of what the renderer produced, and an engine whose
// built-in resources are a temporary folder.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "Engine/Assets/AudioClip.h"
#include "Engine/Assets/Resources.h"
#include "Engine/Audio/AudioSystem.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/TempDir.h"

namespace AudioTest {

// An engine whose built-in resources are the folder m_Dir, emptied again at
// the end.
class ResourcesFixture : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Engine::Resources::SetFolder(m_Dir.Path());
  }
  void TearDown() override {
    EngineFixture::TearDown();
    Engine::Resources::Clear();
  }
  TestSupport::TempDir m_Dir;
};

// A mono clip whose every sample is `value`.
inline Engine::Ref<Engine::AudioClip> Constant(const std::string& name, float value, float seconds, int rate = 48000) {
  std::vector<float> samples(static_cast<size_t>(seconds * static_cast<float>(rate)), value);
  return Engine::MakeObject<Engine::AudioClip>(name, std::move(samples), 1, rate);
}

// A mono clip whose sample i is i / frames (a rising ramp from 0 to 1).
inline Engine::Ref<Engine::AudioClip> Ramp(const std::string& name, int frames, int rate = 48000) {
  std::vector<float> samples(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) samples[static_cast<size_t>(i)] = static_cast<float>(i) / static_cast<float>(frames);
  return Engine::MakeObject<Engine::AudioClip>(name, std::move(samples), 1, rate);
}

// Renders `seconds` at the output rate and returns the interleaved stereo.
inline std::vector<float> Render(float seconds) {
  std::vector<float> out(static_cast<size_t>(seconds * static_cast<float>(Engine::AudioSystem::SampleRate())) *
                         Engine::AudioSystem::kChannels);
  Engine::AudioSystem::RenderOffline(out);
  return out;
}

inline float Peak(std::span<const float> samples) {
  float peak = 0.0f;
  for (float s : samples) peak = std::max(peak, std::fabs(s));
  return peak;
}

// Writes a sine tone with libsndfile in the given format.
inline void WriteTone(const std::filesystem::path& file, int format, int channels, int rate, float seconds) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
  if (!f) throw std::runtime_error(std::string("cannot write ") + file.string() + ": " + sf_strerror(nullptr));
  const int frames = static_cast<int>(seconds * static_cast<float>(rate));
  std::vector<float> data(static_cast<size_t>(frames * channels));
  for (int i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      data[static_cast<size_t>(i * channels + c)] = 0.5f * std::sin(6.2831853f * 440.0f * static_cast<float>(i) / static_cast<float>(rate));
  sf_writef_float(f, data.data(), frames);
  sf_close(f);
}

}  // namespace AudioTest
