// A launch with nothing to download: from the start of the launcher program
// to the request for the scene "Game", measured (an upper bound) when the
// scene has replaced the launcher scene and the view reports "[view] closed"
// (the package loads the scene within a frame or two of the request), against a
// contentserver on loopback. Baseline in the same run: one curl process
// fetching the version file from the same server. The launch includes the
// half-second pause the game start makes.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Platform/Packages/Ed25519.h"
#include "Platform/Packages/PackageBuilder.h"
#include "Tests/Support/ChildProcess.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

struct Setup {
  fs::path root;
  std::unique_ptr<TestSupport::ChildProcess> server;
  std::string url;

  Setup() {
    root = fs::temp_directory_path() / ("bench-launcher-" + std::to_string(::getpid()));
    fs::create_directories(root / "resources");
    auto keys = Platform::Packages::Ed25519::Generate();
    for (const char* name : {"AssetSettings.asset", "Launcher.scene"})
      fs::copy_file(fs::path(DEMO_LAUNCHER_RESOURCES) / name, root / "resources" / name);
    std::ofstream(root / "resources/ManifestPublicKey.pem") << keys.publicPem;
    auto build = Platform::Packages::PackageBuilder::Scan(fs::path(DEMO_CONTENT_DIR) / "v1", "DemoGame", "v1");
    Platform::Packages::PackageBuilder::Publish(build, root / "published/PC/1.0.0", keys.privatePem);
    TestSupport::ChildProcess::Options options;
    options.stderrFile = root / "server.err";
    server = std::make_unique<TestSupport::ChildProcess>(
        CONTENTSERVER_PATH,
        std::vector<std::string>{"--root", (root / "published").string(), "--log", (root / "requests.log").string()},
        options);
    auto line = server->ReadLine(10s);
    if (!line || line->find("http://") == std::string::npos) std::abort();
    url = line->substr(line->find("http://"));
    // The first launch fills the cache.
    auto first = Launch({"--yes"});
    first->CloseInput();
    first->Wait(60s);
  }
  ~Setup() {
    server->Stop();
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  std::unique_ptr<TestSupport::ChildProcess> Launch(std::vector<std::string> extra = {}) const {
    std::vector<std::string> args{"--server", url, "--data", (root / "data").string(), "--resources",
                                  (root / "resources").string(), "--log", (root / "launcher.log").string()};
    args.insert(args.end(), extra.begin(), extra.end());
    TestSupport::ChildProcess::Options options;
    options.pipeInput = true;
    options.stderrFile = root / "launcher.err";
    return std::make_unique<TestSupport::ChildProcess>(LAUNCHER_PATH, args, options);
  }
};

Setup& Shared() {
  static Setup setup;
  return setup;
}

void CurlVersionFile(benchmark::State& state) {
  auto& setup = Shared();
  std::string address = setup.url + "/PC/1.0.0/DemoGame.version";
  for (auto _ : state) {
    pid_t pid = ::fork();
    if (pid == 0) {
      ::execlp("curl", "curl", "-s", "-o", "/dev/null", address.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) state.SkipWithError("curl failed");
  }
}

void LaunchWithNothingToDownload(benchmark::State& state) {
  auto& setup = Shared();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto launcher = setup.Launch();
    bool reached = launcher->WaitForLine("[view] closed", 30s);
    auto elapsed = std::chrono::steady_clock::now() - start;
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    launcher->Stop();
    if (!reached) state.SkipWithError("the launcher did not request the scene Game");
  }
}

}  // namespace

BENCHMARK(CurlVersionFile)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(LaunchWithNothingToDownload)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK_MAIN();
