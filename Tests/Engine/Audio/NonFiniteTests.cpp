// Numbers that are not numbers (a null float in a document reads as one)
// never reach the mix: one such volume, pitch or gain must not silence or
// poison what every other source plays.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "Engine/Assets/Documents.h"
#include "Engine/Audio/AudioMixer.h"
#include "Engine/Audio/AudioSource.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Tests/Engine/Audio/AudioTestSupport.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;

namespace {

// Each case plays a source with a broken volume, pitch or gain beside a healthy reference source
// and reads the sum of both from an offline render. A case returns what its own source should add,
// so the shared loop can check that amount, look for non-finite samples and clear the scene before
// the next case. The second test takes the bad volume from a mixer document and then repairs it
// while the source plays.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class NonFinite : public TestSupport::EngineFixture {
 protected:
  // The source comes back configured but not started, so a case can still change it before it
  // calls Play itself. Looping keeps it sounding whatever pitch it ends up with.
  static Ref<AudioSource> Playing(float value) {
    auto source = GameObject::Create("Speaker")->AddComponent<AudioSource>();
    source->SetClip(AudioTest::Constant("c", value, 1.0f));
    source->SetLoop(true);
    return source;
  }
  // The one group has no parent and exposes its volume as "MusicVol", the name SetFloat needs to
  // change it later.
  static Ref<AudioMixer> Mixer(float volume) {
    auto mixer = MakeObject<AudioMixer>();
    mixer->groups = {{"Music", "", volume, "MusicVol"}};
    return mixer;
  }
};

TEST_F(NonFinite, NoVolumePitchOrGainThatIsNotANumberReachesTheMix) {
  // A case's own mixer reference ends when its lambda returns, which is before the loop renders.
  // This vector holds the mixer past that point.
  std::vector<Ref<AudioMixer>> mixers;  // alive while their groups are used
  struct Case {
    const char* what;
    // Makes a source playing a constant 0.5; returns what it should add.
    std::function<float()> play;
  } cases[] = {
      {"volume field NaN", [] { auto s = Playing(0.5f); s->volume = kNaN; s->Play(); return 0.0f; }},
      {"volume field +inf", [] { auto s = Playing(0.5f); s->volume = kInf; s->Play(); return 0.5f; }},
      {"SetVolume(NaN)", [] {
         auto s = Playing(0.5f);
         s->SetVolume(kNaN);
         // The setter turns NaN into 0, while a NaN that a document puts in the field stays
         // readable as NaN, as the scene case below shows.
         EXPECT_EQ(s->Volume(), 0.0f);
         s->Play();
         return 0.0f;
       }},
      {"pitch field NaN", [] { auto s = Playing(0.5f); s->pitch = kNaN; s->Play(); return 0.5f; }},
      {"pitch field -inf", [] { auto s = Playing(0.5f); s->pitch = -kInf; s->Play(); return 0.5f; }},
      {"SetPitch(NaN)", [] {
         auto s = Playing(0.5f);
         // Setting 2 first tells "keeps the last good pitch" apart from "falls back to 1".
         s->SetPitch(2.0f);
         s->SetPitch(kNaN);
         EXPECT_EQ(s->Pitch(), 2.0f);
         s->Play();
         return 0.5f;
       }},
      {"mixer group at NaN dB", [&] {
         auto mixer = mixers.emplace_back(Mixer(0.0f));
         auto s = Playing(0.5f);
         s->SetOutputGroup(mixer->FindGroup("Music"));
         // At its initial 0 dB the group would let the full 0.5 through, so the expected 0 comes
         // from the NaN alone.
         mixer->SetFloat("MusicVol", kNaN);
         s->Play();
         return 0.0f;
       }},
      {"mixer group at +inf dB", [&] {
         // Infinite decibels silence the group, unlike an infinite volume field, which counts as
         // full volume and still adds 0.5.
         auto mixer = mixers.emplace_back(Mixer(kInf));
         auto s = Playing(0.5f);
         s->SetOutputGroup(mixer->FindGroup("Music"));
         s->Play();
         return 0.0f;
       }},
      {"scene document with null volume and pitch", [] {
         Documents::LoadSceneFromText(R"({"document": "scene", "objects": [{"id": 1, "name": "Radio", "components": [
             {"id": 2, "type": "Engine.AudioSource", "fields": {"volume": null, "pitch": null, "loop": true}}]}]})",
                                      "Radio", LoadSceneMode::Additive, "Radio.scene");
         Ref<AudioSource> s;
         // The reference source is in the scene too, so the loaded one is picked by its object's
         // name.
         for (auto& found : SceneManager::FindAll<AudioSource>())
           if (found->GetGameObject()->GetName() == "Radio") s = found;
         EXPECT_TRUE(std::isnan(s->Volume()));
         s->SetClip(AudioTest::Constant("c", 0.5f, 1.0f));
         s->Play();
         return 0.0f;
       }},
  };
  for (const Case& c : cases) {
    auto reference = Playing(0.25f);
    reference->Play();
    const float added = c.play();
    std::vector<float> out = AudioTest::Render(0.05f);
    size_t notFinite = 0;
    // The whole buffer is scanned, since a single bad sample anywhere fails the case.
    for (float v : out) notFinite += std::isfinite(v) ? 0 : 1;
    EXPECT_EQ(notFinite, 0u) << c.what;
    // Index 1000 is the left side of frame 500. For the +inf volume field it should hold 0.25 +
    // 0.5 = 0.75, for a NaN volume just 0.25.
    EXPECT_NEAR(out[1000], 0.25f + added, 1e-5f) << c.what;
    // This removes the reference as well as the case's source; anything left playing would add to
    // the next case's sum.
    for (auto& source : SceneManager::FindAll<AudioSource>()) DestroyImmediate(source->GetGameObject());
    EXPECT_EQ(AudioTest::Peak(AudioTest::Render(0.01f)), 0.0f) << c.what;
  }
  EXPECT_TRUE(Logs().Contains(LogLevel::Warning, "A pitch that is not a number is refused"));
}

TEST_F(NonFinite, AMixerDocumentWithANullVolumeIsSilentNotPoison) {
  auto mixer = Documents::ReadDataAsset(R"({"document": "asset", "type": "Engine.AudioMixer", "fields": {"groups": [
      {"name": "Music", "volume": null, "volumeParameter": "MusicVol"}]}})", "Main").As<AudioMixer>();
  ASSERT_TRUE(mixer);
  EXPECT_EQ(AudioMixer::GainOf(kNaN), 0.0f);
  auto source = Playing(0.5f);
  source->SetOutputGroup(mixer->FindGroup("Music"));
  source->Play();
  EXPECT_EQ(AudioTest::Peak(AudioTest::Render(0.05f)), 0.0f);
  // Back at 0 dB the same source is heard at 0.5 without a new Play, so the null volume muted it
  // but did not stop it.
  mixer->SetFloat("MusicVol", 0.0f);
  EXPECT_NEAR(AudioTest::Peak(AudioTest::Render(0.05f)), 0.5f, 1e-5f);
}

}  // namespace
