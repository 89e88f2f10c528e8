/*
 * Maps each location key to one pool and passes instance requests and returns on to it. Asking for
 * an instance creates a missing pool and starts its load, while returning one never creates a
 * pool.
 */
#include "Scripts/Core/Assets/Pooling/AssetPoolObjects.h"

#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Log.h"
#include "Engine/Reflection/TypeBuilder.h"

ENGINE_TYPE(Game::Core::AssetPoolObjects, type.Base<Engine::Behaviour>();)

namespace Game::Core {

void AssetPoolObjects::OnCreate() { m_Pools.clear(); }

Engine::Ref<AssetPool> AssetPoolObjects::Find(const std::string& key) const {
  auto it = m_Pools.find(key);
  return it == m_Pools.end() ? Engine::Ref<AssetPool>() : it->second;
}

Engine::Ref<AssetPool> AssetPoolObjects::Get(const std::string& key) {
  if (auto it = m_Pools.find(key); it != m_Pools.end()) return it->second;
  return CreatePool(key);
}

Engine::Ref<AssetPool> AssetPoolObjects::CreatePool(const std::string& key, std::function<void()> onInit) {
  // Repeats the lookup made by Get because callers may also come here directly; a second pool for
  // the key would replace the first in the map.
  if (auto it = m_Pools.find(key); it != m_Pools.end()) return it->second;
  Engine::Ref<Engine::GameObject> go = Engine::GameObject::Create(key);
  go->GetTransform()->SetParent(GetTransform(), true);
  Engine::Ref<AssetPool> pool = go->AddComponent<AssetPool>();
  pool->Load(key, std::move(onInit));
  m_Pools.insert_or_assign(key, pool);
  return pool;
}

void AssetPoolObjects::ReleasePool(const std::string& key) {
  auto it = m_Pools.find(key);
  if (it == m_Pools.end()) return;
  if (it->second.IsPresent()) Engine::Destroy(it->second->GetGameObject());
  // The entry goes at once although the object lives until the end of the frame, so a request in
  // between makes a new pool.
  m_Pools.erase(it);
  Engine::Log::Info("Release pool " + key);
}

// The first request for a key yields a null Ref unless the template is already loaded, since the
// load has only just begun.
Engine::Ref<AssetReference> AssetPoolObjects::GetAsset(const std::string& key) { return Get(key)->Get(); }

void AssetPoolObjects::ReleaseAsset(const std::string& key, const Engine::Ref<AssetPoolReference>& go) {
  if (auto it = m_Pools.find(key); it != m_Pools.end()) {
    it->second->Release(go);
    return;
  }
  // The destroyed-object test: an instance destroyed elsewhere has nothing left to destroy.
  if (go) Engine::Destroy(go->GetGameObject());
  Engine::Log::Warning("Attempt to release from an empty object pool. key = " + key);
}

}  // namespace Game::Core
