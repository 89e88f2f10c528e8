// Timeline::ITweenAnimation: the contract by which a component takes part in
// a tween timeline. Besides building its tween, it offers what a time-line
// editor shows: a label, an icon and a preview tween.
#pragma once

#include <string>

#include "Engine/Assets/Texture2D.h"
#include "Engine/Scene/Component.h"
#include "Platform/Tween/Tween.h"

namespace Timeline {

class ITweenAnimation {
 public:
  virtual ~ITweenAnimation() = default;

  // Makes the component's tween (see each implementation for the reuse rule).
  virtual Platform::Tween::TweenPtr CreateTween(bool regenerateIfExists, bool andPlay = true) = 0;
  // Where the part sits on its timeline, in seconds.
  virtual float Delay() const = 0;
  virtual void SetDelay(float delay) = 0;
  virtual float Duration() const = 0;
  virtual int Loops() const = 0;
  virtual bool IsValid() const = 0;
  virtual bool IsActive() const = 0;
  virtual bool IsFrom() const = 0;
  virtual bool AllowEditorCallbacks() const { return false; }
  virtual bool CallbackView() const { return false; }
  // No icon unless a part has one of its own.
  virtual Engine::Ref<Engine::Texture2D> CustomIcon() const { return {}; }
  virtual std::string Label() const = 0;
  virtual Engine::Ref<Engine::Component> Component() = 0;
  // A tween for an editor preview, or null.
  virtual Platform::Tween::TweenPtr CreateEditorPreview() = 0;

 protected:
  ITweenAnimation() = default;
  ITweenAnimation(const ITweenAnimation&) = default;
  ITweenAnimation& operator=(const ITweenAnimation&) = default;
};

}  // namespace Timeline
