// Event bus benchmarks. Every case calls the same handler body (add the
// message's value to a sink) so that the difference is the dispatch:
//   Raise/N      one Raise to N handlers registered with Listen on N engine objects
//   Churn        Listen then Unlisten of one more listener beside 10 registered ones
// Baselines in the same run:
//   PlainLoop    a loop over std::vector<std::function<void(const Ping&)>>
//   Signals2     boost::signals2::signal<void(const Ping&)>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "Engine/Core/Object.h"
#include "Scripts/Core/Events/EventManager.h"

using Game::Core::Events::EventManager;

namespace {

struct Ping {
  int value = 1;
};

class Token : public Engine::Object {
 public:
  Token() : Engine::Object("token") {}
};

int64_t g_Sink = 0;

auto MakeHandler() {
  return [](const Ping& p) { g_Sink += p.value; };
}

//----------------------------------------------------------------------------
// Raise to N handlers
//----------------------------------------------------------------------------

void BM_Bus_Raise(benchmark::State& state) {
  EventManager::Clear();
  std::vector<Engine::Ref<Token>> listeners;
  for (int64_t i = 0; i < state.range(0); ++i) {
    listeners.push_back(Engine::MakeObject<Token>());
    EventManager::Listen<Engine::Object, Ping>(listeners.back(), MakeHandler());
  }
  const Ping message{1};
  for (auto _ : state) {
    benchmark::DoNotOptimize(EventManager::Raise(message));
  }
  benchmark::DoNotOptimize(g_Sink);
  state.SetItemsProcessed(state.iterations() * state.range(0));
  EventManager::Clear();
}

void BM_PlainLoop_Raise(benchmark::State& state) {
  std::vector<std::function<void(const Ping&)>> handlers;
  for (int64_t i = 0; i < state.range(0); ++i) handlers.emplace_back(MakeHandler());
  const Ping message{1};
  for (auto _ : state) {
    for (const auto& h : handlers) h(message);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(g_Sink);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_Signals2_Raise(benchmark::State& state) {
  boost::signals2::signal<void(const Ping&)> signal;
  for (int64_t i = 0; i < state.range(0); ++i) signal.connect(MakeHandler());
  const Ping message{1};
  for (auto _ : state) {
    signal(message);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(g_Sink);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

//----------------------------------------------------------------------------
// Listen / unlisten churn
//----------------------------------------------------------------------------

constexpr int kResident = 10;

void BM_Bus_Churn(benchmark::State& state) {
  EventManager::Clear();
  std::vector<Engine::Ref<Token>> resident;
  for (int i = 0; i < kResident; ++i) {
    resident.push_back(Engine::MakeObject<Token>());
    EventManager::Listen<Engine::Object, Ping>(resident.back(), MakeHandler());
  }
  auto churner = Engine::MakeObject<Token>();
  for (auto _ : state) {
    EventManager::Listen<Engine::Object, Ping>(churner, MakeHandler());
    benchmark::DoNotOptimize(EventManager::Unlisten<Ping>(churner));
  }
  EventManager::Clear();
}

void BM_PlainLoop_Churn(benchmark::State& state) {
  // Removal by identity: each handler is kept beside the object it belongs to.
  std::vector<std::function<void(const Ping&)>> handlers;
  std::vector<const void*> owners;
  std::vector<Engine::Ref<Token>> resident;
  for (int i = 0; i < kResident; ++i) {
    resident.push_back(Engine::MakeObject<Token>());
    handlers.emplace_back(MakeHandler());
    owners.push_back(resident.back().Get());
  }
  auto churner = Engine::MakeObject<Token>();
  for (auto _ : state) {
    handlers.emplace_back(MakeHandler());
    owners.push_back(churner.Get());
    for (size_t i = 0; i < owners.size(); ++i) {
      if (owners[i] == churner.Get()) {
        owners.erase(owners.begin() + static_cast<ptrdiff_t>(i));
        handlers.erase(handlers.begin() + static_cast<ptrdiff_t>(i));
        --i;
      }
    }
    benchmark::ClobberMemory();
  }
}

void BM_Signals2_Churn(benchmark::State& state) {
  boost::signals2::signal<void(const Ping&)> signal;
  for (int i = 0; i < kResident; ++i) signal.connect(MakeHandler());
  for (auto _ : state) {
    boost::signals2::connection c = signal.connect(MakeHandler());
    c.disconnect();
    benchmark::ClobberMemory();
  }
}

}  // namespace

BENCHMARK(BM_PlainLoop_Raise)->Arg(1)->Arg(10)->Arg(1000);
BENCHMARK(BM_Bus_Raise)->Arg(1)->Arg(10)->Arg(1000);
BENCHMARK(BM_Signals2_Raise)->Arg(1)->Arg(10)->Arg(1000);
BENCHMARK(BM_PlainLoop_Churn);
BENCHMARK(BM_Bus_Churn);
BENCHMARK(BM_Signals2_Churn);

BENCHMARK_MAIN();
