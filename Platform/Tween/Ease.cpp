/*
 * Registers the easing curves by name with the engine's reflection and computes their values.
 * Evaluate limits t and then picks a formula by curve. The in-out forms mostly come from InOut,
 * which builds them out of an in curve, while sine and elastic use formulas of their own. Nothing
 * here keeps state between calls.
 */
#include "Platform/Tween/Ease.h"

#include <algorithm>
#include <cmath>

#include "Engine/Reflection/TypeBuilder.h"

// A new curve needs an entry here and a case in Evaluate; without the case it would play as
// linear.
ENGINE_TYPE(Platform::Tween::Ease,
  type.Value("Linear", Self::Linear)
      .Value("InSine", Self::InSine).Value("OutSine", Self::OutSine).Value("InOutSine", Self::InOutSine)
      .Value("InQuad", Self::InQuad).Value("OutQuad", Self::OutQuad).Value("InOutQuad", Self::InOutQuad)
      .Value("InCubic", Self::InCubic).Value("OutCubic", Self::OutCubic).Value("InOutCubic", Self::InOutCubic)
      .Value("InQuart", Self::InQuart).Value("OutQuart", Self::OutQuart).Value("InOutQuart", Self::InOutQuart)
      .Value("InQuint", Self::InQuint).Value("OutQuint", Self::OutQuint).Value("InOutQuint", Self::InOutQuint)
      .Value("InExpo", Self::InExpo).Value("OutExpo", Self::OutExpo).Value("InOutExpo", Self::InOutExpo)
      .Value("InCirc", Self::InCirc).Value("OutCirc", Self::OutCirc).Value("InOutCirc", Self::InOutCirc)
      .Value("InBack", Self::InBack).Value("OutBack", Self::OutBack).Value("InOutBack", Self::InOutBack)
      .Value("InElastic", Self::InElastic).Value("OutElastic", Self::OutElastic).Value("InOutElastic", Self::InOutElastic)
      .Value("InBounce", Self::InBounce).Value("OutBounce", Self::OutBounce).Value("InOutBounce", Self::InOutBounce);
)

