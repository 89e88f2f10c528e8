// Downloader against curl, process against process, from two servers on
// loopback: nginx (started by the benchmark on a free port, with the package
// tests' generated configuration, without a request log) and our
// contentserver. Sets of files:
//   Mixed     200 files of 256 KiB and 5 of 16 MiB
//   Small10, Small100, Small1000   10, 100 and 1,000 files of 16 KiB
// Cases, 10 transfers at once, each iteration one process started by the
// benchmark (directly, no shell) and waited for:
//   Ours/<server>/<set>  bench_packages_fetch: our ContentDownloader into a
//                        fresh verified cache, as the launcher runs it: each
//                        file's size and SHA-256 are checked (the hash taken
//                        over the bytes as they arrive) before the file is
//                        renamed into the cache
//   Curl/<server>/<set>  the baseline: `curl --parallel --parallel-max 10`
//                        fetching the same addresses to disk, no verification
//   Other/<server>/<set> with PACKAGES_BENCH_OTHER_FETCH=<path>, the fetch
//                        program of another build (old against new in one run)
//   Ours/Start           the fetch program with an empty manifest: its start
//                        and end alone, part of every set's time
// Wall time is the iteration's real time, process start to exit. Each case
// counts "process_cpu": the CPU seconds (user + sys) per iteration of the
// child, from the rusage of the waited-for child. Goals (printed at the end):
// at least 1.1 times curl's speed (wall) on nginx at every set; CPU at most
// 1.2 times curl's on the small sets and at most 1.15 times the floor on the
// mixed set, the floor being curl's CPU plus the SHA-256 of the bytes at one
// core's speed (Sha256PerCore/threads:1 of the same run). Cache removal
// between iterations is outside the timing. Compare interleaved repetitions:
//   --benchmark_repetitions=5 --benchmark_enable_random_interleaving=true
// Also SHA-256 per core, and ReadVerified: the verified cache's read of a
// 16 MiB file loaded again in one process, beside a plain read of it
// (ReadPlain; no goal).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Bench/Support/Ratios.h"
#include "Platform/Packages/ContentDownloader.h"
#include "Platform/Packages/Sha256.h"
#include "Platform/Packages/VerifiedCache.h"
#include "Tests/Platform/Packages/ContentServers.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/TempDir.h"

namespace fs = std::filesystem;
using namespace Platform::Packages;

namespace {

double ChildrenCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct FileSet {
  std::vector<PackageManifest::File> files;  // names in the served folder
  int64_t totalBytes = 0;
};

struct Fixture {
  fs::path root;
  std::map<std::string, FileSet> sets;
  std::map<std::string, std::string> bases;  // server name: base address ending in '/'
  std::unique_ptr<PackagesTest::ContentServerProcess> contentServer;
  std::unique_ptr<PackagesTest::NginxProcess> nginx;

  Fixture() {
    char pattern[] = "/tmp/packages-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    std::mt19937_64 rng(42);
    // One flat folder (the cache takes plain file names): "<set>-<name>".
    fs::create_directories(root / "served");
    auto make = [&](const std::string& set, const std::string& base, size_t size) {
      const std::string name = set + "-" + base;
      std::string bytes(size, '\0');
      for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t v = rng();
        std::memcpy(&bytes[i], &v, 8);
      }
      PackagesTest::WriteFile(root / "served" / name, bytes);
      FileSet& s = sets[set];
      s.files.push_back({name, static_cast<int64_t>(size), Sha256::HexOf(bytes), {}});
      s.totalBytes += static_cast<int64_t>(size);
    };
    for (int i = 0; i < 200; ++i) make("Mixed", "small" + std::to_string(i) + ".bin", 256 * 1024);
    for (int i = 0; i < 5; ++i) make("Mixed", "large" + std::to_string(i) + ".bin", 16 * 1024 * 1024);
    sets["Empty"];  // the downloader program's start and end alone
    for (int count : {10, 100, 1000})
      for (int i = 0; i < count; ++i) make("Small" + std::to_string(count), "f" + std::to_string(i) + ".bin", 16 * 1024);
    // The test suite's servers: nginx without a request log.
    contentServer = std::make_unique<PackagesTest::ContentServerProcess>(root / "served");
    nginx = std::make_unique<PackagesTest::NginxProcess>(root / "served", PackagesTest::NginxProcess::RequestLog::Off);
    bases["contentserver"] = contentServer->BaseUrl() + "/";
    bases["nginx"] = nginx->BaseUrl() + "/";
  }

