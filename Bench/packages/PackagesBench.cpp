// Downloader throughput against curl, from two servers on loopback: nginx
// (started by the benchmark on a free port, with the package tests'
// generated configuration, without a request log) and our contentserver. Sets of files:
//   Mixed     200 files of 256 KiB and 5 of 16 MiB
//   Small10, Small100, Small1000   10, 100 and 1,000 files of 16 KiB
// Cases, 10 transfers at once:
//   Ours/<server>/<set>  our ContentDownloader into a fresh verified cache:
//                        each file's size and SHA-256 are checked (the hash
//                        taken over the bytes as they arrive) before the file
//                        is renamed into the cache
//   Curl/<server>/<set>  the baseline: `curl --parallel --parallel-max 10`
//                        fetching the same addresses to disk, started
//                        directly (no shell), no verification
// Each case counts "process_cpu": the CPU seconds per iteration of the
// process doing the transfers (ours: this process; curl: the child, from the
// rusage of the waited-for child). Throughput is wall-clock and noisy on a
// loaded machine; the CPU figure is not. Goal (printed at the end): at least
// 1.1 times curl's throughput on nginx at every set. Also SHA-256 per core,
// and ReadVerified: the verified cache's read of a 16 MiB file loaded again
// in one process, beside a plain read of it (ReadPlain; no goal).
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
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

double SelfCpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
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

void Ours(benchmark::State& state, const std::string& server, const std::string& set) {
  Fixture& f = Shared();
  const FileSet& s = f.sets.at(set);
  const std::string base = f.bases.at(server);
  double cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(f.root / "cache");
    auto cache = std::make_shared<VerifiedCache>(f.root / "cache");
    const double before = SelfCpuSeconds();
    state.ResumeTiming();
    ContentDownloader d("Bench", s.files, cache,
                        [&](const std::string& n) { return std::pair{base + n, std::string()}; }, {10, 0});
    d.Begin();
    while (d.GetState() == ContentDownloader::State::Running) {
      d.Poll({}, {});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    state.PauseTiming();
    cpu += SelfCpuSeconds() - before;
    if (d.GetState() != ContentDownloader::State::Succeeded) {
      state.SkipWithError(d.Error().c_str());
      break;
    }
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
    const double before = ChildrenCpuSeconds();
    state.ResumeTiming();
    TestSupport::ChildProcess curl("/usr/bin/curl", {"--silent", "--no-progress-meter", "--fail", "--parallel", "--parallel-max", "10", "-K", config.string()});
    auto code = curl.Wait(std::chrono::minutes(5));
    state.PauseTiming();
    cpu += ChildrenCpuSeconds() - before;
    if (code != 0) {
      state.SkipWithError(("curl failed (exit " + (code ? std::to_string(*code) : std::string("none")) + ")").c_str());
      break;
    }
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
  for (const std::string server : {"nginx", "contentserver"}) {
    for (const std::string set : {"Mixed", "Small10", "Small100", "Small1000"}) {
      const std::string suffix = server + "/" + set;
      benchmark::RegisterBenchmark(("Curl/" + suffix).c_str(), Curl, server, set)
          ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
      benchmark::RegisterBenchmark(("Ours/" + suffix).c_str(), Ours, server, set)
          ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);
      const double goal = server == "nginx" ? 1.1 : 0;  // contentserver: for comparison only
      ratios.AddSpeedup("Ours/" + suffix + "/min_time:1.000/real_time", "Curl/" + suffix + "/min_time:1.000/real_time", goal,
                        BenchSupport::Ratios::Time::Real);
      ratios.AddSpeedup("Ours/" + suffix + "/min_time:1.000/real_time", "Curl/" + suffix + "/min_time:1.000/real_time", goal,
                        BenchSupport::Ratios::Time::ProcessCpu);
    }
  }
  ratios.Add("ReadVerified", "ReadPlain", "no goal", 0);
  return ratios.Run(argc, argv);
}
