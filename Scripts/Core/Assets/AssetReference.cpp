/*
 * Both disposals destroy the scene object, and the teardown that follows takes the instance out of
 * the manager's table.
 */
#include "Scripts/Core/Assets/AssetReference.h"

#include "Engine/Reflection/TypeBuilder.h"
#include "Scripts/Core/Assets/AssetManager.h"
#include "Scripts/Core/Extensions/GameObjectExtension.h"

ENGINE_TYPE(Game::Core::AssetReference,
  type.Base<Engine::Behaviour>()
      .Field("key", &Self::key);
)

namespace Game::Core {

void AssetReference::Dispose() { GameObjectExtension::Destroy(GetGameObject(), 0.0f); }

void AssetReference::Dispose(float t) { GameObjectExtension::Destroy(GetGameObject(), t); }

// The key must still be the one the instance is tracked under, or its entry stays.
void AssetReference::OnTeardown() { AssetManager::ReleaseInstance(key, GetGameObject()); }

}  // namespace Game::Core
