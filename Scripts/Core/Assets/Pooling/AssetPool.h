// Game::Core::AssetPool: the pool of one location key: it loads its object
// template once through AssetManager::LoadAssetAsync<Engine::ObjectTemplate>
// and hands out instances made from it over an Engine::ObjectPool, taking
// them back deactivated under its own scene object.
//
// Settings, read once when the component is created (or, on an object that
// was never active, at the pool's first use): collectionChecks (the
// engine pool's check against returning a held instance twice, default
// true) and maxPoolSize (the engine pool's starting capacity, default 20;
// not a limit: the pool keeps up to 10000 returned instances and destroys
// any returned beyond that).
//
// Get hands out the most recently returned instance (active), or a new one
// instantiated under the pool's scene object at the template's own position
// and rotation, or nothing (with an error line) before the template has
// loaded. Release moves the instance back under the pool's object keeping
// its world placement, deactivates it and calls OnReset on its IPoolable
// components. Clear destroys the held instances; Dispose clears and releases
// the template in the asset manager. All four work on a pool whose creation
// step has not run (one made on an inactive object).
//
// Held instances destroyed elsewhere (their memory may be gone) are passed
// over by every walk: Get hands out the next one, Clear and Dispose destroy
// the others and Dispose still releases the template.
//
// Calls into game code: the OnInit callbacks and the IPoolable resets of a
// returning instance. Each is guarded (an exception is logged, the rest
// still run). Changes they make: an OnInit callback added while OnInit runs
// waits for the next successful Load; a pool released, cleared or disposed
// by a callback still runs the rest of the callbacks; a reset that destroys
// its own instance leaves it dead in the pool, where Get passes over it.
//
// A pool destroyed while its template loads (released, with its registry, or
// with its scene) drops its waiting OnInit callbacks: they never run.
//
// Threads: main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Assets/ObjectPool.h"
#include "Engine/Assets/ObjectTemplate.h"
#include "Scripts/Core/Assets/Pooling/AssetPoolReference.h"
#include "Scripts/Core/Assets/Pooling/IPool.h"

namespace Game::Core {

class AssetPool : public Engine::Behaviour, public IPool<Engine::Ref<AssetPoolReference>> {
 public:
  static constexpr int kMaxSize = 10000;

  AssetPool() = default;

  // Callbacks waiting for the template: run once, in order, when it loads.
  std::vector<std::function<void()>> OnInit;
  bool collectionChecks = true;
  int32_t maxPoolSize = 20;

  // Loads the template of `key`; `callback` joins OnInit. When the asset
  // manager holds the template already, OnInit runs inside this call.
  void Load(const std::string& key, std::function<void()> callback = {});
  // True once the template is loaded and alive.
  bool isLoading() const;

  void Clear() final;
  Engine::Ref<AssetPoolReference> Get() final;
  void Release(Engine::Ref<AssetPoolReference> go) final;
  void Dispose() final;

  // The engine pool's counts (for diagnostics and tests).
  int CountInactive() const { return m_Pool ? m_Pool->CountInactive() : 0; }
  int CountAll() const { return m_Pool ? m_Pool->CountAll() : 0; }

 protected:
  void OnCreate() override;

 private:
  Engine::ObjectPool<Engine::Ref<AssetPoolReference>>& EnsurePool();
  Engine::Ref<AssetPoolReference> CreatePooledItem();
  void OnTakeFromPool(const Engine::Ref<AssetPoolReference>& instance);
  void OnReturnedToPool(const Engine::Ref<AssetPoolReference>& instance);
  void OnDestroyPoolObject(const Engine::Ref<AssetPoolReference>& instance);

  std::optional<std::string> m_Key;
  Engine::Ref<Engine::ObjectTemplate> m_Asset;
  std::unique_ptr<Engine::ObjectPool<Engine::Ref<AssetPoolReference>>> m_Pool;
};

}  // namespace Game::Core
