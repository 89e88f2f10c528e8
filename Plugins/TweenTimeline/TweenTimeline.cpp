/*
 * Builds one tween sequence from the components on an object and hands it out for playing. Play
 * and Restart both go through TryGenerateSequence, which does nothing while m_Sequence is set. The
 * kill handler registered there clears that member, and the next call then builds a new sequence.
 */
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

void TweenTimeline::TryGenerateSequence() {
  if (m_Sequence) return;
  auto seq = Platform::Tween::Sequence::Create();
  // Stored before the parts are inserted, so an error raised in the loop leaves this sequence in
  // place, with its kill handler set.
  m_Sequence = seq;
  seq->SetLink(GetGameObject());
  // The timeline's memory may go before the sequence does.
  std::weak_ptr<Engine::Object> weak = weak_from_this();
  Platform::Tween::Sequence* raw = seq.get();
  seq->OnKill([weak, raw] {
    auto self = std::static_pointer_cast<TweenTimeline>(weak.lock());
    // The raw pointer serves only for comparison: a late kill of an older sequence must not clear
    // a newer one.
    if (self && self->m_Sequence.get() == raw) self->m_Sequence = nullptr;
  });
  // Every component of this object, in order, enabled or not.
  const std::vector<Engine::Ref<Engine::Component>> components = GetGameObject()->Components();
  for (const auto& component : components) {
    if (auto animation = component.As<TweenAnimation>()) {
      animation->CreateTween(true, true);
      // A part without a fitting target has no tween: it is left out.
      if (auto t = animation->GetTween()) seq->Insert(0.0f, t);
    } else if (auto part = component.As<ITweenAnimation>()) {
      seq->Insert(0.0f, part->CreateTween(true, true));
    }
  }
}

std::shared_ptr<Platform::Tween::Sequence> TweenTimeline::Play() {
  TryGenerateSequence();
  m_Sequence->Play();
  return m_Sequence;
}

void TweenTimeline::PlayFromEvent() { Play(); }

std::shared_ptr<Platform::Tween::Sequence> TweenTimeline::Restart() {
  TryGenerateSequence();
  m_Sequence->Restart(true);
  return m_Sequence;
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