namespace Platform::Tween {

namespace {

constexpr float kPi = 3.14159265358979f;
// Sets how far the back curves overshoot: InBack dips to about -0.1 near t = 0.42.
constexpr float kBack = 1.70158f;
// InOut halves its curve, so the larger factor (about 2.59) is what keeps the dip of InOutBack
// near -0.1 as well.
constexpr float kBackInOut = kBack * 1.525f;
constexpr float kElasticPeriod = 0.3f;

// Four parabolas that meet at 1: at t = 2 / 2.75 the second gives 7.5625 * (0.5 / 2.75)^2 + 0.75 =
// 1. The tests must stay in ascending order, as each relies on the ones before it having failed.
float Bounce(float t) {
  if (t < 1.0f / 2.75f) return 7.5625f * t * t;
  if (t < 2.0f / 2.75f) { t -= 1.5f / 2.75f; return 7.5625f * t * t + 0.75f; }
  if (t < 2.5f / 2.75f) { t -= 2.25f / 2.75f; return 7.5625f * t * t + 0.9375f; }
  t -= 2.625f / 2.75f;
  return 7.5625f * t * t + 0.984375f;
}

float InElastic(float t) {
  // The ends are returned exactly, because the formula would give about -0.0005 at t = 0.
  if (t <= 0.0f || t >= 1.0f) return t <= 0.0f ? 0.0f : 1.0f;
  // A quarter period of shift puts the sine at -1 when the shifted t reaches 0, so the curve
  // arrives at 1.
  const float s = kElasticPeriod / 4.0f;
  t -= 1.0f;
  return -(std::pow(2.0f, 10.0f * t) * std::sin((t - s) * (2.0f * kPi) / kElasticPeriod));
}

float OutElastic(float t) {
  if (t <= 0.0f || t >= 1.0f) return t <= 0.0f ? 0.0f : 1.0f;
  const float s = kElasticPeriod / 4.0f;
  return std::pow(2.0f, -10.0f * t) * std::sin((t - s) * (2.0f * kPi) / kElasticPeriod) + 1.0f;
}

// The in-out elastic curve has its own, longer period (0.45 over the whole
// curve), so it is not the in curve mirrored.
float InOutElastic(float t) {
  if (t <= 0.0f || t >= 1.0f) return t <= 0.0f ? 0.0f : 1.0f;
  constexpr float kPeriod = kElasticPeriod * 1.5f;
  const float s = kPeriod / 4.0f;
  // u runs from -1 to 1. At u = 0 the wave is -1 and both branches below give 0.5, so the halves
  // join without a jump.
  const float u = 2.0f * t - 1.0f;
  const float wave = std::sin((u - s) * (2.0f * kPi) / kPeriod);
  if (u < 0.0f) return -0.5f * std::pow(2.0f, 10.0f * u) * wave;
  return 0.5f * std::pow(2.0f, -10.0f * u) * wave + 1.0f;
}

// In-out curves from the in curve: the first half runs it, the second half
// mirrors it.
template <class F>
float InOut(float t, F in) {
  // Needs in(0) = 0 and in(1) = 1, or the halves would not meet at 0.5. With a quadratic, t = 0.75
  // gives 1 - 0.25 * 0.5 = 0.875.
  return t < 0.5f ? in(2.0f * t) * 0.5f : 1.0f - in(2.0f - 2.0f * t) * 0.5f;
}

float Power(float t, int n) {
  float r = 1.0f;
  for (int i = 0; i < n; ++i) r *= t;
  return r;
}

}  // namespace

float Evaluate(Ease ease, float t) {
  // Also keeps the square roots of the circular curves from getting a negative argument.
  t = std::clamp(t, 0.0f, 1.0f);
  switch (ease) {
    case Ease::Linear: return t;
    case Ease::InSine: return 1.0f - std::cos(t * kPi / 2.0f);
    case Ease::OutSine: return std::sin(t * kPi / 2.0f);
    case Ease::InOutSine: return -(std::cos(kPi * t) - 1.0f) / 2.0f;
    case Ease::InQuad: return Power(t, 2);
    case Ease::OutQuad: return 1.0f - Power(1.0f - t, 2);
    case Ease::InOutQuad: return InOut(t, [](float x) { return Power(x, 2); });
    case Ease::InCubic: return Power(t, 3);
    case Ease::OutCubic: return 1.0f - Power(1.0f - t, 3);
    case Ease::InOutCubic: return InOut(t, [](float x) { return Power(x, 3); });
    case Ease::InQuart: return Power(t, 4);
    case Ease::OutQuart: return 1.0f - Power(1.0f - t, 4);
    case Ease::InOutQuart: return InOut(t, [](float x) { return Power(x, 4); });
    case Ease::InQuint: return Power(t, 5);
    case Ease::OutQuint: return 1.0f - Power(1.0f - t, 5);
    case Ease::InOutQuint: return InOut(t, [](float x) { return Power(x, 5); });
    // Without the test, t = 0 would give 2^-10, about 0.001, instead of 0.
    case Ease::InExpo: return t <= 0.0f ? 0.0f : std::pow(2.0f, 10.0f * (t - 1.0f));
    case Ease::OutExpo: return t >= 1.0f ? 1.0f : 1.0f - std::pow(2.0f, -10.0f * t);
    case Ease::InOutExpo:
      // InOut calls this with x = 0 at both t = 0 and t = 1, so the one test makes both ends
      // exact.
      return InOut(t, [](float x) { return x <= 0.0f ? 0.0f : std::pow(2.0f, 10.0f * (x - 1.0f)); });
    case Ease::InCirc: return 1.0f - std::sqrt(1.0f - t * t);
    case Ease::OutCirc: return std::sqrt(1.0f - (t - 1.0f) * (t - 1.0f));
    case Ease::InOutCirc: return InOut(t, [](float x) { return 1.0f - std::sqrt(1.0f - x * x); });
    case Ease::InBack: return t * t * ((kBack + 1.0f) * t - kBack);
    // InBack mirrored, 1 - InBack(1 - t), so it rises to about 1.1 before settling at 1.
    case Ease::OutBack: { const float u = t - 1.0f; return u * u * ((kBack + 1.0f) * u + kBack) + 1.0f; }
    case Ease::InOutBack:
      return InOut(t, [](float x) { return x * x * ((kBackInOut + 1.0f) * x - kBackInOut); });
    case Ease::InElastic: return InElastic(t);
    case Ease::OutElastic: return OutElastic(t);
    case Ease::InOutElastic: return InOutElastic(t);
    case Ease::InBounce: return 1.0f - Bounce(1.0f - t);
    case Ease::OutBounce: return Bounce(t);
    case Ease::InOutBounce: return InOut(t, [](float x) { return 1.0f - Bounce(1.0f - x); });
  }
  // Reached only by a value that is none of the enumerators, such as a cast integer.
  return t;
}

}  // namespace Platform::Tween
