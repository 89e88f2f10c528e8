// Mixers and sources described in documents.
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

// Adds nothing to its base except a suite name of its own for the tests below.
class MixerDocuments : public AudioTest::ResourcesFixture {};

TEST_F(MixerDocuments, AMixerDocumentAndASceneThatRoutesASourceThroughItsGroup) {
  std::filesystem::create_directories(m_Dir / "Mixers");
  m_Dir.Write("Mixers/Main.asset", R"({"document": "asset", "type": "Engine.AudioMixer", "fields": {"groups": [
      {"name": "Master", "volumeParameter": "MasterVolume"},
      {"name": "Music", "volume": -80, "volumeParameter": "MusicVolume"}]}})");
  // WriteTone uses an amplitude of 0.5, which the level check at the end relies on.
  AudioTest::WriteTone(m_Dir / "tone.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, 48000, 1.0f);
  // The key goes one step past the asset: "Mixers/Main" is the document and "Music" a group inside
  // it.
  auto group = Resources::Load<AudioMixerGroup>("Mixers/Main/Music");
  ASSERT_TRUE(group);
  auto mixer = group->Mixer();
  ASSERT_TRUE(mixer);
  // Reaching the mixer through its group or by its own key has to give the same object, or a
  // parameter set on one would not affect the other.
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
  // As plain gain, -80 dB would still let 0.0001 of the signal through; exact zero means this
  // level counts as silence.
  EXPECT_EQ(AudioTest::Peak(AudioTest::Render(0.1f)), 0.0f);  // the group is at -80 dB
  ASSERT_TRUE(mixer->SetFloat("MusicVolume", 0.0f));
  // At 0 dB the group passes the signal unchanged, so tone amplitude 0.5 times source volume 0.5
  // gives 0.25.
  EXPECT_NEAR(AudioTest::Peak(AudioTest::Render(0.1f)), 0.25f, 0.01f);
}

}  // namespace
