// AssetHandle: one asset loaded by location key. While the handle is held
// (not released) the package keeps the asset loaded. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Engine/Scene/GameObject.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Scene/Transform.h"
#include "Engine/Math/Vector3.h"
#include "Platform/Packages/AssetKind.h"
#include "Platform/Packages/AsyncOperation.h"

namespace Platform::Packages {

class ResourcePackage;

class AssetHandle : public AsyncOperation {
 public:
  // The loaded object once succeeded; a null Ref otherwise or once released.
  Engine::Ref<Engine::Object> AssetObject() const;
  template <class T>
  Engine::Ref<T> AssetObjectAs() const {
    return AssetObject().template As<T>();
  }
  // A new scene object from the loaded template under `parent` (scene root
  // when null), keeping the template's local placement; a null Ref when the
  // handle holds no template.
  Engine::Ref<Engine::GameObject> InstantiateSync(const Engine::Ref<Engine::Transform>& parent = nullptr) const;
  // The same at a world position and rotation.
  Engine::Ref<Engine::GameObject> InstantiateSync(Engine::Vector3 position, Engine::Quaternion rotation,
                                                  const Engine::Ref<Engine::Transform>& parent = nullptr) const;
  // Gives up the handle's hold on the asset; the handle becomes invalid.
  void Release();
  void Completed(std::function<void(AssetHandle&)> handler) { CompletedAs<AssetHandle>(std::move(handler)); }

  const std::string& Key() const { return m_Key; }
  AssetHandle(std::weak_ptr<ResourcePackage> package, std::string key) : m_Package(std::move(package)), m_Key(std::move(key)) {}

 private:
  friend class ResourcePackage;
  std::weak_ptr<ResourcePackage> m_Package;
  std::string m_Key;
  AssetKind m_Kind = AssetKind::TextAsset;
  Engine::Ref<Engine::Object> m_Asset;
  bool m_Holds = false;
};

}  // namespace Platform::Packages
