// Engine::AudioClip: an audio asset holding decoded samples: interleaved
// 32-bit floats, a channel count and a sample rate. Made by asset loaders
// (the resource packages decode WAV files into it) or with
// MakeObject<AudioClip>(...). Immutable after creation; any thread may read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Core/Object.h"

namespace Engine {

class AudioClip : public Object {
 public:
  AudioClip(std::string name, std::vector<float> samples, int channels, int frequency)
      : Object(std::move(name)), m_Samples(std::move(samples)), m_Channels(channels), m_Frequency(frequency) {}

  int Channels() const noexcept { return m_Channels; }
  int Frequency() const noexcept { return m_Frequency; }
  // Sample frames (one sample per channel each).
  int64_t Frames() const noexcept { return m_Channels > 0 ? static_cast<int64_t>(m_Samples.size()) / m_Channels : 0; }
  float Length() const noexcept { return m_Frequency > 0 ? static_cast<float>(Frames()) / static_cast<float>(m_Frequency) : 0.0f; }
  // Interleaved samples; valid while the clip lives.
  const std::vector<float>& Samples() const noexcept { return m_Samples; }

 private:
  std::vector<float> m_Samples;
  int m_Channels;
  int m_Frequency;
};

}  // namespace Engine
