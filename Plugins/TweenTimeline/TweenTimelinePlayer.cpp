#include "Plugins/TweenTimeline/TweenTimelinePlayer.h"

#include <limits>

#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"
#include "Platform/Tween/TweenAnimation.h"

ENGINE_TYPE(Timeline::TweenTimelinePlayer,
  type.Field("playOnEnable", &Self::playOnEnable)
      .Field("loops", &Self::loops, std::numeric_limits<int>::min(), Platform::Tween::TweenAnimation::kMaxLoops);
)

namespace Timeline {

// The player needs a timeline beside it: it adds one when there is none.
void TweenTimelinePlayer::OnCreate() {
  timeline = GetComponent<TweenTimeline>();
  if (!timeline) timeline = GetGameObject()->AddComponent<TweenTimeline>();
}

void TweenTimelinePlayer::OnEnable() {
  if (!playOnEnable) return;
  timeline->Play()->SetLoops(loops);
}

}  // namespace Timeline
