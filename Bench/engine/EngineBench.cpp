// One frame of N behaviours with an Update, and one frame of N routines that
// each wait one frame (one per object), for N = 10,000 and 100,000. Baselines
// in the same run, each a real indirect call per item that the compiler can
// neither inline nor devirtualise (the targets are in Baselines.cpp):
//   BaselineIndirectCalls/N             a loop over N heap objects, one
//                                       virtual Tick() each
//   BaselineIndirectCallsOnBehaviours/N the same virtual Tick() on N of the
//                                       engine's behaviours, where they lie
//   BaselineFunctionPointers/N          a loop over N function pointers
// Goals (printed at the end): a frame of routines within 3 times the loop of
// indirect calls and linear from 10,000 to 100,000; a frame of Update within
// 2 times the indirect calls on behaviours and 2.5 times those on plain heap
// objects, and the cost per behaviour at 100,000 within 1.5 times that at
// 10,000.
// Reference cases for the routine frame (no goal of their own, they show its
// floor):
//   FloorBareResumes/N       N coroutine frames from the routines' own frame
//                            allocator, each doing what EveryFrame does, resumed
//                            by a plain loop over their handles: no scheduler,
//                            no wait records, no frame loop
//   FrameWithoutRoutines/N   a frame of the same N objects with no routine: the
//                            frame loop's own cost in FrameOfRoutinesWaitingAFrame
// FollowReferences/N: the same Tick() on N behaviours, each reached through an
// Engine::Ref (its presence check and the look at the shared link block)
// against BaselineIndirectCallsOnBehaviours, which reaches them through plain
// pointers: the cost of following a reference.
#include <benchmark/benchmark.h>

#include <coroutine>
#include <cstddef>
#include <exception>
#include <memory>
#include <vector>

#include "Bench/Support/Ratios.h"
#include "Bench/engine/Baselines.h"
#include "Engine/App/Application.h"
#include "Engine/Core/Log.h"
#include "Engine/Scene/GameObject.h"

using EngineBench::Tickable;
using EngineBench::TickingBehaviour;

