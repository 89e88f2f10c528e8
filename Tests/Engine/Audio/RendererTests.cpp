// What the renderer makes of sources, clips and mixer groups, read from the
// offline render.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <string>
#include <thread>

#include "Engine/Audio/AudioMixer.h"
#include "Engine/Audio/AudioSource.h"
#include "Engine/Audio/AudioSystem.h"
#include "Engine/Scene/GameObject.h"
#include "Tests/Engine/Audio/AudioTestSupport.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/TempDir.h"

using namespace Engine;

namespace {

// Sets up sources, clips and mixer groups, moves time on by rendering offline, then checks single
// samples, peaks and the reported playback state. The rendered buffer is interleaved stereo at 48
// kHz, so frame k sits at index 2k (left) and 2k + 1 (right). Offline rendering is refused while
// an output runs, so the later tests that start one read their results from the source's state or
// from the written WAV file. Each test whose start succeeds also stops the output again.
class Renderer : public TestSupport::EngineFixture {
 protected:
  // The clip is set after the component is already on its object, and playback is left to the
  // test's own Play call.
  Ref<AudioSource> Source(const Ref<AudioClip>& clip) {
    auto source = GameObject::Create("Speaker")->AddComponent<AudioSource>();
    source->SetClip(clip);
    return source;
  }
};

TEST_F(Renderer, VolumeMuteAndPlayStateAreHeard) {
  struct Case {
    float volume;
    bool mute;
    // A negative volume counts as 0: the last case expects silence, not the clip with its sign
    // flipped.
    float expected;
  } cases[] = {{1.0f, false, 1.0f}, {0.5f, false, 0.5f}, {0.25f, false, 0.25f}, {1.0f, true, 0.0f}, {-1.0f, false, 0.0f}};
  for (const Case& c : cases) {
    auto source = Source(AudioTest::Constant("one", 1.0f, 1.0f));
    source->SetVolume(c.volume);
    source->SetMute(c.mute);
    source->Play();
    std::vector<float> out = AudioTest::Render(0.1f);
    EXPECT_NEAR(out.front(), c.expected, 1e-5f) << "volume " << c.volume << " mute " << c.mute;
    // First sample, peak and last sample together show a flat level, with no fade at either end.
    EXPECT_NEAR(AudioTest::Peak(out), c.expected, 1e-5f);
    EXPECT_NEAR(out.back(), c.expected, 1e-5f);
    source->Stop();
    // The stopped source stays in the scene while later cases run, so it has to add nothing from
    // here on.
    EXPECT_EQ(AudioTest::Peak(AudioTest::Render(0.01f)), 0.0f);
  }
}

TEST_F(Renderer, TwoSourcesAddUp) {
  auto a = Source(AudioTest::Constant("a", 0.25f, 1.0f));
  auto b = Source(AudioTest::Constant("b", 0.5f, 1.0f));
  a->Play();
  b->Play();
  std::vector<float> out = AudioTest::Render(0.05f);
  // Index 100 is the left side of frame 50, where 0.25 + 0.5 gives 0.75; once b is paused only a's
  // 0.25 remains.
  EXPECT_NEAR(out[100], 0.75f, 1e-5f);
  b->Pause();
  out = AudioTest::Render(0.05f);
  EXPECT_NEAR(out[100], 0.25f, 1e-5f);
}

TEST_F(Renderer, AClipEndsItsSourceAtTheRightFrameForPitchAndRate) {
  // A 0.5 s clip at 24 kHz lasts 0.5 s at pitch 1 and 0.25 s at pitch 2.
  struct Case {
    float pitch;
    int rate;
    float seconds;
  } cases[] = {{1.0f, 24000, 0.5f}, {2.0f, 24000, 0.25f}, {0.5f, 48000, 1.0f}, {1.0f, 96000, 0.5f}};
  for (const Case& c : cases) {
    auto source = Source(AudioTest::Constant("tone", 1.0f, 0.5f, c.rate));
    source->SetPitch(c.pitch);
    source->Play();
    // The extra 0.1 s carries the render past the expected end, so both the end and the silence
    // after it are in the buffer.
    std::vector<float> out = AudioTest::Render(c.seconds + 0.1f);
    // The end is counted in output frames, whatever the clip's rate. At pitch 2 it is 0.25 * 48000
    // = 12000, so frame 11992 must still sound and frame 12008 must be silent.
    const size_t endFrame = static_cast<size_t>(c.seconds * 48000.0f);
    EXPECT_NEAR(out[(endFrame - 8) * 2], 1.0f, 1e-5f) << "pitch " << c.pitch << " rate " << c.rate;
    EXPECT_EQ(out[(endFrame + 8) * 2], 0.0f) << "pitch " << c.pitch << " rate " << c.rate;
    EXPECT_FALSE(source->IsPlaying());
    // A source that runs out goes back to the start; its position does not stay at the clip's end.
    EXPECT_EQ(source->Time(), 0.0f);
    DestroyImmediate(source->GetGameObject());
  }
}

TEST_F(Renderer, StereoClipsKeepTheirSidesAtAnyPitch) {
  // Pitches 1.5 and 0.7 land between clip frames, where blending must stay within one channel:
  // halfway between a left and a right sample would be -0.25. Pitch -1 reads the frames in
  // reverse, which must not swap the sides.
  for (float pitch : {1.0f, 1.5f, 0.7f, -1.0f}) {
    std::vector<float> samples;
    for (int i = 0; i < 4800; ++i) {
      samples.push_back(0.25f);
      samples.push_back(-0.75f);
    }
    auto source = Source(MakeObject<AudioClip>("stereo", std::move(samples), 2, 48000));
    source->SetLoop(true);
    source->SetPitch(pitch);
    source->Play();
    std::vector<float> out = AudioTest::Render(0.3f);
    // The clip is 4800 frames long and the render 14400, so these frames cover the start, later
    // passes of the loop and the very last frame.
    for (size_t frame : {size_t{0}, size_t{1}, size_t{777}, size_t{5000}, size_t{14399}}) {
      EXPECT_NEAR(out[2 * frame], 0.25f, 1e-5f) << "pitch " << pitch << " frame " << frame;
      EXPECT_NEAR(out[2 * frame + 1], -0.75f, 1e-5f) << "pitch " << pitch << " frame " << frame;
    }
    DestroyImmediate(source->GetGameObject());
  }
}

TEST_F(Renderer, LoopingKeepsSoundingAndWrapsThePosition) {
  auto source = Source(AudioTest::Constant("short", 1.0f, 0.1f));
  source->SetLoop(true);
  source->Play();
  std::vector<float> out = AudioTest::Render(0.35f);
  // The last frame's left sample still sounds although the clip is only 0.1 s long.
  EXPECT_NEAR(out[out.size() - 2], 1.0f, 1e-5f);
  EXPECT_TRUE(source->IsPlaying());
  // 0.35 s is three full passes of 0.1 s plus 0.05 s, and the position reports only that
  // remainder.
  EXPECT_NEAR(source->Time(), 0.05f, 1e-3f);
}

TEST_F(Renderer, AtPitchOneEachFrameIsTheClipsFrameTimesTheGainAcrossTheLoop) {
  // 1000-frame ramps, rendered for 2.5 loops: frame k of the output is the
  // clip's frame k mod 1000 (the loop wraps in the middle of a block).
  constexpr int kFrames = 1000;
  // Every frame has its own value and the right side is minus half the left, so a shifted frame or
  // swapped side shows up. Starting at i + 1 keeps frame 0 from being silent.
  std::vector<float> stereo(2 * kFrames);
  for (int i = 0; i < kFrames; ++i) {
    stereo[static_cast<size_t>(2 * i)] = static_cast<float>(i + 1) / kFrames;
    stereo[static_cast<size_t>(2 * i + 1)] = -static_cast<float>(i + 1) / (2 * kFrames);
  }
  auto source = Source(MakeObject<AudioClip>("stereo", stereo, 2, 48000));
  source->SetLoop(true);
  source->SetVolume(0.5f);
  source->Play();
  std::vector<float> out = AudioTest::Render(2.5f * kFrames / 48000.0f);
  // The loop below indexes 2500 frames, so a shorter buffer has to end the test here.
  ASSERT_EQ(out.size(), static_cast<size_t>(2 * 2500));
  for (size_t k = 0; k < 2500; ++k) {
    // The comparison is exact: at pitch 1 and the output's own rate no blending takes place, and
    // halving these floats does not round. Output frame 2300, for example, must be clip frame 300
    // at half level.
    ASSERT_EQ(out[2 * k], 0.5f * stereo[2 * (k % kFrames)]) << "frame " << k;
    ASSERT_EQ(out[2 * k + 1], 0.5f * stereo[2 * (k % kFrames) + 1]) << "frame " << k;
  }
  // Without this the looping stereo source would be added to the mono clip rendered next.
  source->Stop();

  // A mono clip goes to both sides; a clip at another rate is resampled.
  auto mono = Source(AudioTest::Ramp("mono", kFrames));
  mono->SetLoop(true);
  mono->Play();
  out = AudioTest::Render(1.5f * kFrames / 48000.0f);
  for (size_t k = 0; k < 1500; ++k) {
    // The mono ramp holds i / 1000 at frame i, so output frame 1250 has wrapped once and reads
    // 0.25 on both sides.
    const float expected = static_cast<float>(k % kFrames) / kFrames;
    ASSERT_EQ(out[2 * k], expected) << "frame " << k;
    ASSERT_EQ(out[2 * k + 1], expected) << "frame " << k;
  }
  mono->Stop();
  auto slow = Source(AudioTest::Ramp("slow", kFrames, 24000));
  slow->Play();
  out = AudioTest::Render(0.01f);
  // A 24 kHz clip moves half a frame per output frame, so output frame 101 lies at clip position
  // 50.5 and reads 0.0505.
  EXPECT_NEAR(out[2 * 101], 50.5f / kFrames, 1e-6f);  // halfway between frames 50 and 51
}

TEST_F(Renderer, ANegativePitchPlaysBackwardsAndPitchIsClamped) {
  auto source = Source(AudioTest::Ramp("ramp", 48000));
  source->SetPitch(-1.0f);
  source->Play();
  std::vector<float> out = AudioTest::Render(0.5f);
  // With a negative pitch, Play on a fresh source begins at the clip's end; starting from position
  // 0 would leave nothing to play.
  EXPECT_NEAR(out[0], 1.0f, 1e-3f);              // from the end
  EXPECT_NEAR(out[2 * 12000], 0.75f, 1e-3f);     // a quarter down
  EXPECT_GT(out[2 * 1000], out[2 * 2000]);        // falling
  source->SetPitch(-7.0f);
  // The setter itself limits the pitch to the range -3 to 3, so reading it back gives the limit
  // and not the value asked for.
  EXPECT_EQ(source->Pitch(), -3.0f);
  source->SetPitch(9.0f);
  EXPECT_EQ(source->Pitch(), 3.0f);
}

TEST_F(Renderer, PositionAndPlayingFollowWhatWasRendered) {
  auto source = Source(AudioTest::Constant("one", 1.0f, 1.0f));
  source->Play();
  EXPECT_TRUE(source->IsPlaying());  // asked for, not yet rendered
  // Play changes the state at once, but the position moves only as frames are rendered.
  EXPECT_EQ(source->Time(), 0.0f);
  AudioTest::Render(0.25f);
  EXPECT_NEAR(source->Time(), 0.25f, 1e-3f);
  source->Pause();
  EXPECT_FALSE(source->IsPlaying());
  EXPECT_TRUE(source->IsPaused());
  AudioTest::Render(0.25f);
  // The second render passes while the source is paused, so the position must still be 0.25 and
  // resuming must continue from there to 0.5.
  EXPECT_NEAR(source->Time(), 0.25f, 1e-3f);
  source->UnPause();
  AudioTest::Render(0.25f);
  EXPECT_NEAR(source->Time(), 0.5f, 1e-3f);
  source->SetTime(0.9f);
  // A seek reads back at once, without a render in between.
  EXPECT_NEAR(source->Time(), 0.9f, 1e-3f);
  // Only 0.1 s of the clip is left after the seek, so this render runs past its end and the source
  // stops and rewinds.
  AudioTest::Render(0.2f);
  EXPECT_FALSE(source->IsPlaying());
  EXPECT_EQ(source->Time(), 0.0f);
}

TEST_F(Renderer, PlayOnCreationStartsWhenEnabledAndDisablingStops) {
  auto object = GameObject::Create("Later");
  // The object is inactive before the component is added; otherwise the source would be enabled
  // before it has a clip.
  object->SetActive(false);
  auto source = object->AddComponent<AudioSource>();
  source->clip = AudioTest::Constant("one", 1.0f, 1.0f);
  EXPECT_FALSE(source->IsPlaying());
  // No Play call is made in this test: activating the object is what starts the source.
  object->SetActive(true);
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_NEAR(AudioTest::Peak(AudioTest::Render(0.05f)), 1.0f, 1e-5f);
  object->SetActive(false);
  EXPECT_EQ(AudioTest::Peak(AudioTest::Render(0.05f)), 0.0f);
}

TEST_F(Renderer, MixerGroupsScaleTheirSourcesInDecibels) {
  auto mixer = MakeObject<AudioMixer>();
  mixer->SetName("Main");
  // Each entry gives name, parent, volume in decibels and exposed parameter. Music names no
  // parent, yet the last case below expects Master to scale it. Quiet sits under Music and exposes
  // no parameter.
  mixer->groups = {{"Master", "", 0.0f, "MasterVolume"}, {"Music", "", 0.0f, "MusicVolume"}, {"Quiet", "Music", -6.0f, ""}};
  auto music = Source(AudioTest::Constant("one", 1.0f, 2.0f));
  music->SetOutputGroup(mixer->FindGroup("Music"));
  // One looping source plays through all the cases, so each change has to reach a sound that is
  // already playing.
  music->SetLoop(true);
  music->Play();
  struct Case {
    const char* parameter;
    float decibels;
    float expected;
  } cases[] = {{"MusicVolume", 0.0f, 1.0f}, {"MusicVolume", -80.0f, 0.0f}, {"MusicVolume", -20.0f, 0.1f},
               {"MusicVolume", 20.0f, 10.0f}, {"MasterVolume", -80.0f, 0.0f}};
  for (const Case& c : cases) {
    // Both parameters go back to 0 dB first, so a case measures only its own change.
    ASSERT_TRUE(mixer->SetFloat("MusicVolume", 0.0f));
    ASSERT_TRUE(mixer->SetFloat("MasterVolume", 0.0f));
    ASSERT_TRUE(mixer->SetFloat(c.parameter, c.decibels));
    // The odd start value shows that GetFloat really wrote its result.
    float read = 1234.0f;
    EXPECT_TRUE(mixer->GetFloat(c.parameter, read));
    EXPECT_EQ(read, c.decibels);
    // The gain is 10^(dB / 20): -20 dB gives 0.1 and +20 dB gives 10, which also shows that the
    // render does not cut samples off at 1.
    EXPECT_NEAR(AudioTest::Render(0.02f)[10], c.expected, 1e-4f) << c.parameter << " " << c.decibels;
  }
  // A child group multiplies its parents' gains.
  mixer->SetFloat("MasterVolume", 0.0f);
  mixer->SetFloat("MusicVolume", -6.0f);
  music->SetOutputGroup(mixer->FindGroup("Quiet"));
  // Quiet and Music at -6 dB each multiply to -12 dB, a gain of about 0.251; Master at 0 dB
  // changes nothing.
  EXPECT_NEAR(AudioTest::Render(0.02f)[10], std::pow(10.0f, -12.0f / 20.0f), 1e-4f);
}

TEST_F(Renderer, AnUnknownMixerParameterIsReportedNotACrash) {
  auto mixer = MakeObject<AudioMixer>();
  mixer->SetName("Main");
  float value = 3.0f;
  EXPECT_FALSE(mixer->SetFloat("Nope", -10.0f));
  EXPECT_FALSE(mixer->GetFloat("Nope", value));
  // A failed read must leave the caller's variable as it was.
  EXPECT_EQ(value, 3.0f);
  EXPECT_TRUE(Logs().Contains(LogLevel::Warning, "exposes no parameter named 'Nope'"));
  // No groups were set on this mixer, so a new one has to come with a Master group of its own.
  EXPECT_TRUE(mixer->FindGroup("Master").IsPresent());
  EXPECT_FALSE(mixer->FindGroup("Missing").IsPresent());
}

TEST_F(Renderer, AClipChangedWhilePlayingStopsTheSourceAndTheOldClipMayGo) {
  auto source = Source(AudioTest::Constant("first", 1.0f, 1.0f));
  source->Play();
  AudioTest::Render(0.01f);
  // A weak pointer watches the first clip's lifetime without prolonging it.
  std::weak_ptr<AudioClip> first = source->Clip().Shared();
  source->SetClip(AudioTest::Constant("second", 0.5f, 1.0f));
  EXPECT_FALSE(source->IsPlaying());
  EXPECT_FALSE(first.expired());  // the renderer may still read it
  // The old clip is let go only after the renderer has had a chance to move on: this render comes
  // first, and the check for its release follows the next Play.
  AudioTest::Render(0.01f);
  source->Play();
  EXPECT_TRUE(first.expired());
  EXPECT_NEAR(AudioTest::Render(0.01f)[4], 0.5f, 1e-5f);
}

TEST_F(Renderer, RenderOfflineIsRefusedWhileAnOutputRuns) {
  AudioOutputOptions options;
  options.kind = AudioOutputOptions::Kind::Null;
  ASSERT_TRUE(AudioSystem::Start(options));
  EXPECT_EQ(AudioSystem::OutputName(), "null");
  std::vector<float> out(64);
  EXPECT_THROW(AudioSystem::RenderOffline(out), InvalidOperationError);
  AudioSystem::Stop();
  // The refusal lasts only as long as the output runs; the same buffer is accepted after Stop.
  EXPECT_NO_THROW(AudioSystem::RenderOffline(out));
}

TEST_F(Renderer, TheNullOutputKeepsRealTimeAndWritesTheWavFile) {
  TestSupport::TempDir dir;
  AudioOutputOptions options;
  options.kind = AudioOutputOptions::Kind::Null;
  options.wavPath = (dir / "run.wav").string();
  ASSERT_TRUE(AudioSystem::Start(options));
  // Five seconds is far more than the test sleeps, so the clip cannot end before its position is
  // read.
  auto source = Source(AudioTest::Constant("half", 0.5f, 5.0f));
  source->Play();
  const auto start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // The position is read before the clock, so a delay between the two can only raise the upper
  // limit and not fail the test falsely.
  const float played = source->Time();
  const float elapsed = std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
  // The output is stopped before the file is opened, so that it is no longer being written when it
  // is read.
  AudioSystem::Stop();
  // Real time: neither far ahead of the clock nor stalled.
  EXPECT_GT(played, 0.1f);
  EXPECT_LT(played, elapsed + 0.05f);

  SF_INFO info{};
  SNDFILE* file = sf_open(options.wavPath.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.samplerate, 48000);
  std::vector<float> data(static_cast<size_t>(info.frames * 2));
  sf_readf_float(file, data.data(), info.frames);
  sf_close(file);
  // This guards the fixed index below. Frame 2400 is 0.05 s into the file, which leaves room for
  // silence written before Play was called.
  ASSERT_GT(info.frames, 4800);
  EXPECT_NEAR(data[2 * 2400], 0.5f, 1e-3f);
  EXPECT_NEAR(data[2 * static_cast<size_t>(info.frames / 2)], 0.5f, 1e-3f);
}

// An Auto start returns before its output is up (the device when one opens,
// else the null output). A sound started then waits and is rendered from its
// first sample once the output comes up: the file holds all of it.
TEST_F(Renderer, ASoundStartedBeforeTheOutputIsUpIsRenderedWholeOnceItIs) {
  TestSupport::TempDir dir;
  std::promise<void> release;
  // The hook is stored in a copyable function object, which a move-only std::future could not be
  // captured in by value.
  std::shared_future<void> released = release.get_future().share();
  AudioOutputOptions options;
  options.wavPath = (dir / "late.wav").string();
  // The wait has a limit, so a test that ends early through a failed assertion does not leave the
  // opening blocked for good.
  options.beforeDeviceOpen = [released] { released.wait_for(std::chrono::seconds(10)); };
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(AudioSystem::Start(options));
  // The hook can hold the opening for 10 s, so returning within 5 s shows that Start does not wait
  // for it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // The system counts as running while its output is still opening, which is also why offline
  // rendering is refused below.
  EXPECT_TRUE(AudioSystem::IsRunning());
  auto source = Source(AudioTest::Constant("half", 0.5f, 0.2f));
  source->Play();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Nothing has rendered yet, and nothing else may render meanwhile.
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_EQ(source->Time(), 0.0f);
  std::vector<float> offline(64);
  EXPECT_THROW(AudioSystem::RenderOffline(offline), InvalidOperationError);

  release.set_value();
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The deadline turns a sound that never finishes into a failed check instead of a hang.
  while (source->IsPlaying() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(source->IsPlaying());
  // The name has to be read before Stop, after which it is just "offline".
  const std::string output = AudioSystem::OutputName();
  AudioSystem::Stop();
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "[Audio] Output: " + output)) << output;

