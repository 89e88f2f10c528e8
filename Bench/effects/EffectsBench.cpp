// Scene effect benchmarks, each beside a baseline that does the same work in
// a plain loop, with the ratio printed at the end of the run:
//   Tweens/10000      10,000 endless float tweens with an ease, one frame of
//                     the tween runner per iteration (goal: within 3 times)
//   PlainTweens/10000 the same eased interpolation over 10,000 records
//   Skeleton/50       a 50-bone chain posed per frame: animation state
//                     update and apply, world transforms (goal: within 2 times)
//   PlainSkeleton/50  the same key interpolation and matrix work in a loop
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Engine/App/Application.h"
#include "Engine/Core/Log.h"
#include "Platform/Skeleton/AnimationState.h"
#include "Platform/Skeleton/Skeleton.h"
#include "Platform/Tween/Tweener.h"

namespace {

namespace Tw = Platform::Tween;
namespace Sk = Platform::Skeleton;

constexpr int kTweens = 10000;
constexpr int kBones = 50;
constexpr float kFrame = 1.0f / 60.0f;

// ---------------------------------------------------------------------------
// Tweens
// ---------------------------------------------------------------------------

std::vector<float> g_Values(kTweens);

void BM_Tweens(benchmark::State& state) {
  Tw::KillAll();
  for (int i = 0; i < kTweens; ++i) {
    float* v = &g_Values[static_cast<size_t>(i)];
    auto t = Tw::To<float>([v] { return *v; }, [v](const float& x) { *v = x; }, 100.0f,
                           1.0f + static_cast<float>(i % 7) * 0.25f);
    t->SetEase(Tw::Ease::InOutQuad).SetLoops(-1);
  }
  Engine::Application::RunFrame(kFrame);  // the tweens made in this frame start in the next
  for (auto _ : state) {
    Engine::Application::RunFrame(kFrame);
    benchmark::DoNotOptimize(g_Values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTweens);
  Tw::KillAll();
}

struct PlainTween {
  float* value;
  float start, end, duration;
  double elapsed;
};

void BM_PlainTweens(benchmark::State& state) {
  std::vector<PlainTween> tweens;
  for (int i = 0; i < kTweens; ++i)
    tweens.push_back({&g_Values[static_cast<size_t>(i)], 0.0f, 100.0f, 1.0f + static_cast<float>(i % 7) * 0.25f, 0.0});
  for (auto _ : state) {
    for (PlainTween& t : tweens) {
      t.elapsed += kFrame;
      const double loop = std::floor(t.elapsed / t.duration);
      const float local = static_cast<float>(t.elapsed - loop * t.duration);
      *t.value = t.start + (t.end - t.start) * Tw::Evaluate(Tw::Ease::InOutQuad, local / t.duration);
    }
    benchmark::DoNotOptimize(g_Values.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kTweens);
}

// ---------------------------------------------------------------------------
// Skeleton: a chain of 50 bones, each rotating between two keys of its own
// ---------------------------------------------------------------------------

std::string ChainJson() {
  std::string bones = R"({"name":"b0"})";
  std::string timelines;
  for (int i = 1; i < kBones; ++i) {
    bones += R"(,{"name":"b)" + std::to_string(i) + R"(","parent":"b)" + std::to_string(i - 1) + R"(","x":1})";
  }
  for (int i = 0; i < kBones; ++i) {
    if (i) timelines += ",";
    timelines += R"("b)" + std::to_string(i) + R"(":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":)" +
                 std::to_string(30 + i) + "}]}";
  }
  return R"({"bones":[)" + bones + R"(],"animations":{"bend":{"bones":{)" + timelines + "}}}}";
}

void BM_Skeleton(benchmark::State& state) {
  auto data = Sk::SkeletonData::Parse(ChainJson(), "chain");
  Sk::Skeleton skeleton(data);
  Sk::AnimationState anim(data);
  anim.SetAnimation(0, "bend", true);
  for (auto _ : state) {
    anim.Update(kFrame);
    anim.Apply(skeleton);
    skeleton.UpdateWorldTransform();
    benchmark::DoNotOptimize(skeleton.Bones().back().worldX);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}

struct PlainBone {
  int parent;
  float x, y, rotation, sx, sy;
  float a, b, c, d, wx, wy;
};

void BM_PlainSkeleton(benchmark::State& state) {
  std::vector<PlainBone> bones(kBones);
  for (int i = 0; i < kBones; ++i) bones[static_cast<size_t>(i)] = {i - 1, i ? 1.0f : 0.0f, 0, 0, 1, 1, 1, 0, 0, 1, 0, 0};
  // Each bone its own end angle (as in the skeleton), so no bone's work can be
  // shared with another's.
  std::vector<float> key1(kBones);
  for (int i = 0; i < kBones; ++i) key1[static_cast<size_t>(i)] = 30.0f + static_cast<float>(i);
  const float key0 = 0.0f, keyTime = 1.0f;
  float time = 0.0f;
  for (auto _ : state) {
    time += kFrame;
    const float t = std::fmod(time, keyTime) / keyTime;
    for (size_t i = 0; i < bones.size(); ++i) {
      PlainBone& bone = bones[i];
      bone.rotation = key0 + (key1[i] - key0) * t;
      const float r = bone.rotation * 3.14159265358979f / 180.0f;
      const float cs = std::cos(r), sn = std::sin(r);
      const float la = cs * bone.sx, lb = -sn * bone.sy, lc = sn * bone.sx, ld = cs * bone.sy;
      if (bone.parent < 0) {
        bone.a = la; bone.b = lb; bone.c = lc; bone.d = ld; bone.wx = bone.x; bone.wy = bone.y;
        continue;
      }
      const PlainBone& p = bones[static_cast<size_t>(bone.parent)];
      bone.a = p.a * la + p.b * lc;
      bone.b = p.a * lb + p.b * ld;
      bone.c = p.c * la + p.d * lc;
      bone.d = p.c * lb + p.d * ld;
      bone.wx = p.a * bone.x + p.b * bone.y + p.wx;
      bone.wy = p.c * bone.x + p.d * bone.y + p.wy;
    }
    benchmark::DoNotOptimize(bones.back().wx);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kBones);
}

BENCHMARK(BM_Tweens)->Name("Tweens/10000");
BENCHMARK(BM_PlainTweens)->Name("PlainTweens/10000");
BENCHMARK(BM_Skeleton)->Name("Skeleton/50");
BENCHMARK(BM_PlainSkeleton)->Name("PlainSkeleton/50");

// Keeps each run's time per iteration, to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration) times[run.benchmark_name()] = run.GetAdjustedCPUTime();
  }
  std::map<std::string, double> times;
};

void PrintRatio(const RatioReporter& r, const char* name, const char* baseline, double goal) {
  auto a = r.times.find(name);
  auto b = r.times.find(baseline);
  if (a == r.times.end() || b == r.times.end() || b->second <= 0.0) return;
  const double ratio = a->second / b->second;
  std::printf("%s / %s = %.2f (goal: at most %.1f) %s\n", name, baseline, ratio, goal, ratio <= goal ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  Engine::Log::SetTerminalEnabled(false);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "Tweens/10000", "PlainTweens/10000", 3.0);
  PrintRatio(reporter, "Skeleton/50", "PlainSkeleton/50", 2.0);
  benchmark::Shutdown();
  Engine::Application::Shutdown();
  return 0;
}
