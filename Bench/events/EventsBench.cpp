// Event bus benchmarks. Three kinds of handler, each measured on the bus and
// beside the same kind in two baselines of the same run:
//   Lambda    a lambda without captures (adds the message's value to a sink)
//   Capture   a lambda capturing a pointer to the sink it adds to
//   Member    a member function bound to its object at run time,
//             {this, &Health::OnDamage}, on the object that listens
//   Named     the same member function named at compile time,
//             Listen<&Health::OnDamage>(listener)
// Cases:
//   Bus/<kind>/N        one Raise to N handlers, registered with Listen on N
//                       engine objects
//   PlainLoop/<kind>/N  a loop over std::vector<std::function<void(const Ping&)>>
//                       holding the same callables (Member, Named: a lambda
//                       calling the member function on its object); the limit
//   Signals2/<kind>/N   boost::signals2::signal<void(const Ping&)> with the same
//                       callables connected
//   Churn               Listen then Unlisten of one more listener beside
//                       10,000 registered ones, on the bus and in both baselines
//   Bus/Listen/N        N listeners registered on one type (then cleared,
//                       outside the timing)
// Goals (printed at the end): a raise to one handler within 2 times the plain
// loop, to 10 handlers and more within 1.2 times, and at least 5 times as
// fast as Boost.Signals2, at every count; Listen linear (100,000 at most 12
// times 10,000).
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "Bench/Support/Ratios.h"
#include "Engine/Core/Object.h"
#include "Scripts/Core/Events/EventManager.h"

using Game::Core::Events::EventManager;

namespace {

struct Ping {
  int value = 1;
};

class Health : public Engine::Object {
 public:
  Health() : Engine::Object("health") {}
  void OnDamage(const Ping& p) { m_Taken += p.value; }
  int64_t Taken() const { return m_Taken; }

