// Platform::Tween::Tweener<T>: a tween of one value of type T (float,
// Vector2, Vector3, Color) read through a getter and written through a
// setter. Made by To().
//
// The start value is read once, when the play head first enters the tween
// (after its delay); a restart or a later loop reuses it. With SetRelative
// the end value is an offset added to the start value. From() turns the
// tween around: the value jumps to the given value at once and tweens back
// to the value it had.
//
// Threads: main thread only.
#pragma once

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

#include "Engine/Math/Color.h"
#include "Engine/Math/Vector2.h"
#include "Engine/Math/Vector3.h"
#include "Platform/Tween/Tween.h"

namespace Platform::Tween {

inline float Interpolate(float a, float b, float t) { return a + (b - a) * t; }
inline Engine::Vector2 Interpolate(Engine::Vector2 a, Engine::Vector2 b, float t) { return a + (b - a) * t; }
inline Engine::Vector3 Interpolate(Engine::Vector3 a, Engine::Vector3 b, float t) { return a + (b - a) * t; }
inline Engine::Color Interpolate(Engine::Color a, Engine::Color b, float t) { return Engine::Color::Lerp(a, b, t); }

inline float Offset(float a, float b) { return a + b; }
inline Engine::Vector2 Offset(Engine::Vector2 a, Engine::Vector2 b) { return a + b; }
inline Engine::Vector3 Offset(Engine::Vector3 a, Engine::Vector3 b) { return a + b; }
inline Engine::Color Offset(Engine::Color a, Engine::Color b) { return {a.r + b.r, a.g + b.g, a.b + b.b, a.a + b.a}; }

template <class T>
class Tweener final : public Tween {
  struct Token { explicit Token() = default; };

 public:
  using Getter = std::function<T()>;
  using Setter = std::function<void(const T&)>;

  Tweener(Token, Getter getter, Setter setter, T endValue, float duration)
      : m_Getter(std::move(getter)), m_Setter(std::move(setter)), m_End(endValue),
        m_Duration(std::max(0.0f, duration)) {}

  // Throws Engine::ArgumentNullError for an empty getter or setter.
  static std::shared_ptr<Tweener> Make(Getter getter, Setter setter, T endValue, float duration) {
    if (!getter) throw Engine::ArgumentNullError("getter");
    if (!setter) throw Engine::ArgumentNullError("setter");
    auto t = std::make_shared<Tweener>(Token{}, std::move(getter), std::move(setter), endValue, duration);
    Register(t);
    return t;
  }

  Tweener& SetRelative(bool relative = true) {
    m_Relative = relative;
    return *this;
  }
  // Starts from `fromValue` (an offset to the current value when relative)
  // and ends at the current value; the value is set to the start at once.
  Tweener& From(T fromValue, bool relative = false) {
    const T current = m_Getter();
    m_Start = relative ? Offset(current, fromValue) : fromValue;
    m_End = current;
    m_Captured = true;
    m_Setter(m_Start);
    return *this;
  }

  float Duration() const override { return m_Duration; }
  T StartValue() const { return m_Start; }
  T EndValue() const { return m_End; }

 protected:
  // The getter and setter are game code: what they throw is reported by
  // TargetFailed (see Tween.h), which kills the tween once its target is gone.
  void OnFirstStart() override {
    if (m_Captured) return;
    m_Captured = true;
    try {
      m_Start = m_Getter();
    } catch (const std::exception& e) {
      TargetFailed(&e);
      return;
    } catch (...) {
      TargetFailed(nullptr);
      return;
    }
    if (m_Relative) m_End = Offset(m_Start, m_End);
  }
  void MoveInner(double, double to, Direction) override {
    const float t = m_Duration <= 0.0f ? 1.0f : static_cast<float>(std::clamp(to / m_Duration, 0.0, 1.0));
    try {
      m_Setter(Interpolate(m_Start, m_End, Evaluate(GetEase(), t)));
    } catch (const std::exception& e) {
      TargetFailed(&e);
    } catch (...) {
      TargetFailed(nullptr);
    }
  }

 private:
  Getter m_Getter;
  Setter m_Setter;
  T m_Start{};
  T m_End;
  float m_Duration;
  bool m_Relative = false;
  bool m_Captured = false;
};

// A tween of the value behind `getter`/`setter` to `endValue` over
// `duration` seconds, playing (it advances from the next frame).
template <class T>
std::shared_ptr<Tweener<T>> To(std::function<T()> getter, std::function<void(const T&)> setter, T endValue,
                               float duration) {
  return Tweener<T>::Make(std::move(getter), std::move(setter), endValue, duration);
}

}  // namespace Platform::Tween
