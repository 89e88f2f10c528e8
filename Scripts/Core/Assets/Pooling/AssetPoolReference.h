// Game::Core::AssetPoolReference: the instance-tracking component of pooled
// instances. Disposing of it returns the instance to its pool (through the
// registry AssetPoolObjects) instead of destroying it; its teardown
// reports nothing to the asset manager, so pooled instances never touch the
// instance table.
//
// At creation it records the exact types of the behaviours on its scene
// object. OnReset, run when the instance goes back to its pool, destroys (at
// the end of the frame) every behaviour added since whose exact type was not
// there at creation, leaving IPoolable components alone.
//
// Threads: main thread only.
#pragma once

#include <typeindex>
#include <unordered_set>

#include "Scripts/Core/Assets/AssetReference.h"
#include "Scripts/Core/Assets/Pooling/IPoolable.h"

namespace Game::Core {

class AssetPoolReference : public AssetReference, public IPoolable {
 public:
  AssetPoolReference() = default;

  // Back to the pool now.
  void Dispose() override;
  // Back to the pool after `t` seconds (a delayed call of "Release").
  void Dispose(float t) override;
  void OnReset() final;

  // Hands this instance to AssetPoolObjects::ReleaseAsset under `key`;
  // nothing when no registry exists.
  void Release();

 protected:
  void OnCreate() override;
  void OnTeardown() override {}

 private:
  std::unordered_set<std::type_index> _initComponents;
};

}  // namespace Game::Core
