// Platform::Skeleton::SkeletonUIRenderer: a skeleton drawn as a UI element
// on a UI object (see SkeletonRendererBase). Registered as
// "Platform.Skeleton.SkeletonUIRenderer".
#pragma once

#include "Platform/Skeleton/SkeletonRendererBase.h"

namespace Platform::Skeleton {

class SkeletonUIRenderer final : public SkeletonRendererBase {
 public:
  SkeletonUIRenderer() = default;
};

}  // namespace Platform::Skeleton
