// Game::Core::IModel: marks a class as a model that a registry
// (BaseContext<T>) can hold.
#pragma once

namespace Game::Core {

class IModel {
 public:
  virtual ~IModel() = default;
};

}  // namespace Game::Core
