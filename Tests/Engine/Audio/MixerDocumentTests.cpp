// Clips decoded from files, and mixers and sources described in documents.
#include <gtest/gtest.h>

#include "Engine/Assets/Documents.h"
#include "Engine/Assets/Resources.h"
#include "Engine/Audio/AudioMixer.h"
#include "Engine/Audio/AudioSource.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Tests/Engine/Audio/AudioTestSupport.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/TempDir.h"

using namespace Engine;

namespace {

class AudioAssets : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    Resources::SetFolder(m_Dir.Path());
  }
  void TearDown() override {
    EngineFixture::TearDown();
    Resources::Clear();
  }
  TestSupport::TempDir m_Dir;
};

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
    EXPECT_NEAR(clip->Length(), c.length, 1e-3f);
    EXPECT_NEAR(AudioTest::Peak(clip->Samples()), 0.5f, 0.02f);
  }
  EXPECT_EQ(Resources::LoadAll<AudioClip>("Music").size(), 3u);
}

TEST_F(AudioAssets, BytesThatAreNoSoundAreAFormatError) {
  EXPECT_THROW(AudioClip::Decode("noise", "this is not a sound file"), FormatError);
  m_Dir.Write("bad.wav", "RIFF nonsense");
  EXPECT_FALSE(Resources::Load<AudioClip>("bad"));
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "The audio clip 'bad' cannot be read"));
}

TEST_F(AudioAssets, AMixerDocumentAndASceneThatRoutesASourceThroughItsGroup) {
  std::filesystem::create_directories(m_Dir / "Mixers");
  m_Dir.Write("Mixers/Main.asset", R"({"document": "asset", "type": "Engine.AudioMixer", "fields": {"groups": [
      {"name": "Master", "volumeParameter": "MasterVolume"},
      {"name": "Music", "volume": -80, "volumeParameter": "MusicVolume"}]}})");
  AudioTest::WriteTone(m_Dir / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, 1.0f);
  auto group = Resources::Load<AudioMixerGroup>("Mixers/Main/Music");
  ASSERT_TRUE(group);
  auto mixer = group->Mixer();
  ASSERT_TRUE(mixer);
  EXPECT_EQ(mixer, Resources::Load<AudioMixer>("Mixers/Main"));
  EXPECT_EQ(mixer->ParameterNames(), (std::vector<std::string>{"MasterVolume", "MusicVolume"}));

  Documents::LoadSceneFromText(R"({"document": "scene", "objects": [{"id": 1, "name": "Radio", "components": [
      {"id": 2, "type": "Engine.AudioSource", "fields": {"clip": {"asset": "tone"},
        "outputGroup": {"asset": "Mixers/Main/Music"}, "loop": true, "volume": 0.5, "rollOffMode": "Linear"}}]}]})",
                               "Radio", LoadSceneMode::Single, "Radio.scene");
  auto source = SceneManager::FindFirst<AudioSource>();
  ASSERT_TRUE(source);
  EXPECT_TRUE(source->IsPlaying());  // play on creation
  EXPECT_EQ(source->OutputGroup(), group);
  EXPECT_EQ(source->RollOffMode(), AudioRollOff::Linear);
  EXPECT_EQ(AudioTest::Peak(AudioTest::Render(0.1f)), 0.0f);  // the group is at -80 dB
  ASSERT_TRUE(mixer->SetFloat("MusicVolume", 0.0f));
  EXPECT_NEAR(AudioTest::Peak(AudioTest::Render(0.1f)), 0.25f, 0.01f);
}

}  // namespace
