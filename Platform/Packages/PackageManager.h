// PackageManager: the process-wide registry of resource packages and the
// frame step that advances their operations.
//
// Initialize() inserts the step "PackageManagerUpdate" as the first child
// of the frame loop's EarlyUpdate group (once; a second Initialize leaves
// the manager as it is and usable). What the loader and transfer threads
// finish is posted (Post) to a front of the engine's main-thread queue
// (Engine/Core/MainThreadQueue.h), open while the manager is initialised:
// the frame's drain, right before this step, runs what was posted before
// the drain began, in order; what is posted meanwhile waits for the next
// frame. Each frame the step then advances every running operation and runs
// every completion and progress callback, all on the main thread. File
// reading, hashing and network transfers run on other threads; the step
// never waits for them.
//
// Packages live until Shutdown() (tests) or the end of the process.
// Threads: main thread only, except Post, which any thread may call.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Engine/Loop/FrameLoop.h"
#include "Platform/Packages/AsyncOperation.h"

namespace Platform::Packages {

class ResourcePackage;

class PackageManager {
 public:
  static constexpr std::string_view kFrameSystemName = "PackageManagerUpdate";

  static void Initialize();
  static bool IsInitialized();
  // A new package; throws Engine::ArgumentError for a name that is not a
  // plain name or that exists already.
  static std::shared_ptr<ResourcePackage> CreatePackage(const std::string& name);
  // The package of that name, or null.
  static std::shared_ptr<ResourcePackage> GetPackage(const std::string& name);
  static void SetDefaultPackage(const std::shared_ptr<ResourcePackage>& package);
  // The default package; throws Engine::InvalidOperationError when none is set.
  static std::shared_ptr<ResourcePackage> DefaultPackage();

  // The frame step (also callable directly by tools without a frame loop,
  // which then run Engine::MainThreadQueue::Drain before it for the posts).
  static void Update();
  // Drops every package and the frame step; waits for running loads.
  static void Shutdown();

  // Inside the package layer: keeps `op` alive and calls its Update each
  // frame until it is done.
  static void Track(std::shared_ptr<AsyncOperation> op);
  // Inside the package layer: runs `work` on a loader thread.
  static void RunInBackground(std::function<void()> work);
  // Inside the package layer: runs `action` in the next frame's drain,
  // right before the frame step.
  static void Post(std::function<void()> action);
};

}  // namespace Platform::Packages
