/*
 * Marks the component's own object and then its targets to survive scene loads; its own object
 * goes first, so an empty target entry cannot stop that one from being kept.
 */
#include "Scripts/Core/Utilities/DontDestroy.h"

#include "Engine/Core/Errors.h"
#include "Engine/Scene/SceneManager.h"

namespace Game::Core {

void DontDestroy::OnCreate() {
  Engine::SceneManager::KeepAcrossSceneLoads(GetGameObject());
  for (const Engine::Ref<Engine::GameObject>& target : m_Targets) {
    if (!target.IsPresent()) throw Engine::MissingObjectError("DontDestroy: an entry of m_Targets is empty.");
    Engine::SceneManager::KeepAcrossSceneLoads(target);
  }
}

}  // namespace Game::Core

ENGINE_TYPE(Game::Core::DontDestroy,
  type.Base<Engine::Behaviour>()
      .Field("m_MultipleObjects", &Self::m_MultipleObjects)
      .Field("m_Targets", &Self::m_Targets);
)
