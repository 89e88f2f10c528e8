// Core services benchmarks.
//
// (a) Call queue: 1, 4 and 8 producer threads each queue 1,000,000 calls with
//     one argument while the main thread runs engine frames whose drain runs
//     them. Every queue wraps the same one-argument action and its argument
//     into a parameterless std::function (one heap carrier per call) and runs
//     it on the main thread. Baselines in the same run:
//       MutexDeque       std::mutex + std::deque<std::function<void()>>, one
//                        lock per append and per removal, drained in a frame
//       ConcurrentQueue  moodycamel::ConcurrentQueue<std::function<void()>>,
//                        drained in a frame
//     Goal: SyncContext at or above MutexDeque at every producer count, and
//     within 2 times of ConcurrentQueue.
// (b) Timers: one frame advancing 10,000 live game-time timers (none expires)
//     beside a behaviour whose Update loops over 10,000 plain structs doing
//     the same time test. Both run inside the same engine frame. Goal: within
//     3 times.
//
// The ratios are printed after the benchmark table.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <concurrentqueue.h>

#include "Engine/App/Application.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/Time.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/GameObject.h"
#include "Scripts/Core/Common/SyncContext.h"
#include "Scripts/Core/Timer/Timer.h"

namespace {

constexpr int64_t kCallsPerProducer = 1'000'000;
constexpr float kFrame = 1.0f / 60.0f;

// Consumer-side state: touched only on the main thread, inside the actions.
int64_t g_Consumed = 0;
int64_t g_Sum = 0;
const std::function<void(int)> g_Action = [](int v) {
  g_Sum += v;
  ++g_Consumed;
};

// Items per second of the last run of each case, for the ratio lines.
std::map<std::string, double> g_Rates;
std::map<std::string, double> g_FrameTimes;

// A behaviour that runs the current baseline's drain in its Update, so every
// queue is drained from the same place in the same engine frame.
std::function<void()> g_BaselineDrain;
class BaselineDrainer : public Engine::Behaviour {
 protected:
  void Update() override {
    if (g_BaselineDrain) g_BaselineDrain();
  }
};

// --- the three queues -------------------------------------------------------

struct SyncContextQueue {
  static constexpr const char* kName = "SyncContext";
  static void Reset() { g_BaselineDrain = nullptr; }
  static void Push(int i) { Game::Core::SyncContext::Call<int>(g_Action, i); }
};

std::mutex g_DequeLock;
std::deque<std::function<void()>> g_Deque;  // guarded by g_DequeLock
moodycamel::ConcurrentQueue<std::function<void()>> g_LockFree;

struct MutexDequeQueue {
  static constexpr const char* kName = "MutexDeque";
  static constexpr auto& lock = g_DequeLock;
  static constexpr auto& actions = g_Deque;
  static void Reset() {
    g_BaselineDrain = [] {
      for (;;) {
        std::function<void()> action;
        {
          std::lock_guard guard(lock);
          if (actions.empty()) break;
          action = std::move(actions.front());
          actions.pop_front();
        }
        action();
      }
    };
  }
  static void Push(int i) {
    std::function<void()> action = [action = g_Action, p1 = i] { action(p1); };
    std::lock_guard guard(lock);
    actions.push_back(std::move(action));
  }
};

struct LockFreeQueue {
  static constexpr const char* kName = "ConcurrentQueue";
  static constexpr auto& actions = g_LockFree;
  static void Reset() {
    g_BaselineDrain = [] {
      std::function<void()> action;
      while (actions.try_dequeue(action)) action();
    };
  }
  static void Push(int i) {
    std::function<void()> action = [action = g_Action, p1 = i] { action(p1); };
    actions.enqueue(std::move(action));
  }
};

template <class Q>
void BM_CallQueue(benchmark::State& state) {
  const int producers = static_cast<int>(state.range(0));
  const int64_t total = producers * kCallsPerProducer;
  Q::Reset();
  double seconds = 0;
  for (auto _ : state) {
    g_Consumed = 0;
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p) {
      threads.emplace_back([&go] {
        while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
        for (int64_t i = 0; i < kCallsPerProducer; ++i) Q::Push(static_cast<int>(i));
      });
    }
    auto start = std::chrono::steady_clock::now();
    go.store(true, std::memory_order_release);
    while (g_Consumed < total) Engine::Application::RunFrame(kFrame);
    auto end = std::chrono::steady_clock::now();
    for (auto& t : threads) t.join();
    double s = std::chrono::duration<double>(end - start).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  benchmark::DoNotOptimize(g_Sum);
  state.SetItemsProcessed(state.iterations() * total);
  g_Rates[std::string(Q::kName) + "/" + std::to_string(producers)] =
      static_cast<double>(state.iterations() * total) / seconds;
  g_BaselineDrain = nullptr;
}

// --- timers -------------------------------------------------------------------

constexpr int kTimers = 10'000;

void BM_TimerManager_Advance(benchmark::State& state) {
  std::vector<std::shared_ptr<Game::Core::Timer>> timers;
  for (int i = 0; i < kTimers; ++i) timers.push_back(Game::Core::Timer::Register(1e9f, [] { ++g_Sum; }));
  Engine::Application::RunFrame(kFrame);  // they join the live list
  for (auto _ : state) Engine::Application::RunFrame(kFrame);
  state.SetItemsProcessed(state.iterations() * kTimers);
  Game::Core::Timer::CancelAllRegisteredTimers();
  Engine::Application::RunFrame(kFrame);
}

// The same fields and the same test per entry: skip a done one, stamp the
// last update, compare the frame's world time with start + duration.
struct PlainTimer {
  float duration;
  float startTime;
  float lastUpdateTime;
  bool completed;
  bool looped;
};
std::vector<PlainTimer> g_PlainTimers;

class PlainTimerLoop : public Engine::Behaviour {
 protected:
  void Update() override {
    const float now = static_cast<float>(Engine::Time::Now());
    for (PlainTimer& t : g_PlainTimers) {
      if (t.completed) continue;
      t.lastUpdateTime = now;
      if (now >= t.startTime + t.duration) {
        ++g_Sum;
        if (t.looped) t.startTime = now;
        else t.completed = true;
      }
    }
  }
};

void BM_PlainLoop_Advance(benchmark::State& state) {
  g_PlainTimers.assign(kTimers, PlainTimer{1e9f, static_cast<float>(Engine::Time::Now()), 0.0f, false, false});
  auto holder = Engine::GameObject::Create("plain timers");
  holder->AddComponent<PlainTimerLoop>();
  Engine::Application::RunFrame(kFrame);
  for (auto _ : state) Engine::Application::RunFrame(kFrame);
  benchmark::DoNotOptimize(g_PlainTimers.data());
  state.SetItemsProcessed(state.iterations() * kTimers);
  Engine::DestroyImmediate(holder);
}

// An engine frame with neither, to show what the frame itself costs.
void BM_EmptyFrame(benchmark::State& state) {
  for (auto _ : state) Engine::Application::RunFrame(kFrame);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_CallQueue, SyncContextQueue)->Arg(1)->Arg(4)->Arg(8)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_CallQueue, MutexDequeQueue)->Arg(1)->Arg(4)->Arg(8)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_CallQueue, LockFreeQueue)->Arg(1)->Arg(4)->Arg(8)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmptyFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TimerManager_Advance)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainLoop_Advance)->Unit(benchmark::kMicrosecond);

