// The audio manager's settings: creation from the preferences, volumes and
// on/off states, the preference keys and flushes, the mixer's decibels and
// the sync of settings altered from outside.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "Engine/Core/Object.h"
#include "Tests/Support/TempDir.h"
#include "Tests/Scripts/Core/Audios/AudioManagerTestSupport.h"

using namespace AudioManagerTests;
using Engine::Preferences;

namespace {

// Adds a mixer and two readers to the audio fixture, one for a mixer parameter and one for the
// preferences file.
class AudioSettings : public AudioFixture {
 protected:
  // A mixer with the exposed parameters "MusicVol" and "SfxVol".
  Engine::Ref<Engine::AudioMixer> Mixer() {
    auto mixer = Engine::MakeObject<Engine::AudioMixer>();
    mixer->SetName("Main");
    mixer->groups = {{"Music", "", 0.0f, "MusicVol"}, {"SFX", "", 0.0f, "SfxVol"}};
    return mixer;
  }
  static float Param(const Engine::Ref<Engine::AudioMixer>& mixer, const std::string& name) {
    // This start value lies far outside the -80 to 20 dB the tests expect, so it stands out if
    // GetFloat writes nothing.
    float value = -1000.0f;
    mixer->GetFloat(name, value);
    return value;
  }
  // Looks into the file itself, because the preferences also answer with values not yet saved. It
  // finds the key's text and does not check the value.
  bool FlushedToDisk(const std::string& key) {
    return std::filesystem::exists(Preferences::FilePath()) &&
           TestSupport::TempDir::Read(Preferences::FilePath()).find(key) != std::string::npos;
  }
};

// Despite its name, the key BGMMute holds the on state: 0 is off, any other number tried here is
// on, and no key means on.
TEST_F(AudioSettings, CreationReadsTheStoredOnOffStates) {
  struct Case {
    std::optional<int> stored;
    bool on;
  } cases[] = {{std::nullopt, true}, {0, false}, {1, true}, {2, true}};
  for (const Case& c : cases) {
    // Each round starts from no keys. A destroyed manager saves its settings, so the round before
    // would otherwise leave its state for the case without a stored value.
    Preferences::DeleteAll();
    if (c.stored) Preferences::SetInt("BGMMute", *c.stored);
    auto manager = Create([](AudioManager&) {});
    EXPECT_EQ(manager->IsMusicOn(), c.on);
    EXPECT_EQ(MusicSource(manager)->Mute(), !c.on);
    // Create names the object "Holder", so the manager has renamed it.
    EXPECT_EQ(manager->GetGameObject()->GetName(), "AudioManager");
    Engine::DestroyImmediate(manager->GetGameObject());
  }
}

TEST_F(AudioSettings, AStoredVolumeStartsTheSourceAndTheFirstPassAppliesTheConfiguredOne) {
  Preferences::SetFloat("BGMVol", 0.3f);
  auto manager = Create([](AudioManager& m) { m._musicVolume = 1.0f; });
  EXPECT_EQ(manager->MusicVolume(), 1.0f);
  // Until the first pass the two differ: the manager reports the configured 1.0 while its source
  // still has the stored 0.3.
  EXPECT_FLOAT_EQ(MusicSource(manager)->Volume(), 0.3f);
  Step();
  EXPECT_EQ(MusicSource(manager)->Volume(), 1.0f);
  EXPECT_EQ(Preferences::GetFloat("BGMVol"), 1.0f);
}

TEST_F(AudioSettings, UsingTheStoredVolumesWhenAsked) {
  Preferences::SetFloat("BGMVol", 0.3f);
  Preferences::SetFloat("SFXVol", 0.6f);
  auto manager = Create([](AudioManager& m) {
    // False here means that the stored volume wins over the configured one. It also stops the
    // setters from writing preferences.
    m._useMusicVolOnStart = false;
    m._useSfxVolOnStart = false;
  });
  EXPECT_FLOAT_EQ(manager->MusicVolume(), 0.3f);
  EXPECT_FLOAT_EQ(manager->SoundVolume(), 0.6f);
  // Changes apply but are not written.
  manager->SetMusicVolume(0.9f);
  manager->SetIsMusicOn(false);
  EXPECT_FLOAT_EQ(Preferences::GetFloat("BGMVol"), 0.3f);
  EXPECT_FALSE(Preferences::HasKey("BGMMute"));
  // An explicit save writes regardless of the flags, and it flushes.
  manager->SaveBGMPreferences();
  EXPECT_FLOAT_EQ(Preferences::GetFloat("BGMVol"), 0.9f);
  // The default of 7 tells a stored 0 from a missing key.
  EXPECT_EQ(Preferences::GetInt("BGMMute", 7), 0);
  EXPECT_TRUE(FlushedToDisk("BGMVol"));
}

TEST_F(AudioSettings, MusicVolumeIsClampedAndWrittenToTheMixerInDecibels) {
  auto mixer = Mixer();
  // The group and the parameter name are set while the object is inactive, so they are in place
  // when the manager is created in full.
  auto manager = Create([&](AudioManager& m) {
    m._musicMixerGroup = mixer->FindGroup("Music");
    m._volumeOfMusicMixer = "MusicVol";
  });
  struct Case {
    float set, stored, decibels;
  } cases[] = {{-0.5f, 0.0f, -80.0f}, {1.7f, 1.0f, 20.0f}, {0.5f, 0.5f, -30.0f}};
  for (const Case& c : cases) {
    manager->SetMusicVolume(c.set);
    EXPECT_EQ(manager->MusicVolume(), c.stored);
    EXPECT_EQ(MusicSource(manager)->Volume(), c.stored);
    EXPECT_NEAR(Param(mixer, "MusicVol"), c.decibels, 1e-4f);
    // The default of -1 lies outside the volume range, so a stored 0 cannot be mistaken for a
    // missing key.
    EXPECT_EQ(Preferences::GetFloat("BGMVol", -1.0f), c.stored);
  }
  EXPECT_FALSE(FlushedToDisk("BGMVol"));  // written without flush
}

TEST_F(AudioSettings, AParameterNameOfBlanksIsNoMixer) {
  auto mixer = Mixer();
  auto manager = Create([&](AudioManager& m) {
    m._musicMixerGroup = mixer->FindGroup("Music");
    m._volumeOfMusicMixer = "   ";
  });
  Step();
  manager->SetMusicVolume(0.2f);
  // More passes show that the mixer is not read back either: its 0 dB would turn the volume into
  // 0.8.
  Step(3);
  EXPECT_FLOAT_EQ(manager->MusicVolume(), 0.2f);
  EXPECT_EQ(Param(mixer, "MusicVol"), 0.0f);
}

// The sync runs the decibel formula backwards, (dB + 80) / 100: 0 dB gives 0.8 and -30 dB gives
// 0.5.
TEST_F(AudioSettings, AMixerParameterMovedFromOutsideBecomesTheVolume) {
  auto mixer = Mixer();
  auto manager = Create([&](AudioManager& m) {
    m._musicMixerGroup = mixer->FindGroup("Music");
    m._volumeOfMusicMixer = "MusicVol";
    m._soundFxMixerGroup = mixer->FindGroup("SFX");
    m._volumeOfSFXMixer = "SfxVol";
  });
  // The first pass applies the configured volumes, so the parameters are moved after it.
  Step();
  mixer->SetFloat("MusicVol", 0.0f);
  mixer->SetFloat("SfxVol", -30.0f);
  Step();
  EXPECT_FLOAT_EQ(manager->MusicVolume(), 0.8f);
  EXPECT_FLOAT_EQ(manager->SoundVolume(), 0.5f);
  // 30 dB would be a volume of 1.1. It is held to 1, and the mixer is then set back to the
  // matching 20 dB.
  mixer->SetFloat("MusicVol", 30.0f);
  Step();
  EXPECT_EQ(manager->MusicVolume(), 1.0f);
  EXPECT_NEAR(Param(mixer, "MusicVol"), 20.0f, 1e-4f);
}

TEST_F(AudioSettings, MutingTheMusicSourceFromOutsideTurnsMusicOff) {
  auto manager = AudioManager::Instance();
  Step();
  ASSERT_TRUE(manager->IsMusicOn());
  MusicSource(manager)->SetMute(true);
  Step();
  EXPECT_FALSE(manager->IsMusicOn());
  EXPECT_EQ(Preferences::GetInt("BGMMute", 7), 0);
  // The field is on and the source is muted, the same pair as before the earlier step, yet now the
  // source must follow. So the manager has to know which side changed and cannot just compare the
  // two.
  manager->_musicOn = true;  // edited on the live component
  Step();
  EXPECT_FALSE(MusicSource(manager)->Mute());
}

// Master mute works through the music and sound switches: it reads as true with both off and as
// false with both on.
TEST_F(AudioSettings, MasterMuteTurnsBothOffAndOn) {
  auto manager = AudioManager::Instance();
  manager->SetIsMasterMute(true);
  EXPECT_FALSE(manager->IsMusicOn());
  EXPECT_FALSE(manager->IsSoundOn());
  EXPECT_TRUE(manager->IsMasterMute());
  manager->SetIsMasterMute(false);
  EXPECT_TRUE(manager->IsMusicOn());
  EXPECT_TRUE(manager->IsSoundOn());
  EXPECT_FALSE(manager->IsMasterMute());
}

TEST_F(AudioSettings, ClearingDeletesTheKeysAndDestroyingSavesThemAll) {
  auto manager = AudioManager::Instance();
  manager->SetMusicVolume(0.4f);
  manager->SetIsSoundOn(false);
  // Clearing removes the stored keys and leaves the running manager's values alone.
  manager->ClearAllPreferences();
  for (const char* key : {"BGMVol", "SFXVol", "BGMMute", "SFXMute"}) EXPECT_FALSE(Preferences::HasKey(key)) << key;
  EXPECT_FLOAT_EQ(manager->MusicVolume(), 0.4f);
  // Destroying at once runs the save before the next line. It writes all four keys, also those of
  // settings never changed here, and flushes them.
  Engine::DestroyImmediate(manager->GetGameObject());
  for (const char* key : {"BGMVol", "SFXVol", "BGMMute", "SFXMute"}) EXPECT_TRUE(FlushedToDisk(key)) << key;
  EXPECT_EQ(Preferences::GetInt("SFXMute", 7), 0);
  // The type stays usable: a later access makes a new manager.
  auto again = AudioManager::Instance();
  EXPECT_TRUE(again);
  // The new manager has read the sound state that the destroyed one saved.
  EXPECT_FALSE(again->IsSoundOn());
}

// The source volume and the group's gain multiply, so with a mixer the volume acts twice on what
// is heard.
TEST_F(AudioSettings, WhatIsHeardFollowsVolumeOnOffAndTheMixerGroup) {
  auto mixer = Mixer();
  auto manager = Create([&](AudioManager& m) {
    m._musicMixerGroup = mixer->FindGroup("Music");
    m._volumeOfMusicMixer = "MusicVol";
  });
  manager->PlayBGM(Constant("one", 2.0f));
  Step();
  // Volume 1 writes +20 dB, so the group itself is louder: hear at 0.8 (0 dB).
  manager->SetMusicVolume(0.8f);
  EXPECT_NEAR(Hear(0.05f)[100], 0.8f, 1e-4f);
  manager->SetMusicVolume(0.5f);  // -30 dB on the group, 0.5 on the source
  // -30 dB is a factor of about 0.0316, which makes about 0.0158 with the source's 0.5.
  EXPECT_NEAR(Hear(0.05f)[100], 0.5f * std::pow(10.0f, -30.0f / 20.0f), 1e-4f);
  manager->SetMusicVolume(0.0f);  // -80 dB: silent
  EXPECT_EQ(Hear(0.05f)[100], 0.0f);
  // The volume goes back up first, so the silence below comes from the switch and not from the
  // volume.
  manager->SetMusicVolume(0.8f);
  manager->SetIsMusicOn(false);
  EXPECT_EQ(Hear(0.05f)[100], 0.0f);
}

}  // namespace

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Rejects infinities as well as NaN. An empty list passes, so the tests also look at the sample
// values.
bool AllFinite(const std::vector<float>& samples) {
  return std::all_of(samples.begin(), samples.end(), [](float v) { return std::isfinite(v); });
}