  SF_INFO info{};
  SNDFILE* file = sf_open(options.wavPath.c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr);
  std::vector<float> data(static_cast<size_t>(info.frames * 2));
  sf_readf_float(file, data.data(), info.frames);
  sf_close(file);
  ASSERT_GT(info.frames, 0);
  // The file begins with the sound (no silence, nothing cut) and holds its
  // 0.2 s at the output's rate, then silence.
  EXPECT_NEAR(data[0], 0.5f, 1e-3f);
  EXPECT_NEAR(data[1], 0.5f, 1e-3f);
  // Counts the unbroken run of frames at 0.5 from the start of the file, so a gap inside the sound
  // would shorten it.
  sf_count_t sounding = 0;
  while (sounding < info.frames && std::fabs(data[static_cast<size_t>(2 * sounding)] - 0.5f) < 1e-3f) ++sounding;
  // The rate comes from the file because a device may run at its own; at 48000 Hz the sound is
  // 9600 frames long.
  const double expected = 0.2 * info.samplerate;
  EXPECT_NEAR(static_cast<double>(sounding), expected, 2.0) << output;
  // Two frames after the counted run are skipped to allow for a blended edge, and the minimum
  // keeps the offset inside the data if the file ends there.
  const size_t after = std::min(data.size(), static_cast<size_t>(2 * (sounding + 2)));
  EXPECT_EQ(AudioTest::Peak(std::span<const float>(data).subspan(after)), 0.0f);
}

