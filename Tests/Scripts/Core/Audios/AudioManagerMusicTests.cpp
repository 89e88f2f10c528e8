// Background music: starting at once, the linear fade and the cross-fade
// (heard on the offline render), refused transitions, loading by key, and
// the playlist.
#include <gtest/gtest.h>

#include <algorithm>

#include "Tests/Scripts/Core/Audios/AudioManagerTestSupport.h"

using namespace AudioManagerTests;

namespace {

using Music = AudioFixture;

// Finds the first source on the manager's object that is not the front one. Null means just one
// source is left, which the tests read as no cross-fade under way. It is looked up afresh each
// time, because the source comes and goes with the transition.
Engine::Ref<Engine::AudioSource> SecondSource(const Engine::Ref<AudioManager>& m) {
  auto sources = m->GetGameObject()->GetComponents<Engine::AudioSource>();
  for (auto& s : sources)
    if (s && s != sources.front()) return s;
  return nullptr;
}

// With no music yet there is nothing to fade from, so the 2 s cross-fade is skipped and no second
// source appears.
TEST_F(Music, TheFirstTransitionStartsAtOnceAtTheGivenVolume) {
  auto manager = AudioManager::Instance();
  Step();
  auto a = Constant("a", 1.0f);
  // The last two arguments are volume and pitch. A pitch of 5 comes out as 3, so pitch is capped
  // at 3.
  manager->PlayBGM(a, MusicTransition::CrossFade, 2.0f, 0.3f, 5.0f);
  EXPECT_EQ(manager->CurrentMusicClip(), a);
  EXPECT_FLOAT_EQ(manager->MusicVolume(), 0.3f);
  EXPECT_EQ(MusicSource(manager)->Pitch(), 3.0f);
  EXPECT_FALSE(SecondSource(manager));
  // The current clip again does nothing, also after a stop.
  manager->StopBGM();
  // The clip stays current after a stop, so asking for it again does not restart it.
  manager->PlayBGM(a);
  EXPECT_FALSE(manager->IsMusicPlaying());
  // A duration of 0 or less starts at once.
  auto b = Constant("b", 1.0f);
  manager->PlayBGM(b, MusicTransition::CrossFade, -1.0f);
  EXPECT_EQ(manager->CurrentMusicClip(), b);
  EXPECT_TRUE(manager->IsMusicPlaying());
}

// During a cross-fade the old clip stays on the music source while the new one rises on a second
// source. The two volumes add up to the music volume of 0.8, for example 0.4 and 0.4 halfway. At
// the end the music source takes over the new clip and the second source goes.
TEST_F(Music, ACrossFadeKeepsTheSumAtTheCapAndHandsOverToTheMusicSource) {
  auto manager = AudioManager::Instance();
  manager->SetMusicVolume(0.8f);
  manager->PlayBGM(Constant("old", 3.0f));
  Advance(2);
  auto fresh = Constant("new", 3.0f);
  manager->PlayBGM(fresh, MusicTransition::CrossFade, 1.0f, 0.3f);
  auto second = SecondSource(manager);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->Clip(), fresh);
  EXPECT_EQ(second->Priority(), 0);
  bool sawBoth = false;
  // A fade of 1 s takes about 60 frames of 1/60 s, so 80 frames leave slack and the loop ends
  // early at the hand-over.
  for (int frame = 0; frame < 80; ++frame) {
    Advance(1);
    // This must come before the volumes are read, since there is no second source to ask once the
    // fade is over.
    if (!SecondSource(manager)) break;
    const float old = MusicSource(manager)->Volume(), neu = SecondSource(manager)->Volume();
    EXPECT_NEAR(old + neu, 0.8f, 1e-5f) << "frame " << frame;
    sawBoth = sawBoth || (old > 0.2f && neu > 0.2f);
    // Both constant tracks sound at once: what is heard is the cap.
    EXPECT_NEAR(Hear(0.002f).back(), 0.8f, 1e-4f) << "frame " << frame;
  }
  // Without this the test would pass if the second source vanished in the first frame and no sum
  // was ever checked.
  EXPECT_TRUE(sawBoth);
  Advance(1);
  EXPECT_FALSE(SecondSource(manager));
  EXPECT_EQ(manager->CurrentMusicClip(), fresh);
  EXPECT_EQ(MusicSource(manager)->Clip(), fresh);
  EXPECT_FLOAT_EQ(manager->MusicVolume(), 0.8f);  // not the 0.3 asked for
  // A clip restarted at the hand-over would be near 0 here.
  EXPECT_GT(MusicSource(manager)->Time(), 0.9f);   // where the second source was
  EXPECT_NEAR(Hear(0.01f).back(), 0.8f, 1e-4f);
}

