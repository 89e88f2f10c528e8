// Platform::Tween::Ease: the standard easing curves and their evaluation.
//
// Evaluate(ease, t) maps the normalised time t (0 to 1) to the eased
// progress; every curve gives 0 at t = 0 and 1 at t = 1. Back and Elastic
// overshoot the range in between, as designers expect.
//
// Threads: any (pure functions).
#pragma once

namespace Platform::Tween {

enum class Ease {
  Linear,
  InSine, OutSine, InOutSine,
  InQuad, OutQuad, InOutQuad,
  InCubic, OutCubic, InOutCubic,
  InQuart, OutQuart, InOutQuart,
  InQuint, OutQuint, InOutQuint,
  InExpo, OutExpo, InOutExpo,
  InCirc, OutCirc, InOutCirc,
  InBack, OutBack, InOutBack,
  InElastic, OutElastic, InOutElastic,
  InBounce, OutBounce, InOutBounce,
};

// The eased progress at `t`; t is limited to 0..1 first.
float Evaluate(Ease ease, float t);

}  // namespace Platform::Tween
