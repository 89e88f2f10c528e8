// Game::Core::DontDestroy: at its creation step, keeps its own scene object
// and then each object of m_Targets (in list order) across scene loads. A
// target that is not a root object is refused by the engine with a warning;
// an empty (null) entry raises MissingObjectError, which the engine logs, and
// the later entries are not kept.
//
// Threads: main thread only.
#pragma once

#include <vector>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Reflection/TypeBuilder.h"

namespace Game::Core {

class DontDestroy : public Engine::Behaviour {
 public:
  DontDestroy() = default;

  // Stored with the scene; read by no operation.
  bool m_MultipleObjects = false;
  // Further objects to keep across scene loads.
  std::vector<Engine::Ref<Engine::GameObject>> m_Targets;

 protected:
  void OnCreate() override;
};

}  // namespace Game::Core