// A linear fade uses one source: the old clip goes down for the whole duration, then the new one
// comes up for the same time, so 0.5 s asked for takes about 1 s.
TEST_F(Music, ALinearFadeReachesSilenceAndRisesAgainAtPitchOne) {
  auto manager = AudioManager::Instance();
  manager->SetMusicVolume(0.6f);
  manager->PlayBGM(Constant("old", 5.0f), MusicTransition::Swift, 0.0f, 0.6f, 2.0f);
  Advance(2);
  auto fresh = Constant("new", 5.0f);
  manager->PlayBGM(fresh, MusicTransition::LinearFade, 0.5f);
  // Advance gives one peak per frame, so an index into this list is a frame number. 70 frames
  // cover the 60 of the fade and 10 more at full volume.
  std::vector<float> heard = Advance(70);
  const auto quietest = std::min_element(heard.begin(), heard.end());
  EXPECT_LT(*quietest, 0.05f);
  EXPECT_GT(heard.front(), 0.45f);
  // Down about 0.5 s (30 frames), up again about 0.5 s.
  EXPECT_NEAR(static_cast<double>(quietest - heard.begin()), 30.0, 3.0);
  EXPECT_NEAR(heard.back(), 0.6f, 1e-4f);
  EXPECT_EQ(manager->CurrentMusicClip(), fresh);
  EXPECT_EQ(MusicSource(manager)->Pitch(), 1.0f);
  // Carried on, not restarted: the fade-in ran at the old track's pitch 2
  // for about 0.5 s, then about 0.15 s at pitch 1.
  EXPECT_NEAR(MusicSource(manager)->Time(), 1.15f, 0.1f);
}

// While b fades in, the request for c is dropped with a warning and not queued. A swift request is
// let through: it ends the running transition and takes effect at once.
TEST_F(Music, ASecondRequestDuringATransitionIsRefusedButSwiftDropsIt) {
  auto manager = AudioManager::Instance();
  manager->PlayBGM(Constant("a", 3.0f));
  Advance(1);
  manager->PlayBGM(Constant("b", 3.0f), MusicTransition::CrossFade, 2.0f);
  manager->PlayBGM(Constant("c", 3.0f), MusicTransition::LinearFade, 2.0f);
  EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Warning,
                              "Trying to perform a transition on the background music while one is still active"));
  Advance(5);
  // Five frames are far short of the 2 s fade, so the second source must still be there, and it
  // must hold b and not c.
  ASSERT_TRUE(SecondSource(manager));
  EXPECT_EQ(SecondSource(manager)->Clip()->GetName(), "b");
  auto d = Constant("d", 3.0f);
  manager->PlayBGM(d, MusicTransition::Swift, 0.0f, 0.7f);
  EXPECT_EQ(manager->CurrentMusicClip(), d);
  EXPECT_FLOAT_EQ(manager->MusicVolume(), 0.7f);
  Advance(3);
  EXPECT_FALSE(SecondSource(manager));
  // Each clip is a constant 1, so d alone gives 0.7. A leftover of a or b would add to it.
  EXPECT_NEAR(Hear(0.01f).back(), 0.7f, 1e-4f);
}

