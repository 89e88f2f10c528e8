// Timeline::TweenTimelinePlayer: plays the TweenTimeline of its object each
// time it is enabled, with its loop count. Adding a player to an object
// without a timeline adds one there. Documents may set `loops` up to
// Platform::Tween::TweenAnimation::kMaxLoops (-1 endless).
//
// Threads: main thread only.
#pragma once

#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Scene/Behaviour.h"
#include "Plugins/TweenTimeline/TweenTimeline.h"

namespace Timeline {

class TweenTimelinePlayer : public Engine::Behaviour {
 public:
  TweenTimelinePlayer() = default;

  bool playOnEnable = true;
  int loops = 1;  // given to the sequence each time the player starts it (-1 endless)
  Engine::Ref<TweenTimeline> timeline;  // taken at creation

 protected:
  void OnCreate() override;
  void OnEnable() override;

 private:
  ENGINE_TYPE_ACCESS;
};

}  // namespace Timeline
