// Kits::EffectKit::SkeletonAnimationPlayer: starts a skeletal animation on
// track 0 each time its object is enabled, at once or after `delayPlay`
// seconds of game time. The scene skeleton renderer on the object or below
// it wins over the UI one; a renderer not yet set up (no animation state)
// means nothing is played. A name the skeleton lacks is left to the
// runtime, which reports it.
//
// Threads: main thread only.
#pragma once

#include <string>

#include "Engine/Core/Routine.h"
#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Scene/Behaviour.h"
#include "Platform/Skeleton/SkeletonRenderer.h"
#include "Platform/Skeleton/SkeletonUIRenderer.h"

namespace Kits::EffectKit {

class SkeletonAnimationPlayer : public Engine::Behaviour {
 public:
  SkeletonAnimationPlayer() = default;

  std::string animationName;
  bool loop = false;
  float delayPlay = 0.0f;  // 0 or below plays at once

 protected:
  void OnCreate() override;
  void OnEnable() override;

 private:
  ENGINE_TYPE_ACCESS;
  Engine::Routine PlayDelayed();
  void PlayAnimation();

  Engine::Ref<Platform::Skeleton::SkeletonRenderer> _skeletonAnim;
  Engine::Ref<Platform::Skeleton::SkeletonUIRenderer> _skeletonGraphic;
};

}  // namespace Kits::EffectKit
