#include "Scripts/Core/Assets/Pooling/AssetPool.h"

#include "Engine/Assets/Instantiate.h"
#include "Engine/Core/Log.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Scripts/Core/Assets/AssetManager.h"
#include "Scripts/Core/Extensions/GameObjectExtension.h"

ENGINE_TYPE(Game::Core::AssetPool,
  type.Base<Engine::Behaviour>()
      .Field("collectionChecks", &Self::collectionChecks)
      .Field("maxPoolSize", &Self::maxPoolSize);
)

namespace Game::Core {

using PooledRef = Engine::Ref<AssetPoolReference>;

void AssetPool::OnCreate() { EnsurePool(); }

// The engine pool, made by the creation step or, for a pool whose creation
// step has not run (made on an inactive object), at its first use. The
// operations belong to the pool, which owns the engine pool: they never
// outlive it.
Engine::ObjectPool<PooledRef>& AssetPool::EnsurePool() {
  if (!m_Pool) {
    m_Pool = std::make_unique<Engine::ObjectPool<PooledRef>>(
        [this] { return CreatePooledItem(); }, [this](const PooledRef& r) { OnTakeFromPool(r); },
        [this](const PooledRef& r) { OnReturnedToPool(r); }, [this](const PooledRef& r) { OnDestroyPoolObject(r); },
        collectionChecks, std::max(0, maxPoolSize), kMaxSize);
  }
  return *m_Pool;
}

void AssetPool::Load(const std::string& key, std::function<void()> callback) {
  m_Key = key;
  if (callback) OnInit.push_back(std::move(callback));
  // The load may end after the pool is gone (released, its registry or its
  // scene destroyed): the callback holds the pool weakly and does nothing
  // for a destroyed one, whose waiting callbacks are dropped with it.
  std::weak_ptr<AssetPool> weakSelf = std::static_pointer_cast<AssetPool>(Engine::RefOf(this).Shared());
  AssetManager::LoadAssetAsync<Engine::ObjectTemplate>(
      key,
      [weakSelf](const std::string&, const Engine::Ref<Engine::ObjectTemplate>& asset) {
        Engine::Ref<AssetPool> self(weakSelf.lock());
        if (!self) return;
        self->m_Asset = asset;
        // Callbacks added while these run wait for the next load.
        std::vector<std::function<void()>> waiting = std::move(self->OnInit);
        self->OnInit.clear();
        // Each callback is guarded: one that throws is logged and the rest
        // still run. The pool is held by `self` for the whole walk.
        for (auto& init : waiting) {
          if (!init) continue;
          try {
            init();
          } catch (const std::exception& e) {
            Engine::Log::Error(std::string("[AssetPool] OnInit callback failed: ") + e.what());
          } catch (...) {
            Engine::Log::Error("[AssetPool] OnInit callback failed.");
          }
        }
      },
      [key](const std::string&) { Engine::Log::Error("Failed to load pool asset: " + key); });
}

bool AssetPool::isLoading() const { return static_cast<bool>(m_Asset); }

PooledRef AssetPool::CreatePooledItem() {
  if (!m_Asset) return {};
  Engine::Ref<Engine::GameObject> go = Engine::Instantiate(m_Asset, GetTransform());
  // The template's own placement as world values, under the pool's object.
  Engine::Ref<Engine::Transform> t = go->GetTransform();
  t->SetPositionAndRotation(t->LocalPosition(), t->LocalRotation());
  PooledRef reference = GameObjectExtension::GetOrAddComponent<AssetPoolReference>(go);
  reference->key = m_Key.value_or(std::string());
  return reference;
}

void AssetPool::OnTakeFromPool(const PooledRef& instance) {
  // The destroyed-object test: a held instance destroyed by other means is
  // not touched (Get passes over it); nothing at all is reported.
  if (instance) instance->GetGameObject()->SetActive(true);
  else if (!instance.IsPresent()) Engine::Log::Error("Attempted to take a null reference from the pool.");
}

void AssetPool::OnReturnedToPool(const PooledRef& instance) {
  Engine::Ref<Engine::GameObject> go = instance->GetGameObject();
  go->GetTransform()->SetParent(GetTransform(), true);
  go->SetActive(false);
  instance->ResetPoolables();
}

// The destroyed-object test: a held instance destroyed by other means (its
// memory may be gone) is passed over, so Clear reaches every other one.
void AssetPool::OnDestroyPoolObject(const PooledRef& instance) {
  if (instance) Engine::Destroy(instance->GetGameObject());
}

PooledRef AssetPool::Get() {
  Engine::ObjectPool<PooledRef>& pool = EnsurePool();
  // A held instance destroyed elsewhere (or by its own reset) is dropped:
  // the next held one, or a new one, is handed out instead.
  for (;;) {
    PooledRef taken = pool.Take();
    if (taken || !taken.IsPresent()) return taken;
  }
}

void AssetPool::Release(PooledRef go) {
  // Destroyed-object tests: a destroyed instance cannot be placed, shown or
  // reset, so it is refused like a missing one.
  if (!go || !go->GetGameObject()) {
    Engine::Log::Error("Attempted to release a null reference to the pool.");
    return;
  }
  EnsurePool().Return(std::move(go));
}

void AssetPool::Clear() {
  if (m_Pool) m_Pool->Clear();
}

void AssetPool::Dispose() {
  Clear();
  AssetManager::ReleaseAsset(m_Key);
}

}  // namespace Game::Core
