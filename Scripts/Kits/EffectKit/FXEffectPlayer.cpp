#include "Scripts/Kits/EffectKit/FXEffectPlayer.h"

#include <limits>

#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"

ENGINE_TYPE(Kits::EffectKit::FX::FXEffectPlayer,
  type.Field("delayTime", &Self::delayTime)
      .Field("_speed", &Self::_speed, Engine::MemberFlags::Private)
      .Method("PlayParticleSystem", &Self::PlayParticleSystem);
)

namespace Kits::EffectKit::FX {

void FXEffectPlayer::OnEnable() {
  SetChildActive(false);
  StartCoroutine(PlayParticleSystem());
}

Engine::Routine FXEffectPlayer::PlayParticleSystem() {
  // The quotient is taken as the wait starts; a speed of 0 never ends it.
  const float wait = _speed == 0.0f ? std::numeric_limits<float>::infinity() : delayTime / _speed;
  co_await Engine::WaitForSeconds(wait);
  if (IsAlive(GetGameObject())) SetChildActive(true);
}

// Children by index while the index is below the current count, so a child
// that a callback adds or removes on the way is handled like the engine's
// list; grandchildren keep their own state.
void FXEffectPlayer::SetChildActive(bool active) {
  auto transform = GetTransform();
  for (int i = 0; i < transform->ChildCount(); ++i) transform->GetChild(i)->GetGameObject()->SetActive(active);
}

}  // namespace Kits::EffectKit::FX
