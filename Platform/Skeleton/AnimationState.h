// Platform::Skeleton::AnimationState: plays animations of one SkeletonData
// on numbered tracks and poses a Skeleton with them.
//
// SetAnimation(track, name, loop) replaces what the track plays; when the
// track was playing something, the new animation fades in over the mix
// duration (SetMix for a pair, else the default mix, 0 unless set) while the
// old one keeps playing under it. Tracks are applied in ascending order, a
// higher track over a lower one. A name the skeleton lacks is reported with
// a warning "[Skeleton] ..." and leaves the track as it was.
//
// Update(dt) advances every track by dt times the time scale, raising the
// animation's events whose time the play head passes (each loop again) and
// the completion of each pass; Apply(skeleton) sets the bones' local pose
// (from the set-up pose).
//
// Handlers are game code and may do anything. Each call is guarded (an
// exception is logged as an error and Update goes on) and made on a copy
// of the handler, so a handler may replace itself. What a change made in a
// handler does:
//   - SetAnimation, ClearTrack, ClearTracks: the entry that was replaced or
//     cleared raises nothing more, in this Update or later; a new entry
//     starts advancing at the next Update.
//   - SetTimeScale, SetMix, OnEvent, OnComplete: from the next Update (the
//     next raise, for the handlers).
//   - Update called from a handler: advances every track again at once; the
//     outer Update then goes on with what is left of its own walk.
// Whoever owns the state keeps it alive while its Update runs (a renderer
// does; see SkeletonRendererBase).
//
// Threads: main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Platform/Skeleton/Skeleton.h"
#include "Platform/Skeleton/SkeletonData.h"

namespace Platform::Skeleton {

struct TrackEntry {
  int track = 0;
  const Animation* animation = nullptr;
  bool loop = false;
  float time = 0.0f;         // seconds played
  float mixDuration = 0.0f;  // fade-in length
  float mixTime = 0.0f;      // seconds faded in so far
  std::shared_ptr<TrackEntry> mixingFrom;
  bool completed = false;    // a play that does not loop has ended
  bool retired = false;      // no longer what its track plays (replaced or cleared)

  // The animation's time at the play head (wrapped for a loop, held at the
  // end otherwise).
  float AnimationTime() const;
  bool IsComplete() const { return !loop && animation && time >= animation->duration; }
};

class AnimationState {
 public:
  using EventHandler = std::function<void(const TrackEntry&, const EventData&)>;
  using CompleteHandler = std::function<void(const TrackEntry&)>;

  // Throws Engine::ArgumentNullError("data") for null.
  explicit AnimationState(std::shared_ptr<const SkeletonData> data);

  // The new entry, or null (with a warning) when there is no such animation.
  // A negative track throws Engine::ArgumentOutOfRangeError("track").
  std::shared_ptr<TrackEntry> SetAnimation(int track, const std::string& name, bool loop);
  std::shared_ptr<TrackEntry> GetCurrent(int track) const;
  void ClearTrack(int track);
  void ClearTracks();

  void SetDefaultMix(float seconds) { m_DefaultMix = seconds; }
  void SetMix(const std::string& from, const std::string& to, float seconds);
  float TimeScale() const noexcept { return m_TimeScale; }
  void SetTimeScale(float scale) noexcept { m_TimeScale = scale; }

  void OnEvent(EventHandler handler) { m_OnEvent = std::move(handler); }
  void OnComplete(CompleteHandler handler) { m_OnComplete = std::move(handler); }

  void Update(float deltaSeconds);
  void Apply(Skeleton& skeleton) const;

 private:
  float MixFor(const Animation* from, const Animation* to) const;
  void Advance(TrackEntry& entry, float delta, bool raise);
  // Whether `entry` is what its track plays.
  static bool IsPlaying(const TrackEntry& entry) { return !entry.retired; }
  // Raise to the handler; false once the entry no longer plays.
  bool RaiseEvent(const TrackEntry& entry, const EventData& e);
  bool RaiseComplete(const TrackEntry& entry);

  std::shared_ptr<const SkeletonData> m_Data;
  std::map<int, std::shared_ptr<TrackEntry>> m_Tracks;
  std::map<std::pair<std::string, std::string>, float> m_Mixes;
  float m_DefaultMix = 0.0f;
  float m_TimeScale = 1.0f;
  EventHandler m_OnEvent;
  CompleteHandler m_OnComplete;
  std::vector<std::shared_ptr<TrackEntry>> m_Scratch;
};

}  // namespace Platform::Skeleton
