// Audio benchmarks.
//   Render64/pitched     10 s of 64 playing voices (stereo clips at 48 kHz,
//                        looping, volume 0.5, pitches spread from 0.5 to 1.5)
//                        rendered by the mixer into stereo at 48 kHz, in the
//                        renderer's blocks of 1024 frames.
//   PlainResample64      baseline: the same 64 clips, gains and pitches mixed
//                        into the same blocks by a plain loop: a 32.32 fixed-
//                        point position per voice, linear interpolation
//                        between a frame and the next (the first one after the
//                        last, as the clips loop), gain hoisted per voice.
//   Render64/unpitched   the same voices all at pitch 1.
//   PlainSum64           baseline for it: the same buffers summed with their
//                        gains (at pitch 1 the renderer still interpolates,
//                        with a fraction of 0; the sum does not).
//   Frame/0, Frame/64    one frame of the engine with the audio manager and 0 or
//                        64 live sound effects; the difference is the manager's
//                        per-frame step for 64 effects.
// Goals: Render64/pitched at least 500 times real time on one core and
// within 1.3 times PlainResample64; the step for 64 effects under 5
// microseconds. The ratios (CPU time; medians with --benchmark_repetitions)
// are printed after the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "Engine/App/Application.h"
#include "Engine/Assets/AudioClip.h"
#include "Engine/Audio/AudioSystem.h"
#include "Engine/Core/Log.h"
#include "Bench/Support/Ratios.h"
#include "Scripts/Core/Audios/AudioManager.h"

using Engine::AudioSystem;

