// Kits::EffectKit::FX::FXEffectPlayer: hides the direct children of its
// object each time it is enabled and shows them again after
// `delayTime` / speed seconds of game time. Deactivating the object ends the
// wait with the children still hidden; the next enable waits afresh.
//
// Showing and hiding the children runs their enable and disable hooks (game
// code). The walk sets the children present when it starts, each while it
// is still a live child of this object; a child added during the walk keeps
// its own state. A hook that deactivates or destroys this object during the
// hiding leaves no wait running.
//
// Threads: main thread only.
#pragma once

#include "Engine/Core/Routine.h"
#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Scene/Behaviour.h"

namespace Kits::EffectKit::FX {

class FXEffectPlayer : public Engine::Behaviour {
 public:
  FXEffectPlayer() = default;

  float delayTime = 0.0f;

  // The factor the delay is divided by, for the waits started by later
  // enables. Callers pass a positive factor: 0 makes the wait endless and a
  // negative one makes it end at once.
  void SetDelaySpeed(float s) noexcept { _speed = s; }
  float DelaySpeed() const noexcept { return _speed; }

 protected:
  void OnEnable() override;

 private:
  ENGINE_TYPE_ACCESS;
  Engine::Routine PlayParticleSystem();
  void SetChildActive(bool active);

  float _speed = 1.0f;
};

}  // namespace Kits::EffectKit::FX
