// Game::Core::InitializableObject: the initialise/dispose contract for
// components. The checks and warnings of Initializable are made by a private
// carrier object (InitializableObject::InitializableDelagate) that calls back
// this component's OnInitialize and OnDispose; so the class a component's
// warnings name is the carrier's, "InitializableDelagate", whatever the
// component's own class is.
//
// Dispose(destroyGo): does nothing at all when the component is not
// initialised; otherwise runs the carrier's Dispose (this bypasses any
// override of Dispose()) and then, when destroyGo is true, destroys the
// component's scene object (deferred to the end of the frame).
//
// Threads: main thread (Dispose(true) destroys a scene object).
#pragma once

#include <memory>

#include "Engine/Scene/Behaviour.h"
#include "Scripts/Core/Base/IInitializable.h"
#include "Scripts/Core/Base/Initializable.h"

namespace Game::Core {

class InitializableObject : public Engine::Behaviour, public IInitializable {
 public:
  bool Initialized() const final;
  void SetInitialized(bool value) final;
  void Init() override;
  void Dispose() override;
  virtual void Dispose(bool destroyGo);

 protected:
  InitializableObject();
  ~InitializableObject() override;
  virtual void OnInitialize() {}
  virtual void OnDispose() {}

 private:
  class InitializableDelagate;
  const std::unique_ptr<InitializableDelagate> m_Delegate;  // made by the constructor, never replaced
};

}  // namespace Game::Core
