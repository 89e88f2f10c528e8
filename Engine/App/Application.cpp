/*
 * Runs game frames, singly or paced by a steady clock, and keeps the process-wide state around
 * them. Run measures the time between frames and hands it to RunFrame, which starts the frame's
 * time before it walks the frame loop. Quit only sets a flag that Run checks; tearing down scenes
 * and saving preferences is left to Shutdown, which Run does not call.
 */
#include "Engine/App/Application.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "Engine/Core/Detail/Lifetime.h"
#include "Engine/Core/Errors.h"
#include "Engine/Core/MainThread.h"
#include "Engine/Loop/FrameLoop.h"
#include "Engine/Assets/Preferences.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Core/Time.h"

namespace Engine {

namespace {

// Atomic because a quit may be requested from any thread.
std::atomic<bool> s_QuitRequested{false};
bool s_Quitting = false;
bool s_InFrame = false;
// Guards the version text and the reachability override below.
std::mutex s_InfoMutex;
std::string s_Version = CORE_APPLICATION_VERSION;  // the build's project version
std::optional<NetworkReachability> s_ReachabilityOverride;

// Reads the default route's interface from the kernel's routing table.
NetworkReachability ProbeReachability() {
  // If the file cannot be opened, no line is read and the result is NotReachable.
  std::ifstream routes("/proc/net/route");
  std::string line;
  std::getline(routes, line);  // header
  while (std::getline(routes, line)) {
    std::istringstream fields(line);
    std::string iface, destination;
    if (!(fields >> iface >> destination)) continue;
    // An all-zero destination marks the default route; the first one listed decides.
    if (destination != "00000000") continue;
    // Each rfind at position 0 tests a prefix: wwan0 counts as carrier data, eth0 does not.
    if (iface.rfind("wwan", 0) == 0 || iface.rfind("rmnet", 0) == 0 || iface.rfind("ppp", 0) == 0 ||
        iface.rfind("ccmni", 0) == 0)
      return NetworkReachability::ReachableViaCarrierDataNetwork;
    return NetworkReachability::ReachableViaLocalAreaNetwork;
  }
  return NetworkReachability::NotReachable;
}

}  // namespace

void Application::RunFrame(float deltaSeconds) {
  // Tested before anything else, so a rejected call leaves time and the running frame untouched.
  if (s_InFrame) throw InvalidOperationError("RunFrame was called inside a frame: a frame cannot run inside another.");
  if (!MainThread::IsMarked()) MainThread::Mark();
  MainThread::Check("RunFrame");
  // Clears the flag even when a frame throws. It is declared before the hold, so it is destroyed
  // after it and the flag is still set while the hold ends.
  struct FrameScope {
    FrameScope() { s_InFrame = true; }
    ~FrameScope() { s_InFrame = false; }
    FrameScope(const FrameScope&) = delete;             // deleted on purpose
    FrameScope& operator=(const FrameScope&) = delete;  // deleted on purpose
  } scope;
  // Objects destroyed during the frame keep their memory until its end.
  Detail::DestroyHold hold;
  Time::BeginFrame(deltaSeconds);
  FrameLoop::Walk();
}

bool Application::IsInFrame() { return s_InFrame; }

void Application::Run(int targetFps, const std::function<void()>& beforeFrame) {
  using Clock = std::chrono::steady_clock;
  if (targetFps <= 0) targetFps = 60;
  const auto period = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / targetFps));
  auto last = Clock::now();
  auto next = last;
  while (!IsQuitRequested()) {
    if (beforeFrame) beforeFrame();
    // The callback may itself request the quit; no further frame runs then.
    if (IsQuitRequested()) break;
    auto now = Clock::now();
    // A long stall (a debugger, a suspended process) counts as a quarter second
    // at most, so timers do not jump.
    float dt = std::min(0.25f, std::chrono::duration<float>(now - last).count());
    last = now;
    RunFrame(dt);
    next += period;
    now = Clock::now();
    // At 60 frames per second a delay of up to about 16.7 ms is made up by shorter sleeps; a
    // longer one restarts the schedule from now.
    if (next < now - period) next = now;  // fell behind: do not try to catch up
    std::this_thread::sleep_until(next);
  }
}

void Application::Quit() { s_QuitRequested = true; }
bool Application::IsQuitRequested() { return s_QuitRequested; }
void Application::ResetQuit() { s_QuitRequested = false; }
bool Application::IsQuitting() { return s_Quitting; }

void Application::Shutdown() {
  // Set around the teardown so that code run by the unloading can see it through IsQuitting.
  s_Quitting = true;
  SceneManager::UnloadAll();
  Preferences::Save();  // changes not yet flushed are kept at quit
  s_Quitting = false;
}

bool Application::IsMainThread() { return MainThread::IsCurrent(); }
void Application::MarkMainThread() { MainThread::Mark(); }

std::string Application::Version() {
  std::lock_guard lock(s_InfoMutex);
  return s_Version;
}
void Application::SetVersion(std::string version) {
  std::lock_guard lock(s_InfoMutex);
  s_Version = std::move(version);
}

NetworkReachability Application::InternetReachability() {
  {
    // The inner block releases the lock before the routing table is read.
    std::lock_guard lock(s_InfoMutex);
    if (s_ReachabilityOverride) return *s_ReachabilityOverride;
  }
  return ProbeReachability();
}
void Application::OverrideReachability(std::optional<NetworkReachability> value) {
  std::lock_guard lock(s_InfoMutex);
  s_ReachabilityOverride = value;
}

}  // namespace Engine