namespace {

class Idle : public Engine::Behaviour {};

Engine::Routine EveryFrame(int* n) {
  for (;;) {
    benchmark::DoNotOptimize(++*n);
    co_await Engine::NextFrame();
  }
}

// A bare coroutine whose frames come from the routines' frame allocator.
struct Bare {
  struct promise_type {
    static void* operator new(std::size_t size) { return Engine::Routine::promise_type::operator new(size); }
    static void operator delete(void* frame, std::size_t size) noexcept {
      Engine::Routine::promise_type::operator delete(frame, size);
    }
    Bare get_return_object() noexcept { return {std::coroutine_handle<promise_type>::from_promise(*this)}; }
    std::suspend_always initial_suspend() noexcept { return {}; }
    std::suspend_always final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    void unhandled_exception() noexcept { std::terminate(); }
  };
  std::coroutine_handle<promise_type> handle;
};

Bare BareEveryFrame(int* n) {
  for (;;) {
    benchmark::DoNotOptimize(++*n);
    co_await std::suspend_always{};
  }
}

void FloorBareResumes(benchmark::State& state) {
  int counter = 0;
  std::vector<std::coroutine_handle<>> frames;
  for (int64_t i = 0; i < state.range(0); ++i) frames.push_back(BareEveryFrame(&counter).handle);
  benchmark::DoNotOptimize(frames.data());
  for (auto h : frames) h.resume();  // up to the first suspension, as a started routine
  for (auto _ : state)
    for (auto h : frames) h.resume();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  for (auto h : frames) h.destroy();
}

void FrameWithoutRoutines(benchmark::State& state) {
  Engine::Log::SetTerminalEnabled(false);
  for (int64_t i = 0; i < state.range(0); ++i) Engine::GameObject::Create("r")->AddComponent<Idle>();
  Engine::Application::RunFrame(0.016f);
  for (auto _ : state) Engine::Application::RunFrame(0.016f);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  Engine::Application::Shutdown();
}

void BaselineIndirectCalls(benchmark::State& state) {
  std::vector<std::unique_ptr<Tickable>> items;
  for (int64_t i = 0; i < state.range(0); ++i) items.push_back(EngineBench::MakePlainTickable());
  for (auto _ : state)
    for (auto& p : items) p->Tick();
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BaselineIndirectCallsOnBehaviours(benchmark::State& state) {
  Engine::Log::SetTerminalEnabled(false);
  std::vector<Tickable*> items;
  for (int64_t i = 0; i < state.range(0); ++i)
    items.push_back(Engine::GameObject::Create("t")->AddComponent<TickingBehaviour>().Get());
  for (auto _ : state)
    for (Tickable* t : items) t->Tick();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  Engine::Application::Shutdown();
}

void BaselineFunctionPointers(benchmark::State& state) {
  std::vector<EngineBench::Step> steps(static_cast<size_t>(state.range(0)), EngineBench::StepFunction());
  benchmark::DoNotOptimize(steps.data());
  int n = 0;
  for (auto _ : state)
    for (EngineBench::Step step : steps) step(&n);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void FollowReferences(benchmark::State& state) {
  Engine::Log::SetTerminalEnabled(false);
  std::vector<Engine::Ref<TickingBehaviour>> refs;
  for (int64_t i = 0; i < state.range(0); ++i)
    refs.push_back(Engine::GameObject::Create("t")->AddComponent<TickingBehaviour>());
  for (auto _ : state)
    for (const auto& r : refs) r->Tick();
  state.SetItemsProcessed(state.iterations() * state.range(0));
  refs.clear();
  Engine::Application::Shutdown();
}

void FrameOfBehaviourUpdates(benchmark::State& state) {
  Engine::Log::SetTerminalEnabled(false);
  for (int64_t i = 0; i < state.range(0); ++i) Engine::GameObject::Create("t")->AddComponent<TickingBehaviour>();
  Engine::Application::RunFrame(0.016f);  // starts them
  for (auto _ : state) Engine::Application::RunFrame(0.016f);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  Engine::Application::Shutdown();
}

void FrameOfRoutinesWaitingAFrame(benchmark::State& state) {
  Engine::Log::SetTerminalEnabled(false);
  int counter = 0;
  for (int64_t i = 0; i < state.range(0); ++i) {
    auto host = Engine::GameObject::Create("r")->AddComponent<Idle>();
    host->StartCoroutine(EveryFrame(&counter));
  }
  Engine::Application::RunFrame(0.016f);
  for (auto _ : state) Engine::Application::RunFrame(0.016f);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  Engine::Application::Shutdown();
}

}  // namespace

BENCHMARK(BaselineIndirectCalls)->Arg(10000)->Arg(100000);
BENCHMARK(BaselineFunctionPointers)->Arg(10000)->Arg(100000);
BENCHMARK(BaselineIndirectCallsOnBehaviours)->Arg(10000)->Arg(100000);
BENCHMARK(FollowReferences)->Arg(10000);
BENCHMARK(FrameOfBehaviourUpdates)->Arg(10000)->Arg(100000);
BENCHMARK(FrameOfRoutinesWaitingAFrame)->Arg(10000)->Arg(100000);
BENCHMARK(FloorBareResumes)->Arg(10000)->Arg(100000);
BENCHMARK(FrameWithoutRoutines)->Arg(10000);

int main(int argc, char** argv) {
  BenchSupport::Ratios ratios;
  ratios.Add("FrameOfRoutinesWaitingAFrame/10000", "BaselineIndirectCalls/10000", "at most", 3.0);
  ratios.Add("FrameOfRoutinesWaitingAFrame/100000", "BaselineIndirectCalls/100000", "at most", 3.0);
  // Linear: 100,000 routines cost at most 10 times (with a tenth of slack) what 10,000 cost.
  ratios.Add("FrameOfRoutinesWaitingAFrame/100000", "FrameOfRoutinesWaitingAFrame/10000", "at most", 11.0);
  // The floor: bare resumes of frames from the same allocator, against the
  // baseline, and the routine frame against them.
  ratios.Add("FloorBareResumes/10000", "BaselineIndirectCalls/10000", "no goal", 0.0);
  ratios.Add("FloorBareResumes/100000", "BaselineIndirectCalls/100000", "no goal", 0.0);
  ratios.Add("FrameOfRoutinesWaitingAFrame/10000", "FloorBareResumes/10000", "no goal", 0.0);
  ratios.Add("FrameOfRoutinesWaitingAFrame/100000", "FloorBareResumes/100000", "no goal", 0.0);
  ratios.Add("FrameWithoutRoutines/10000", "BaselineIndirectCalls/10000", "no goal", 0.0);
  ratios.Add("FrameOfBehaviourUpdates/10000", "BaselineIndirectCallsOnBehaviours/10000", "at most", 2.0);
  ratios.Add("FrameOfBehaviourUpdates/10000", "BaselineIndirectCalls/10000", "at most", 2.5);
  ratios.Add("FrameOfBehaviourUpdates/100000", "BaselineIndirectCallsOnBehaviours/100000", "at most", 2.0);
  ratios.Add("FrameOfBehaviourUpdates/100000", "BaselineIndirectCalls/100000", "no goal", 0.0);
  // Linear: the cost per behaviour at 100,000 at most 1.5 times that at 10,000.
  ratios.Add("FrameOfBehaviourUpdates/100000", "FrameOfBehaviourUpdates/10000", "at most", 15.0);
  ratios.Add("FollowReferences/10000", "BaselineIndirectCallsOnBehaviours/10000", "at most", 2.0);
  return ratios.Run(argc, argv);
}
