// Engine::AudioClip: an audio asset holding decoded samples: interleaved
// 32-bit floats, a channel count and a sample rate (its frequency). Made by
// asset loaders (the resource packages and the built-in resources decode WAV,
// Ogg Vorbis and FLAC files into it through Decode) or with
// MakeObject<AudioClip>(...). Immutable after creation; any thread may read.
//
// The mix is stereo, so a clip has one or two channels: more are mixed down
// to stereo when the clip is made (Decode follows the file's own channel
// layout; the constructor takes the usual WAV/FLAC order for 3 to 8
// channels: FL FR FC LFE BL BR SL SR as far as the count goes). The standard
// down-mix: a front left or right channel goes to its side at 1, a centre
// channel to both sides at 0.7071 (-3 dB), a surround, rear or top channel to
// its side at 0.7071 (a rear or top centre to both at 0.5), the LFE channel
// is dropped. A layout with a channel of no known place, or of more than 8
// channels without a layout, is mixed as an even average into both sides.
// The sum is not scaled down: the renderer mixes in floats and the output
// clips only at the device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Core/Object.h"

namespace Engine {

class AudioClip : public Object {
 public:
  // `samples` interleaved with `channels` channels; more than two are mixed
  // down to stereo (see the header comment).
  AudioClip(std::string name, std::vector<float> samples, int channels, int frequency);

  // The most samples (frames x channels, as the file holds them) Decode
  // takes: 64 Mi, 256 MiB of floats (over 11 minutes of stereo at 48 kHz).
  // The header's count is checked before anything is decoded, and the
  // count decoded so far while decoding (a compressed file may not know or
  // may misstate its length).
  static constexpr int64_t kMaxSamples = int64_t{64} << 20;

  // Decodes an encoded file held in memory (WAV, Ogg Vorbis, FLAC, or any
  // other format libsndfile reads) into a clip named `name`. Throws
  // FormatError naming the clip when the bytes are not a readable sound,
  // hold no channels or no sample rate, or more than kMaxSamples samples.
  // Samples that are not finite (a float file may hold them) decode as 0.
  // Any thread.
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
