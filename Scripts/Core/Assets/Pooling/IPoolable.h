// Game::Core::IPoolable: implemented by components of pooled instances;
// OnReset runs when the instance goes back to its pool.
#pragma once

namespace Game::Core {

class IPoolable {
 public:
  virtual ~IPoolable() = default;
  virtual void OnReset() = 0;
};

}  // namespace Game::Core
