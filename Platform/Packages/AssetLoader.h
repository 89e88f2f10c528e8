// AssetLoader: turns a verified content file into engine objects, one
// loader per asset kind (AssetLoaders). Load runs on a loader thread, in the
// job that read and verified the file (engine objects may be created there;
// they are handed to the main thread before anyone sees them), or on the
// main thread in the package's frame step when
// LoadsOnMainThread() answers true (for reads that reach main-thread engine
// state, such as the built-in resources); Instantiate runs on the main thread. Kinds whose
// engine support lives elsewhere register their loader when it is there.
#pragma once

#include <string>
#include <vector>

#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Object.h"
#include "Engine/Scene/Transform.h"

namespace Platform::Packages {

class AssetLoader {
 public:
  virtual ~AssetLoader() = default;
  // The objects the file holds, in its order; throws on a bad file.
  virtual std::vector<Engine::Ref<Engine::Object>> Load(const std::string& key, std::string bytes) = 0;
  virtual bool LoadsOnMainThread() const { return false; }
  // A new scene object from a loaded template under `parent` (the scene
  // root when null); a null Ref when this kind has no templates.
  virtual Engine::Ref<Engine::GameObject> Instantiate(const Engine::Ref<Engine::Object>& asset,
                                                      const Engine::Ref<Engine::Transform>& parent) {
    (void)asset;
    (void)parent;
    return nullptr;
  }
};

}  // namespace Platform::Packages
