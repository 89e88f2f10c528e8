/*
 * Gives access to one loaded asset until release; after that, reads and instantiation yield null
 * Refs.
 */
#include "Platform/Packages/AssetHandle.h"

#include "Platform/Packages/AssetLoaders.h"
#include "Platform/Packages/ResourcePackage.h"

namespace Platform::Packages {

Engine::Ref<Engine::Object> AssetHandle::AssetObject() const { return IsValid() ? m_Asset : nullptr; }

Engine::Ref<Engine::GameObject> AssetHandle::InstantiateSync(const Engine::Ref<Engine::Transform>& parent) const {
  if (!IsValid() || Status() != OperationStatus::Succeeded || !m_Asset) return nullptr;
  // Kinds without a loader, or whose loader has no templates, give a null Ref.
  auto loader = AssetLoaders::Find(m_Kind);
  return loader ? loader->Instantiate(m_Asset, parent) : nullptr;
}

Engine::Ref<Engine::GameObject> AssetHandle::InstantiateSync(Engine::Vector3 position, Engine::Quaternion rotation,
                                                             const Engine::Ref<Engine::Transform>& parent) const {
  auto instance = InstantiateSync(parent);
  // Runs after parenting, so the world pose overrides the template's local placement.
  if (instance) instance->GetTransform()->SetPositionAndRotation(position, rotation);
  return instance;
}

void AssetHandle::Release() {
  if (!IsValid()) return;
  // A destroyed package is skipped; the asset is dropped and the handle invalidated either way.
  if (m_Holds)
    if (auto package = m_Package.lock()) package->ReleaseHold(m_Key);
  m_Holds = false;
  m_Asset.Reset();
  MarkReleased();
}

}  // namespace Platform::Packages
