/*
 * Disposes an object through its AssetReference, so that overrides apply, or destroys it directly
 * without one.
 */
#include "Scripts/Core/Assets/AssetReferenceExt.h"

#include "Scripts/Core/Assets/AssetReference.h"

namespace Game::Core {

void AssetReferenceExt::Dispose(const Engine::Ref<Engine::GameObject>& obj, float t) {
  Engine::Ref<AssetReference> reference = obj->GetComponent<AssetReference>();
  if (!reference) {
    Engine::Destroy(obj);
    return;
  }
  // A zero or negative t takes the undelayed overload.
  if (t > 0.0f) reference->Dispose(t);
  else reference->Dispose();
}

}  // namespace Game::Core
