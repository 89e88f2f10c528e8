// Per-call cost of the asset manager's answers for loaded keys and of a pool
// round trip, beside the baseline of one lookup in a hash map of the same
// keys. The package is a real one in editor simulation over a temporary
// content folder; everything is loaded before the timed loops.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "Engine/App/Application.h"
#include "Engine/Core/Log.h"
#include "Engine/Assets/TextAsset.h"
#include "Platform/Packages/PackageManager.h"
#include "Platform/Packages/ResourcePackage.h"
#include "Scripts/Core/Assets/AssetManager.h"
#include "Scripts/Core/Assets/Pooling/AssetPoolObjects.h"
#include "Scripts/Core/Common/SingletonObject.h"

namespace fs = std::filesystem;
using Game::Core::AssetManager;

namespace {

// Setup fills g_Keys and g_Baseline through the asset manager, and the timed loops then read them
// without changing them. It must run before any benchmark, since the loops index g_Keys and expect
// the pool to exist. RatioReporter collects the times as the runs are reported, and main prints
// the ratios before it shuts the package manager and the engine down.
constexpr int kKeys = 64;
std::vector<std::string> g_Keys;
std::unordered_map<std::string, Engine::Ref<Engine::Object>> g_Baseline;

// The stream is a temporary, so the file is flushed and closed when the statement ends, before the
// package looks at the folder.
void Write(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

template <class F>
void PumpUntil(F done) {
  // Runs engine frames on the calling thread until `done` holds. 10000 rounds of at least 1 ms
  // each give the work 10 seconds or more before the wait is given up.
  for (int i = 0; i < 10000 && !done(); ++i) {
    Engine::Application::RunFrame(1.0f / 60.0f);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // `done` is asked once more, so work that finishes in the last frame still counts. The condition
  // must therefore be repeatable.
  if (!done()) throw std::runtime_error("the package did not load in time");
}

void Setup(const fs::path& content) {
  for (int i = 0; i < kKeys; ++i) {
    g_Keys.push_back("Item" + std::to_string(i));
    // The key is the file name without its extension: "Item0" is loaded from Item0.txt.
    Write(content / (g_Keys.back() + ".txt"), "text " + std::to_string(i));
  }
  Write(content / "Pooled.template", R"({"document":"template","objects":[{"id":1,"name":"Pooled"}]})");
  using namespace Platform::Packages;
  PackageManager::Initialize();
  auto package = PackageManager::CreatePackage("GameArt");
  InitializeParameters p;
  p.playMode = PlayMode::EditorSimulate;
  p.contentFolder = content;
  auto init = package->InitializeAsync(p);
  PumpUntil([&] { return init->IsDone(); });
  // The steps are awaited one by one because the manifest request below needs the version this one
  // yields.
  auto version = package->RequestPackageVersionAsync();
  PumpUntil([&] { return version->IsDone(); });
  auto manifest = package->UpdatePackageManifestAsync(version->PackageVersion());
  PumpUntil([&] { return manifest->IsDone(); });
  AssetManager::Initialize();
  // The callbacks hold this local by reference; the wait for kKeys answers keeps it alive until
  // the last one has run.
  int loaded = 0;
  for (const auto& key : g_Keys)
    AssetManager::LoadAssetAsync<Engine::TextAsset>(key, [&](const std::string& k, const Engine::Ref<Engine::TextAsset>& a) {
      ++loaded;
      g_Baseline.emplace(k, a);
    });
  PumpUntil([&] { return loaded == kKeys; });
  bool poolReady = false;
  Game::Core::SingletonObject<Game::Core::AssetPoolObjects>::Instance()->CreatePool("Pooled", [&] { poolReady = true; });
  PumpUntil([&] { return poolReady; });
}

void HashMapLookup(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) {
    // The index wraps around the keys: i = 63 reads the last one and i = 64 the first again. The
    // loops over loaded keys share this cost, so it weighs on both sides of their ratios.
    auto it = g_Baseline.find(g_Keys[i++ % kKeys]);
    benchmark::DoNotOptimize(it);
  }
}
BENCHMARK(HashMapLookup);

void GetAsset(benchmark::State& state) {
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(AssetManager::GetAsset<Engine::TextAsset>(g_Keys[i++ % kKeys]));
}
BENCHMARK(GetAsset);

void LoadAssetAsyncOfALoadedKey(benchmark::State& state) {
  size_t i = 0;
  // A raw pointer that is stored but never dereferenced; passing it to DoNotOptimize after the
  // loop keeps the callback's write from being dropped.
  const Engine::TextAsset* last = nullptr;
  for (auto _ : state)
    AssetManager::LoadAssetAsync<Engine::TextAsset>(
        g_Keys[i++ % kKeys], [&last](const std::string&, const Engine::Ref<Engine::TextAsset>& a) { last = a.Get(); });
  benchmark::DoNotOptimize(last);
}
BENCHMARK(LoadAssetAsyncOfALoadedKey);

void PoolGetAndRelease(benchmark::State& state) {
  auto registry = Game::Core::SingletonObject<Game::Core::AssetPoolObjects>::Instance();
  // Built once, so that making the string is not part of the timed round trip.
  const std::string key = "Pooled";
  for (auto _ : state) {
    Engine::Ref<Game::Core::AssetReference> item = registry->GetAsset(key);
    // Each iteration gives back what it took, so the loop holds at most one item at a time.
    registry->ReleaseAsset(key, item.As<Game::Core::AssetPoolReference>());
  }
}
BENCHMARK(PoolGetAndRelease);

// The console output, then each benchmark's CPU time per iteration as a
// multiple of the hash-map baseline's (the pool round trip's goal: 4).
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter() : ConsoleReporter(OO_None) {}
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs)
      if (run.iterations > 0) m_PerIteration[run.benchmark_name()] = run.GetAdjustedCPUTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void PrintRatios() const {
    auto base = m_PerIteration.find("HashMapLookup");
    // Without a baseline, for example when a filter leaves it out, nothing is printed. Otherwise
    // 70 ns against 20 ns prints as 3.5.
    if (base == m_PerIteration.end() || base->second <= 0) return;
    for (const auto& [name, time] : m_PerIteration)
      if (name != base->first) std::printf("%-30s %6.1f x HashMapLookup\n", name.c_str(), time / base->second);
  }

 private:
  std::map<std::string, double> m_PerIteration;
};

}  // namespace

int main(int argc, char** argv) {
  Engine::Log::SetTerminalEnabled(false);
  // mkdtemp overwrites the six X in place, so the string must be writable and holds the real
  // folder name afterwards.
  std::string pattern = (fs::temp_directory_path() / "bench-assets-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) return 1;
  fs::path content = pattern;
  Setup(content);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.PrintRatios();
  benchmark::Shutdown();
  Platform::Packages::PackageManager::Shutdown();
  Engine::Application::Shutdown();
  std::error_code ec;
  // Taking an error code keeps a failed removal from throwing, so it does not change the exit
  // code.
  fs::remove_all(content, ec);
  return 0;
}
