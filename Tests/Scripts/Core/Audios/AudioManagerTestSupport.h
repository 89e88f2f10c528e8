// The audio manager tests' fixture: preferences and built-in resources in a
// temporary folder, a resource package in editor simulation holding two
// tones, and frames stepped together with the offline render, so a test
// hears what the manager made of its calls.
#pragma once

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

#include "Engine/Assets/AudioClip.h"
#include "Engine/Assets/Preferences.h"
#include "Engine/Assets/Resources.h"
#include "Engine/Audio/AudioSystem.h"
#include "Engine/Scene/GameObject.h"
#include "Scripts/Core/Audios/AudioManager.h"
#include "Tests/Scripts/Core/Assets/AssetTestFixture.h"

namespace AudioManagerTests {

using Game::Core::Audios::AudioManager;
using Game::Core::Audios::MusicTransition;

// A mono clip at 48 kHz whose every sample is `value`.
inline Engine::Ref<Engine::AudioClip> Constant(const std::string& name, float seconds, float value = 1.0f) {
  std::vector<float> samples(static_cast<size_t>(seconds * 48000.0f), value);
  return Engine::MakeObject<Engine::AudioClip>(name, std::move(samples), 1, 48000);
}

inline void WriteConstantWav(const std::filesystem::path& file, float seconds, float value) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
  std::vector<float> data(static_cast<size_t>(seconds * 48000.0f), value);
  sf_writef_float(f, data.data(), static_cast<sf_count_t>(data.size()));
  sf_close(f);
}

class AudioFixture : public AssetTests::AssetFixture {
 protected:
  void SetUp() override {
    AssetFixture::SetUp();
    Engine::Preferences::SetFolder(work / "prefs");
    std::filesystem::create_directories(work / "resources/Music");
    Engine::Resources::SetFolder(work / "resources");
  }
  void TearDown() override {
    AssetFixture::TearDown();
    Engine::Resources::Clear();
  }

  // Binds a package holding "ToneA" (0.5) and "ToneB" (0.25), 1 s each.
  void BindTones() {
    WriteConstantWav(content / "ToneA.wav", 1.0f, 0.5f);
    WriteConstantWav(content / "ToneB.wav", 1.0f, 0.25f);
    BindPackage(AssetTests::PackageMode::Simulation);
  }

  // A manager configured by `configure` before its creation step.
  template <class F>
  Engine::Ref<AudioManager> Create(F configure) {
    auto object = Engine::GameObject::Create("Holder");
    object->SetActive(false);
    auto manager = object->AddComponent<AudioManager>();
    configure(*manager);
    object->SetActive(true);
    return manager;
  }

  static Engine::Ref<Engine::AudioSource> MusicSource(const Engine::Ref<AudioManager>& m) {
    return m->GetComponent<Engine::AudioSource>();
  }

  // Steps `frames` frames of `dt` and renders the same time; returns the
  // left channel's peak over each frame.
  std::vector<float> Advance(int frames, float dt = 1.0f / 60.0f) {
    std::vector<float> peaks;
    for (int i = 0; i < frames; ++i) {
      Step(1, dt);
      std::vector<float> out(static_cast<size_t>(std::lround(dt * 48000.0f)) * 2);
      Engine::AudioSystem::RenderOffline(out);
      float peak = 0.0f;
      for (size_t s = 0; s < out.size(); s += 2) peak = std::max(peak, std::fabs(out[s]));
      peaks.push_back(peak);
    }
    return peaks;
  }

  // The left channel of `seconds` rendered now (no frames stepped).
  static std::vector<float> Hear(float seconds) {
    std::vector<float> out(static_cast<size_t>(seconds * 48000.0f) * 2);
    Engine::AudioSystem::RenderOffline(out);
    std::vector<float> left;
    for (size_t s = 0; s < out.size(); s += 2) left.push_back(out[s]);
    return left;
  }
};

}  // namespace AudioManagerTests
