// Reading skeleton documents, beside a baseline that parses the same text
// with the JSON parser alone (the reader's first step), ratios printed at the
// end of the run:
//   SkeletonParse/10000, /40000  a chain of that many bones (each the child of
//                                the one before) with a slot and a rotate
//                                timeline of two keys per bone
//   JsonParse/10000, /40000      the same texts parsed into a JSON tree
// Goals: the reader within 3 times the parse alone at each size, and linear:
// its time per bone at 40,000 bones within 1.5 times that at 10,000.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "Engine/Core/Log.h"
#include "Platform/Skeleton/SkeletonData.h"

namespace {

namespace Sk = Platform::Skeleton;

std::string ChainJson(int count) {
  std::string bones = R"({"name":"b0"})";
  std::string slots, timelines;
  for (int i = 0; i < count; ++i) {
    const std::string name = "b" + std::to_string(i);
    if (i) {
      bones += R"(,{"name":")" + name + R"(","parent":"b)" + std::to_string(i - 1) + R"(","x":1,"rotation":2.5})";
      slots += ',';
      timelines += ',';
    }
    slots += R"({"name":"s)" + std::to_string(i) + R"(","bone":")" + name + R"("})";
    timelines += '"' + name + R"(":{"rotate":[{"time":0,"angle":0},{"time":1,"angle":)" + std::to_string(i % 90) + "}]}";
  }
  return R"({"bones":[)" + bones + R"(],"slots":[)" + slots + R"(],"animations":{"bend":{"bones":{)" + timelines +
         "}}}}";
}

const std::string& Text(int count) {
  static std::map<int, std::string> texts;
  auto it = texts.find(count);
  if (it == texts.end()) it = texts.emplace(count, ChainJson(count)).first;
  return it->second;
}

void BM_SkeletonParse(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& text = Text(count);
  for (auto _ : state) {
    auto data = Sk::SkeletonData::Parse(text, "chain");
    benchmark::DoNotOptimize(data->Bones().back().parent);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_JsonParse(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  const std::string& text = Text(count);
  for (auto _ : state) {
    auto json = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(json["bones"].size());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_SkeletonParse)->Name("SkeletonParse")->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonParse)->Name("JsonParse")->Arg(10000)->Arg(40000)->Unit(benchmark::kMillisecond);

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

// Prints (a / scaleA) / (b / scaleB) against its goal.
void PrintRatio(const RatioReporter& r, const char* name, double scaleA, const char* baseline, double scaleB,
                double goal, const char* what) {
  auto a = r.times.find(name);
  auto b = r.times.find(baseline);
  if (a == r.times.end() || b == r.times.end() || b->second <= 0.0) return;
  const double ratio = (a->second / scaleA) / (b->second / scaleB);
  std::printf("%s %s / %s = %.2f (goal: at most %.1f) %s\n", what, name, baseline, ratio, goal,
              ratio <= goal ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
  Engine::Log::SetTerminalEnabled(false);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  PrintRatio(reporter, "SkeletonParse/10000", 1, "JsonParse/10000", 1, 3.0, "time:");
  PrintRatio(reporter, "SkeletonParse/40000", 1, "JsonParse/40000", 1, 3.0, "time:");
  PrintRatio(reporter, "SkeletonParse/40000", 40000, "SkeletonParse/10000", 10000, 1.5, "per bone:");
  PrintRatio(reporter, "JsonParse/40000", 40000, "JsonParse/10000", 10000, 1.5, "per bone (for reference):");
  benchmark::Shutdown();
  return 0;
}
