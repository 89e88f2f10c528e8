// Document loading and template instantiation, each beside the parse of the
// same JSON text alone (the baseline). Every figure is reported per object.
//
//   LoadScene/5000          a scene of 5,000 objects with 3 components each
//   ParseScene/5000         parsing that scene's text only
//   InstantiateTemplate/100 a 100-object template instantiated 1,000 times
//   ParseTemplate/100       parsing that template's text 1,000 times
#include <benchmark/benchmark.h>

#include <string>

#include "Engine/App/Application.h"
#include "Engine/Assets/Documents.h"
#include "Engine/Assets/Instantiate.h"
#include "Engine/Json/JsonDocument.h"
#include "Engine/Core/Log.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Reflection/TypeBuilder.h"

namespace Bench {

class Mover : public Engine::Behaviour {
 public:
  float speed = 1;
  Engine::Vector3 direction;
  std::string label;
};
class Health : public Engine::Behaviour {
 public:
  int hit = 100;
  int max = 100;
  bool invulnerable = false;
};
class Link : public Engine::Behaviour {
 public:
  Engine::Ref<Engine::Transform> target;
  std::vector<int> tags;
};

}  // namespace Bench

ENGINE_TYPE(Bench::Mover, type.Field("speed", &Self::speed).Field("direction", &Self::direction).Field("label", &Self::label);)
ENGINE_TYPE(Bench::Health, type.Field("hit", &Self::hit).Field("max", &Self::max).Field("invulnerable", &Self::invulnerable);)
ENGINE_TYPE(Bench::Link, type.Field("target", &Self::target).Field("tags", &Self::tags);)

namespace {

// Objects in chains of ten (each parented to the previous one), three
// components each; a Link points at the chain's first object.
std::string MakeDocument(const char* kind, int objects) {
  std::string s = std::string("{\"document\":\"") + kind + "\",\"objects\":[";
  int id = 1;
  int chainStart = 1;
  for (int i = 0; i < objects; ++i) {
    const int self = id;
    if (std::string(kind) == "scene" ? i % 10 == 0 : i == 0) chainStart = self;
    if (i) s += ",";
    s += "{\"id\":" + std::to_string(self) + ",\"name\":\"Object" + std::to_string(i) + "\"";
    if (self != chainStart) s += ",\"parent\":" + std::to_string(self - 4);
    s += ",\"transform\":{\"position\":{\"x\":" + std::to_string(i) + ",\"y\":1.5,\"z\":-2}}";
    s += ",\"components\":[";
    s += "{\"id\":" + std::to_string(self + 1) +
         ",\"type\":\"Bench.Mover\",\"fields\":{\"speed\":2.5,\"direction\":{\"x\":0,\"y\":1,\"z\":0},\"label\":\"walker\"}},";
    s += "{\"id\":" + std::to_string(self + 2) + ",\"type\":\"Bench.Health\",\"fields\":{\"hit\":80,\"max\":120}},";
    s += "{\"id\":" + std::to_string(self + 3) + ",\"type\":\"Bench.Link\",\"fields\":{\"target\":{\"ref\":" +
         std::to_string(chainStart) + "},\"tags\":[1,2,3]}}";
    s += "]}";
    id += 4;
  }
  return s + "]}";
}

void Quiet() { Engine::Log::SetTerminalEnabled(false); }

void LoadScene(benchmark::State& state) {
  Quiet();
  const int n = static_cast<int>(state.range(0));
  const std::string text = MakeDocument("scene", n);
  for (auto _ : state) {
    auto scene = Engine::Documents::LoadSceneFromText(text, "Bench");
    benchmark::DoNotOptimize(scene);
    state.PauseTiming();
    Engine::Application::Shutdown();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void ParseScene(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = MakeDocument("scene", n);
  for (auto _ : state) {
    auto doc = Engine::JsonDocument::Parse(text);
    benchmark::DoNotOptimize(doc);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void InstantiateTemplate(benchmark::State& state) {
  Quiet();
  const int n = static_cast<int>(state.range(0));
  auto tmpl = Engine::Documents::ReadTemplate(MakeDocument("template", n), "T");
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(Engine::Instantiate(tmpl));
    state.PauseTiming();
    Engine::Application::Shutdown();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n * 1000);
}

void CloneLiveObject(benchmark::State& state) {
  Quiet();
  const int n = static_cast<int>(state.range(0));
  auto tmpl = Engine::Documents::ReadTemplate(MakeDocument("template", n), "T");
  for (auto _ : state) {
    state.PauseTiming();
    auto original = Engine::Instantiate(tmpl);
    state.ResumeTiming();
    for (int i = 0; i < 1000; ++i) benchmark::DoNotOptimize(Engine::Instantiate(original));
    state.PauseTiming();
    Engine::Application::Shutdown();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n * 1000);
}

void ParseTemplate(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = MakeDocument("template", n);
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      auto doc = Engine::JsonDocument::Parse(text);
      benchmark::DoNotOptimize(doc);
    }
  }
  state.SetItemsProcessed(state.iterations() * n * 1000);
}

}  // namespace

BENCHMARK(ParseScene)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadScene)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(ParseTemplate)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(InstantiateTemplate)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(CloneLiveObject)->Arg(100)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
