// Sound effects: plays, take-overs, the per-frame countdown and what is heard.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Scene/SceneManager.h"
#include "Tests/Scripts/Core/Audios/AudioManagerTestSupport.h"

using namespace AudioManagerTests;
using Game::Core::Audios::SoundEffect;

namespace {

class SoundEffects : public AudioFixture {
 protected:
  void SetUp() override {
    AudioFixture::SetUp();
    manager = AudioManager::Instance();
    // Lets the manager's first pass happen before a test plays something.
    Advance(1);
  }
  // Frames (of 1/60 s) until the pool has no more than `left` effects.
  int FramesUntilPoolHas(size_t left, int limit = 1000) {
    for (int i = 1; i <= limit; ++i) {
      Advance(1);
      if (manager->SoundFxPool().size() <= left) return i;
    }
    return -1;
  }
  Engine::Ref<AudioManager> manager;
};

TEST_F(SoundEffects, NothingForAMissingClipOrNoDuration) {
  // A valid clip is refused as well when the duration is 0.
  EXPECT_FALSE(manager->PlaySFX(Constant("a", 1.0f), 0.0f).IsPresent());
  EXPECT_FALSE(manager->PlaySFX(Engine::Ref<Engine::AudioClip>(), 1.0f).IsPresent());
  EXPECT_FALSE(manager->RepeatSFX(Engine::Ref<Engine::AudioClip>(), 2).IsPresent());
  EXPECT_FALSE(manager->PlayOneShot(Engine::Ref<Engine::AudioClip>()).IsPresent());
  EXPECT_TRUE(manager->SoundFxPool().empty());
  // A refused play must not leave an effect object in the scene either, which the pool alone would
  // not show.
  EXPECT_TRUE(Engine::SceneManager::FindAll<SoundEffect>().empty());
}

TEST_F(SoundEffects, AnEffectObjectIsAChildOfTheManager) {
  auto source = manager->PlaySFX(Constant("a", 1.0f), Engine::Vector2(3.0f, 4.0f), 1.0f);
  ASSERT_TRUE(source);
  auto object = source->GetGameObject();
  EXPECT_EQ(object->GetName(), "TempAudio");
  EXPECT_EQ(object->GetTransform()->GetParent(), manager->GetTransform());
  EXPECT_EQ(object->GetTransform()->Position().x, 3.0f);
  // Blend 0 means the position given does not affect how the effect sounds.
  EXPECT_EQ(source->SpatialBlend(), 0.0f);
  EXPECT_EQ(source->RollOffMode(), Engine::AudioRollOff::Logarithmic);
}

// A duration longer than the clip loops it, a shorter one cuts it. Repeats multiply the length, 3
// * 1.5 s = 4.5 s, and 0 repeats still play the clip once.
TEST_F(SoundEffects, DurationsLoopOrCutAndRepeatsLastTheirLength) {
  struct Case {
    const char* what;
    float clip;
    std::function<Engine::Ref<Engine::AudioSource>(AudioManager&, const Engine::Ref<Engine::AudioClip>&)> play;
    bool loops;
    float seconds;
  } cases[] = {
      {"PlaySFX 5 of 2", 2.0f, [](AudioManager& m, auto& c) { return m.PlaySFX(c, 5.0f); }, true, 5.0f},
      {"PlaySFX 1 of 2", 2.0f, [](AudioManager& m, auto& c) { return m.PlaySFX(c, 1.0f); }, false, 1.0f},
      {"RepeatSFX 3 of 1.5", 1.5f, [](AudioManager& m, auto& c) { return m.RepeatSFX(c, 3); }, true, 4.5f},
      {"RepeatSFX 0 of 0.5", 0.5f, [](AudioManager& m, auto& c) { return m.RepeatSFX(c, 0); }, false, 0.5f},
      {"PlayOneShot of 0.5", 0.5f, [](AudioManager& m, auto& c) { return m.PlayOneShot(c); }, false, 0.5f},
  };
  for (const Case& c : cases) {
    auto source = c.play(*manager, Constant("fx", c.clip));
    ASSERT_TRUE(source) << c.what;
    EXPECT_EQ(source->Loop(), c.loops) << c.what;
    const int frames = FramesUntilPoolHas(0);
    // 5 s are about 300 frames; the tolerance of 0.1 s allows 6 frames either way.
    EXPECT_NEAR(frames / 60.0, c.seconds, 0.1) << c.what;
    Advance(1);
  }
}

TEST_F(SoundEffects, ALoopingEffectSoundsUntilItsCountdownRetiresIt) {
  bool called = false;
  manager->SetSoundVolume(1.0f);
  manager->PlaySFX(Constant("blip", 0.25f, 0.5f), 1.0f, false, [&] { called = true; });
  std::vector<float> heard = Advance(75);
  // Sounding for the first second (four loops of the clip), silent after.
  for (int frame = 1; frame < 58; ++frame) EXPECT_NEAR(heard[static_cast<size_t>(frame)], 0.5f, 1e-4f) << frame;
  for (int frame = 63; frame < 75; ++frame) EXPECT_EQ(heard[static_cast<size_t>(frame)], 0.0f) << frame;
  EXPECT_TRUE(called);
  EXPECT_TRUE(manager->SoundFxPool().empty());
}

TEST_F(SoundEffects, AnEndlessRepeatPlaysUntilStopAllWithoutCallbacks) {
  bool called = false;
  auto source = manager->RepeatSFX(Constant("loop", 0.2f), -1, false, [&] { called = true; });
  // 200 frames are about 3.3 s, more than sixteen passes of the 0.2 s clip.
  Advance(200);
  ASSERT_EQ(manager->SoundFxPool().size(), 1u);
  // An endless effect has no total length to measure against, so its normalised time is not a
  // number.
  EXPECT_TRUE(std::isnan(manager->SoundFxPool()[0]->NormalisedTime()));
  EXPECT_TRUE(source->IsPlaying());
  manager->StopAllSFX();
  // The pool is empty within the call, whereas the effect objects are looked for only after two
  // more frames.
  EXPECT_TRUE(manager->SoundFxPool().empty());
  Advance(2);
  EXPECT_FALSE(called);
  EXPECT_TRUE(Engine::SceneManager::FindAll<SoundEffect>().empty());
  EXPECT_EQ(Hear(0.01f).back(), 0.0f);
}

TEST_F(SoundEffects, ALiveSingletonEffectIsTakenOverByAnyPlayOfItsClip) {
  auto clip = Constant("hit", 1.0f);
  auto first = manager->PlaySFX(clip, 2.0f, true);
  // The flag of the running effect decides, not that of the new call: the same source comes back
  // and its countdown is set to 3 s.
  auto again = manager->PlaySFX(clip, 3.0f, false);
  EXPECT_EQ(again, first);
  ASSERT_EQ(manager->SoundFxPool().size(), 1u);
  EXPECT_EQ(manager->SoundFxPool()[0]->Time(), 3.0f);
  EXPECT_EQ(manager->IndexOfSoundFxPool("hit", true), 0);
  // The take-over with false did not change the entry; it is still found only as a singleton.
  EXPECT_EQ(manager->IndexOfSoundFxPool("hit", false), -1);
  manager->PlayOneShot(clip);  // always new
  EXPECT_EQ(manager->SoundFxPool().size(), 2u);
  auto other = Constant("step", 1.0f);
  manager->PlaySFX(other, 1.0f);
  manager->PlaySFX(other, 1.0f);
  // Neither play of "step" asked for a singleton, so they stack: 2 + 2 = 4.
  EXPECT_EQ(manager->SoundFxPool().size(), 4u);
}

TEST_F(SoundEffects, TheMasterVolumeScalesWhatIsHeard) {
  manager->SetSoundVolume(0.5f);
  // The effect takes the master volume as its own when it starts, so 0.5 * 0.5 = 0.25 is heard.
  manager->PlayOneShot(Constant("one", 2.0f));  // its own volume is 0.5 too
  EXPECT_NEAR(Hear(0.01f).back(), 0.25f, 1e-5f);
  // Reaches the effect already playing: its own 0.5 stays and only the master factor changes,
  // giving 0.5.
  manager->SetSoundVolume(1.0f);
  EXPECT_NEAR(Hear(0.01f).back(), 0.5f, 1e-5f);
  manager->SetIsSoundOn(false);
  EXPECT_EQ(Hear(0.01f).back(), 0.0f);
  auto muted = manager->PlayOneShot(Constant("two", 2.0f));
  // An effect started while sound is off still gets a source, but a muted one.
  EXPECT_TRUE(muted->Mute());
}

TEST_F(SoundEffects, AtMostOneEffectIsRetiredPerFrame) {
  std::vector<std::string> order;
  manager->PlaySFX(Constant("a", 1.0f), 0.5f, false, [&] { order.push_back("a"); });
  // Both countdowns run out in the same frame. The effect added last is retired first, and the
  // other has to wait for the next frame.
  manager->PlaySFX(Constant("b", 1.0f), 0.5f, false, [&] { order.push_back("b"); });
  FramesUntilPoolHas(1);
  EXPECT_EQ(order, (std::vector<std::string>{"b"}));
  Advance(1);
  EXPECT_EQ(order, (std::vector<std::string>{"b", "a"}));
}

TEST_F(SoundEffects, AnEffectWhoseClipEndsEarlyIsRetiredWhenItEnds) {
  // At pitch 3 a 1 s clip ends after about 0.33 s of its 1 s countdown.
  bool called = false;
  manager->PlayOneShot(Constant("fast", 1.0f), Engine::Vector2(0.0f, 0.0f), 1.0f, 3.0f, [&] { called = true; });
  // The limit of 60 frames equals the 1 s countdown, while the clip's end is expected near frame
  // 20.
  const int frames = FramesUntilPoolHas(0, 60);
  EXPECT_NEAR(frames / 60.0, 1.0 / 3.0, 0.05);
  EXPECT_TRUE(called);
}

TEST_F(SoundEffects, PausedEffectsAreNotCountedDown) {
  manager->PlaySFX(Constant("a", 2.0f), 1.0f);
  Advance(10);
  const float left = manager->SoundFxPool()[0]->Time();
  manager->PauseAllSFX();
  // 2 s of frames, twice the effect's duration: it would be long gone if the countdown ran on.
  Advance(120);
  ASSERT_EQ(manager->SoundFxPool().size(), 1u);
  // Compared exactly, since no frame may take even a fraction off while paused.
  EXPECT_EQ(manager->SoundFxPool()[0]->Time(), left);
  EXPECT_EQ(Hear(0.01f).back(), 0.0f);
  manager->ResumeAllSFX();
  Advance(10);
  EXPECT_LT(manager->SoundFxPool()[0]->Time(), left);
}

TEST_F(SoundEffects, AFailingCallbackIsLoggedAndTheRoutineGoesOn) {
  manager->PlayOneShot(Constant("a", 0.1f), [] { throw std::runtime_error("callback broke"); });
  FramesUntilPoolHas(0, 60);
  EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Error, "callback broke"));
  auto next = manager->PlayOneShot(Constant("b", 0.1f));
  // A -1 would mean that the routine stopped after the exception and no longer retires effects.
  EXPECT_EQ(FramesUntilPoolHas(0, 60) > 0, true);
}

TEST_F(SoundEffects, KeyFormsLoadTheirClip) {
  BindTones();
  manager->PlaySFX(std::string("ToneB"), 0.5f, 0.5f);
  // The effect enters the pool only after its clip has loaded, so entry 0 must not be read before
  // this wait.
  PumpUntil([&] { return !manager->SoundFxPool().empty(); });
  EXPECT_EQ(manager->SoundFxPool()[0]->Name(), "ToneB");
  EXPECT_EQ(manager->SoundFxPool()[0]->OriginalVolume(), 0.5f);
  // The length is about 1 s although both numbers passed were 0.5, so it does not come from the
  // arguments.
  EXPECT_NEAR(manager->SoundFxPool()[0]->Length(), 1.0f, 1e-3f);
}

}  // namespace
