// Game::Core::StaticCoroutine: runs a routine for code that owns no
// behaviour. The routines run on the scene singleton StaticCoroutine (the
// object "(singleton) StaticCoroutine", kept across scene loads), so a scene
// change does not stop them; they end when the host is destroyed.
//
// Threads: main thread only.
#pragma once

#include "Engine/Core/Routine.h"
#include "Scripts/Core/Common/SingletonObject.h"

namespace Game::Core {

class StaticCoroutine : public SingletonObject<StaticCoroutine> {
 public:
  StaticCoroutine() = default;

  // Starts `routine` on the host (created on first use) and runs it up to its
  // first wait. Once the host has been destroyed, Instance() has already
  // warned and the routine is dropped without running; nothing is raised.
  static void Start(Engine::Routine routine);
};

}  // namespace Game::Core
