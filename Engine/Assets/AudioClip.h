// Engine::AudioClip: an audio asset holding decoded samples: interleaved
// 32-bit floats, a channel count and a sample rate (its frequency). Made by
// asset loaders (the resource packages and the built-in resources decode WAV,
// Ogg Vorbis and FLAC files into it through Decode) or with
// MakeObject<AudioClip>(...). Immutable after creation; any thread may read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Core/Object.h"

namespace Engine {

class AudioClip : public Object {
 public:
  AudioClip(std::string name, std::vector<float> samples, int channels, int frequency)
      : Object(std::move(name)), m_Samples(std::move(samples)), m_Channels(channels), m_Frequency(frequency) {}

  // Decodes an encoded file held in memory (WAV, Ogg Vorbis, FLAC, or any
  // other format libsndfile reads) into a clip named `name`. Throws
  // FormatError naming the clip when the bytes are not a readable sound, or
  // hold no channels or no sample rate. Any thread.
  static Ref<AudioClip> Decode(std::string name, std::string_view bytes);
  // True for the file extensions Decode is meant for (".wav", ".ogg", ".flac").
  static bool IsAudioExtension(std::string_view extension) noexcept;

  int Channels() const noexcept { return m_Channels; }
  int Frequency() const noexcept { return m_Frequency; }
  // Sample frames (one sample per channel each).
  int64_t Frames() const noexcept { return m_Channels > 0 ? static_cast<int64_t>(m_Samples.size()) / m_Channels : 0; }
  // Length in seconds.
  float Length() const noexcept {
    return m_Frequency > 0 ? static_cast<float>(static_cast<double>(Frames()) / m_Frequency) : 0.0f;
  }
  // Interleaved samples; valid while the clip lives.
  const std::vector<float>& Samples() const noexcept { return m_Samples; }

 private:
  std::vector<float> m_Samples;
  int m_Channels;
  int m_Frequency;
};

}  // namespace Engine
