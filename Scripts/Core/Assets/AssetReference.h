// Game::Core::AssetReference: the component the asset manager puts on every
// instance it makes. It carries the instance's location key and, when it is
// destroyed (alone, with its scene object by any means, or with its scene),
// takes the instance out of the manager's instance table (in its teardown,
// which runs also when the instance never became active).
//
// Dispose() destroys the scene object at the end of the frame, Dispose(t)
// after t seconds of game time. AssetPoolReference overrides all three
// (both disposals and the teardown) to return pooled instances instead.
//
// Threads: main thread only.
#pragma once

#include <string>

#include "Engine/Scene/Behaviour.h"
#include "Scripts/Core/Common/IDisposable.h"

namespace Game::Core {

class AssetReference : public Engine::Behaviour, public IDisposable {
 public:
  AssetReference() = default;

  // The location key the instance was made from.
  std::string key;

  void Dispose() override;
  virtual void Dispose(float t);

 protected:
  // Reports the instance to AssetManager::ReleaseInstance.
  void OnTeardown() override;
};

}  // namespace Game::Core