namespace {
// Records the per-iteration time of the timer cases for the ratio line.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) g_FrameTimes[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
};
}  // namespace

int main(int argc, char** argv) {
  Engine::Log::SetTerminalEnabled(false);
  Game::Core::SyncContext::Instance();  // the main thread's drain
  Engine::GameObject::Create("baseline drain")->AddComponent<BaselineDrainer>();
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nCall queue (calls per second; goal: SyncContext >= MutexDeque, ConcurrentQueue <= 2x SyncContext)\n");
  for (int p : {1, 4, 8}) {
    auto get = [&](const char* name) {
      auto it = g_Rates.find(std::string(name) + "/" + std::to_string(p));
      return it == g_Rates.end() ? 0.0 : it->second;
    };
    double sync = get("SyncContext"), mutexDeque = get("MutexDeque"), lockFree = get("ConcurrentQueue");
    if (sync == 0.0) continue;
    std::printf("  %d producer(s): SyncContext %.2fM/s, MutexDeque %.2fM/s (SyncContext/MutexDeque %.2f %s), "
                "ConcurrentQueue %.2fM/s (ConcurrentQueue/SyncContext %.2f %s)\n",
                p, sync / 1e6, mutexDeque / 1e6, sync / mutexDeque, sync >= mutexDeque ? "ok" : "MISSED",
                lockFree / 1e6, lockFree / sync, lockFree / sync <= 2.0 ? "ok" : "MISSED");
  }
  auto frame = [](const char* name) {
    auto it = g_FrameTimes.find(name);
    return it == g_FrameTimes.end() ? 0.0 : it->second;
  };
  double managerTime = frame("BM_TimerManager_Advance"), plainTime = frame("BM_PlainLoop_Advance");
  double emptyTime = frame("BM_EmptyFrame");
  if (managerTime > 0 && plainTime > 0) {
    std::printf("\nTimers (one frame, 10,000 timers; goal: TimerManager <= 3x PlainLoop)\n"
                "  TimerManager %.1fus, PlainLoop %.1fus, empty frame %.1fus: ratio %.2f %s"
                " (without the frame: %.2f)\n",
                managerTime, plainTime, emptyTime, managerTime / plainTime, managerTime / plainTime <= 3.0 ? "ok" : "MISSED",
                (managerTime - emptyTime) / (plainTime - emptyTime));
  }
  Engine::Application::Shutdown();
  benchmark::Shutdown();
  return 0;
}
