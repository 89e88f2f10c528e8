// Audio benchmarks.
//   Render64       10 s of 64 playing voices (stereo clips at 48 kHz, looping,
//                  pitches spread from 0.5 to 1.5) rendered by the mixer into
//                  stereo at 48 kHz, in the renderer's blocks.
//   PlainSum64     baseline: the same 64 buffers summed into the same output
//                  blocks with their gains, without resampling (pitch 1).
//   Frame/0, Frame/64   one frame of the engine with the audio manager and 0 or
//                  64 live sound effects; the difference is the manager's
//                  per-frame step for 64 effects.
// Goals: Render64 at least 500 times real time on one core and within 3
// times PlainSum64; the step for 64 effects under 5 microseconds. The ratios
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

double g_Render = 0.0, g_Plain = 0.0, g_Frame0 = 0.0, g_Frame64 = 0.0;

// Zero stands for "nothing yet". Times of 0.020, 0.018 and 0.025 leave 0.018 in the slot, also
// across repeated calls of the same benchmark function.
void Record(double& slot, double seconds) { slot = slot == 0.0 ? seconds : std::min(slot, seconds); }

void BM_Render64(benchmark::State& state) {
  Clips& clips = TheClips();
  std::vector<int> voices;
  for (int v = 0; v < kVoices; ++v) {
    int voice = AudioSystem::AcquireVoice();
    voices.push_back(voice);
    AudioSystem::ClipView view{clips.data[static_cast<size_t>(v)].data(), kClipFrames, 2, kRate};
    AudioSystem::SetClip(voice, view);
    AudioSystem::VoiceParams params;
    params.volume = 0.5f;
    // Voice 0 gets 0.5, voice 21 about 0.83 and voice 63 exactly 1.5. The casts matter: integer
    // division would give 0 for all but the last voice.
    params.pitch = 0.5f + static_cast<float>(v) / static_cast<float>(kVoices - 1);
    // A clip lasts one second at pitch 1, so without looping the voices would fall silent early in
    // the 10 seconds.
    params.loop = true;
    AudioSystem::SetParams(voice, params);
    AudioSystem::Play(voice, 0.0);
  }
  std::vector<float> out(static_cast<size_t>(kRate) * kSeconds * 2);
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    AudioSystem::RenderOffline(out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    Record(g_Render, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  // The library may call this function several times; releasing here keeps voices of one call from
  // playing on into the next.
  for (int voice : voices) AudioSystem::ReleaseVoice(voice);
  state.counters["x_realtime"] = kSeconds / g_Render;
}

void BM_PlainSum64(benchmark::State& state) {
  Clips& clips = TheClips();
  std::vector<float> out(static_cast<size_t>(kRate) * kSeconds * 2);
  // Read position of each voice in frames, always below kClipFrames, carried over from block to
  // block and between iterations.
  std::vector<int64_t> position(kVoices, 0);
  const float gain = 0.5f;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (size_t at = 0; at < out.size(); at += kBlock * 2) {
      // `at` counts floats, two per frame. The 960,000 floats make 468 full blocks and a last one
      // of 768 frames.
      const size_t frames = std::min<size_t>(kBlock, (out.size() - at) / 2);
      float* block = out.data() + at;
      std::fill(block, block + frames * 2, 0.0f);
      for (int v = 0; v < kVoices; ++v) {
        const float* src = clips.data[static_cast<size_t>(v)].data();
        int64_t p = position[static_cast<size_t>(v)];
        size_t k = 0;
        while (k < frames) {
          // Copes with the clip's end outside the inner loop. At p = 47104 only 896 frames remain,
          // so a block of 1024 is added as 896 frames, then 128 from the start.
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
    Record(g_Plain, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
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

BENCHMARK(BM_Render64)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainSum64)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Frame)->Arg(0)->Arg(64)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_Render > 0.0 && g_Plain > 0.0) {
    std::printf("Render64: %.0f times real time (goal >= 500); %.2f times PlainSum64 (goal <= 3)\n", kSeconds / g_Render,
                g_Render / g_Plain);
  }
  if (g_Frame64 > 0.0 && g_Frame0 > 0.0) {
    // Subtracting the frame without effects leaves the cost of the effects alone: 12 us against 9
    // us prints 3.00 us.
    std::printf("Audio manager step with 64 effects: %.2f us (frame %.2f us - frame without effects %.2f us; goal < 5 us)\n",
                (g_Frame64 - g_Frame0) * 1e6, g_Frame64 * 1e6, g_Frame0 * 1e6);
  }
  return 0;
}
