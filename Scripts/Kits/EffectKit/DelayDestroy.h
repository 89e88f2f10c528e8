// Kits::EffectKit::Core::DelayDestroy: on its first frame, asks the engine to
// destroy its object after `delayTime` seconds of game time. Once per
// component life: disabling and enabling it again schedules nothing more.
//
// Threads: main thread only.
#pragma once

#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Scene/Behaviour.h"

namespace Kits::EffectKit::Core {

class DelayDestroy : public Engine::Behaviour {
 public:
  DelayDestroy() = default;

  float delayTime = 0.0f;

 protected:
  void OnStart() override;

 private:
  ENGINE_TYPE_ACCESS;
};

}  // namespace Kits::EffectKit::Core
