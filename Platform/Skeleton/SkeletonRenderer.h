// Platform::Skeleton::SkeletonRenderer: a skeleton drawn in the scene
// (see SkeletonRendererBase). Registered as "Platform.Skeleton.SkeletonRenderer".
#pragma once

#include "Platform/Skeleton/SkeletonRendererBase.h"

namespace Platform::Skeleton {

class SkeletonRenderer final : public SkeletonRendererBase {
 public:
  SkeletonRenderer() = default;
};

}  // namespace Platform::Skeleton
