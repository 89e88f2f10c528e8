#include "Scripts/Core/Assets/Pooling/AssetPoolReference.h"

#include "Engine/Core/Log.h"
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
  for (const auto& behaviour : GetGameObject()->GetComponents<Engine::Behaviour>()) {
    // Through a reference, typeid gives the exact runtime type and not Engine::Behaviour.
    const Engine::Behaviour& b = *behaviour.Get();
    _initComponents.insert(std::type_index(typeid(b)));
  }
}

void AssetPoolReference::Dispose() { Release(); }

// The delayed call finds its method by name, so this string must equal the registered one.
void AssetPoolReference::Dispose(float t) { Invoke("Release", t); }

void AssetPoolReference::Release() {
  Engine::Ref<AssetPoolObjects> registry = SingletonObject<AssetPoolObjects>::Instance();
  if (!registry) return;
  registry->ReleaseAsset(key, Engine::RefOf(this));
}

void AssetPoolReference::Rescan() {
  const auto& components = GetGameObject()->Components();
  bool same = components.size() == m_ScannedIds.size();
  // Ids {4, 5} against {4, 9} have equal length but differ at index 1, so a swapped component is
  // noticed too.
  for (size_t i = 0; same && i < components.size(); ++i) same = components[i]->GetInstanceID() == m_ScannedIds[i];
  if (same) return;
  m_ScannedIds.clear();
  m_Poolables.clear();
  m_HasAddedBehaviours = false;
  for (const auto& component : components) {
    Engine::Component* c = component.Get();
    const Engine::Component& exact = *c;
    m_ScannedIds.push_back(c->GetInstanceID());
    if (auto* poolable = dynamic_cast<IPoolable*>(c)) {
      m_Poolables.emplace_back(component, poolable);
    } else if (c->AsBehaviour() && !_initComponents.count(std::type_index(typeid(exact)))) {
      m_HasAddedBehaviours = true;
    }
  }
}

void AssetPoolReference::ResetPoolables() {
  // A reset may destroy this instance, also with DestroyImmediate outside a
  // frame: its memory (and this walk's list) stays until the walk is over.
  const Engine::DestroyHold hold;
  Rescan();
  // By index, each entry copied: a reset may add or destroy components (and
  // so rescan). A component destroyed by an earlier reset is passed over.
  // Each reset is guarded: one that throws is logged and the rest still run.
  for (size_t i = 0; i < m_Poolables.size(); ++i) {
    const auto [component, poolable] = m_Poolables[i];
    if (!Engine::IsAlive(component)) continue;
    try {
      poolable->OnReset();
    } catch (const std::exception& e) {
      Engine::Log::Error(std::string("[AssetPoolReference] OnReset failed: ") + e.what());
    } catch (...) {
      Engine::Log::Error("[AssetPoolReference] OnReset failed.");
    }
  }
}

void AssetPoolReference::OnReset() {
  // Scans again because a reset run earlier in the same return may have added behaviours.
  Rescan();
  if (!m_HasAddedBehaviours) return;
  // The deferred destroy leaves the component list as it is during the walk.
  for (const auto& component : GetGameObject()->Components()) {
    Engine::Component* c = component.Get();
    if (!c->AsBehaviour() || dynamic_cast<IPoolable*>(c)) continue;
    const Engine::Component& exact = *c;
    // A second behaviour of a type present at creation stays, since types are compared and not
    // instances.
    if (!_initComponents.count(std::type_index(typeid(exact)))) Engine::Destroy(component);
  }
}

}  // namespace Game::Core
