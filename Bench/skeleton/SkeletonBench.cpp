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
#include <string>
#include <vector>

#include "Bench/Support/Ratios.h"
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

// Prints the time per bone at 40,000 bones over the time per bone at 10,000
// of `name`, against `goal` (0: for reference, no goal).
void PrintPerBone(const BenchSupport::Ratios& ratios, const std::string& name, double goal, const char* what) {
  double at10k = 0, at40k = 0;
  if (!ratios.Seconds(name + "/10000", BenchSupport::Ratios::Time::Cpu, at10k) ||
      !ratios.Seconds(name + "/40000", BenchSupport::Ratios::Time::Cpu, at40k) || at10k <= 0.0)
    return;
  const double ratio = (at40k / 40000) / (at10k / 10000);
  if (goal > 0)
    std::printf("%s %s/40000 / %s/10000 = %.2f (goal: at most %.1f) %s\n", what, name.c_str(), name.c_str(), ratio, goal,
                ratio <= goal ? "met" : "NOT met");
  else
    std::printf("%s %s/40000 / %s/10000 = %.2f\n", what, name.c_str(), name.c_str(), ratio);
}

}  // namespace

int main(int argc, char** argv) {
  Engine::Log::SetTerminalEnabled(false);
  BenchSupport::Ratios ratios;
  ratios.Add("SkeletonParse/10000", "JsonParse/10000", "at most", 3.0);
  ratios.Add("SkeletonParse/40000", "JsonParse/40000", "at most", 3.0);
  const int result = ratios.Run(argc, argv);
  PrintPerBone(ratios, "SkeletonParse", 1.5, "per bone:");
  PrintPerBone(ratios, "JsonParse", 0, "per bone (for reference):");
  return result;
}
