// Platform::Tween::TweenAnimation: the tweening library's animation
// component. A designer sets on a scene object what to animate (move, local
// move, scale, rotate, local rotate, fade, colour), the target and the
// tween's settings; the component makes the tween.
//
// Targets: with `target` left empty the component uses its own object: the
// transform for the placement kinds, a UI visual or an alpha group for Fade,
// a UI visual or a camera for Color. Move on a UI rect transform moves its
// anchored 3D position, on any other transform its world position.
//
// Life: when `autoGenerate` is set (the default), the first frame makes the
// tween, playing when `autoPlay` is set (the default) and paused otherwise.
// CreateTween makes it on request. The tween is linked to the component's
// object, and killed when the component is destroyed.
//
// Registered as "Platform.Tween.TweenAnimation" with the fields named below.
//
// Threads: main thread only.
#pragma once

#include "Engine/Math/Color.h"
#include "Engine/Math/Vector3.h"
#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Scene/Behaviour.h"
#include "Platform/Tween/Ease.h"
#include "Platform/Tween/Tween.h"

namespace Platform::Tween {

enum class AnimationType { None, Move, LocalMove, Scale, Rotate, LocalRotate, Fade, Color };

class TweenAnimation : public Engine::Behaviour {
 public:
  // The most loops a document may ask for (documents are refused above it
  // with a FormatError naming the field; -1 is endless). Every finite loop a
  // step passes plays out, so this bounds the work of one step.
  static constexpr int kMaxLoops = 10000;

  TweenAnimation() = default;

  // Settings (documents set them by these names).
  AnimationType animationType = AnimationType::None;
  Engine::Ref<Engine::Component> target;  // empty: this object's matching component
  float duration = 1.0f;
  float delay = 0.0f;
  Ease ease = Ease::OutQuad;
  int loops = 1;                          // -1 endless
  LoopType loopType = LoopType::Restart;
  bool isRelative = false;
  bool isFrom = false;                    // from the end value to the current value
  Engine::Vector3 endValueV3;             // Move, LocalMove, Scale, Rotate (degrees), LocalRotate
  float endValueFloat = 0.0f;             // Fade
  Engine::Color endValueColor = Engine::Color::White();  // Color
  bool autoGenerate = true;
  bool autoPlay = true;

  // Makes the tween. With a tween that is still active: returns it unchanged
  // unless `regenerateIfExists`, which kills it first. Plays the new tween
  // when `andPlay`, else leaves it paused. Returns null (and logs a warning)
  // when the kind is None or the target does not fit the kind.
  TweenPtr CreateTween(bool regenerateIfExists = false, bool andPlay = true);
  // The tween made last (it may have been killed since), or null.
  TweenPtr GetTween() const { return m_Tween; }

  bool AutoGenerate() const noexcept { return autoGenerate; }
  void SetAutoGenerate(bool on) noexcept { autoGenerate = on; }

 protected:
  void OnStart() override;
  void OnDestroy() override;

 private:
  ENGINE_TYPE_ACCESS;
  TweenPtr Build();
  TweenPtr m_Tween;
};

}  // namespace Platform::Tween
