// Clips from hostile or unusual files: the size limit read from the header
// and counted while decoding, and clips of more than two channels mixed down
// to stereo (heard on the offline render).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

#include "Engine/Audio/AudioSource.h"
#include "Engine/Scene/GameObject.h"
#include "Tests/Engine/Audio/AudioTestSupport.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/TempDir.h"

using namespace Engine;

namespace {

class ClipLimits : public TestSupport::EngineFixture {
 protected:
  TestSupport::TempDir m_Dir;
};

// Writes `frames` frames of `channels` channels where channel `lit` holds
// `value` and every other channel 0.
void WriteLit(const std::filesystem::path& file, int format, int channels, int lit, float value, int frames) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = channels;
  info.format = format;
  SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
  ASSERT_TRUE(f) << sf_strerror(nullptr);
  // In blocks of a second, so a long file needs no long buffer.
  std::vector<float> data(48000 * static_cast<size_t>(channels), 0.0f);
  for (size_t i = 0; i < 48000; ++i) data[i * static_cast<size_t>(channels) + static_cast<size_t>(lit)] = value;
  for (int done = 0; done < frames;) {
    const int n = std::min(48000, frames - done);
    sf_writef_float(f, data.data(), n);
    done += n;
  }
  sf_close(f);
}

// Sets the total sample count of a FLAC file's stream information (the 36
// bits after the rate, channel and depth fields) to `total`.
void SetFlacTotal(std::string& bytes, uint64_t total) {
  ASSERT_EQ(bytes.substr(0, 4), "fLaC");
  // "fLaC", the block header (4), min/max block (2 + 2), min/max frame (3 + 3).
  const size_t at = 4 + 4 + 10;
  uint64_t field = 0;
  for (size_t i = 0; i < 8; ++i) field = field << 8 | static_cast<uint8_t>(bytes[at + i]);
  field = (field & ~((uint64_t{1} << 36) - 1)) | (total & ((uint64_t{1} << 36) - 1));
  for (size_t i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>(field >> (8 * (7 - i)));
}

TEST_F(ClipLimits, AFlacWhoseHeaderClaimsAHugeSizeIsRefusedBeforeDecoding) {
  WriteLit(m_Dir / "claim.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8, 0, 0.5f, 4800);
  std::string bytes = TestSupport::TempDir::Read(m_Dir / "claim.flac");
  SetFlacTotal(bytes, (uint64_t{1} << 36) - 1);
  try {
    (void)AudioClip::Decode("Boom.flac", bytes);
    FAIL() << "decoded";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("'Boom.flac'"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("68719476735 frames of 8 channels"), std::string::npos) << e.what();
  }
  // The true length decodes.
  SetFlacTotal(bytes, 4800);
  EXPECT_EQ(AudioClip::Decode("Boom.flac", bytes)->Frames(), 4800);
}

TEST_F(ClipLimits, AFlacOfUnknownLengthIsCountedWhileDecoding) {
  // Silence compresses to almost nothing: just over the limit in a small file.
  const int frames = static_cast<int>(AudioClip::kMaxSamples / 8) + 4096;
  WriteLit(m_Dir / "long.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 8, 0, 0.0f, frames);
  std::string bytes = TestSupport::TempDir::Read(m_Dir / "long.flac");
  EXPECT_LT(bytes.size(), size_t{2} << 20);
  SetFlacTotal(bytes, 0);  // "unknown"
  try {
    (void)AudioClip::Decode("Long.flac", bytes);
    FAIL() << "decoded";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("'Long.flac' decodes to more than 8388608 frames of 8 channels"), std::string::npos)
        << e.what();
  }
}

TEST_F(ClipLimits, AWavHeaderClaimingMoreDataThanItHoldsDecodesWhatIsThere) {
  WriteLit(m_Dir / "short.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 0, 0.5f, 100);
  std::string bytes = TestSupport::TempDir::Read(m_Dir / "short.wav");
  const size_t data = bytes.find("data");
  ASSERT_NE(data, std::string::npos);
  for (size_t i = 0; i < 4; ++i) bytes[data + 4 + i] = static_cast<char>(0xF0 + i);  // about 4 GB
  try {
    EXPECT_LE(AudioClip::Decode("short.wav", bytes)->Frames(), 100);
  } catch (const FormatError&) {
    // Refusing it is as good: what matters is the bounded memory.
  }
}

class DownMix : public TestSupport::EngineFixture {
 protected:
  // What a source playing `clip` gives the left and right output.
  static std::pair<float, float> Heard(const Ref<AudioClip>& clip) {
    auto source = GameObject::Create("Speaker")->AddComponent<AudioSource>();
    source->SetClip(clip);
    source->Play();
    std::vector<float> out = AudioTest::Render(0.01f);
    DestroyImmediate(source->GetGameObject());
    return {out[200], out[201]};
  }
  TestSupport::TempDir m_Dir;
};

TEST_F(DownMix, EveryChannelOfASurroundClipIsHeardWhereItsPlaceSays) {
  constexpr float h = 0.70710678f;
  struct Case {
    const char* what;
    int format;
    int channels;
    int lit;
    float left, right;
  } cases[] = {
      {"wav 5.1 front left", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 6, 0, 1.0f, 0.0f},
      {"wav 5.1 front right", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 6, 1, 0.0f, 1.0f},
      {"wav 5.1 centre", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 6, 2, h, h},
      {"wav 5.1 LFE", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 6, 3, 0.0f, 0.0f},
      {"wav 5.1 back left", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 6, 4, h, 0.0f},
      {"wav 5.1 back right", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 6, 5, 0.0f, h},
      {"wav 7.1 side right", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8, 7, 0.0f, h},
      {"flac 3.0 centre", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 3, 2, h, h},
      {"flac 6.1 back centre", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 7, 4, 0.5f, 0.5f},
      {"wav of 10: even", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 10, 9, 0.1f, 0.1f},
  };
  for (const Case& c : cases) {
    const auto file = m_Dir / "surround.audio";
    WriteLit(file, c.format, c.channels, c.lit, 0.5f, 4800);
    auto clip = AudioClip::Decode("surround", TestSupport::TempDir::Read(file));
    EXPECT_EQ(clip->Channels(), 2) << c.what;
    EXPECT_EQ(clip->Frames(), 4800) << c.what;
    auto [left, right] = Heard(clip);
    EXPECT_NEAR(left, 0.5f * c.left, 1e-4f) << c.what;
    EXPECT_NEAR(right, 0.5f * c.right, 1e-4f) << c.what;
  }
}

TEST_F(DownMix, OggVorbisHasItsOwnChannelOrder) {
  // 5.1 in Vorbis order: FL FC FR BL BR LFE. A lossy codec: heard near.
  struct Case {
    int lit;
    float left, right;
  } cases[] = {{1, 0.7071f, 0.7071f}, {2, 0.0f, 1.0f}, {5, 0.0f, 0.0f}};
  for (const Case& c : cases) {
    const auto file = m_Dir / "surround.ogg";
    WriteLit(file, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 6, c.lit, 0.5f, 48000);
    auto clip = AudioClip::Decode("surround", TestSupport::TempDir::Read(file));
    ASSERT_EQ(clip->Channels(), 2);
    // The middle of the clip, away from the codec's start and end.
    const auto& s = clip->Samples();
    EXPECT_NEAR(s[2 * 24000], 0.5f * c.left, 0.03f) << "channel " << c.lit;
    EXPECT_NEAR(s[2 * 24000 + 1], 0.5f * c.right, 0.03f) << "channel " << c.lit;
  }
}

TEST_F(DownMix, AClipMadeInMemoryWithSixChannelsIsMixedDownToo) {
  std::vector<float> samples(6 * 4800, 0.0f);
  for (size_t i = 0; i < 4800; ++i) samples[i * 6 + 4] = 0.5f;  // back left
  auto clip = MakeObject<AudioClip>("six", std::move(samples), 6, 48000);
  EXPECT_EQ(clip->Channels(), 2);
  EXPECT_EQ(clip->Frames(), 4800);
  auto [left, right] = Heard(clip);
  EXPECT_NEAR(left, 0.5f * 0.70710678f, 1e-5f);
  EXPECT_EQ(right, 0.0f);
}

TEST_F(DownMix, ASumBeyondTheFloatRangePlaysAsSilence) {
  // Six channels near the largest float: their down-mix overflows.
  const float big = std::numeric_limits<float>::max() / 2;
  auto clip = MakeObject<AudioClip>("loud", std::vector<float>(6 * 4, big), 6, 48000);
  ASSERT_EQ(clip->Channels(), 2);
  for (float v : clip->Samples()) EXPECT_TRUE(std::isfinite(v)) << v;
}

}  // namespace

namespace {

TEST_F(ClipLimits, SamplesThatAreNotNumbersDecodeAsSilence) {
  SF_INFO info{};
  info.samplerate = 48000;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* f = sf_open((m_Dir / "nan.wav").c_str(), SFM_WRITE, &info);
  ASSERT_TRUE(f);
  const float data[] = {0.5f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 0.25f};
  sf_writef_float(f, data, 4);
  sf_close(f);
  auto clip = AudioClip::Decode("nan.wav", TestSupport::TempDir::Read(m_Dir / "nan.wav"));
  EXPECT_EQ(clip->Samples(), (std::vector<float>{0.5f, 0.0f, 0.0f, 0.25f}));
}

}  // namespace
