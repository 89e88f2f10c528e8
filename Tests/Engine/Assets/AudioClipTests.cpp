// Clips decoded from files found in the built-in resources, and bytes that
// are no sound.
#include <gtest/gtest.h>

#include "Engine/Assets/AudioClip.h"
#include "Engine/Assets/Resources.h"
#include "Tests/Engine/Audio/AudioTestSupport.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/TempDir.h"

using namespace Engine;

namespace {

// Tests write sound files under m_Dir and load them back through Resources by a path without the
// extension, so finding the file, decoding it and naming the clip are checked together.
class AudioAssets : public AudioTest::ResourcesFixture {};

TEST_F(AudioAssets, WavOggAndFlacDecodeWithNameLengthChannelsAndFrequency) {
  std::filesystem::create_directories(m_Dir / "Music");
  AudioTest::WriteTone(m_Dir / "Music/a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 1.5f);
  AudioTest::WriteTone(m_Dir / "Music/b.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 1, 48000, 0.5f);
  AudioTest::WriteTone(m_Dir / "Music/c.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 22050, 2.0f);
  struct Case {
    const char* path;
    const char* name;
    int channels;
    int frequency;
    float length;
  } cases[] = {{"Music/a", "a", 2, 44100, 1.5f}, {"Music/b", "b", 1, 48000, 0.5f}, {"Music/c", "c", 1, 22050, 2.0f}};
  for (const Case& c : cases) {
    auto clip = Resources::Load<AudioClip>(c.path);
    ASSERT_TRUE(clip) << c.path;
    EXPECT_EQ(clip->GetName(), c.name);
    EXPECT_EQ(clip->Channels(), c.channels);
    EXPECT_EQ(clip->Frequency(), c.frequency);
    // The slack of 1e-3 seconds is 48 frames at 48000 Hz but only about 22 at 22050 Hz.
    EXPECT_NEAR(clip->Length(), c.length, 1e-3f);
    // Vorbis is lossy, so the decoded peak only comes near 0.5.
    EXPECT_NEAR(AudioTest::Peak(clip->Samples()), 0.5f, 0.02f);
  }
  EXPECT_EQ(Resources::LoadAll<AudioClip>("Music").size(), 3u);
}

TEST_F(AudioAssets, BytesThatAreNoSoundAreAFormatError) {
  EXPECT_THROW(AudioClip::Decode("noise", "this is not a sound file"), FormatError);
  // Starts with the RIFF tag of a WAV file, but no WAVE form follows.
  m_Dir.Write("bad.wav", "RIFF nonsense");
  // Where Decode throws, Load gives an empty result and logs the error, so its callers must test
  // what they get.
  EXPECT_FALSE(Resources::Load<AudioClip>("bad"));
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "The audio clip 'bad' cannot be read"));
}

}  // namespace
