#include "Engine/Assets/AudioClip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <span>

#include "Engine/Assets/Detail/SoundFile.h"
#include "Engine/Core/Errors.h"
#include "Engine/Reflection/TypeBuilder.h"

namespace Engine {

namespace {

// libsndfile reads the bytes through these callbacks: no temporary file.
struct Memory {
  std::string_view bytes;
  sf_count_t at = 0;
};

sf_count_t FileLength(void* u) { return static_cast<sf_count_t>(static_cast<Memory*>(u)->bytes.size()); }

sf_count_t Seek(sf_count_t offset, int whence, void* u) {
  auto* m = static_cast<Memory*>(u);
  const sf_count_t size = static_cast<sf_count_t>(m->bytes.size());
  const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : size;
  // Clamping keeps the position between 0 and the size, which Read's subtraction and pointer step
  // rely on: in 100 bytes, a seek to 130 lands on 100.
  m->at = std::clamp<sf_count_t>(base + offset, 0, size);
  return m->at;
}

sf_count_t Read(void* out, sf_count_t count, void* u) {
  auto* m = static_cast<Memory*>(u);
  // Near the end fewer bytes than asked for are given: with 100 bytes and the position at 90, a
  // request for 64 copies 10.
  const sf_count_t n = std::clamp<sf_count_t>(static_cast<sf_count_t>(m->bytes.size()) - m->at, 0, count);
  std::memcpy(out, m->bytes.data() + m->at, static_cast<size_t>(n));
  m->at += n;
  return n;
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }
sf_count_t Tell(void* u) { return static_cast<Memory*>(u)->at; }

// ---- down-mix to stereo ----

// The (left, right) gains of one channel of the down-mix.
struct Gains {
  float left = 0.0f;
  float right = 0.0f;
};

constexpr float kHalfPower = 0.70710678f;  // -3 dB

// The gains of a channel at `place` (an SF_CHANNEL_MAP_ value); nothing for
// a place the down-mix does not know (the layout then mixes evenly).
std::optional<Gains> GainsAt(int place) {
  switch (place) {
    case SF_CHANNEL_MAP_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT:
    case SF_CHANNEL_MAP_FRONT_LEFT_OF_CENTER: return Gains{1.0f, 0.0f};
    case SF_CHANNEL_MAP_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_FRONT_RIGHT_OF_CENTER: return Gains{0.0f, 1.0f};
    case SF_CHANNEL_MAP_MONO:
    case SF_CHANNEL_MAP_CENTER:
    case SF_CHANNEL_MAP_FRONT_CENTER: return Gains{kHalfPower, kHalfPower};
    case SF_CHANNEL_MAP_REAR_LEFT:
    case SF_CHANNEL_MAP_SIDE_LEFT:
    case SF_CHANNEL_MAP_TOP_FRONT_LEFT:
    case SF_CHANNEL_MAP_TOP_REAR_LEFT: return Gains{kHalfPower, 0.0f};
    case SF_CHANNEL_MAP_REAR_RIGHT:
    case SF_CHANNEL_MAP_SIDE_RIGHT:
    case SF_CHANNEL_MAP_TOP_FRONT_RIGHT:
    case SF_CHANNEL_MAP_TOP_REAR_RIGHT: return Gains{0.0f, kHalfPower};
    case SF_CHANNEL_MAP_REAR_CENTER:
    case SF_CHANNEL_MAP_TOP_CENTER:
    case SF_CHANNEL_MAP_TOP_FRONT_CENTER:
    case SF_CHANNEL_MAP_TOP_REAR_CENTER: return Gains{0.5f, 0.5f};
    case SF_CHANNEL_MAP_LFE: return Gains{0.0f, 0.0f};
    default: return std::nullopt;
  }
}

constexpr int FL = SF_CHANNEL_MAP_FRONT_LEFT, FR = SF_CHANNEL_MAP_FRONT_RIGHT, FC = SF_CHANNEL_MAP_FRONT_CENTER,
              LFE = SF_CHANNEL_MAP_LFE, BL = SF_CHANNEL_MAP_REAR_LEFT, BR = SF_CHANNEL_MAP_REAR_RIGHT,
              BC = SF_CHANNEL_MAP_REAR_CENTER, SL = SF_CHANNEL_MAP_SIDE_LEFT, SR = SF_CHANNEL_MAP_SIDE_RIGHT;

// The usual layouts of 3 to 8 channels: WAV and FLAC share one order, Ogg
// Vorbis and Opus have their own (centre second, LFE last).
std::vector<int> DefaultLayout(int channels, bool xiph) {
  static const std::array<std::vector<int>, 9> wav = {{
      {}, {}, {}, {FL, FR, FC}, {FL, FR, BL, BR}, {FL, FR, FC, BL, BR}, {FL, FR, FC, LFE, BL, BR},
      {FL, FR, FC, LFE, BC, SL, SR}, {FL, FR, FC, LFE, BL, BR, SL, SR}}};
  static const std::array<std::vector<int>, 9> vorbis = {{
      {}, {}, {}, {FL, FC, FR}, {FL, FR, BL, BR}, {FL, FC, FR, BL, BR}, {FL, FC, FR, BL, BR, LFE},
      {FL, FC, FR, SL, SR, BC, LFE}, {FL, FC, FR, SL, SR, BL, BR, LFE}}};
  if (channels < 3 || channels > 8) return {};
  return (xiph ? vorbis : wav)[static_cast<size_t>(channels)];
}

// The down-mix gains of `channels` channels laid out as `layout` (one place
// per channel); an even average when the layout is missing or has a place
// of no known position.
std::vector<Gains> DownMixGains(int channels, const std::vector<int>& layout) {
  std::vector<Gains> gains;
  if (static_cast<int>(layout.size()) == channels) {
    for (int place : layout) {
      std::optional<Gains> g = GainsAt(place);
      if (!g) break;
      gains.push_back(*g);
    }
  }
  if (static_cast<int>(gains.size()) != channels) {
    const float even = 1.0f / static_cast<float>(channels);
    gains.assign(static_cast<size_t>(channels), Gains{even, even});
  }
  return gains;
}

// Appends `frames` frames of `in` (interleaved, gains.size() channels) to
// `out` as stereo.
void MixDownInto(std::vector<float>& out, const float* in, size_t frames, const std::vector<Gains>& gains) {
  const size_t channels = gains.size();
  const size_t at = out.size();
  out.resize(at + frames * 2);
  float* o = out.data() + at;
  for (size_t f = 0; f < frames; ++f) {
    const float* frame = in + f * channels;
    float l = 0.0f, r = 0.0f;
    for (size_t c = 0; c < channels; ++c) {
      l += gains[c].left * frame[c];
      r += gains[c].right * frame[c];
    }
    // A sum past the float range (of samples near its ends) would not be a
    // number in the mix: it plays as silence, as such samples do.
    o[2 * f] = std::isfinite(l) ? l : 0.0f;
    o[2 * f + 1] = std::isfinite(r) ? r : 0.0f;
  }
}

}  // namespace

AudioClip::AudioClip(std::string name, std::vector<float> samples, int channels, int frequency)
    : Object(std::move(name)), m_Samples(std::move(samples)), m_Channels(channels), m_Frequency(frequency) {
  if (m_Channels <= 2) return;
  const std::vector<Gains> gains = DownMixGains(m_Channels, DefaultLayout(m_Channels, false));
  std::vector<float> stereo;
  MixDownInto(stereo, m_Samples.data(), m_Samples.size() / static_cast<size_t>(m_Channels), gains);
  m_Samples = std::move(stereo);
  m_Channels = 2;
}

Ref<AudioClip> AudioClip::Decode(std::string name, std::string_view bytes) {
  std::string why;
  const Detail::SoundFileApi* sf = Detail::SoundFile(why);
  if (!sf) throw FormatError("The audio clip '" + name + "' cannot be read: " + why + ".");
  Memory memory{bytes};
  SF_VIRTUAL_IO io{&FileLength, &Seek, &Read, &Write, &Tell};
  SF_INFO info{};
  SNDFILE* file = sf->OpenVirtual(&io, SFM_READ, &info, &memory);
  if (!file) throw FormatError("The audio clip '" + name + "' cannot be read: " + sf->StrError(nullptr));
  struct Closer {
    const Detail::SoundFileApi* sf;
    SNDFILE* f;
    ~Closer() { sf->Close(f); }
  } closer{sf, file};
  if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
    throw FormatError("The audio clip '" + name + "' has no channels or no sample rate.");
  }
  const int64_t channelCount = info.channels;
  auto tooLarge = [&](const std::string& what) {
    return FormatError("The audio clip '" + name + "' " + what + " of " + std::to_string(channelCount) +
                       " channels, more than the " + std::to_string(kMaxSamples) + " samples a clip may have.");
  };
  // SF_COUNT_MAX is libsndfile's "length unknown"; the decode below counts.
  if (info.frames != SF_COUNT_MAX && info.frames > kMaxSamples / channelCount) {
    throw tooLarge("holds " + std::to_string(info.frames) + " frames");
  }
  std::vector<Gains> gains;
  if (info.channels > 2) {
    std::vector<int> layout(static_cast<size_t>(info.channels));
    if (sf->Command(file, SFC_GET_CHANNEL_MAP_INFO, layout.data(), static_cast<int>(layout.size() * sizeof(int))) != SF_TRUE) {
      layout = DefaultLayout(info.channels, (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_OGG);
    }
    gains = DownMixGains(info.channels, layout);
  }
  // Compressed formats may not know their length exactly: read in chunks,
  // mixing each down to stereo as it comes.
  std::vector<float> samples;
  const size_t channels = static_cast<size_t>(info.channels);
  constexpr sf_count_t kChunk = 4096;
  std::vector<float> chunk(static_cast<size_t>(kChunk) * channels);
  int64_t decoded = 0;
  for (;;) {
    sf_count_t got = sf->ReadFramesFloat(file, chunk.data(), kChunk);
    if (got <= 0) break;
    decoded += got;
    if (decoded > kMaxSamples / channelCount) throw tooLarge("decodes to more than " + std::to_string(kMaxSamples / channelCount) + " frames");
    // A float file may hold samples that are not numbers: one would make the
    // whole mix not a number. They play as silence.
    for (float& v : std::span(chunk.data(), static_cast<size_t>(got) * channels))
      if (!std::isfinite(v)) v = 0.0f;
    if (gains.empty()) {
      samples.insert(samples.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(got) * channels));
    } else {
      MixDownInto(samples, chunk.data(), static_cast<size_t>(got), gains);
    }
  }
  return MakeObject<AudioClip>(std::move(name), std::move(samples), gains.empty() ? info.channels : 2, info.samplerate);
}

bool AudioClip::IsAudioExtension(std::string_view extension) noexcept {
  return extension == ".wav" || extension == ".ogg" || extension == ".flac";
}

}  // namespace Engine

ENGINE_TYPE(Engine::AudioClip,
  type.Property("length", &Self::Length)
      .Property("channels", &Self::Channels)
      .Property("frequency", &Self::Frequency);
)
