// Runs the registered benchmarks with the console reporter, keeps each run's
// CPU time per iteration (the median over the repetitions when
// --benchmark_repetitions asks for several, also when only the aggregates
// are reported), and then prints the ratio of every measured case
// to its baseline with the goal beside it, so one run shows whether a goal
// holds. Used from a benchmark's own main():
//
//   BenchSupport::Ratios ratios;
//   ratios.Add("BM_Bus_Raise/1", "BM_PlainLoop_Raise/1", "at most", 2.0);
//   return ratios.Run(argc, argv);
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace BenchSupport {

class Ratios {
 public:
  // Cpu and Real: the run's own times per iteration. ProcessCpu: the run's
  // "process_cpu" counter (seconds per iteration, counted by the benchmark
  // itself, e.g. with the CPU time of the child processes it waited for).
  enum class Time { Cpu, Real, ProcessCpu };

  // Prints measured / baseline for the two runs named; `goal` is "at most"
  // (the ratio must not exceed `limit`), "at least", or "no goal" (printed
  // for information only).
  void Add(std::string measured, std::string baseline, std::string goal, double limit, Time time = Time::Cpu) {
    m_Pairs.push_back({std::move(measured), std::move(baseline), std::move(goal), limit, time, false});
  }
  // Prints the speed of `measured` as a multiple of the baseline's (the
  // baseline's time over the measured one's), which must be at least `limit`
  // (a `limit` of 0: no goal, printed for information only).
  void AddSpeedup(std::string measured, std::string baseline, double limit, Time time = Time::Cpu) {
    m_Pairs.push_back({std::move(measured), std::move(baseline), limit > 0 ? "speed at least" : "no goal", limit, time, true});
  }

  int Run(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    Keeper keeper(m_Cpu, m_Real, m_Process);
    benchmark::RunSpecifiedBenchmarks(&keeper);
    benchmark::Shutdown();
    Print();
    return 0;
  }

  // The CPU (or real) seconds per iteration of a run that has been kept:
  // the median of its repetitions.
  bool Seconds(const std::string& name, Time time, double& out) const {
    const auto& table = time == Time::Cpu ? m_Cpu : time == Time::Real ? m_Real : m_Process;
    auto it = table.find(name);
    if (it == table.end() || it->second.empty()) it = table.find("median:" + name);
    if (it == table.end() || it->second.empty()) return false;
    std::vector<double> values = it->second;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    out = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return true;
  }

 private:
  struct Pair {
    std::string measured, baseline, goal;
    double limit;
    Time time;
    bool speedup;
  };

  class Keeper : public benchmark::ConsoleReporter {
   public:
    Keeper(std::map<std::string, std::vector<double>>& cpu, std::map<std::string, std::vector<double>>& real,
           std::map<std::string, std::vector<double>>& process)
        : m_KeptCpu(cpu), m_KeptReal(real), m_KeptProcess(process) {}
    void ReportRuns(const std::vector<Run>& runs) override {
      for (const Run& run : runs) {
        if (run.error_occurred || run.iterations == 0) continue;
        // With --benchmark_report_aggregates_only only the aggregates come:
        // then the median stands for the repetitions.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.run_type != Run::RT_Iteration && !median) continue;
        const std::string name = median ? "median:" + run.run_name.str() : run.benchmark_name();
        const double perSecond = benchmark::GetTimeUnitMultiplier(run.time_unit);
        m_KeptCpu[name].push_back(run.GetAdjustedCPUTime() / perSecond);
        m_KeptReal[name].push_back(run.GetAdjustedRealTime() / perSecond);
        auto counter = run.counters.find("process_cpu");
        if (counter != run.counters.end()) m_KeptProcess[name].push_back(counter->second.value);
      }
      ConsoleReporter::ReportRuns(runs);
    }

   private:
    std::map<std::string, std::vector<double>>& m_KeptCpu;
    std::map<std::string, std::vector<double>>& m_KeptReal;
    std::map<std::string, std::vector<double>>& m_KeptProcess;
  };

  void Print() const {
    if (m_Pairs.empty()) return;
    std::printf("\n%-52s %-40s %8s  %s\n", "measured", "baseline", "ratio", "goal");
    for (const Pair& p : m_Pairs) {
      double a = 0, b = 0;
      if (!Seconds(p.measured, p.time, a) || !Seconds(p.baseline, p.time, b) || b <= 0 || a <= 0) continue;
      const double ratio = p.speedup ? b / a : a / b;
      if (p.goal == "no goal") {
        std::printf("%-52s %-40s %8.2f  no goal (%s time)\n", p.measured.c_str(), p.baseline.c_str(), ratio,
                    p.time == Time::Cpu ? "cpu" : p.time == Time::Real ? "real" : "process cpu");
        continue;
      }
      const bool met = p.goal == "at most" ? ratio <= p.limit : ratio >= p.limit;
      std::printf("%-52s %-40s %8.2f  %s %.2f (%s, %s time)\n", p.measured.c_str(), p.baseline.c_str(), ratio,
                  p.goal.c_str(), p.limit, met ? "met" : "NOT met", p.time == Time::Cpu ? "cpu" : p.time == Time::Real ? "real" : "process cpu");
    }
  }

  std::vector<Pair> m_Pairs;
  std::map<std::string, std::vector<double>> m_Cpu;  // per run name: one value per repetition
  std::map<std::string, std::vector<double>> m_Real;
  std::map<std::string, std::vector<double>> m_Process;
};

}  // namespace BenchSupport
