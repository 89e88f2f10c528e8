// A launch with nothing to download (all cached), against a contentserver on
// loopback, timed from the start of the launcher program:
//   LaunchToStartGame    to the log line "[Asset] Start Game." (the log goes to
//                        the launcher's standard output, read line by line)
//   LaunchToGameScene    to "[view] closed", when the scene "Game" has replaced
//                        the launcher scene: includes the half-second pause
//                        the game start makes and the scene load (no goal)
// Baselines in the same run:
//   CurlVersionFile      one curl process fetching the version file
//   LauncherProcessStart the launcher program started with an unknown option,
//                        to its usage line: loading, linking and its static
//                        set-up (its exit is not counted)
//   Floor                the two above one after the other in each iteration
// Goal: LaunchToStartGame at most 1.5 times Floor (real time).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "Bench/Support/Ratios.h"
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
                                  (root / "resources").string(), "--log", "/dev/stdout"};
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

// Runs `args` to its end; false unless it exits with `expected`. With
// `firstOutput`, set to the time its standard error first had something to
// read (the launcher's usage line: its main() has begun).
bool RunToEnd(const std::vector<std::string>& args, int expected,
              std::chrono::steady_clock::time_point* firstOutput = nullptr) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int fds[2] = {-1, -1};
  if (firstOutput && ::pipe2(fds, O_CLOEXEC) != 0) return false;
  pid_t pid = ::fork();
  if (pid == 0) {
    const int err = firstOutput ? fds[1] : ::open("/dev/null", O_WRONLY);
    if (err >= 0) ::dup2(err, 2);
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  if (firstOutput) {
    ::close(fds[1]);
    char byte = 0;
    const bool read = ::read(fds[0], &byte, 1) == 1;
    *firstOutput = std::chrono::steady_clock::now();
    char rest[4096];
    while (::read(fds[0], rest, sizeof rest) > 0) {
    }
    ::close(fds[0]);
    if (!read) expected = -1;
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == expected;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void CurlVersionFile(benchmark::State& state) {
  const std::vector<std::string> curl{"curl", "-s", "-o", "/dev/null", Shared().url + "/PC/1.0.0/DemoGame.version"};
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    if (!RunToEnd(curl, 0)) state.SkipWithError("curl failed");
    state.SetIterationTime(Seconds(start));
  }
}

// Spawn to the usage line of an unknown option (its exit is not counted).
double LauncherStart() {
  const std::vector<std::string> launcher{LAUNCHER_PATH, "--no-such-option"};
  auto start = std::chrono::steady_clock::now();
  auto usage = start;
  if (!RunToEnd(launcher, 2, &usage)) return -1.0;
  return std::chrono::duration<double>(usage - start).count();
}

void LauncherProcessStart(benchmark::State& state) {
  for (auto _ : state) {
    const double seconds = LauncherStart();
    if (seconds < 0) state.SkipWithError("the launcher did not answer the unknown option with its usage and 2");
    state.SetIterationTime(std::max(seconds, 0.0));
  }
}

void Floor(benchmark::State& state) {
  const std::vector<std::string> curl{"curl", "-s", "-o", "/dev/null", Shared().url + "/PC/1.0.0/DemoGame.version"};
  for (auto _ : state) {
    const double launcher = LauncherStart();
    auto start = std::chrono::steady_clock::now();
    if (launcher < 0 || !RunToEnd(curl, 0)) state.SkipWithError("a baseline program failed");
    state.SetIterationTime(launcher + Seconds(start));
  }
}

void Launch(benchmark::State& state, const char* line) {
  auto& setup = Shared();
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    auto launcher = setup.Launch();
    bool reached = launcher->WaitForLine(line, 30s);
    state.SetIterationTime(Seconds(start));
    launcher->Stop();
    if (!reached) state.SkipWithError((std::string("the launcher did not reach ") + line).c_str());
  }
}
void LaunchToStartGame(benchmark::State& state) { Launch(state, "[Asset] Start Game."); }
void LaunchToGameScene(benchmark::State& state) { Launch(state, "[view] closed"); }

}  // namespace

BENCHMARK(CurlVersionFile)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(LauncherProcessStart)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(Floor)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(LaunchToStartGame)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(20);
BENCHMARK(LaunchToGameScene)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

int main(int argc, char** argv) {
  BenchSupport::Ratios ratios;
  ratios.Add("LaunchToStartGame/iterations:20/manual_time", "Floor/iterations:20/manual_time", "at most", 1.5,
             BenchSupport::Ratios::Time::Real);
  return ratios.Run(argc, argv);
}
