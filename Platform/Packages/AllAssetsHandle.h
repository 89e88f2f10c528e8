// AllAssetsHandle: every object one location key's file holds, in package
// order. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Core/Object.h"
#include "Platform/Packages/AsyncOperation.h"

namespace Platform::Packages {

class ResourcePackage;

class AllAssetsHandle : public AsyncOperation {
 public:
  // Valid until the handle is released (then empty).
  const std::vector<Engine::Ref<Engine::Object>>& AllAssetObjects() const { return m_Assets; }
  void Release();
  void Completed(std::function<void(AllAssetsHandle&)> handler) { CompletedAs<AllAssetsHandle>(std::move(handler)); }

  AllAssetsHandle(std::weak_ptr<ResourcePackage> package, std::string key)
      : m_Package(std::move(package)), m_Key(std::move(key)) {}

 private:
  friend class ResourcePackage;
  std::weak_ptr<ResourcePackage> m_Package;
  std::string m_Key;
  std::vector<Engine::Ref<Engine::Object>> m_Assets;
  bool m_Holds = false;
};

}  // namespace Platform::Packages
