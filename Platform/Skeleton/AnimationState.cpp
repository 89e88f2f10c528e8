/*
 * Plays animations on numbered tracks and poses a skeleton from them. SetAnimation puts an entry
 * on a track, Update moves the entries' times and raises their events, and Apply turns those times
 * into bone values without changing the entries. A replaced entry can live on as the mixingFrom of
 * its successor until the mix is over. Handlers run in the middle of Update and may change the
 * tracks, so Update walks a list of its own and checks after each handler call whether the entry
 * still plays.
 */
#include "Platform/Skeleton/AnimationState.h"

#include <algorithm>
#include <cmath>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Log.h"

namespace Platform::Skeleton {

namespace {

// The value of `keys` at `time`: linear or stepped between keys, held
// before the first and after the last.
void Sample(const std::vector<Key>& keys, float time, float& x, float& y) {
  // The keys must be sorted by time and not empty; callers test for empty first.
  if (time <= keys.front().time) {
    x = keys.front().x;
    y = keys.front().y;
    return;
  }
  if (time >= keys.back().time) {
    x = keys.back().x;
    y = keys.back().y;
    return;
  }
  // The time now lies strictly between the first and last key, so `next` is neither the beginning
  // nor the end. A time equal to a key's belongs to the span starting there: with keys at 0, 1 and
  // 2, time 1 gives a = 1 and b = 2.
  auto next = std::upper_bound(keys.begin(), keys.end(), time, [](float t, const Key& k) { return t < k.time; });
  const Key& b = *next;
  const Key& a = *(next - 1);
  // The time comparison keeps a span of zero out of the division below.
  if (a.curve == CurveType::Stepped || b.time <= a.time) {
    x = a.x;
    y = a.y;
    return;
  }
  // Keys at 1 and 3 with x 10 and 20 give t = 0.25 and x = 12.5 at time 1.5.
  const float t = (time - a.time) / (b.time - a.time);
  x = a.x + (b.x - a.x) * t;
  y = a.y + (b.y - a.y) * t;
}

// Moves each animated bone from its present value towards the animation's by `alpha`: 1 replaces
// the value, less blends with what earlier calls left there. Bones and channels without keys are
// not touched.
void ApplyAnimation(const Animation& anim, float time, float alpha, Skeleton& skeleton) {
  const auto& setup = skeleton.Data().Bones();
  auto& bones = skeleton.Bones();
  for (const BoneTimeline& tl : anim.bones) {
    Bone& bone = bones[static_cast<size_t>(tl.bone)];
    const BoneData& s = setup[static_cast<size_t>(tl.bone)];
    float x = 0.0f, y = 0.0f;
    if (!tl.rotate.empty()) {
      Sample(tl.rotate, time, x, y);
      // Keys are offsets from the setup pose: setup 10 and key 30 aim at 40, so a bone at 20 with
      // alpha 0.5 ends at 30.
      bone.rotation += (s.rotation + x - bone.rotation) * alpha;
    }
    if (!tl.translate.empty()) {
      Sample(tl.translate, time, x, y);
      bone.x += (s.x + x - bone.x) * alpha;
      bone.y += (s.y + y - bone.y) * alpha;
    }
    if (!tl.scale.empty()) {
      Sample(tl.scale, time, x, y);
      // Scale keys are factors of the setup scale, so a key of 1 keeps it.
      bone.scaleX += (s.scaleX * x - bone.scaleX) * alpha;
      bone.scaleY += (s.scaleY * y - bone.scaleY) * alpha;
    }
  }
}

}  // namespace

float TrackEntry::AnimationTime() const {
  if (!animation) return 0.0f;
  const float duration = animation->duration;
  if (duration <= 0.0f) return 0.0f;
  // `time` itself runs on over the loops: with a duration of 2, time 5 gives 1 when looping and 2
  // otherwise.
  if (loop) return std::fmod(time, duration);
  return std::min(time, duration);
}

AnimationState::AnimationState(std::shared_ptr<const SkeletonData> data) : m_Data(std::move(data)) {
  // The other methods use m_Data without a null test. Entries hold plain pointers to animations
  // found through it.
  if (!m_Data) throw Engine::ArgumentNullError("data");
}

std::shared_ptr<TrackEntry> AnimationState::SetAnimation(int track, const std::string& name, bool loop) {
  if (track < 0) throw Engine::ArgumentOutOfRangeError("track", "Tracks are numbered from 0.");
  const Animation* animation = m_Data->FindAnimation(name);
  // An unknown name leaves the track's current entry playing.
  if (!animation) {
    Engine::Log::Warning("[Skeleton] Animation not found: " + name);
    return nullptr;
  }
  auto entry = std::make_shared<TrackEntry>();
  entry->track = track;
  entry->animation = animation;
  entry->loop = loop;
  if (auto current = GetCurrent(track)) {
    // The old entry may outlive its place in m_Tracks, as a mixing partner or in Update's list, so
    // it carries the mark itself.
    current->retired = true;
    entry->mixDuration = MixFor(current->animation, animation);
    // With no mix time the new animation shows at full strength at once. Otherwise, if B was still
    // taking over from A when C starts, A is dropped and C mixes from B alone.
    if (entry->mixDuration > 0.0f) {
      current->mixingFrom = nullptr;  // one level of mixing is enough
      entry->mixingFrom = current;
    }
  }
  m_Tracks[track] = entry;
  return entry;
}

std::shared_ptr<TrackEntry> AnimationState::GetCurrent(int track) const {
  auto it = m_Tracks.find(track);
  return it == m_Tracks.end() ? nullptr : it->second;
}

// Nothing fades out: Apply starts from the setup pose, so the track's part is gone at the next
// call.
void AnimationState::ClearTrack(int track) {
  auto it = m_Tracks.find(track);
  if (it == m_Tracks.end()) return;
  it->second->retired = true;
  m_Tracks.erase(it);
}

void AnimationState::ClearTracks() {
  for (auto& [track, entry] : m_Tracks) entry->retired = true;
  m_Tracks.clear();
}

// The pair is ordered: a time for walk to run says nothing about run to walk. An entry copies its
// mix time when it is set, so a change affects later SetAnimation calls only.
void AnimationState::SetMix(const std::string& from, const std::string& to, float seconds) {
  m_Mixes[{from, to}] = seconds;
}

float AnimationState::MixFor(const Animation* from, const Animation* to) const {
  if (from && to) {
    auto it = m_Mixes.find({from->name, to->name});
    if (it != m_Mixes.end()) return it->second;
  }
  return m_DefaultMix;
}

// Each handler call is guarded and made on a copy (a handler may replace
// itself); the answer says whether `entry` still plays on its track.
bool AnimationState::RaiseEvent(const TrackEntry& entry, const EventData& e) {
  if (m_OnEvent) {
    EventHandler handler = m_OnEvent;
    try {
      // An exception stops here, so the remaining events and tracks of this Update still get their
      // turn.
      handler(entry, e);
    } catch (const std::exception& ex) {
      Engine::Log::Error(std::string("[Skeleton] An animation event handler failed: ") + ex.what());
    } catch (...) {
      Engine::Log::Error(
          "[Skeleton] An animation event handler failed with an exception that is not a std::exception.");
    }
  }
  return IsPlaying(entry);
}

bool AnimationState::RaiseComplete(const TrackEntry& entry) {
  if (m_OnComplete) {
    CompleteHandler handler = m_OnComplete;
    try {
      handler(entry);
    } catch (const std::exception& ex) {
      Engine::Log::Error(std::string("[Skeleton] An animation complete handler failed: ") + ex.what());
    } catch (...) {
      Engine::Log::Error(
          "[Skeleton] An animation complete handler failed with an exception that is not a std::exception.");
    }
  }
  return IsPlaying(entry);
}

void AnimationState::Advance(TrackEntry& entry, float delta, bool raise) {
  const Animation* anim = entry.animation;
  const float before = entry.time;
  // Moved before any handler runs, so handlers see the entry's new time.
  entry.time += delta;
  if (!raise || !anim || delta <= 0.0f) return;
  const float duration = anim->duration;
  // Events and completions between `before` and the new time, loop by loop;
  // once a handler has replaced or cleared the entry, it raises nothing more.
  auto raiseBetween = [&](float from, float to, bool includeFrom) {
    // Covers times after `from` up to and including `to`, so an event at 1.0 is raised by the step
    // ending there and not again by the next. `includeFrom` lets in an event at the very start.
    for (const EventData& e : anim->events)
      if ((e.time > from || (includeFrom && e.time == from)) && e.time <= to && !RaiseEvent(entry, e)) return false;
    return true;
  };
  // A looping animation without length goes this way too, as the loop arithmetic below divides by
  // the duration.
  if (!entry.loop || duration <= 0.0f) {
    if (entry.completed) return;
    if (!raiseBetween(before, std::min(entry.time, duration), before == 0.0f)) return;
    if (entry.time >= duration) {
      // Set before the handler is called, so an Update made from inside it does not raise the
      // completion again.
      entry.completed = true;
      RaiseComplete(entry);
    }
    return;
  }
  // With duration 2 and a step from 3 to 5, loopStart is 2 and from is 1: events after 1 up to 2
  // are raised, then the completion, then the next loop's events from 0 to 1.
  float loopStart = std::floor(before / duration) * duration;
  float from = before - loopStart;
  bool includeFrom = before == 0.0f;
  // Bounds the work when a long step meets a short duration: one call raises at most 100
  // completions.
  for (int guard = 0; guard < 100; ++guard) {
    const float to = entry.time - loopStart;
    if (to < duration) {
      raiseBetween(from, to, includeFrom);
      break;
    }
    if (!raiseBetween(from, duration, includeFrom) || !RaiseComplete(entry)) return;
    loopStart += duration;
    from = 0.0f;
    // A step ending exactly on a loop's end completes it and also raises the events at 0 of the
    // next loop. The following step starts with includeFrom false, so they are not raised twice.
    includeFrom = true;
  }
}

void AnimationState::Update(float deltaSeconds) {
  const float delta = deltaSeconds * m_TimeScale;
  // The tracks as they are now: handlers may change them. The storage is
  // taken from m_Scratch and given back, so an Update called from a handler
  // walks a list of its own.
  std::vector<std::shared_ptr<TrackEntry>> entries = std::move(m_Scratch);
  entries.clear();
  // The list shares ownership, so an entry that a handler takes off its track stays alive during
  // the walk.
  for (auto& [track, entry] : m_Tracks) entries.push_back(entry);
  for (auto& entry : entries) {
    if (!IsPlaying(*entry)) continue;  // replaced or cleared by a handler
    if (entry->mixingFrom) {
      // The outgoing animation keeps moving while it fades but raises no events.
      Advance(*entry->mixingFrom, delta, false);
      entry->mixTime += delta;
      if (entry->mixTime >= entry->mixDuration) entry->mixingFrom = nullptr;
    }
    Advance(*entry, delta, true);
  }
  // Leaves only the storage in m_Scratch, so it does not keep replaced entries alive.
  entries.clear();
  m_Scratch = std::move(entries);
}

void AnimationState::Apply(Skeleton& skeleton) const {
  // Timelines index the bones by number without a range check, so the very same data object is
  // required.
  if (&skeleton.Data() != m_Data.get())
    throw Engine::ArgumentError("The skeleton was made from other skeleton data than this animation state.");
  // Gives every call the same starting point; otherwise blends would build on the previous frame's
  // pose.
  skeleton.SetToSetupPose();
  for (const auto& [track, entry] : m_Tracks) {
    if (!entry->animation) continue;
    if (entry->mixingFrom && entry->mixingFrom->animation) {
      ApplyAnimation(*entry->mixingFrom->animation, entry->mixingFrom->AnimationTime(), 1.0f, skeleton);
      // The outgoing pose was just applied in full and the new one is laid over it: 0.1 s into a
      // 0.4 s mix, alpha is 0.25.
      const float alpha = entry->mixDuration > 0.0f ? std::min(1.0f, entry->mixTime / entry->mixDuration) : 1.0f;
      ApplyAnimation(*entry->animation, entry->AnimationTime(), alpha, skeleton);
    } else {
      ApplyAnimation(*entry->animation, entry->AnimationTime(), 1.0f, skeleton);
    }
  }
}

}  // namespace Platform::Skeleton
