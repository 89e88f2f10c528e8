// Downloader throughput: 200 files of 256 KiB and 5 of 16 MiB served by
// contentserver on loopback, 10 transfers at once. Our downloader (into the
// verified cache, hashing as it goes) is the measured case; curl's parallel
// mode fetching the same addresses to disk is the baseline, in the same run.
// Goal: at least 0.9 times curl's bytes per second. Also SHA-256 per core.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Packages/ContentDownloader.h"
#include "Platform/Packages/Sha256.h"

namespace fs = std::filesystem;
using namespace Platform::Packages;

extern char** environ;

namespace {

struct Fixture {
  fs::path root;
  std::vector<PackageManifest::File> files;
  int64_t totalBytes = 0;
  pid_t server = -1;
  std::string base;

  Fixture() {
    char pattern[] = "/tmp/packages-bench-XXXXXX";
    root = ::mkdtemp(pattern);
    fs::create_directories(root / "served");
    std::mt19937_64 rng(42);
    auto make = [&](const std::string& name, size_t size) {
      std::string bytes(size, '\0');
      for (size_t i = 0; i + 8 <= size; i += 8) {
        uint64_t v = rng();
        std::memcpy(&bytes[i], &v, 8);
      }
      std::ofstream(root / "served" / name, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(size));
      files.push_back({name, static_cast<int64_t>(size), Sha256::HexOf(bytes), {}});
      totalBytes += static_cast<int64_t>(size);
    };
    for (int i = 0; i < 200; ++i) make("small" + std::to_string(i) + ".bin", 256 * 1024);
    for (int i = 0; i < 5; ++i) make("large" + std::to_string(i) + ".bin", 16 * 1024 * 1024);

    int out[2];
    if (::pipe(out) != 0) std::abort();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string logPath = (root / "requests.log").string(), servedPath = (root / "served").string();
    const char* argv[] = {CONTENTSERVER_PATH, "--root", servedPath.c_str(), "--log", logPath.c_str(), nullptr};
    posix_spawn(&server, CONTENTSERVER_PATH, &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
    ::close(out[0]);
    base = line.substr(line.find("http://")) + "/";
  }
  ~Fixture() {
    if (server > 0) {
      ::kill(server, SIGTERM);
      ::waitpid(server, nullptr, 0);
    }
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

Fixture& Shared() {
  static Fixture fixture;
  return fixture;
}

void OurDownloader(benchmark::State& state) {
  Fixture& f = Shared();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(f.root / "cache");
    auto cache = std::make_shared<VerifiedCache>(f.root / "cache");
    state.ResumeTiming();
    ContentDownloader d("Bench", f.files, cache,
                        [&](const std::string& n) { return std::pair{f.base + n, std::string()}; }, {10, 0});
    d.Begin();
    while (d.GetState() == ContentDownloader::State::Running) {
      d.Poll({}, {});
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (d.GetState() != ContentDownloader::State::Succeeded) state.SkipWithError(d.Error().c_str());
  }
  state.SetBytesProcessed(state.iterations() * f.totalBytes);
}

void CurlParallel(benchmark::State& state) {
  Fixture& f = Shared();
  fs::path config = f.root / "curl.config";
  {
    std::ofstream out(config);
    for (const auto& file : f.files)
      out << "url = \"" << f.base << file.name << "\"\noutput = \"" << (f.root / "curl" / file.name).string() << "\"\n";
  }
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(f.root / "curl");
    fs::create_directories(f.root / "curl");
    state.ResumeTiming();
    std::string command = "curl --silent --no-progress-meter --fail --parallel --parallel-max 10 -K " + config.string();
    if (std::system(command.c_str()) != 0) state.SkipWithError("curl failed");
  }
  state.SetBytesProcessed(state.iterations() * f.totalBytes);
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

}  // namespace

BENCHMARK(CurlParallel)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(OurDownloader)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(Sha256PerCore)->Unit(benchmark::kMillisecond)->Threads(1)->Threads(4);

BENCHMARK_MAIN();
