// Game::Core::IInitializable: the initialise/dispose contract. An object is
// initialised once and disposed once; Initialized() tells which state it is
// in. Initializable (plain objects) and InitializableObject (components)
// carry it out.
#pragma once

namespace Game::Core {

class IInitializable {
 public:
  virtual ~IInitializable() = default;
  virtual bool Initialized() const = 0;
  virtual void SetInitialized(bool value) = 0;
  virtual void Init() = 0;
  virtual void Dispose() = 0;
};

}  // namespace Game::Core
