// Game::Core::AssetPoolObjects: the registry of asset pools, one per
// location key, each on its own child scene object (named by the key) of
// the registry's object. A scene singleton: reach it through
// SingletonObject<AssetPoolObjects>::Instance().
//
// Pooled instances are made by the pools, never by the asset manager's
// instantiation, so they never enter its instance table.
//
// Threads: main thread only.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

#include "Scripts/Core/Assets/AssetReference.h"
#include "Scripts/Core/Assets/Pooling/AssetPool.h"
#include "Scripts/Core/Assets/Pooling/AssetPoolReference.h"
#include "Scripts/Core/Common/SingletonObject.h"

namespace Game::Core {

class AssetPoolObjects : public SingletonObject<AssetPoolObjects> {
 public:
  AssetPoolObjects() = default;

  // The registered pool of the key, or a null Ref.
  Engine::Ref<AssetPool> Find(const std::string& key) const;
  // The registered pool, created (without a callback) when missing.
  Engine::Ref<AssetPool> Get(const std::string& key);
  // The registered pool (`onInit` then neither runs nor is kept), or a new
  // one that starts loading the key's template; `onInit` may run inside this
  // call, before the pool is registered.
  Engine::Ref<AssetPool> CreatePool(const std::string& key, std::function<void()> onInit = {});
  // Destroys the key's pool object at the end of the frame, with every child
  // (held instances and handed-out ones still placed under it). The
  // template stays loaded in the asset manager.
  void ReleasePool(const std::string& key);

  // An instance from the key's pool (created when missing), or a null Ref.
  Engine::Ref<AssetReference> GetAsset(const std::string& key);
  // Returns `go` to the key's pool; without a pool the instance is destroyed
  // with a warning.
  void ReleaseAsset(const std::string& key, const Engine::Ref<AssetPoolReference>& go);

 protected:
  void OnCreate() override;

 private:
  std::unordered_map<std::string, Engine::Ref<AssetPool>> m_Pools;
};

}  // namespace Game::Core
