#include "Scripts/Kits/EffectKit/FXEffectPlayer.h"

#include <limits>
#include <vector>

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
  // A child's disable hook may have deactivated or destroyed this object:
  // then there is no wait to run.
  if (IsDestroyed() || !GetGameObject()->IsActiveInHierarchy()) return;
  StartCoroutine(PlayParticleSystem());
}

Engine::Routine FXEffectPlayer::PlayParticleSystem() {
  // The quotient is taken as the wait starts; a speed of 0 never ends it.
  const float wait = _speed == 0.0f ? std::numeric_limits<float>::infinity() : delayTime / _speed;
  co_await Engine::WaitForSeconds(wait);
  if (IsAlive(GetGameObject())) SetChildActive(true);
}

// The children present when the walk starts, each one set only while it is
// still a live child of this live object: its enable or disable hook (game
// code) may destroy, move or add children, or destroy this object. A child
// added on the way keeps its own state; grandchildren keep theirs.
void FXEffectPlayer::SetChildActive(bool active) {
  const Engine::Ref<Engine::Transform> transform = GetTransform();
  std::vector<Engine::Ref<Engine::Transform>> children;
  children.reserve(static_cast<size_t>(transform->ChildCount()));
  for (int i = 0; i < transform->ChildCount(); ++i) children.push_back(transform->GetChild(i));
  for (const auto& child : children) {
    if (!IsAlive(transform)) return;
    if (!child || child->ParentPtr() != transform.Get()) continue;
    child->GetGameObject()->SetActive(active);
  }
}

}  // namespace Kits::EffectKit::FX
