/*
 * Keeps a posable set of bones for shared SkeletonData and turns their local pose into 2D world
 * transforms. The constructor creates one bone per data entry, in the same order, so an index fits
 * both lists. After local values change, UpdateWorldTransform must run before world values are
 * read, since the getters use the matrix it last stored.
 */
#include "Platform/Skeleton/Skeleton.h"

#include <cmath>

#include "Engine/Core/Errors.h"

namespace Platform::Skeleton {

namespace {
constexpr float kDegToRad = 3.14159265358979f / 180.0f;
constexpr float kRadToDeg = 180.0f / 3.14159265358979f;
}  // namespace

float Bone::WorldRotation() const { return std::atan2(c, a) * kRadToDeg; }
// A column's length has no sign, so a mirrored bone with scaleX -1 still reports 1.
float Bone::WorldScaleX() const { return std::sqrt(a * a + c * c); }
float Bone::WorldScaleY() const { return std::sqrt(b * b + d * d); }

Skeleton::Skeleton(std::shared_ptr<const SkeletonData> data) : m_Data(std::move(data)) {
  if (!m_Data) throw Engine::ArgumentNullError("data");
  m_Bones.resize(m_Data->Bones().size());
  for (size_t i = 0; i < m_Bones.size(); ++i) m_Bones[i].parent = m_Data->Bones()[i].parent;
  SetToSetupPose();
}

Bone* Skeleton::FindBone(std::string_view name) {
  const int index = m_Data->FindBone(name);
  return index < 0 ? nullptr : &m_Bones[static_cast<size_t>(index)];
}

void Skeleton::SetToSetupPose() {
  const auto& setup = m_Data->Bones();
  for (size_t i = 0; i < m_Bones.size(); ++i) {
    Bone& b = m_Bones[i];
    b.x = setup[i].x;
    b.y = setup[i].y;
    b.rotation = setup[i].rotation;
    b.scaleX = setup[i].scaleX;
    b.scaleY = setup[i].scaleY;
  }
}

void Skeleton::UpdateWorldTransform(float rootX, float rootY) {
  for (Bone& bone : m_Bones) {
    const float r = bone.rotation * kDegToRad;
    const float cs = std::cos(r), sn = std::sin(r);
    // The bone's scaled x axis is (la, lc) and its y axis (lb, ld): 90 degrees with scaleX 2 gives
    // la about 0 and lc 2.
    const float la = cs * bone.scaleX, lb = -sn * bone.scaleY;
    const float lc = sn * bone.scaleX, ld = cs * bone.scaleY;
    if (bone.parent < 0) {
      bone.a = la;
      bone.b = lb;
      bone.c = lc;
      bone.d = ld;
      // Only parentless bones add the root offset; children receive it through their parent's
      // world position.
      bone.worldX = bone.x + rootX;
      bone.worldY = bone.y + rootY;
      continue;
    }
    const Bone& p = m_Bones[static_cast<size_t>(bone.parent)];  // parents come first
    bone.a = p.a * la + p.b * lc;
    bone.b = p.a * lb + p.b * ld;
    bone.c = p.c * la + p.d * lc;
    bone.d = p.c * lb + p.d * ld;
    bone.worldX = p.a * bone.x + p.b * bone.y + p.worldX;
    bone.worldY = p.c * bone.x + p.d * bone.y + p.worldY;
  }
}

}  // namespace Platform::Skeleton
