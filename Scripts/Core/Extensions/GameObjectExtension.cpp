/*
 * Guards deferred destruction against null and finds or adds a component by run-time type, where
 * the template overloads need the type at compile time.
 */
#include "Scripts/Core/Extensions/GameObjectExtension.h"

#include "Engine/Reflection/TypeBuilder.h"

namespace Game::Core {

void GameObjectExtension::Destroy(const Engine::Ref<Engine::GameObject>& obj, float t) {
  // Only null throws here; a destroyed object is still present and passes through.
  if (!obj.IsPresent()) throw Engine::MissingObjectError("The scene object to destroy is null.");
  Engine::Destroy(obj, t);
}

Engine::Ref<Engine::Component> GameObjectExtension::GetOrAddComponent(const Engine::Ref<Engine::GameObject>& gameObject,
                                                                       const Engine::TypeInfo& type) {
  // First match in component order wins, including a type derived from `type`.
  for (const Engine::Ref<Engine::Component>& c : gameObject->Components())
    if (c.IsPresent() && type.CastFromObject(c.Get()) != nullptr) return c;
  return type.AddComponentTo(*gameObject);
}

}  // namespace Game::Core

ENGINE_TYPE(Game::Core::GameObjectExtension, type.Abstract();)
