// Skeleton documents: the input is the document text. Reading refuses
// anything outside the format with FormatError; what it accepts holds only
// what the runtime relies on: bones within the limits whose parents come
// first, slots and timelines on existing bones, finite numbers, times from
// 0 in ascending order.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Platform/Skeleton/SkeletonData.h"

namespace {

using Platform::Skeleton::Key;
using Platform::Skeleton::SkeletonData;

// Traps instead of throwing, so a broken rule ends the run as a crash and the catch in the entry
// point cannot swallow it.
void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool Finite(float v) { return std::isfinite(v); }

// An empty list passes. The caller checks that duration is finite and not negative before it calls
// this.
void CheckKeys(const std::vector<Key>& keys, float duration) {
  Require(keys.size() <= SkeletonData::kMaxKeysPerList);
  for (size_t i = 0; i < keys.size(); ++i) {
    Require(Finite(keys[i].time) && keys[i].time >= 0.0f && Finite(keys[i].x) && Finite(keys[i].y));
    // Equal neighbouring times are allowed: 0, 0.5, 0.5 passes, while 0.5, 0.2 traps. The i == 0
    // test keeps keys[i - 1] from reading before the list.
    Require(i == 0 || keys[i - 1].time <= keys[i].time);
    Require(keys[i].time <= duration);
  }
}

void Check(const SkeletonData& data) {
  const auto& bones = data.Bones();
  Require(!bones.empty() && bones.size() <= SkeletonData::kMaxBones);
  for (size_t i = 0; i < bones.size(); ++i) {
    const auto& b = bones[i];
    // -1 stands for no parent, so bone 0 can only have -1 and bone 2 may have -1, 0 or 1. A parent
    // below its child's index also rules out cycles.
    Require(b.parent >= -1 && b.parent < static_cast<int>(i));
    // This also makes names unique: if bones 1 and 3 shared a name, one lookup could not return
    // both indices.
    Require(data.FindBone(b.name) == static_cast<int>(i));
    for (float v : {b.x, b.y, b.rotation, b.scaleX, b.scaleY, b.length}) Require(Finite(v));
  }
  Require(data.Slots().size() <= SkeletonData::kMaxSlots);
  for (const auto& s : data.Slots()) {
    // Unlike a bone's parent, -1 is refused here.
    Require(s.bone >= 0 && static_cast<size_t>(s.bone) < bones.size());
    for (float v : {s.color.r, s.color.g, s.color.b, s.color.a}) Require(Finite(v));
  }
  Require(data.Attachments().size() <= SkeletonData::kMaxAttachments);
  for (const auto& [name, a] : data.Attachments())
    for (float v : {a.x, a.y, a.rotation, a.width, a.height}) Require(Finite(v));
  Require(data.Animations().size() <= SkeletonData::kMaxAnimations);
  // Totals over all animations, compared with their limits only after the loop.
  size_t keys = 0, events = 0, timelines = 0;
  for (const auto& [name, anim] : data.Animations()) {
    // Compares addresses, so the lookup must give the stored animation itself and not an equal
    // copy.
    Require(data.FindAnimation(name) == &anim);
    Require(Finite(anim.duration) && anim.duration >= 0.0f);
    timelines += anim.bones.size();
    for (const auto& t : anim.bones) {
      Require(t.bone >= 0 && static_cast<size_t>(t.bone) < bones.size());
      // A timeline with 2 rotate, 3 translate and no scale keys adds 5 to the total.
      for (const auto* list : {&t.rotate, &t.translate, &t.scale}) {
        CheckKeys(*list, anim.duration);
        keys += list->size();
      }
    }
    Require(anim.events.size() <= SkeletonData::kMaxEventsPerAnimation);
    events += anim.events.size();
    for (size_t i = 0; i < anim.events.size(); ++i) {
      const auto& e = anim.events[i];
      Require(Finite(e.time) && e.time >= 0.0f && e.time <= anim.duration && Finite(e.floatValue));
      Require(i == 0 || anim.events[i - 1].time <= e.time);
    }
  }
  Require(keys <= SkeletonData::kMaxKeys && events <= SkeletonData::kMaxEvents && timelines <= SkeletonData::kMaxTimelines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    // Only FormatError counts as a refusal; another exception type leaves the function uncaught
    // and ends the run.
    Check(*SkeletonData::Parse(text, "fuzz"));
  } catch (const Engine::FormatError&) {
  }
  return 0;
}
