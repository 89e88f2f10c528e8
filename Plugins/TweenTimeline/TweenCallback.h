// Timeline::TweenCallback: a callback point on a tween timeline. Its tween is
// a sequence with one callback at `delay` that invokes `onCallback`; once
// the component is destroyed, its callback invokes nothing.
//
// Threads: main thread only.
#pragma once

#include <string>

#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/SceneEvent.h"
#include "Plugins/TweenTimeline/ITweenAnimation.h"

namespace Timeline {

class TweenCallback : public Engine::Behaviour, public ITweenAnimation {
 public:
  TweenCallback() = default;

  std::string id;                 // the label
  float delay = 0.0f;             // seconds, not below 0
  Engine::SceneEvent onCallback;  // stored listeners plus run-time ones

  // With a tween still active: returns it unchanged unless
  // `regenerateIfExists`, which kills it (without completing) first. Then a
  // new sequence with the callback at `delay`, played when `andPlay`, else
  // paused.
  Platform::Tween::TweenPtr CreateTween(bool regenerateIfExists, bool andPlay = true) override;
  float Delay() const override { return delay; }
  void SetDelay(float value) override { delay = value; }
  float Duration() const override { return 0.0f; }
  int Loops() const override { return 0; }
  bool IsValid() const override { return true; }
  bool IsActive() const override { return true; }
  bool IsFrom() const override { return false; }
  bool CallbackView() const override { return true; }
  std::string Label() const override;
  Engine::Ref<Engine::Component> Component() override;
  // A sequence with a callback that does nothing at `delay`, neither played
  // nor paused.
  Platform::Tween::TweenPtr CreateEditorPreview() override;

  // The last tween CreateTween made (not stored with the scene).
  Platform::Tween::TweenPtr tween;

 private:
  ENGINE_TYPE_ACCESS;
};

}  // namespace Timeline
