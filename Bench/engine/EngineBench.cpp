// One frame of 10,000 behaviours with an Update, and one frame of 10,000
// routines that each wait one frame, per object, beside 10,000 plain virtual
// calls. Goal: a frame costs at most 3 times the baseline.
// Following a Ref (its presence check and the look at its link) beside a
// plain pointer dereference of the same objects; the ratio is printed as
// `vs_pointer`.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "Engine/App/Application.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Log.h"

namespace {

constexpr int kCount = 10000;

struct Plain {
  virtual ~Plain() = default;
  virtual void Tick() = 0;
};
struct PlainImpl final : Plain {
  int n = 0;
  void Tick() override { benchmark::DoNotOptimize(++n); }
};

class Ticker : public Engine::Behaviour {
 public:
  int n = 0;
  virtual void Tick() { benchmark::DoNotOptimize(++n); }
 protected:
  void Update() override { benchmark::DoNotOptimize(++n); }
};

class Idle : public Engine::Behaviour {};

Engine::Routine EveryFrame(int* n) {
  for (;;) {
    benchmark::DoNotOptimize(++*n);
    co_await Engine::NextFrame();
  }
}

void BM_BaselineVirtualCalls(benchmark::State& state) {
  std::vector<std::unique_ptr<Plain>> items;
  for (int i = 0; i < kCount; ++i) items.push_back(std::make_unique<PlainImpl>());
  for (auto _ : state)
    for (auto& p : items) p->Tick();
  state.SetItemsProcessed(state.iterations() * kCount);
}

// The same virtual calls on the engine's own behaviour objects, where they
// lie in memory: what the frame walk adds is the difference to this one.
void BM_BaselineVirtualCallsOnBehaviours(benchmark::State& state) {
  Engine::Log::SetTerminalEnabled(false);
  std::vector<Ticker*> items;
  for (int i = 0; i < kCount; ++i) items.push_back(Engine::GameObject::Create("t")->AddComponent<Ticker>().Get());
  for (auto _ : state)
    for (Ticker* t : items) t->Tick();
  state.SetItemsProcessed(state.iterations() * kCount);
  Engine::Application::Shutdown();
}

void BM_FrameOfBehaviourUpdates(benchmark::State& state) {
  Engine::Log::SetTerminalEnabled(false);
  for (int i = 0; i < kCount; ++i) Engine::GameObject::Create("t")->AddComponent<Ticker>();
  Engine::Application::RunFrame(0.016f);  // starts
  for (auto _ : state) Engine::Application::RunFrame(0.016f);
  state.SetItemsProcessed(state.iterations() * kCount);
  Engine::Application::Shutdown();
}

void BM_FrameOfRoutinesWaitingAFrame(benchmark::State& state) {
  Engine::Log::SetTerminalEnabled(false);
  static int counter = 0;
  for (int i = 0; i < kCount; ++i) {
    auto host = Engine::GameObject::Create("r")->AddComponent<Idle>();
    host->StartCoroutine(EveryFrame(&counter));
  }
  Engine::Application::RunFrame(0.016f);
  for (auto _ : state) Engine::Application::RunFrame(0.016f);
  state.SetItemsProcessed(state.iterations() * kCount);
  Engine::Application::Shutdown();
}

// Plain pointers to the behaviours, read through an array the optimiser must
// treat as unknown.
void BM_BaselinePointerDereference(benchmark::State& state) {
  Engine::Log::SetTerminalEnabled(false);
  std::vector<Engine::Ref<Ticker>> refs;
  std::vector<Ticker*> items;
  for (int i = 0; i < kCount; ++i) refs.push_back(Engine::GameObject::Create("t")->AddComponent<Ticker>());
  for (auto& r : refs) items.push_back(r.Get());
  for (auto _ : state) {
    Ticker* const* p = items.data();
    benchmark::DoNotOptimize(p);
    for (int i = 0; i < kCount; ++i) p[i]->Tick();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
  Engine::Application::Shutdown();
}

void BM_FollowReference(benchmark::State& state) {
  Engine::Log::SetTerminalEnabled(false);
  std::vector<Engine::Ref<Ticker>> refs;
  std::vector<Ticker*> items;
  for (int i = 0; i < kCount; ++i) refs.push_back(Engine::GameObject::Create("t")->AddComponent<Ticker>());
  for (auto& r : refs) items.push_back(r.Get());
  using Clock = std::chrono::steady_clock;
  Clock::duration followed{}, plain{};
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const Engine::Ref<Ticker>* r = refs.data();
    benchmark::DoNotOptimize(r);
    for (int i = 0; i < kCount; ++i) r[i]->Tick();
    const auto t1 = Clock::now();
    Ticker* const* p = items.data();
    benchmark::DoNotOptimize(p);
    for (int i = 0; i < kCount; ++i) p[i]->Tick();
    plain += Clock::now() - t1;
    followed += t1 - t0;
  }
  state.counters["vs_pointer"] =
      plain.count() > 0 ? static_cast<double>(followed.count()) / static_cast<double>(plain.count()) : 0.0;
  state.SetItemsProcessed(state.iterations() * kCount);
  Engine::Application::Shutdown();
}

}  // namespace

BENCHMARK(BM_BaselinePointerDereference);
BENCHMARK(BM_FollowReference);
BENCHMARK(BM_BaselineVirtualCalls);
BENCHMARK(BM_BaselineVirtualCallsOnBehaviours);
BENCHMARK(BM_FrameOfBehaviourUpdates);
BENCHMARK(BM_FrameOfRoutinesWaitingAFrame);
BENCHMARK_MAIN();
