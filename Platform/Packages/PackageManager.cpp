#include "Platform/Packages/PackageManager.h"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/MainThreadQueue.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/ResourcePackage.h"

namespace Platform::Packages {
namespace {

// Loader threads: file reading, hashing and decoding.
class Background {
 public:
  ~Background() { Stop(); }
  // Starts the threads when they are not running (Run does so too).
  void Start() {
    std::lock_guard lock(m_Mutex);
    StartLocked();
  }
  void Run(std::function<void()> work) {
    std::lock_guard lock(m_Mutex);
    StartLocked();
    m_Work.push_back(std::move(work));
    m_Ready.notify_one();
  }
  // Finishes the queued work, then ends the threads.
  void Stop() {
    {
      std::lock_guard lock(m_Mutex);
      m_Stopping = true;
    }
    m_Ready.notify_all();
    for (auto& t : m_Threads) t.join();
    m_Threads.clear();
  }

 private:
  void StartLocked() {
    if (!m_Threads.empty()) return;
    m_Stopping = false;
    unsigned count = std::max(2u, std::min(4u, std::thread::hardware_concurrency()));
    for (unsigned i = 0; i < count; ++i) m_Threads.emplace_back([this] { Loop(); });
  }
  void Loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(m_Mutex);
        m_Ready.wait(lock, [&] { return m_Stopping || !m_Work.empty(); });
        if (m_Work.empty()) return;
        work = std::move(m_Work.front());
        m_Work.pop_front();
      }
      try {
        work();
      } catch (const std::exception& e) {
        Engine::Log::Exception(e);
      }
    }
  }
  std::mutex m_Mutex;
  std::condition_variable m_Ready;
  std::deque<std::function<void()>> m_Work;
  std::vector<std::thread> m_Threads;
  bool m_Stopping = false;
};

struct State {
  bool initialized = false;
  std::map<std::string, std::shared_ptr<ResourcePackage>> packages;
  std::shared_ptr<ResourcePackage> defaultPackage;
  std::vector<std::shared_ptr<AsyncOperation>> tracked;
  // Results of the loader and transfer threads (and completions posted on
  // the main thread): a front of the engine's main-thread queue, open while
  // the manager is initialised. Its rule: what was queued when the frame's
  // drain began, each in turn, an exception logged and the next one run;
  // what is posted meanwhile waits for the next frame.
  Engine::MainThreadQueue::Front& posted = Engine::MainThreadQueue::AddFront("PackageManager", {}, false);
  Background background;
};

State& S() {
  static State state;
  return state;
}

}  // namespace

void PackageManager::Initialize() {
  State& s = S();
  if (s.initialized) return;  // a second initialisation keeps what is there
  s.initialized = true;
  s.posted.SetOpen(true);
  // The loader threads start now, not with the first work given to them:
  // that work (a version answer's check, a manifest's) would otherwise wait
  // for their start.
  s.background.Start();
  Engine::FrameSystem tree = Engine::FrameLoop::Current();
  Engine::FrameSystemId id{std::string(kFrameSystemName)};
  if (!Engine::FrameLoop::Find(tree, id)) {
    Engine::FrameLoop::InsertFirst(tree, Engine::FrameSystemId::Of<Engine::FrameSteps::EarlyUpdate>(),
                                   Engine::FrameSystem{id, [] { PackageManager::Update(); }, {}});
    Engine::FrameLoop::Set(std::move(tree));
  }
}

bool PackageManager::IsInitialized() { return S().initialized; }

std::shared_ptr<ResourcePackage> PackageManager::CreatePackage(const std::string& name) {
  if (!ContentLayout::IsPlainName(name)) throw Engine::ArgumentError("The package name '" + name + "' is not a plain name.");
  auto& packages = S().packages;
  if (packages.count(name)) throw Engine::ArgumentError("A package named '" + name + "' exists already.");
  auto package = std::make_shared<ResourcePackage>(name);
  packages.emplace(name, package);
  return package;
}

std::shared_ptr<ResourcePackage> PackageManager::GetPackage(const std::string& name) {
  auto it = S().packages.find(name);
  return it == S().packages.end() ? nullptr : it->second;
}

void PackageManager::SetDefaultPackage(const std::shared_ptr<ResourcePackage>& package) {
  if (!package) throw Engine::ArgumentNullError("package");
  S().defaultPackage = package;
}

std::shared_ptr<ResourcePackage> PackageManager::DefaultPackage() {
  if (!S().defaultPackage) throw Engine::InvalidOperationError("No default package is set.");
  return S().defaultPackage;
}

void PackageManager::Track(std::shared_ptr<AsyncOperation> op) {
  if (op && !op->IsDone()) S().tracked.push_back(std::move(op));
}

void PackageManager::RunInBackground(std::function<void()> work) { S().background.Run(std::move(work)); }

void PackageManager::Post(std::function<void()> action) { S().posted.Post(std::move(action)); }

void PackageManager::Update() {
  State& s = S();
  // The posted results ran just before, in the frame's main-thread drain.
  for (auto& [name, package] : s.packages) package->DispatchLoads();
  // Operations advance; a handler may start new ones (they join next frame).
  auto tracked = std::move(s.tracked);
  s.tracked.clear();
  for (auto& op : tracked) {
    if (!op->IsDone()) {
      try {
        op->Update();
      } catch (const std::exception& e) {
        Engine::Log::Exception(e);
      }
    }
    if (!op->IsDone()) s.tracked.push_back(op);
  }
}

void PackageManager::Shutdown() {
  State& s = S();
  s.background.Stop();
  s.tracked.clear();
  s.posted.Drop();
  s.posted.SetOpen(false);
  s.packages.clear();
  s.defaultPackage.reset();
  if (s.initialized) {
    Engine::FrameSystem tree = Engine::FrameLoop::Current();
    Engine::FrameSystemId id{std::string(kFrameSystemName)};
    std::function<void(Engine::FrameSystem&)> strip = [&](Engine::FrameSystem& node) {
      auto& c = node.children;
      c.erase(std::remove_if(c.begin(), c.end(), [&](const Engine::FrameSystem& x) { return x.id == id; }), c.end());
      for (auto& child : c) strip(child);
    };
    strip(tree);
    Engine::FrameLoop::Set(std::move(tree));
  }
  s.initialized = false;
}

}  // namespace Platform::Packages
