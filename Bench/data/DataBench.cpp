// Document loading and template instantiation, each beside the parse of the
// same JSON text alone (the baseline). Every figure is reported per object;
// tear-downs (the parsed tree's, the loaded scene's) are outside the timing.
//
//   ParseScene/N            parsing a scene's text into the JSON tree only
//   SimdjsonParseScene/N    the same text through simdjson's DOM parser (the
//                           floor of a parse): the text is copied into the
//                           parser's padded buffer and parsed into its tape,
//                           the parser reused as a program would reuse it
//   LoadScene/N             loading the scene from its text: one parse that
//                           checks and builds each object as it is read
//   StreamParseScene/N      for reference (no goal), the two parts of a load:
//   CreateScene/N           the load's parse alone (the objects streamed to a
//                           reader that only counts them), and the same
//                           objects, components, parents and field values
//                           made by code inside a scene load, without a text
//   FailedLoadScene/N       the same load failing at the last object's last
//                           value (the parse that built it names the error)
//     for scenes of N = 5,000 and 50,000 objects with 3 components each
//   MemoryOfLoadScene/N     one load, counting the heap: "peak_over_doc" is
//                           the peak of heap bytes in use during the load
//                           (above what was in use before) over the text's
//                           size, "kept_over_doc" what the loaded scene still
//                           holds over the text's size, "bound" the peak over
//                           (3 times the text plus what the scene keeps)
//   InstantiateTemplate/100 a 100-object template instantiated 1,000 times
//   ParseTemplate/100       parsing that template's text 1,000 times
//   CloneLiveObject/100     cloning a live 100-object hierarchy 1,000 times
// Goals (printed at the end): a scene's load within 5 times the simdjson
// parse of its text; the peak of loading a 50,000-object scene at most 3
// times the text's size plus what the loaded scene keeps ("bound" at most 1).
#include <benchmark/benchmark.h>

#include <malloc.h>
#include <simdjson.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Bench/Support/Ratios.h"

#include "Engine/App/Application.h"
#include "Engine/Assets/Documents.h"
#include "Engine/Assets/Instantiate.h"
#include "Engine/Json/JsonDocument.h"
#include "Engine/Core/Log.h"
#include "Engine/Scene/GameObject.h"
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

// Heap accounting for the memory cases: every operator new/delete of the
// process (this executable replaces them for the libraries too) counts the
// usable size of its block.
namespace {
std::atomic<int64_t> g_InUse{0};
std::atomic<int64_t> g_Peak{0};

void* Counted(void* p) {
  if (!p) throw std::bad_alloc();
  const int64_t now = g_InUse.fetch_add(static_cast<int64_t>(malloc_usable_size(p))) + static_cast<int64_t>(malloc_usable_size(p));
  int64_t peak = g_Peak.load(std::memory_order_relaxed);
  while (now > peak && !g_Peak.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void Uncounted(void* p) noexcept {
  if (!p) return;
  g_InUse.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)));
  std::free(p);
}
}  // namespace

