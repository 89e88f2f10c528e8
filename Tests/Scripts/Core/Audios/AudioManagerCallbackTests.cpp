// The audio manager's per-frame pass calls game code (a sound effect's
// callback) in the middle of its work: one table of what a callee may do,
// during a cross-fade and beside a long effect, each followed by a check of
// what is heard and whether the manager (or the next one) still works.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>

#include "Engine/Scene/SceneManager.h"
#include "Tests/Scripts/Core/Audios/AudioManagerTestSupport.h"

using namespace AudioManagerTests;
using Game::Core::Audios::SoundEffect;

namespace {

using Callbacks = AudioFixture;

// What a table row's callee and check work on. The test fills it anew for each row, and the
// references may point to destroyed objects once the callee has run, so aliveness is tested before
// use.
struct Scene {
  Engine::Ref<AudioManager> manager;
  Engine::Ref<Engine::AudioSource> trigger;    // the effect whose callback runs
  Engine::Ref<Engine::AudioClip> triggerClip;
  Engine::Ref<Engine::AudioSource> bystander;  // a long effect beside it
  Engine::Ref<Engine::AudioClip> target;       // the cross-fade's new track
};

// Each row runs on the same timeline: a 0.5 s cross-fade and a 5 s effect start together with a
// 0.1 s effect, whose callback therefore fires while the other two are under way. The callee acts
// from inside the manager's pass, and the flags and the check then state what must be left.
TEST_F(Callbacks, ASoundEffectCallbackMayDoAnythingAndThePassSurvivesIt) {
  struct Case {
    const char* what;
    std::function<void(Scene&)> callee;
    bool managerLives;   // the same manager is alive afterwards
    bool bystanderLives; // the long effect still sounds
    std::function<void(Scene&)> check;
  } cases[] = {
      {"destroy the manager's object", [](Scene& s) { Engine::Destroy(s.manager->GetGameObject()); }, false, false, {}},
      {"destroy the manager's object at once", [](Scene& s) { Engine::DestroyImmediate(s.manager->GetGameObject()); },
       false, false, {}},
      {"destroy the manager at once", [](Scene& s) { Engine::DestroyImmediate(s.manager); }, false, false,
       [](Scene&) { EXPECT_EQ(Hear(0.01f).back(), 0.0f) << "its object stays, silent"; }},
      {"destroy the manager and play on a new one",
       [](Scene& s) {
         // The old manager goes first, so Instance() has to supply another while the old one's
         // pass is still running. The flags describe the old manager, and the check asks for the
         // new one.
         Engine::DestroyImmediate(s.manager->GetGameObject());
         AudioManager::Instance()->PlayBGM(Constant("fresh", 3.0f, 0.375f));
       },
       false, false, [](Scene&) { EXPECT_EQ(AudioManager::Instance()->CurrentMusicClip()->GetName(), "fresh"); }},
      {"destroy its own effect's object", [](Scene& s) { Engine::DestroyImmediate(s.trigger->GetGameObject()); }, true,
       true, {}},
      {"stop every effect", [](Scene& s) { s.manager->StopAllSFX(); }, true, false,
       [](Scene& s) { EXPECT_TRUE(s.manager->SoundFxPool().empty()); }},
      {"stop the music and empty the playlist",
       [](Scene& s) {
         s.manager->StopBGM();
         s.manager->EmptyPlaylist();
       },
       true, true, {}},
      {"start another track at once", [](Scene& s) { s.manager->PlayBGM(Constant("swift", 3.0f, 0.375f)); }, true, true,
       [](Scene& s) { EXPECT_EQ(s.manager->CurrentMusicClip()->GetName(), "swift"); }},
      {"start another transition (refused while one runs)",
       [](Scene& s) { s.manager->PlayBGM(Constant("later", 3.0f), MusicTransition::LinearFade, 0.2f); }, true, true,
       [](Scene& s) { EXPECT_EQ(s.manager->CurrentMusicClip(), s.target); }},
      {"play its own clip again as a singleton",
       [](Scene& s) { EXPECT_TRUE(s.manager->PlaySFX(s.triggerClip, 2.0f, true).IsPresent()); }, true, true,
       [](Scene& s) { EXPECT_GE(s.manager->IndexOfSoundFxPool("trigger", true), 0); }},
      {"change every setting",
       [](Scene& s) {
         s.manager->SetMusicVolume(0.5f);
         s.manager->SetSoundVolume(0.25f);
         s.manager->SetIsSoundOn(false);
       },
       true, true, [](Scene& s) {
         EXPECT_FLOAT_EQ(s.manager->SoundVolume(), 0.25f);
         // Turning sound off mutes the long effect without stopping it, which is why this row
         // still expects the bystander to be playing.
         EXPECT_TRUE(s.bystander->Mute());
         EXPECT_FLOAT_EQ(s.manager->MusicVolume(), 1.0f);  // the running cross-fade ends where it began
       }},
      {"reset its own callback",
       [](Scene& s) { s.trigger->GetComponent<SoundEffect>()->SetCallback({}); }, true, true, {}},
      {"throw an exception", [](Scene&) { throw std::runtime_error("the callee broke"); }, true, true, {}},
      {"throw something else", [](Scene&) { throw 42; }, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene s;
    s.manager = AudioManager::Instance();
    ASSERT_TRUE(s.manager);
    // Held separately because a callee may destroy the manager and leave its object behind, where
    // the manager's reference no longer leads to it.
    Engine::Ref<Engine::GameObject> object = s.manager->GetGameObject();
    Advance(1);
    s.manager->PlayBGM(Constant("old", 3.0f, 0.25f));
    Advance(1);
    s.target = Constant("new", 3.0f, 0.25f);
    s.manager->PlayBGM(s.target, MusicTransition::CrossFade, 0.5f);
    s.bystander = s.manager->PlaySFX(Constant("long", 0.5f, 0.125f), 5.0f);
    s.triggerClip = Constant("trigger", 0.1f);
    // The callback alone holds something: a use after it is freed shows.
    bool called = false;
    // The effect's reference is stored when PlaySFX returns, so callees that use s.trigger rely on
    // the callback running in a later pass.
    s.trigger = s.manager->PlaySFX(s.triggerClip, 0.1f, false, [&s, &c, &called, own = std::make_shared<std::string>(c.what)] {
      called = true;
      c.callee(s);
      // Read after the callee returns, when a row that destroyed the effect or reset the callback
      // could have freed this closure. The two throwing rows leave before this line.
      EXPECT_FALSE(own->empty());
    });
    Advance(60);
    EXPECT_TRUE(called);
    // The two throwing rows need separate handling in the pass: a standard exception has a message
    // to log, while a thrown int has none.
    if (c.what == std::string("throw an exception")) EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Error, "the callee broke"));
    if (c.what == std::string("throw something else"))
      EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Error, "threw something that is not an exception"));
    EXPECT_EQ(Engine::IsAlive(s.manager), c.managerLives);
    // IsAlive comes first so that a destroyed effect is not asked whether it plays.
    EXPECT_EQ(Engine::IsAlive(s.bystander) && s.bystander->IsPlaying(), c.bystanderLives);
    if (c.managerLives) {
      // The pass went on: the cross-fade ended (unless replaced) and was heard.
      EXPECT_FALSE(s.manager->GetGameObject()->GetComponents<Engine::AudioSource>().size() > 1);
    }
    // Rows with nothing more to check leave this empty, and calling an empty std::function throws.
    if (c.check) c.check(s);
    // Whatever happened, the manager the game gets now plays and fades.
    auto now = AudioManager::Instance();
    ASSERT_TRUE(now);
    // Undoes what a row may have left, such as sounding effects or sound turned off, so that the
    // level heard below comes from the music alone.
    now->StopAllSFX();
    now->SetIsSoundOn(true);
    now->SetMusicVolume(1.0f);
    // The levels differ so that the result tells the tracks apart: 0.125 means f alone at full
    // volume, while e still sounding beside it would raise the sum.
    auto e = Constant("e", 3.0f, 0.5f), f = Constant("f", 3.0f, 0.125f);
    now->PlayBGM(e);
    now->PlayBGM(f, MusicTransition::CrossFade, 0.25f);
    Advance(30);
    EXPECT_EQ(now->CurrentMusicClip(), f);
    EXPECT_NEAR(Hear(0.01f).back(), 0.125f, 1e-4f);
    // A refused transition logs this warning. It may appear in the row that provokes it; elsewhere
    // it would mean an earlier fade was still counted as running when the new one was asked for.
    EXPECT_FALSE(Logs().Contains(Engine::LogLevel::Warning, "while one is still active") &&
                 c.what != std::string("start another transition (refused while one runs)"));
    // The next row searches the log by text, so lines from this one must not remain.
    Logs().Clear();
    // Removes managers created during the row as well, so the next row begins with a new one.
    for (auto& m : Engine::SceneManager::FindAll<AudioManager>()) Engine::DestroyImmediate(m->GetGameObject());
    Engine::DestroyImmediate(object);
  }
}

}  // namespace

