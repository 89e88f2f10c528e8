#include "Plugins/TweenTimeline/TweenTimeline.h"

#include <vector>

#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"
#include "Plugins/TweenTimeline/ITweenAnimation.h"
#include "Platform/Tween/TweenAnimation.h"

ENGINE_TYPE(Timeline::TweenTimeline,
  type.Method("PlayFromEvent", &Self::PlayFromEvent);
)

namespace Timeline {

using Platform::Tween::TweenAnimation;

std::shared_ptr<Platform::Tween::Sequence> TweenTimeline::TryGenerateSequence() {
  if (auto existing = m_Sequence) return existing;
  // A part may destroy this timeline's object: its memory stays until the
  // build returns.
  const std::shared_ptr<Engine::Object> self = shared_from_this();
  auto seq = Platform::Tween::Sequence::Create();
  m_Sequence = seq;
  seq->SetLink(GetGameObject());
  // The timeline's memory may go before the sequence does.
  std::weak_ptr<Engine::Object> weak = weak_from_this();
  Platform::Tween::Sequence* raw = seq.get();
  seq->OnKill([weak, raw] {
    auto self = std::static_pointer_cast<TweenTimeline>(weak.lock());
    if (self && self->m_Sequence.get() == raw) self->m_Sequence = nullptr;
  });
  // Every component of this object, in order, enabled or not. A part's
  // CreateTween may be game code: parts destroyed on the way are passed
  // over, and once the sequence is gone (the timeline destroyed, the
  // sequence killed) the build stops and the part's new tween is killed.
  const std::vector<Engine::Ref<Engine::Component>> components = GetGameObject()->Components();
  auto building = [&] { return seq->IsActive() && m_Sequence == seq; };
  for (const auto& component : components) {
    if (!component) continue;
    Platform::Tween::TweenPtr tween;
    if (auto animation = component.As<TweenAnimation>()) {
      animation->CreateTween(true, true);
      // A part without a fitting target has no tween: it is left out.
      tween = animation->GetTween();
    } else if (auto part = component.As<ITweenAnimation>()) {
      tween = part->CreateTween(true, true);
    } else {
      continue;
    }
    if (!building()) {
      if (tween) tween->Kill();
      break;
    }
    if (tween) seq->Insert(0.0f, tween);
  }
  return seq;
}

std::shared_ptr<Platform::Tween::Sequence> TweenTimeline::Play() {
  auto seq = TryGenerateSequence();
  seq->Play();
  return seq;
}

void TweenTimeline::PlayFromEvent() { Play(); }

std::shared_ptr<Platform::Tween::Sequence> TweenTimeline::Restart() {
  auto seq = TryGenerateSequence();
  seq->Restart(true);
  return seq;
}

void TweenTimeline::OnValidate() {
  for (const auto& animation : GetComponents<TweenAnimation>()) animation->SetAutoGenerate(false);
}

void TweenTimeline::OnDestroy() {
  // The local copy keeps the sequence alive through Kill, since the kill handler may clear
  // m_Sequence.
  if (auto seq = m_Sequence) seq->Kill(false);
}

}  // namespace Timeline