void* operator new(size_t size) { return Counted(std::malloc(size ? size : 1)); }
void* operator new[](size_t size) { return Counted(std::malloc(size ? size : 1)); }
void* operator new(size_t size, std::align_val_t align) {
  return Counted(std::aligned_alloc(static_cast<size_t>(align), (size + static_cast<size_t>(align) - 1) & ~(static_cast<size_t>(align) - 1)));
}
void* operator new[](size_t size, std::align_val_t align) { return operator new(size, align); }
void operator delete(void* p) noexcept { Uncounted(p); }
void operator delete[](void* p) noexcept { Uncounted(p); }
void operator delete(void* p, size_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t) noexcept { Uncounted(p); }
void operator delete(void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, std::align_val_t) noexcept { Uncounted(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { Uncounted(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { Uncounted(p); }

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
    scene = nullptr;
    Engine::Application::Shutdown();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void ParseScene(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = MakeDocument("scene", n);
  for (auto _ : state) {
    auto doc = std::make_unique<Engine::JsonDocument>(Engine::JsonDocument::Parse(text));
    benchmark::DoNotOptimize(doc);
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void SimdjsonParseScene(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const std::string text = MakeDocument("scene", n);
  simdjson::dom::parser parser;
  for (auto _ : state) {
    simdjson::dom::element root;
    if (parser.parse(text.data(), text.size(), true).get(root) != simdjson::SUCCESS) {
      state.SkipWithError("simdjson rejected the scene");
      break;
    }
    simdjson::dom::array objects;
    if (root["objects"].get(objects) != simdjson::SUCCESS) {
      state.SkipWithError("the scene has no object list");
      break;
    }
    benchmark::DoNotOptimize(objects.size());
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// The load's parse alone: the objects are streamed to a reader that only
// counts their members.
void StreamParseScene(benchmark::State& state) {
  class Count final : public Engine::JsonDocument::ListReader {
   public:
    size_t members = 0;
    void Begin() override {}
    void Element(size_t, Engine::JsonNode element, size_t) override { members += element.Size(); }
  };
  const int n = static_cast<int>(state.range(0));
  const std::string text = MakeDocument("scene", n);
  for (auto _ : state) {
    Count count;
    auto doc = std::make_unique<Engine::JsonDocument>(Engine::JsonDocument::Parse(text, "objects", count));
    benchmark::DoNotOptimize(count.members);
    state.PauseTiming();
    doc.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// What a load makes, made by code: the scene's objects in chains of ten,
// their positions, three components each with the field values of the text.
void CreateScene(benchmark::State& state) {
  Quiet();
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    Engine::Ref<Engine::Scene> scene = Engine::SceneManager::Load(
        Engine::SceneDescription{"Bench", [n](Engine::Scene& s) {
                                   std::vector<Engine::Ref<Engine::GameObject>> made;
                                   made.reserve(static_cast<size_t>(n));
                                   for (int i = 0; i < n; ++i) {
                                     auto go = Engine::GameObject::Create("Object" + std::to_string(i), &s);
                                     if (i % 10) go->GetTransform()->SetParent(made.back()->GetTransform(), false);
                                     go->GetTransform()->SetLocalPosition(Engine::Vector3{static_cast<float>(i), 1.5f, -2});
                                     auto mover = go->AddComponent<Bench::Mover>();
                                     mover->speed = 2.5f;
                                     mover->direction = Engine::Vector3{0, 1, 0};
                                     mover->label = "walker";
                                     auto health = go->AddComponent<Bench::Health>();
                                     health->hit = 80;
                                     health->max = 120;
                                     auto link = go->AddComponent<Bench::Link>();
                                     link->target = (i % 10 ? made[static_cast<size_t>(i - i % 10)] : go)->GetTransform();
                                     link->tags = {1, 2, 3};
                                     made.push_back(go);
                                   }
                                 }},
        Engine::LoadSceneMode::Additive);
    benchmark::DoNotOptimize(scene);
    state.PauseTiming();
    scene = nullptr;
    Engine::Application::Shutdown();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// A load that fails at the last object's last value: the text is parsed
// once to name the error.
void FailedLoadScene(benchmark::State& state) {
  Quiet();
  const int n = static_cast<int>(state.range(0));
  std::string text = MakeDocument("scene", n);
  constexpr std::string_view kLastTags = "\"tags\":[1,2,3]";
  text.replace(text.rfind(kLastTags), kLastTags.size(), "\"tags\":[1,2,\"x\"]");
  for (auto _ : state) {
    try {
      benchmark::DoNotOptimize(Engine::Documents::LoadSceneFromText(text, "Bench"));
      state.SkipWithError("the faulty scene loaded");
    } catch (const Engine::FormatError& e) {
      // The case is a wrong value in valid JSON, not a syntax error.
      if (std::string_view(e.what()).find("not valid JSON") != std::string_view::npos) state.SkipWithError(e.what());
    }
    state.PauseTiming();
    Engine::Application::Shutdown();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * n);
}

void MemoryOfLoadScene(benchmark::State& state) {
  Quiet();
  const int n = static_cast<int>(state.range(0));
  const std::string text = MakeDocument("scene", n);
  const double size = static_cast<double>(text.size());
  double peak = 0, kept = 0;
  for (auto _ : state) {
    const int64_t before = g_InUse.load();
    g_Peak.store(before);
    auto scene = Engine::Documents::LoadSceneFromText(text, "Bench");
    benchmark::DoNotOptimize(scene);
    peak = static_cast<double>(g_Peak.load() - before);
    kept = static_cast<double>(g_InUse.load() - before);
    state.PauseTiming();
    scene = nullptr;
    Engine::Application::Shutdown();
    state.ResumeTiming();
  }
  state.counters["doc_bytes"] = size;
  state.counters["peak_bytes"] = peak;
  state.counters["kept_bytes"] = kept;
  state.counters["peak_over_doc"] = peak / size;
  state.counters["kept_over_doc"] = kept / size;
  state.counters["bound"] = peak / (3 * size + kept);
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

BENCHMARK(ParseScene)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(SimdjsonParseScene)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadScene)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(StreamParseScene)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(CreateScene)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(FailedLoadScene)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(MemoryOfLoadScene)->Arg(5000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(ParseTemplate)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(InstantiateTemplate)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(CloneLiveObject)->Arg(100)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  BenchSupport::Ratios ratios;
  for (const char* n : {"5000", "50000"}) {
    ratios.Add(std::string("LoadScene/") + n, std::string("ParseScene/") + n, "no goal", 0);
    ratios.Add(std::string("FailedLoadScene/") + n, std::string("ParseScene/") + n, "no goal", 0);
    ratios.Add(std::string("LoadScene/") + n, std::string("SimdjsonParseScene/") + n, "at most", 5.0);
    ratios.Add(std::string("ParseScene/") + n, std::string("SimdjsonParseScene/") + n, "no goal", 0);
    ratios.Add(std::string("StreamParseScene/") + n, std::string("SimdjsonParseScene/") + n, "no goal", 0);
    ratios.Add(std::string("CreateScene/") + n, std::string("SimdjsonParseScene/") + n, "no goal", 0);
  }
  ratios.Add("InstantiateTemplate/100", "ParseTemplate/100", "no goal", 0);
  const int code = ratios.Run(argc, argv);
  // The memory goal, from the counters printed above.
  std::printf("MemoryOfLoadScene/50000: bound (peak / (3 x text + kept)) must be at most 1.00\n");
  return code;
}
