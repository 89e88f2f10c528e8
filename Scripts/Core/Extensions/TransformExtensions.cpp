/*
 * Forwards resets to the shared utility and clears children through the deferred destroy.
 */
#include "Scripts/Core/Extensions/TransformExtensions.h"

#include "Engine/Reflection/TypeBuilder.h"
#include "Scripts/Core/Extensions/GameObjectExtension.h"
#include "Scripts/Core/Utilities/Utility.h"

namespace Game::Core {

void TransformExtensions::Reset(const Engine::Ref<Engine::Transform>& transform) {
  Utility::Objects::ResetTransform(transform);
}

void TransformExtensions::ClearChildren(const Engine::Ref<Engine::Transform>& transform) {
  // Destruction is deferred, so indices stay valid during the loop: three children go 2, 1, 0, and
  // none skips it.
  for (int i = transform->ChildCount() - 1; i >= 0; --i)
    GameObjectExtension::Destroy(transform->GetChild(i)->GetGameObject(), 0.0f);
}

}  // namespace Game::Core

ENGINE_TYPE(Game::Core::TransformExtensions, type.Abstract();)
