// Game::Core::Initializable: the initialise/dispose contract for plain
// objects. Subclasses fill in OnInitialize and OnDispose.
//
//   Init():    already initialised -> warning "[<class>] Init called multiple
//              times." and nothing else; otherwise the flag is set, then
//              OnInitialize runs (it sees the flag set).
//   Dispose(): not initialised -> warning "[<class>] Dispose called without
//              Init." and nothing else; otherwise the flag is cleared, then
//              OnDispose runs (it sees the flag cleared).
// <class> is the short name of the object's run-time class. Any number of
// Init/Dispose cycles may follow one another. SetInitialized writes the flag
// and runs no hook. An exception from a hook reaches the caller; the flag
// keeps its new value.
//
// Threads: the caller's; no lock.
#pragma once

#include "Scripts/Core/Base/IInitializable.h"

namespace Game::Core {

class Initializable : public IInitializable {
 public:
  bool Initialized() const final { return m_Initialized; }
  void SetInitialized(bool value) final { m_Initialized = value; }
  void Init() final;
  void Dispose() final;

 protected:
  Initializable() = default;
  virtual void OnInitialize() {}
  virtual void OnDispose() {}

 private:
  bool m_Initialized = false;
};

}  // namespace Game::Core