// Both clips are named "theme" and differ in their samples, 1 and 0.5. The fade can finish
// correctly only if clips are told apart by object and not by name.
TEST_F(Music, ACrossFadeToAnotherClipOfTheSameNameStillCompletes) {
  auto manager = AudioManager::Instance();
  manager->PlayBGM(Constant("theme", 3.0f, 1.0f));
  Advance(1);
  auto remake = Constant("theme", 3.0f, 0.5f);
  manager->PlayBGM(remake, MusicTransition::CrossFade, 0.25f);
  // 30 frames are 0.5 s, twice the length of the fade.
  Advance(30);
  EXPECT_FALSE(SecondSource(manager));
  EXPECT_EQ(manager->CurrentMusicClip(), remake);
  EXPECT_NEAR(Hear(0.01f).back(), 0.5f, 1e-4f);
}

// Destroys the manager 10 frames into a 60 frame fade, then checks that its sound has stopped and
// that no busy state is carried over to the next manager.
TEST_F(Music, AManagerDestroyedDuringACrossFadeLeavesTheNextOneFree) {
  auto manager = AudioManager::Instance();
  manager->PlayBGM(Constant("old", 3.0f, 0.5f));
  Advance(1);
  manager->PlayBGM(Constant("new", 3.0f, 0.5f), MusicTransition::CrossFade, 1.0f);
  Advance(10);
  Engine::Destroy(manager->GetGameObject());
  Advance(2);
  EXPECT_EQ(Hear(0.01f).back(), 0.0f);
  auto next = AudioManager::Instance();
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->CurrentMusicClip().IsPresent());
  Advance(1);
  // The first transition starts at once; the next one runs to its end.
  auto a = Constant("a", 3.0f, 0.25f), b = Constant("b", 3.0f, 0.125f);
  next->PlayBGM(a, MusicTransition::CrossFade, 0.25f);
  EXPECT_EQ(next->CurrentMusicClip(), a);
  EXPECT_NEAR(Hear(0.01f).back(), 0.25f, 1e-4f);
  next->PlayBGM(b, MusicTransition::LinearFade, 0.25f);
  // Down and up take 0.25 s each, together 30 frames, so 40 are enough.
  Advance(40);
  EXPECT_EQ(next->CurrentMusicClip(), b);
  EXPECT_NEAR(Hear(0.01f).back(), 0.125f, 1e-4f);
  // A transition still counted as active from the destroyed manager would have refused the
  // requests above with this warning.
  EXPECT_FALSE(Logs().Contains(Engine::LogLevel::Warning, "Trying to perform a transition"));
}

TEST_F(Music, ClipsLoadByKeyThroughTheAssetManager) {
  BindTones();
  auto manager = AudioManager::Instance();
  Step();
  manager->PlayBGM(std::string("ToneA"));
  // The load ends in a later frame, so the clip is waited for before its name is read.
  PumpUntil([&] { return manager->CurrentMusicClip().IsPresent(); });
  EXPECT_EQ(manager->CurrentMusicClip()->GetName(), "ToneA");
  EXPECT_NEAR(Hear(0.01f).back(), 0.5f, 1e-4f);
  // Held already: handed over before the call returns, after the playlist append.
  bool called = false;
  // The third argument asks for the playlist append. The check inside the callback shows that the
  // clip is in the list by then.
  manager->LoadClipAsync("ToneA", [&](const Engine::Ref<Engine::AudioClip>& clip) {
    called = true;
    EXPECT_EQ(manager->Playlist().back(), clip);
  }, true);
  EXPECT_TRUE(called);
  // A failed load calls nothing back.
  bool failed = false;
  manager->LoadClipAsync("Missing", [&](const Engine::Ref<Engine::AudioClip>&) { failed = true; });
  // A few frames give a late callback the chance to show itself before the flag is read.
  Advance(5);
  EXPECT_FALSE(failed);
  // A missing callback is refused at the call, even for a clip that is held already.
  EXPECT_THROW(manager->LoadClipAsync("ToneA", nullptr), Engine::ArgumentNullError);
}

