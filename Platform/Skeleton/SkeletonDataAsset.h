// Platform::Skeleton::SkeletonDataAsset: skeleton data as an engine asset,
// loaded from a ".skeleton" content file (asset kind "skeleton") or made
// from JSON text. Registered as "Platform.Skeleton.SkeletonDataAsset".
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "Engine/Core/Object.h"
#include "Platform/Skeleton/SkeletonData.h"

namespace Platform::Skeleton {

class SkeletonDataAsset : public Engine::Object {
 public:
  SkeletonDataAsset(std::string name, std::shared_ptr<const SkeletonData> data)
      : Engine::Object(std::move(name)), m_Data(std::move(data)) {}

  // Reads `json` (see FORMAT.md); throws Engine::FormatError.
  static Engine::Ref<SkeletonDataAsset> FromJson(std::string_view json, const std::string& name);

  const std::shared_ptr<const SkeletonData>& Data() const noexcept { return m_Data; }

 private:
  std::shared_ptr<const SkeletonData> m_Data;
};

// Registers the package loader of the asset kind "skeleton" (done when the
// library loads; calling it again is harmless).
void RegisterSkeletonAssetLoader();

}  // namespace Platform::Skeleton
