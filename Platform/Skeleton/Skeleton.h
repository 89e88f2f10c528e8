// Platform::Skeleton::Skeleton: one posed instance of a SkeletonData. Each
// bone has a local pose (position, rotation in degrees, scale) and, after
// UpdateWorldTransform, a world transform: the 2D affine matrix
// [a b worldX; c d worldY] that maps the bone's space into the skeleton's.
//
// Threads: main thread (one owner at a time).
#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "Platform/Skeleton/SkeletonData.h"

namespace Platform::Skeleton {

struct Bone {
  int parent = -1;
  // Local pose.
  float x = 0.0f, y = 0.0f, rotation = 0.0f, scaleX = 1.0f, scaleY = 1.0f;
  // World transform (valid after UpdateWorldTransform).
  float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, worldX = 0.0f, worldY = 0.0f;

  // The world rotation in degrees and the world scale along the bone's axes.
  float WorldRotation() const;
  float WorldScaleX() const;
  float WorldScaleY() const;
};

class Skeleton {
 public:
  // Throws Engine::ArgumentNullError("data") for null.
  explicit Skeleton(std::shared_ptr<const SkeletonData> data);

  const SkeletonData& Data() const noexcept { return *m_Data; }
  std::vector<Bone>& Bones() noexcept { return m_Bones; }
  const std::vector<Bone>& Bones() const noexcept { return m_Bones; }
  // Null when the skeleton has no bone of that name.
  Bone* FindBone(std::string_view name);

  // Every bone back to its set-up pose.
  void SetToSetupPose();
  // Computes every bone's world transform from the local poses, parents
  // first, with the root placed at (rootX, rootY).
  void UpdateWorldTransform(float rootX = 0.0f, float rootY = 0.0f);

 private:
  std::shared_ptr<const SkeletonData> m_Data;
  std::vector<Bone> m_Bones;
};

}  // namespace Platform::Skeleton