TEST_F(Music, ThePlaylist) {
  auto manager = AudioManager::Instance();
  auto a = Constant("a", 0.1f), b = Constant("b", 0.1f), c = Constant("c", 0.1f);
  manager->AddToPlaylist(b);
  manager->AddToPlaylist(a);
  manager->AddToPlaylist(c);
  // A null clip is left out without an error, as the comparison below shows.
  manager->AddToPlaylist(nullptr);
  manager->RemoveFromPlaylist(c);
  // The clips were added as b, a, c. Removing c also sorted the rest, hence a before b.
  EXPECT_EQ(manager->Playlist(), (std::vector<Engine::Ref<Engine::AudioClip>>{a, b}));
  manager->RemoveFromPlaylist(c);
  EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Warning, "c does not exist in the playlist."));
  EXPECT_EQ(manager->GetClipFromPlaylist("b"), b);
  // The lookup by name minds upper and lower case, unlike the main order of the sort.
  EXPECT_FALSE(manager->GetClipFromPlaylist("B").IsPresent());

  // From the built-in resources: nothing found leaves the list alone.
  manager->LoadPlaylist("Music", true);
  EXPECT_EQ(manager->Playlist().size(), 2u);
  WriteConstantWav(work / "resources/Music/x.wav", 0.1f, 0.5f);
  // The data is WAV whatever the extension, and the file still counts as one of the four clips
  // below.
  WriteConstantWav(work / "resources/Music/y.ogg", 0.1f, 0.5f);
  // False appends: two clips held and two found make four, with the new ones at the end. True,
  // used further down, replaces the list and leaves two.
  manager->LoadPlaylist("Music", false);
  ASSERT_EQ(manager->Playlist().size(), 4u);
  EXPECT_EQ(manager->Playlist()[2]->GetName(), "x");
  manager->LoadPlaylist("Music", true);
  EXPECT_EQ(manager->Playlist().size(), 2u);
  manager->EmptyPlaylist();
  EXPECT_TRUE(manager->Playlist().empty());
}

// Letters are compared without case first, and on a tie the lower case comes first. Digits go
// character by character, so Track10 stands before track2, and the accented name comes after z.
TEST_F(Music, ARemovalSortsThePlaylistInTextOrder) {
  auto manager = AudioManager::Instance();
  struct Case {
    std::vector<std::string> names;
    std::vector<std::string> sorted;
  } cases[] = {
      {{"B", "a", "Z"}, {"a", "B", "Z"}},
      {{"b", "B", "A", "a"}, {"a", "A", "b", "B"}},
      {{"Track10", "track2", "Track1"}, {"Track1", "Track10", "track2"}},
      {{"\xC3\xA9t\xC3\xA9", "zeta", "Eta"}, {"Eta", "zeta", "\xC3\xA9t\xC3\xA9"}},
  };
  for (const Case& c : cases) {
    manager->EmptyPlaylist();
    for (const std::string& name : c.names) manager->AddToPlaylist(Constant(name, 0.01f));
    auto gone = Constant("gone", 0.01f);
    // This clip is there just to be removed, since it is the removal that sorts.
    manager->AddToPlaylist(gone);
    manager->RemoveFromPlaylist(gone);
    std::vector<std::string> names;
    for (const auto& clip : manager->Playlist()) names.push_back(clip->GetName());
    EXPECT_EQ(names, c.sorted);
  }
  // Equal names keep their order.
  manager->EmptyPlaylist();
  auto first = Constant("same", 0.01f), second = Constant("same", 0.01f), other = Constant("Other", 0.01f);
  // The order is first, other, second. The two equal names are compared as objects below, because
  // their names could not show a swap.
  for (const auto& clip : {first, other, second}) manager->AddToPlaylist(clip);
  manager->RemoveFromPlaylist(other);
  EXPECT_EQ(manager->Playlist(), (std::vector<Engine::Ref<Engine::AudioClip>>{first, second}));
}

}  // namespace
