/*
 * Registers two timed components and defines how they act: DelayDestroy hands its delay to the
 * engine's Destroy, while DelayDisable waits in a coroutine of its own, started by each enable.
 */
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"
#include "Scripts/Kits/EffectKit/DelayDestroy.h"
#include "Scripts/Kits/EffectKit/DelayDisable.h"

ENGINE_TYPE(Kits::EffectKit::Core::DelayDestroy, type.Field("delayTime", &Self::delayTime);)
ENGINE_TYPE(Kits::EffectKit::Core::DelayDisable,
  type.Field("delayTime", &Self::delayTime).Method("Disable", &Self::Disable);
)

namespace Kits::EffectKit::Core {

void DelayDestroy::OnStart() { Engine::Destroy(GetGameObject(), delayTime); }

void DelayDisable::OnEnable() { StartCoroutine(Disable()); }

Engine::Routine DelayDisable::Disable() {
  // The delay is read as the wait begins, so changing it during a wait affects only later enables.
  co_await Engine::WaitForSeconds(delayTime);
  GetGameObject()->SetActive(false);
}

}  // namespace Kits::EffectKit::Core
