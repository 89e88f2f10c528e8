// Platform::Skeleton::SkeletonData: the read-only description of a skeleton
// (bones with set-up transforms, slots, attachments, animations), read from
// the JSON form in Platform/Skeleton/FORMAT.md. Shared by every skeleton and
// animation state made from it.
//
// Threads: immutable once read; any thread may read it.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Engine/Math/Color.h"

namespace Platform::Skeleton {

struct BoneData {
  std::string name;
  int parent = -1;  // index of an earlier bone, -1 for a root
  float x = 0.0f, y = 0.0f, rotation = 0.0f, scaleX = 1.0f, scaleY = 1.0f, length = 0.0f;
};

struct SlotData {
  std::string name;
  int bone = 0;
  std::string attachment;  // empty: nothing shown
  Engine::Color color = Engine::Color::White();
};

struct AttachmentData {
  std::string image;
  float x = 0.0f, y = 0.0f, rotation = 0.0f, width = 0.0f, height = 0.0f;
};

enum class CurveType { Linear, Stepped };

struct Key {
  float time = 0.0f;
  float x = 0.0f;  // the angle for rotations
  float y = 0.0f;
  CurveType curve = CurveType::Linear;
};

struct BoneTimeline {
  int bone = 0;
  std::vector<Key> rotate, translate, scale;
};

struct EventData {
  float time = 0.0f;
  std::string name;
  int intValue = 0;
  float floatValue = 0.0f;
  std::string stringValue;
};

struct Animation {
  std::string name;
  float duration = 0.0f;
  std::vector<BoneTimeline> bones;
  std::vector<EventData> events;  // in time order
};

class SkeletonData {
 public:
  // The most a document may hold (FORMAT.md, "Limits"); more is refused.
  static constexpr size_t kMaxBones = 65536;
  static constexpr size_t kMaxSlots = 65536;
  static constexpr size_t kMaxAttachments = 65536;
  static constexpr size_t kMaxAnimations = 4096;
  static constexpr size_t kMaxTimelines = 262144;  // bone timelines, all animations together
  static constexpr size_t kMaxKeysPerList = 65536;
  static constexpr size_t kMaxKeys = 1048576;  // all key lists together
  static constexpr size_t kMaxEventsPerAnimation = 65536;
  static constexpr size_t kMaxEvents = 262144;  // all animations together
  static constexpr size_t kMaxNesting = 32;     // levels of lists and objects

  // Reads the JSON form in time linear in its length; throws
  // Engine::FormatError naming `source` and the place of the first fault.
  static std::shared_ptr<const SkeletonData> Parse(std::string_view json, const std::string& source = "skeleton");

  const std::vector<BoneData>& Bones() const noexcept { return m_Bones; }
  const std::vector<SlotData>& Slots() const noexcept { return m_Slots; }
  const std::map<std::string, AttachmentData>& Attachments() const noexcept { return m_Attachments; }
  // -1 / null when there is no such name. FindBone takes constant time.
  int FindBone(std::string_view name) const;
  const Animation* FindAnimation(std::string_view name) const;
  const std::map<std::string, Animation, std::less<>>& Animations() const noexcept { return m_Animations; }

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
  };

  std::vector<BoneData> m_Bones;
  std::unordered_map<std::string, int, NameHash, std::equal_to<>> m_BoneIndex;  // by name
  std::vector<SlotData> m_Slots;
  std::map<std::string, AttachmentData> m_Attachments;
  std::map<std::string, Animation, std::less<>> m_Animations;
};

}  // namespace Platform::Skeleton
