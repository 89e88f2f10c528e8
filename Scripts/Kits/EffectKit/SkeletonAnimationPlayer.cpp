/*
 * Finds both renderers once at creation; each enable then leads to PlayAnimation, directly or
 * through a timed coroutine. PlayAnimation asks the chosen renderer for its animation state at
 * that moment instead of keeping one from OnCreate.
 */
#include "Scripts/Kits/EffectKit/SkeletonAnimationPlayer.h"

#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"

ENGINE_TYPE(Kits::EffectKit::SkeletonAnimationPlayer,
  type.Field("animationName", &Self::animationName)
      .Field("loop", &Self::loop)
      .Field("delayPlay", &Self::delayPlay)
      .Method("PlayDelayed", &Self::PlayDelayed);
)

namespace Kits::EffectKit {

void SkeletonAnimationPlayer::OnCreate() {
  _skeletonAnim = GetComponentInChildren<Platform::Skeleton::SkeletonRenderer>();
  _skeletonGraphic = GetComponentInChildren<Platform::Skeleton::SkeletonUIRenderer>();
}

void SkeletonAnimationPlayer::OnEnable() {
  if (delayPlay > 0.0f) {
    StartCoroutine(PlayDelayed());
  } else {
    PlayAnimation();
  }
}

Engine::Routine SkeletonAnimationPlayer::PlayDelayed() {
  co_await Engine::WaitForSeconds(delayPlay);
  // The name and loop flag are read after the wait, so values set during the delay are the ones
  // played.
  PlayAnimation();
}

void SkeletonAnimationPlayer::PlayAnimation() {
  // An empty name returns before track 0 is touched, so this call does not replace what is playing
  // there.
  if (animationName.empty()) return;
  std::shared_ptr<Platform::Skeleton::AnimationState> state;
  if (_skeletonAnim) {
    state = _skeletonAnim->GetAnimationState();
  } else if (_skeletonGraphic) {
    state = _skeletonGraphic->GetAnimationState();
  } else {
    return;
  }
  // A scene renderer without a state does not hand over to the UI one.
  if (!state) return;
  state->SetAnimation(0, animationName, loop);
}

}  // namespace Kits::EffectKit
