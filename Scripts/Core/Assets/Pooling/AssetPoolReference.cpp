#include "Scripts/Core/Assets/Pooling/AssetPoolReference.h"

#include "Engine/Scene/GameObject.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Scripts/Core/Assets/Pooling/AssetPoolObjects.h"
#include "Scripts/Core/Common/SingletonObject.h"

ENGINE_TYPE(Game::Core::AssetPoolReference,
  type.Base<Game::Core::AssetReference>()
      .Method("Release", &Self::Release);
)

namespace Game::Core {

void AssetPoolReference::OnCreate() {
  for (const auto& behaviour : GetGameObject()->GetComponents<Engine::Behaviour>())
    _initComponents.insert(std::type_index(typeid(*behaviour.Get())));
}

void AssetPoolReference::Dispose() { Release(); }

void AssetPoolReference::Dispose(float t) { Invoke("Release", t); }

void AssetPoolReference::Release() {
  Engine::Ref<AssetPoolObjects> registry = SingletonObject<AssetPoolObjects>::Instance();
  if (!registry) return;
  registry->ReleaseAsset(key, Engine::RefOf(this));
}

void AssetPoolReference::OnReset() {
  // The deferred destroy leaves the component list as it is during the walk.
  for (const auto& component : GetGameObject()->Components()) {
    Engine::Component* c = component.Get();
    if (!c->AsBehaviour() || dynamic_cast<IPoolable*>(c)) continue;
    if (!_initComponents.count(std::type_index(typeid(*c)))) Engine::Destroy(component);
  }
}

}  // namespace Game::Core