  ~Fixture() {
    nginx.reset();
    contentServer.reset();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

// Runs `program` with `args` to its end; adds its CPU seconds (user + sys,
// from the rusage of the waited-for child) to `cpu`. False, with the error
// set on `state`, when it failed.
bool RunProcess(benchmark::State& state, const std::string& program, const std::vector<std::string>& args, double& cpu) {
  const double before = ChildrenCpuSeconds();
  state.ResumeTiming();
  TestSupport::ChildProcess child(program, args);
  auto code = child.Wait(std::chrono::minutes(5));
  state.PauseTiming();
  cpu += ChildrenCpuSeconds() - before;
  if (code == 0) return true;
  state.SkipWithError((program + " failed (exit " + (code ? std::to_string(*code) : std::string("none")) + ")").c_str());
  return false;
}

// `fetch`: the downloader program (bench_packages_fetch of this build, or of
// another build given by PACKAGES_BENCH_OTHER_FETCH).
void Ours(benchmark::State& state, const std::string& fetch, const std::string& server, const std::string& set) {
  Fixture& f = Shared();
  const FileSet& s = f.sets.at(set);
  const fs::path manifest = f.root / ("manifest-" + set + ".json");
  if (!fs::exists(manifest)) {
    PackageManifest m;
    m.package = "Bench";
    m.version = "v1";
    m.files = s.files;
    PackagesTest::WriteFile(manifest, m.Serialize());
  }
  const fs::path cache = f.root / "cache";
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(cache);
    if (!RunProcess(state, fetch, {manifest.string(), f.bases.at(server), cache.string(), "10"}, cpu)) break;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * s.totalBytes);
  state.counters["process_cpu"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void Curl(benchmark::State& state, const std::string& server, const std::string& set) {
  Fixture& f = Shared();
  const FileSet& s = f.sets.at(set);
  const fs::path out = f.root / "curl";
  const fs::path config = f.root / ("curl-" + server + "-" + set + ".config");
  {
    std::ofstream c(config);
    for (const auto& file : s.files) c << "url = \"" << f.bases.at(server) << file.name << "\"\noutput = \"" << (out / file.name).string() << "\"\n";
  }
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    if (!RunProcess(state, "/usr/bin/curl",
                    {"--silent", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", "10", "-K", config.string()}, cpu))
      break;
    state.ResumeTiming();
  }
  state.SetBytesProcessed(state.iterations() * s.totalBytes);
  state.counters["process_cpu"] = benchmark::Counter(cpu, benchmark::Counter::kAvgIterations);
}

void Sha256PerCore(benchmark::State& state) {
  std::string buffer(16 * 1024 * 1024, '\x5a');
  for (auto _ : state) {
    Sha256 h;
    h.Update(buffer);
    benchmark::DoNotOptimize(h.FinishHex());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(buffer.size()));
}

// A verified cached file of 16 MiB loaded again and again in one process
// (the cache's Read, as a load uses it) beside a plain read of the same
// file into memory: the file is hashed at its first read in the process
// only, so later reads cost about what the plain read does.
struct ReadFixture {
  TestSupport::TempDir folder;
  std::unique_ptr<VerifiedCache> cache;
  PackageManifest::File file;
  ReadFixture() {
    std::string bytes(16 * 1024 * 1024, '\0');
    std::mt19937 random(7);
    for (char& c : bytes) c = static_cast<char>(random());
    cache = std::make_unique<VerifiedCache>(folder.Path() / "cache");
    file = {"f.bin", static_cast<int64_t>(bytes.size()), Sha256::HexOf(bytes), {}};
    std::ofstream(cache->PartialPathOf(file.name), std::ios::binary) << bytes;
    cache->Commit(cache->PartialPathOf(file.name), file);
  }
};

void ReadVerified(benchmark::State& state) {
  static ReadFixture f;
  for (auto _ : state) benchmark::DoNotOptimize(f.cache->Read({}, f.file));
  state.SetBytesProcessed(state.iterations() * f.file.size);
}

void ReadPlain(benchmark::State& state) {
  static ReadFixture f;
  for (auto _ : state) {
    std::ifstream in(f.cache->PathOf(f.file.name), std::ios::binary);
    std::string bytes(static_cast<size_t>(f.file.size), '\0');
    in.read(bytes.data(), f.file.size);
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(state.iterations() * f.file.size);
}

}  // namespace

BENCHMARK(ReadVerified)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPlain)->Unit(benchmark::kMillisecond);
BENCHMARK(Sha256PerCore)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(4);

int main(int argc, char** argv) {
  BenchSupport::Ratios ratios;
  const char* other = std::getenv("PACKAGES_BENCH_OTHER_FETCH");
  const std::string run = "/min_time:1.000/real_time";
  std::vector<std::pair<std::string, int64_t>> floors;  // suffix, bytes: printed after the table
  for (const std::string server : {"nginx", "contentserver"}) {
    for (const std::string set : {"Mixed", "Small10", "Small100", "Small1000"}) {
      const std::string suffix = server + "/" + set;
      benchmark::RegisterBenchmark(("Curl/" + suffix).c_str(), Curl, server, set)
          ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
      benchmark::RegisterBenchmark(("Ours/" + suffix).c_str(), Ours, std::string(PACKAGES_FETCH_PATH), server, set)
          ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
      if (other)
        benchmark::RegisterBenchmark(("Other/" + suffix).c_str(), Ours, std::string(other), server, set)
            ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
      const bool goal = server == "nginx";  // contentserver: for comparison only
      const std::string ours = "Ours/" + suffix + run, curl = "Curl/" + suffix + run;
      ratios.AddSpeedup(ours, curl, goal ? 1.1 : 0, BenchSupport::Ratios::Time::Real);
      if (set != "Mixed") ratios.Add(ours, curl, goal ? "at most" : "no goal", 1.2, BenchSupport::Ratios::Time::ProcessCpu);
      else ratios.Add(ours, curl, "no goal", 0, BenchSupport::Ratios::Time::ProcessCpu);
      if (other) {
        ratios.AddSpeedup("Other/" + suffix + run, curl, 0, BenchSupport::Ratios::Time::Real);
        ratios.Add("Other/" + suffix + run, curl, "no goal", 0, BenchSupport::Ratios::Time::ProcessCpu);
      }
      floors.emplace_back(suffix, Shared().sets.at(set).totalBytes);
    }
  }
  // The floor of every set: the downloader program run with no files.
  benchmark::RegisterBenchmark("Ours/Start", Ours, std::string(PACKAGES_FETCH_PATH), std::string("nginx"), std::string("Empty"))
      ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
  ratios.Add("ReadVerified", "ReadPlain", "no goal", 0);
  const int result = ratios.Run(argc, argv);
  // The CPU floor: curl's CPU plus the SHA-256 of the bytes at one core's
  // speed (Sha256PerCore with one thread hashes 16 MiB per iteration).
  double shaSeconds = 0;
  if (!ratios.Seconds("Sha256PerCore/threads:1", BenchSupport::Ratios::Time::Cpu, shaSeconds)) return result;
  const double shaPerByte = shaSeconds / (16.0 * 1024 * 1024);
  std::printf("\n%-28s %12s %12s %12s %10s  %s\n", "process cpu (s)", "curl", "curl+sha", "ours", "ours/floor", "goal");
  for (const auto& [suffix, bytes] : floors) {
    double curl = 0, ours = 0;
    if (!ratios.Seconds("Curl/" + suffix + run, BenchSupport::Ratios::Time::ProcessCpu, curl) ||
        !ratios.Seconds("Ours/" + suffix + run, BenchSupport::Ratios::Time::ProcessCpu, ours))
      continue;
    const double floor = curl + shaPerByte * static_cast<double>(bytes);
    const bool mixed = suffix == "nginx/Mixed";
    std::printf("%-28s %12.4f %12.4f %12.4f %10.2f  %s\n", suffix.c_str(), curl, floor, ours, ours / floor,
                mixed ? (ours / floor <= 1.15 ? "at most 1.15 (met)" : "at most 1.15 (NOT met)") : "");
  }
  double startCpu = 0, startReal = 0;
  if (ratios.Seconds("Ours/Start/min_time:1.000/real_time", BenchSupport::Ratios::Time::ProcessCpu, startCpu) &&
      ratios.Seconds("Ours/Start/min_time:1.000/real_time", BenchSupport::Ratios::Time::Real, startReal))
    std::printf("our program with no files (start and end): %.4f s cpu, %.4f s wall\n", startCpu, startReal);
  return result;
}