 private:
  int64_t m_Taken = 0;
};

int64_t g_Sink = 0;

enum class Kind { Lambda, Capture, Member, Named };
const char* NameOf(Kind kind) {
  switch (kind) {
    case Kind::Lambda: return "Lambda";
    case Kind::Capture: return "Capture";
    case Kind::Member: return "Member";
    case Kind::Named: return "Named";
  }
  return "?";
}

auto Lambda() {
  return [](const Ping& p) { g_Sink += p.value; };
}
auto Capture(int64_t* sink) {
  return [sink](const Ping& p) { *sink += p.value; };
}
auto MemberCall(Health* h) {
  return [h](const Ping& p) { h->OnDamage(p); };
}

// N listeners, each an engine object that also takes the member-function calls.
std::vector<Engine::Ref<Health>> MakeListeners(int64_t count) {
  std::vector<Engine::Ref<Health>> listeners;
  for (int64_t i = 0; i < count; ++i) listeners.push_back(Engine::MakeObject<Health>());
  return listeners;
}

int64_t Total(const std::vector<Engine::Ref<Health>>& listeners, int64_t sink) {
  int64_t total = g_Sink + sink;
  for (const auto& h : listeners) total += h->Taken();
  return total;
}

void BusRaise(benchmark::State& state, Kind kind) {
  EventManager::Clear();
  auto listeners = MakeListeners(state.range(0));
  int64_t sink = 0;
  for (auto& h : listeners) {
    switch (kind) {
      case Kind::Lambda: EventManager::Listen<Engine::Object, Ping>(h, Lambda()); break;
      case Kind::Capture: EventManager::Listen<Engine::Object, Ping>(h, Capture(&sink)); break;
      case Kind::Member: EventManager::Listen<Health, Ping>(h, {h.Get(), &Health::OnDamage}); break;
      case Kind::Named: EventManager::Listen<&Health::OnDamage>(h); break;
    }
  }
  const Ping message{1};
  for (auto _ : state) benchmark::DoNotOptimize(EventManager::Raise(message));
  benchmark::DoNotOptimize(Total(listeners, sink));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  EventManager::Clear();
}

std::function<void(const Ping&)> MakeFunction(Kind kind, int64_t* sink, Health* h) {
  switch (kind) {
    case Kind::Lambda: return Lambda();
    case Kind::Capture: return Capture(sink);
    case Kind::Member:
    case Kind::Named: return MemberCall(h);
  }
  return {};
}

void PlainLoopRaise(benchmark::State& state, Kind kind) {
  auto listeners = MakeListeners(state.range(0));
  int64_t sink = 0;
  std::vector<std::function<void(const Ping&)>> handlers;
  for (auto& h : listeners) handlers.push_back(MakeFunction(kind, &sink, h.Get()));
  const Ping message{1};
  for (auto _ : state) {
    for (const auto& f : handlers) f(message);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(Total(listeners, sink));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Signals2Raise(benchmark::State& state, Kind kind) {
  auto listeners = MakeListeners(state.range(0));
  int64_t sink = 0;
  boost::signals2::signal<void(const Ping&)> signal;
  for (auto& h : listeners) {
    switch (kind) {
      case Kind::Lambda: signal.connect(Lambda()); break;
      case Kind::Capture: signal.connect(Capture(&sink)); break;
      case Kind::Member:
      case Kind::Named: signal.connect(MemberCall(h.Get())); break;
    }
  }
  const Ping message{1};
  for (auto _ : state) {
    signal(message);
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(Total(listeners, sink));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

//----------------------------------------------------------------------------
// Listen / unlisten churn
//----------------------------------------------------------------------------

constexpr int kResident = 10000;

void BusChurn(benchmark::State& state) {
  EventManager::Clear();
  auto resident = MakeListeners(kResident);
  for (auto& h : resident) EventManager::Listen<Engine::Object, Ping>(h, Lambda());
  auto churner = Engine::MakeObject<Health>();
  for (auto _ : state) {
    EventManager::Listen<Engine::Object, Ping>(churner, Lambda());
    benchmark::DoNotOptimize(EventManager::Unlisten<Ping>(churner));
  }
  EventManager::Clear();
}

void PlainLoopChurn(benchmark::State& state) {
  // Removal by identity: each handler is kept beside the object it belongs to.
  std::vector<std::function<void(const Ping&)>> handlers;
  std::vector<const void*> owners;
  auto resident = MakeListeners(kResident);
  for (auto& h : resident) {
    handlers.emplace_back(Lambda());
    owners.push_back(h.Get());
  }
  auto churner = Engine::MakeObject<Health>();
  for (auto _ : state) {
    handlers.emplace_back(Lambda());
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

void BusListen(benchmark::State& state) {
  EventManager::Clear();
  auto listeners = MakeListeners(state.range(0));
  for (auto _ : state) {
    for (auto& h : listeners) EventManager::Listen<Engine::Object, Ping>(h, Lambda());
    state.PauseTiming();
    EventManager::Clear();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void Signals2Churn(benchmark::State& state) {
  boost::signals2::signal<void(const Ping&)> signal;
  for (int i = 0; i < kResident; ++i) signal.connect(Lambda());
  for (auto _ : state) {
    boost::signals2::connection c = signal.connect(Lambda());
    c.disconnect();
    benchmark::ClobberMemory();
  }
}

}  // namespace

int main(int argc, char** argv) {
  BenchSupport::Ratios ratios;
  const int64_t counts[] = {1, 10, 100, 1000, 10000};
  for (Kind kind : {Kind::Lambda, Kind::Capture, Kind::Member, Kind::Named}) {
    const std::string k = NameOf(kind);
    for (int64_t n : counts) {
      benchmark::RegisterBenchmark(("PlainLoop/" + k).c_str(), PlainLoopRaise, kind)->Arg(n);
      benchmark::RegisterBenchmark(("Bus/" + k).c_str(), BusRaise, kind)->Arg(n);
      benchmark::RegisterBenchmark(("Signals2/" + k).c_str(), Signals2Raise, kind)->Arg(n);
      const std::string suffix = k + "/" + std::to_string(n);
      ratios.Add("Bus/" + suffix, "PlainLoop/" + suffix, "at most", n == 1 ? 2.0 : 1.2);
      ratios.AddSpeedup("Bus/" + suffix, "Signals2/" + suffix, 5.0);
    }
  }
  benchmark::RegisterBenchmark("PlainLoop/Churn", PlainLoopChurn);
  benchmark::RegisterBenchmark("Bus/Churn", BusChurn);
  benchmark::RegisterBenchmark("Signals2/Churn", Signals2Churn);
  ratios.Add("Bus/Churn", "PlainLoop/Churn", "no goal", 0);
  ratios.AddSpeedup("Bus/Churn", "Signals2/Churn", 0);
  benchmark::RegisterBenchmark("Bus/Listen", BusListen)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
  ratios.Add("Bus/Listen/100000", "Bus/Listen/10000", "at most", 12.0);
  return ratios.Run(argc, argv);
}
