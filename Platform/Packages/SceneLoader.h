// SceneLoader: builds a verified scene file as a new loaded scene. The
// package reads and verifies the file on a loader thread and calls Load on
// the main thread, in its frame step, with the text.
#pragma once

#include <string>
#include <string_view>

#include "Engine/Scene/Scene.h"
#include "Engine/Scene/SceneManager.h"

namespace Platform::Packages {

class SceneLoader {
 public:
  virtual ~SceneLoader() = default;
  // The scene `key` built from `text` with `mode` and `physics`; throws on a
  // text that does not build, leaving the loaded scenes as they were.
  virtual Engine::Ref<Engine::Scene> Load(const std::string& key, std::string_view text, Engine::LoadSceneMode mode,
                                          Engine::LocalPhysicsMode physics) = 0;
};

}  // namespace Platform::Packages
