// Game::Core::ISystem: marks a class as a system that a registry
// (BaseContext<T>) can hold.
#pragma once

namespace Game::Core {

class ISystem {
 public:
  virtual ~ISystem() = default;
};

}  // namespace Game::Core