namespace {

// Each benchmark times its own loop body with a steady clock and keeps the shortest time in a
// global slot, from which main computes the goal figures after the run. The render and the plain
// sum read the same Clips, so they differ in the work done and not in the data. A slot still at
// zero means that its case did not run, and main then leaves out the line that needs it.
constexpr int kVoices = 64;
constexpr int kRate = 48000;
constexpr int kSeconds = 10;
constexpr int kBlock = 1024;
constexpr int kClipFrames = kRate;  // one second, looping

struct Clips {
  std::vector<std::vector<float>> data;  // interleaved stereo
  Clips() {
    for (int v = 0; v < kVoices; ++v) {
      std::vector<float> d(static_cast<size_t>(kClipFrames) * 2);
      // The index counts single samples, so left and right differ slightly. The step per sample
      // grows with the voice, from 0.001 for the first to 0.064 for the last.
      for (size_t i = 0; i < d.size(); ++i) d[i] = std::sin(0.001f * static_cast<float>(i) * static_cast<float>(v + 1));
      data.push_back(std::move(d));
    }
  }
};
Clips& TheClips() {
  // Built on first use and kept until the program ends, so pointers into the sample data stay
  // valid between benchmarks.
  static Clips c;
  return c;
}

double g_Frame0 = 0.0, g_Frame64 = 0.0;

// Zero stands for "nothing yet". Times of 0.020, 0.018 and 0.025 leave 0.018 in the slot, also
// across repeated calls of the same benchmark function.
void Record(double& slot, double seconds) { slot = slot == 0.0 ? seconds : std::min(slot, seconds); }

float PitchOf(int voice, bool pitched) {
  return pitched ? 0.5f + static_cast<float>(voice) / static_cast<float>(kVoices - 1) : 1.0f;
}

// Arg 1: pitched, 0: unpitched.
void BM_Render64(benchmark::State& state) {
  const bool pitched = state.range(0) != 0;
  Clips& clips = TheClips();
  std::vector<int> voices;
  for (int v = 0; v < kVoices; ++v) {
    int voice = AudioSystem::AcquireVoice();
    voices.push_back(voice);
    AudioSystem::ClipView view{clips.data[static_cast<size_t>(v)].data(), kClipFrames, 2, kRate};
    AudioSystem::SetClip(voice, view);
    AudioSystem::VoiceParams params;
    params.volume = 0.5f;
    params.pitch = PitchOf(v, pitched);
    params.loop = true;
    AudioSystem::SetParams(voice, params);
    AudioSystem::Play(voice, 0.0);
  }
  std::vector<float> out(static_cast<size_t>(kRate) * kSeconds * 2);
  for (auto _ : state) {
    AudioSystem::RenderOffline(out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  for (int voice : voices) AudioSystem::ReleaseVoice(voice);
}

void BM_PlainResample64(benchmark::State& state) {
  Clips& clips = TheClips();
  // Each clip with its first frame once more at the end, so the pair of the
  // last frame needs no test in the loop.
  std::vector<std::vector<float>> padded;
  for (const auto& d : clips.data) {
    padded.push_back(d);
    padded.back().push_back(d[0]);
    padded.back().push_back(d[1]);
  }
  constexpr uint64_t kEnd = static_cast<uint64_t>(kClipFrames) << 32;
  std::vector<uint64_t> position(kVoices, 0), step(kVoices);
  for (int v = 0; v < kVoices; ++v)
    step[static_cast<size_t>(v)] = static_cast<uint64_t>(std::llround(static_cast<double>(PitchOf(v, true)) * 4294967296.0));
  const float gain = 0.5f;
  std::vector<float> out(static_cast<size_t>(kRate) * kSeconds * 2);
  for (auto _ : state) {
    for (size_t at = 0; at < out.size(); at += kBlock * 2) {
      const size_t frames = std::min<size_t>(kBlock, (out.size() - at) / 2);
      float* block = out.data() + at;
      std::fill(block, block + frames * 2, 0.0f);
      for (size_t v = 0; v < kVoices; ++v) {
        const float* src = padded[v].data();
        const uint64_t fstep = step[v];
        uint64_t fp = position[v];
        size_t k = 0;
        while (k < frames) {
          // Frames before the position passes the clip's end.
          const size_t n = std::min<size_t>(frames - k, static_cast<size_t>((kEnd - fp + fstep - 1) / fstep));
          float* o = block + k * 2;
          for (size_t i = 0; i < n; ++i) {
            const float* a = src + 2 * (fp >> 32);
            const float f = static_cast<float>(static_cast<uint32_t>(fp)) * (1.0f / 4294967296.0f);
            o[2 * i] += gain * (a[0] + f * (a[2] - a[0]));
            o[2 * i + 1] += gain * (a[1] + f * (a[3] - a[1]));
            fp += fstep;
          }
          k += n;
          if (fp >= kEnd) fp -= kEnd;
        }
        position[v] = fp;
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_PlainSum64(benchmark::State& state) {
  Clips& clips = TheClips();
  std::vector<float> out(static_cast<size_t>(kRate) * kSeconds * 2);
  std::vector<int64_t> position(kVoices, 0);
  const float gain = 0.5f;
  for (auto _ : state) {
    for (size_t at = 0; at < out.size(); at += kBlock * 2) {
      const size_t frames = std::min<size_t>(kBlock, (out.size() - at) / 2);
      float* block = out.data() + at;
      std::fill(block, block + frames * 2, 0.0f);
      for (int v = 0; v < kVoices; ++v) {
        const float* src = clips.data[static_cast<size_t>(v)].data();
        int64_t p = position[static_cast<size_t>(v)];
        size_t k = 0;
        while (k < frames) {
          const size_t n = std::min<size_t>(frames - k, static_cast<size_t>(kClipFrames - p));
          const float* s = src + p * 2;
          float* o = block + k * 2;
          for (size_t i = 0; i < n * 2; ++i) o[i] += gain * s[i];
          k += n;
          p = (p + static_cast<int64_t>(n)) % kClipFrames;
        }
        position[static_cast<size_t>(v)] = p;
      }
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void BM_Frame(benchmark::State& state) {
  Engine::Log::SetTerminalEnabled(false);
  using Game::Core::Audios::AudioManager;
  auto manager = AudioManager::Instance();
  std::vector<float> samples(static_cast<size_t>(kRate), 0.1f);
  auto clip = Engine::MakeObject<Engine::AudioClip>("fx", samples, 1, kRate);
  for (int i = 0; i < state.range(0); ++i) manager->PlaySFX(clip, 1e9f);
  // One untimed frame first, so that the first step after starting the effects is not measured.
  Engine::Application::RunFrame(1.0f / 60.0f);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    Engine::Application::RunFrame(1.0f / 60.0f);
    // Any argument other than 0 lands in g_Frame64, so a further effect count would need its own
    // slot.
    Record(state.range(0) == 0 ? g_Frame0 : g_Frame64, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  manager->StopAllSFX();
  // Runs a frame after the stop, outside the timing, before the next case begins.
  Engine::Application::RunFrame(1.0f / 60.0f);
}

}  // namespace

BENCHMARK(BM_Render64)->ArgName("pitched")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainResample64)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainSum64)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Frame)->Arg(0)->Arg(64)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  BenchSupport::Ratios ratios;
  ratios.Add("BM_Render64/pitched:1/min_time:1.000", "BM_PlainResample64/min_time:1.000", "at most", 1.3);
  ratios.Add("BM_Render64/pitched:0/min_time:1.000", "BM_PlainSum64/min_time:1.000", "no goal", 0);
  const int status = ratios.Run(argc, argv);
  double render = 0;
  if (ratios.Seconds("BM_Render64/pitched:1/min_time:1.000", BenchSupport::Ratios::Time::Cpu, render))
    std::printf("Render64/pitched: %.0f times real time (goal >= 500)\n", kSeconds / render);
  if (g_Frame64 > 0.0 && g_Frame0 > 0.0) {
    std::printf("Audio manager step with 64 effects: %.2f us (frame %.2f us - frame without effects %.2f us; goal < 5 us)\n",
                (g_Frame64 - g_Frame0) * 1e6, g_Frame64 * 1e6, g_Frame0 * 1e6);
  }
  return status;
}
