// Game::Core::AssetPoolReference: the instance-tracking component of pooled
// instances. Disposing of it returns the instance to its pool (through the
// registry AssetPoolObjects) instead of destroying it; its teardown
// reports nothing to the asset manager, so pooled instances never touch the
// instance table.
//
// At creation it records the exact types of the behaviours on its scene
// object. OnReset, run when the instance goes back to its pool, destroys (at
// the end of the frame) every behaviour added since whose exact type was not
// there at creation, leaving IPoolable components alone. The components are
// cast to IPoolable only when the instance's component list has changed
// since the last return.
//
// Threads: main thread only.
#pragma once

#include <typeindex>
#include <unordered_set>
#include <utility>
#include <vector>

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

  // Runs OnReset on every IPoolable component of the instance, in component
  // order (this one included). Called by the pool when the instance comes
  // back.
  void ResetPoolables();

 protected:
  void OnCreate() override;
  void OnTeardown() override {}

 private:
  // Rescans the components when the list changed since the last scan.
  void Rescan();

  std::unordered_set<std::type_index> _initComponents;
  // What the last scan of the components found, so that a return whose
  // component list did not change casts nothing: the ids of the components
  // scanned (ids are never reused), the IPoolable ones, and whether any
  // behaviour was added since creation.
  std::vector<int64_t> m_ScannedIds;
  std::vector<std::pair<Engine::Ref<Engine::Component>, IPoolable*>> m_Poolables;
  bool m_HasAddedBehaviours = false;
};

}  // namespace Game::Core