// NaN compares false with everything, so a plain range check can let it through. Here it must end
// as 0 in the manager, the preferences and the mixer, where 0 is -80 dB.
TEST_F(AudioSettings, AVolumeThatIsNotANumberIsTheLowerBoundEverywhere) {
  auto mixer = Mixer();
  auto manager = Create([&](AudioManager& m) {
    m._musicMixerGroup = mixer->FindGroup("Music");
    m._volumeOfMusicMixer = "MusicVol";
  });
  Step();
  manager->PlayBGM(Constant("one", 2.0f));
  manager->SetMusicVolume(kNaN);
  manager->SetSoundVolume(kNaN);
  EXPECT_EQ(manager->MusicVolume(), 0.0f);
  EXPECT_EQ(manager->SoundVolume(), 0.0f);
  EXPECT_EQ(Preferences::GetFloat("BGMVol", -1.0f), 0.0f);
  EXPECT_EQ(Preferences::GetFloat("SFXVol", -1.0f), 0.0f);
  EXPECT_NEAR(Param(mixer, "MusicVol"), -80.0f, 1e-4f);
  std::vector<float> heard = Hear(0.05f);
  EXPECT_TRUE(AllFinite(heard));
  EXPECT_EQ(heard[100], 0.0f);
  // A field written directly (a document's null) is mended by the next pass.
  manager->_musicVolume = kNaN;
  Step();
  EXPECT_EQ(manager->MusicVolume(), 0.0f);
  EXPECT_TRUE(AllFinite(Hear(0.05f)));
}

