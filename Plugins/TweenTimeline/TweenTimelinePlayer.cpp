#include "Plugins/TweenTimeline/TweenTimelinePlayer.h"

#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"

ENGINE_TYPE(Timeline::TweenTimelinePlayer,
  type.Field("playOnEnable", &Self::playOnEnable).Field("loops", &Self::loops);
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