namespace {

TEST_F(Callbacks, AClipCallbackMayThrowOrDestroyTheManagerAndOtherLoadsGoOn) {
  BindTones();
  struct Case {
    const char* what;
    std::function<void(const Engine::Ref<AudioManager>&)> callee;
    bool managerLives;
  } cases[] = {
      {"throw", [](const Engine::Ref<AudioManager>&) { throw std::runtime_error("the clip callback broke"); }, true},
      {"destroy the manager at once", [](const Engine::Ref<AudioManager>& m) { Engine::DestroyImmediate(m->GetGameObject()); },
       false},
      {"start a transition", [](const Engine::Ref<AudioManager>& m) { m->PlayBGM(std::string("ToneB"), MusicTransition::CrossFade, 0.1f); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The first load of the clip comes in a later frame; later ones are
    // handed over inside LoadClipAsync.
    for (bool held : {false, true}) {
      // The held flag serves only to label failures. Which path a load takes depends on whether an
      // earlier one has already brought the clip in.
      auto manager = AudioManager::Instance();
      Engine::Ref<Engine::GameObject> object = manager->GetGameObject();
      bool other = false;
      manager->LoadClipAsync("ToneA", [&](const Engine::Ref<Engine::AudioClip>&) { c.callee(manager); }, true);
      // A second load of the same key must still be answered after the first one's callback
      // throws. It is skipped in the destroying row, where the manager can already be gone when
      // the call above returns.
      if (c.managerLives) manager->LoadClipAsync("ToneA", [&](const Engine::Ref<Engine::AudioClip>&) { other = true; });
      // The wait ends when the manager dies or the clip joins the playlist. The aliveness test
      // comes first so that a dead manager's playlist is not read.
      PumpUntil([&] { return !Engine::IsAlive(manager) || manager->Playlist().size() == 1; });
      Advance(20);
      EXPECT_EQ(Engine::IsAlive(manager), c.managerLives) << held;
      if (c.managerLives) EXPECT_TRUE(other) << held;
      if (c.what == std::string("throw")) EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Error, "the clip callback broke"));
      // The manager the game gets now still plays.
      auto now = AudioManager::Instance();
      now->PlayBGM(Constant("z", 2.0f, 0.5f));
      // At full volume the constant clip is heard at its own level, 0.5 × 1.0 = 0.5.
      now->SetMusicVolume(1.0f);
      EXPECT_NEAR(Hear(0.01f).back(), 0.5f, 1e-4f) << held;
      // In the surviving rows this is the same manager as above; in the destroying row it is a new
      // one that has to be removed too.
      Engine::DestroyImmediate(now->GetGameObject());
      Engine::DestroyImmediate(object);
      Logs().Clear();
    }
  }
}

}  // namespace