// Stop, a new Start and OutputName wait for an output still being opened.
TEST_F(Renderer, AnOutputStillOpeningIsWaitedForByStopStartAndOutputName) {
  AudioOutputOptions options;
  // The delay makes it likely that the next call arrives while the output is still opening.
  options.beforeDeviceOpen = [] { std::this_thread::sleep_for(std::chrono::milliseconds(30)); };
  ASSERT_TRUE(AudioSystem::Start(options));
  // The call has to wait for the outcome, since only then is it known whether a device or the null
  // output was taken.
  const std::string name = AudioSystem::OutputName();
  EXPECT_TRUE(name == "null" || name.rfind("device ", 0) == 0) << name;
  ASSERT_TRUE(AudioSystem::Start(options));
  // This Start comes right after another, so it meets an output that is still opening and has to
  // replace it; the Stop below meets the third one in the same state.
  ASSERT_TRUE(AudioSystem::Start(options));
  AudioSystem::Stop();
  EXPECT_FALSE(AudioSystem::IsRunning());
  EXPECT_EQ(AudioSystem::OutputName(), "offline");
  // One line for each of the three starts: an opening that is overtaken by Start or Stop is still
  // completed, not dropped.
  EXPECT_EQ(Logs().Count(LogLevel::Info, "[Audio] Output: "), 3u);
}

TEST_F(Renderer, AWavFileThatCannotBeWrittenFailsTheStart) {
  AudioOutputOptions options;
  options.kind = AudioOutputOptions::Kind::Null;
  options.wavPath = "/nonexistent-folder/x.wav";
  // The failure is reported through the return value and the log, and leaves nothing running, so
  // no Stop is needed.
  EXPECT_FALSE(AudioSystem::Start(options));
  EXPECT_FALSE(AudioSystem::IsRunning());
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "Cannot write the audio file"));
}

}  // namespace
