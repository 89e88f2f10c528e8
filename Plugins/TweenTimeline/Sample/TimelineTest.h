// Timeline::Sample::TimelineTest: a sample of a timeline driven by game
// code. On its first frame it plays the timeline endlessly and logs each
// time its callback part fires; R restarts the timeline, Space pauses or
// resumes it.
#pragma once

#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Scene/Behaviour.h"
#include "Plugins/TweenTimeline/TweenCallback.h"
#include "Plugins/TweenTimeline/TweenTimeline.h"

namespace Timeline::Sample {

class TimelineTest : public Engine::Behaviour {
 public:
  TimelineTest() = default;

  Engine::Ref<TweenTimeline> timeline;
  Engine::Ref<TweenCallback> callback;

 protected:
  void OnStart() override;
  void Update() override;

 private:
  ENGINE_TYPE_ACCESS;
};

}  // namespace Timeline::Sample
