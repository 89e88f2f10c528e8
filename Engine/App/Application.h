// Engine::Application runs frames and offers the program's services: its
// version text, the quit request and the network reachability.
//
// RunFrame(dt) advances game time by exactly dt * time scale and walks the
// frame-loop tree once: tests and tools use it for deterministic time. A
// frame never runs inside another: RunFrame called from code that a frame
// runs (a hook, a routine, a frame-loop system) throws InvalidOperationError
// and changes nothing.
// Run() runs frames on the real clock at a target frame rate until Quit()
// is requested. Shutdown() destroys every scene object immediately (their
// destroy steps run, as at application quit).
//
// Threads: main thread only, except Quit/IsQuitRequested and IsMainThread,
// which are safe from any thread. The main thread is the thread that first
// ran a frame, or the one that called MarkMainThread before (see
// Engine/Core/MainThread.h for the checks made on other threads).
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace Engine {

enum class NetworkReachability {
  NotReachable,
  ReachableViaCarrierDataNetwork,
  ReachableViaLocalAreaNetwork,
};

class Application {
 public:
  // One frame of exactly `deltaSeconds` (unscaled).
  static void RunFrame(float deltaSeconds);
  // Real-time loop at `targetFps` frames per second until a quit request.
  // `beforeFrame`, when given, runs before every frame (a front end polls its
  // input there).
  static void Run(int targetFps = 60, const std::function<void()>& beforeFrame = {});

  static void Quit();
  static bool IsQuitRequested();
  // Clears a quit request (for tests and tools that run Run() more than once).
  static void ResetQuit();
  // True while the process is shutting down (set by Shutdown()).
  static bool IsQuitting();
  // Destroys every scene object now, as at application quit.
  static void Shutdown();

  // True while a frame runs.
  static bool IsInFrame();

  // True on the main thread, false on every other thread and before the
  // main thread is marked.
  static bool IsMainThread();
  // Makes the calling thread the main thread (a launcher calls it before it
  // builds its first scene when the engine was loaded on another thread).
  static void MarkMainThread();

  // The program's version text: the build's project version until set.
  static std::string Version();
  static void SetVersion(std::string version);

  // Network reachability: probed from the machine's interfaces (a default
  // route through a wireless or wired interface counts as local area network)
  // unless overridden.
  static NetworkReachability InternetReachability();
  static void OverrideReachability(std::optional<NetworkReachability> value);
};

}  // namespace Engine