TEST_F(AudioSettings, AStoredVolumeThatIsNotANumberReadsAsTheConfiguredOne) {
  Preferences::SetFloat("BGMVol", kNaN);
  Preferences::SetFloat("SFXVol", kNaN);
  // The NaN has to be in the file before the folder is set again, or there would be nothing to
  // read back.
  Preferences::Save();
  Preferences::SetFolder(work / "prefs");  // as after a restart
  auto manager = Create([](AudioManager& m) {
    m._useMusicVolOnStart = false;
    m._useSfxVolOnStart = false;
    m._musicVolume = 0.7f;
  });
  EXPECT_FLOAT_EQ(manager->MusicVolume(), 0.7f);
  // No sound volume was configured above, so this is the field's own default.
  EXPECT_FLOAT_EQ(manager->SoundVolume(), 1.0f);
  EXPECT_FLOAT_EQ(MusicSource(manager)->Volume(), 0.7f);
}

TEST_F(AudioSettings, NoEffectOrTransitionArgumentThatIsNotANumberPoisonsTheMix) {
  auto manager = AudioManager::Instance();
  Step();
  manager->PlayBGM(Constant("old", 3.0f, 0.25f));
  // The effect's samples are 0.5, so at full volume the mix below would be 0.75 and not 0.25.
  manager->PlayOneShot(Constant("fx", 1.0f, 0.5f), Engine::Vector2(0.0f, 0.0f), kNaN, kNaN);
  // The other way to play an effect gives back no source for such an argument.
  EXPECT_FALSE(manager->PlaySFX(Constant("none", 1.0f), kNaN).IsPresent());
  std::vector<float> heard = Hear(0.05f);
  EXPECT_TRUE(AllFinite(heard));
  EXPECT_NEAR(heard[100], 0.25f, 1e-5f);  // the music; the effect at volume 0
  // A transition of no finite length starts at once.
  auto fresh = Constant("new", 3.0f, 0.5f);
  manager->PlayBGM(fresh, MusicTransition::CrossFade, kNaN);
  EXPECT_EQ(manager->CurrentMusicClip(), fresh);
  auto again = Constant("again", 3.0f, 0.125f);
  // An infinite fade would never end and would block later requests, so it too counts as no
  // duration.
  manager->PlayBGM(again, MusicTransition::LinearFade, std::numeric_limits<float>::infinity());
  EXPECT_EQ(manager->CurrentMusicClip(), again);
  Step();
  EXPECT_NEAR(Hear(0.05f)[100], 0.125f, 1e-5f);
}

}  // namespace
