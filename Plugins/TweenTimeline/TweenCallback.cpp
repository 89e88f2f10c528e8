/*
 * Builds the one-callback sequence that puts a component's event on a timeline, and a silent
 * counterpart for the editor preview. The sequence holds the component only weakly, so either may
 * go first.
 */
#include "Plugins/TweenTimeline/TweenCallback.h"

#include "Engine/Reflection/TypeBuilder.h"
#include "Platform/Tween/Sequence.h"

ENGINE_TYPE(Timeline::ITweenAnimation, type.AsInterface();)
ENGINE_TYPE(Timeline::TweenCallback,
  type.Base<Engine::Behaviour>()
      .Interface<Timeline::ITweenAnimation>()
      .Field("id", &Self::id)
      .Field("delay", &Self::delay)
      .Field("onCallback", &Self::onCallback);
)

namespace Timeline {

using Platform::Tween::Sequence;
using Platform::Tween::TweenPtr;

TweenPtr TweenCallback::CreateTween(bool regenerateIfExists, bool andPlay) {
  if (tween && tween->IsActive()) {
    if (!regenerateIfExists) return tween;
    // Kills without completing, so an old callback that has not fired yet never will.
    tween->Kill();
  }
  tween = nullptr;
  auto seq = Sequence::Create();
  // The component's memory may go before the tween does.
  std::weak_ptr<Engine::Object> weak = weak_from_this();
  // `delay` is read now; a later SetDelay shows only in a regenerated tween.
  seq->InsertCallback(delay, [weak] {
    // A part destroyed during the frame calls nothing more.
    auto self = std::static_pointer_cast<TweenCallback>(weak.lock());
    if (self && !self->IsDestroyed()) self->onCallback.Invoke();
  });
  tween = seq;
  if (andPlay) {
    seq->Play();
  } else {
    seq->Pause();
  }
  return seq;
}

std::string TweenCallback::Label() const { return id.empty() ? "<i>Callback</i>" : id; }

Engine::Ref<Engine::Component> TweenCallback::Component() { return Engine::RefOf<Engine::Component>(this); }

// The preview is not stored in `tween`, so CreateTween neither reuses nor kills it.
TweenPtr TweenCallback::CreateEditorPreview() {
  auto seq = Sequence::Create();
  seq->InsertCallback(delay, [] {});
  return seq;
}

}  // namespace Timeline
