// Kits::EffectKit::Core::DelayDisable: deactivates its object `delayTime`
// seconds of game time after each enable. Deactivating the object (by this
// component or anyone else) ends a running wait; the next enable waits the
// full time again.
//
// Threads: main thread only.
#pragma once

#include "Engine/Core/Routine.h"
#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Scene/Behaviour.h"

namespace Kits::EffectKit::Core {

class DelayDisable : public Engine::Behaviour {
 public:
  DelayDisable() = default;

  float delayTime = 0.0f;

 protected:
  void OnEnable() override;

 private:
  ENGINE_TYPE_ACCESS;
  Engine::Routine Disable();
};

}  // namespace Kits::EffectKit::Core
