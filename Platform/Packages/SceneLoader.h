// SceneLoader: turns a verified scene file into a scene description that
// the engine's SceneManager builds. Load runs on a loader thread; the
// description's build callback runs on the main thread.
#pragma once

#include <string>

#include "Engine/Scene/SceneManager.h"

namespace Platform::Packages {

class SceneLoader {
 public:
  virtual ~SceneLoader() = default;
  virtual Engine::SceneDescription Load(const std::string& key, std::string bytes) = 0;
};

}  // namespace Platform::Packages
