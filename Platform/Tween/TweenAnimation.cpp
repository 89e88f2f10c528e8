/*
 * Turns the component's settings into one tween. CreateTween decides what happens to an earlier
 * tween, has Build pick the getter and setter for the animation kind, then applies delay, loops,
 * ease and link and plays or pauses the result. Build hands its pair to Make, which guards both
 * against a destroyed target and applies the from or relative mode. m_Tween keeps the last tween
 * for reuse, replacement or the kill in OnDestroy.
 */
#include "Platform/Tween/TweenAnimation.h"

#include <limits>

#include "Engine/Core/Log.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/UI/AlphaGroup.h"
#include "Engine/UI/Visual.h"
#include "Platform/Tween/Tweener.h"

ENGINE_TYPE(Platform::Tween::AnimationType,
  type.Value("None", Self::None).Value("Move", Self::Move).Value("LocalMove", Self::LocalMove)
      .Value("Scale", Self::Scale).Value("Rotate", Self::Rotate).Value("LocalRotate", Self::LocalRotate)
      .Value("Fade", Self::Fade).Value("Color", Self::Color);
)
ENGINE_TYPE(Platform::Tween::LoopType, type.Value("Restart", Self::Restart).Value("Yoyo", Self::Yoyo);)
ENGINE_TYPE(Platform::Tween::TweenAnimation,
  type.Field("animationType", &Self::animationType)
      .Field("target", &Self::target)
      .Field("duration", &Self::duration)
      .Field("delay", &Self::delay)
      .Field("ease", &Self::ease)
      .Field("loops", &Self::loops, std::numeric_limits<int>::min(), Self::kMaxLoops)
      .Field("loopType", &Self::loopType)
      .Field("isRelative", &Self::isRelative)
      .Field("isFrom", &Self::isFrom)
      .Field("endValueV3", &Self::endValueV3)
      .Field("endValueFloat", &Self::endValueFloat)
      .Field("endValueColor", &Self::endValueColor)
      .Field("autoGenerate", &Self::autoGenerate)
      .Field("autoPlay", &Self::autoPlay);
)

namespace Platform::Tween {

using Engine::Color;
using Engine::Ref;
using Engine::Vector3;

namespace {

// A target destroyed before the tween ends is left alone: the tween reads the
// value it started from and writes nothing more.
template <class T, class C>
std::shared_ptr<Tweener<T>> Make(const Ref<C>& target, std::function<T()> get, std::function<void(const T&)> set,
                                 T end, const TweenAnimation& a) {
  // Both tests are needed: lock() fails once the memory is gone, IsDestroyed() catches an object
  // that was destroyed but is still referenced. For such a target the guards return instead of
  // throwing, so TargetFailed does not kill the tween.
  std::weak_ptr<C> weak = target.Shared();
  auto guardedGet = [weak, get = std::move(get)]() -> T {
    auto alive = weak.lock();
    return alive && !alive->IsDestroyed() ? get() : T{};
  };
  auto guardedSet = [weak, set = std::move(set)](const T& v) {
    auto alive = weak.lock();
    if (alive && !alive->IsDestroyed()) set(v);
  };
  auto t = To<T>(std::move(guardedGet), std::move(guardedSet), end, a.duration);
  if (a.isFrom) {
    // From calls the getter and setter right here, so the target jumps now, even if a delay
    // follows or the tween is then paused. With a current value of 5 and an end of 2, it runs from
    // 2 to 5, or from 7 to 5 when relative.
    t->From(end, a.isRelative);
  } else {
    // Only sets a flag; the offset is added when the play head first enters the loops, so 5 with
    // an end of 2 runs to 7.
    t->SetRelative(a.isRelative);
  }
  return t;
}

}  // namespace

void TweenAnimation::OnStart() {
  // Tests only the pointer, so a tween made before the first frame is kept, even if it has been
  // killed since.
  if (autoGenerate && !m_Tween) CreateTween(false, autoPlay);
}

void TweenAnimation::OnDestroy() {
  if (m_Tween) m_Tween->Kill();
}

TweenPtr TweenAnimation::CreateTween(bool regenerateIfExists, bool andPlay) {
  if (m_Tween && m_Tween->IsActive()) {
    if (!regenerateIfExists) return m_Tween;
    // Kills without completing, so the value stays where the old tween left it and the new one
    // starts from there.
    m_Tween->Kill();
  }
  m_Tween = nullptr;
  TweenPtr t = Build();
  if (!t) {
    Engine::Log::Warning("[TweenAnimation] '" + GetName() + "' has no target that fits its animation kind.", this);
    return nullptr;
  }
  // The link follows this component's object, not the target, whose destruction is handled by the
  // guards in Make.
  t->SetDelay(delay).SetLoops(loops, loopType).SetEase(ease).SetLink(GetGameObject());
  if (andPlay) {
    t->Play();
  } else {
    t->Pause();
  }
  m_Tween = t;
  return t;
}

TweenPtr TweenAnimation::Build() {
  Ref<Engine::Component> c = target ? target : Ref<Engine::Component>{};
  // A target that is set but is no transform gives null here, which fails the placement kinds;
  // this object's own transform is not tried instead.
  auto transform = c ? c.As<Engine::Transform>() : GetTransform();
  switch (animationType) {
    case AnimationType::None: return nullptr;
    case AnimationType::Move: {
      if (!transform) return nullptr;
      if (auto rect = transform.As<Engine::RectTransform>()) {
        return Make<Vector3>(rect, [rect] { return rect->AnchoredPosition3D(); },
                             [rect](const Vector3& v) { rect->SetAnchoredPosition3D(v); }, endValueV3, *this);
      }
      return Make<Vector3>(transform, [transform] { return transform->Position(); },
                           [transform](const Vector3& v) { transform->SetPosition(v); }, endValueV3, *this);
    }
    case AnimationType::LocalMove:
      if (!transform) return nullptr;
      return Make<Vector3>(transform, [transform] { return transform->LocalPosition(); },
                           [transform](const Vector3& v) { transform->SetLocalPosition(v); }, endValueV3, *this);
    case AnimationType::Scale:
      if (!transform) return nullptr;
      return Make<Vector3>(transform, [transform] { return transform->LocalScale(); },
                           [transform](const Vector3& v) { transform->SetLocalScale(v); }, endValueV3, *this);
    case AnimationType::Rotate:
      if (!transform) return nullptr;
      // Angles are interpolated per component, not along the shortest arc: 350 to 10 degrees
      // passes through 180.
      return Make<Vector3>(transform, [transform] { return transform->EulerAngles(); },
                           [transform](const Vector3& v) { transform->SetEulerAngles(v); }, endValueV3, *this);
    case AnimationType::LocalRotate:
      if (!transform) return nullptr;
      return Make<Vector3>(transform, [transform] { return transform->LocalEulerAngles(); },
                           [transform](const Vector3& v) { transform->SetLocalEulerAngles(v); }, endValueV3, *this);
    case AnimationType::Fade: {
      auto visual = c ? c.As<Engine::UI::Visual>() : GetComponent<Engine::UI::Visual>();
      if (visual) {
        return Make<float>(visual, [visual] { return visual->GetColor().a; },
                           [visual](const float& a) {
                             // Reads the colour afresh on each write, so red, green and blue
                             // changes made by others during the fade survive.
                             Color col = visual->GetColor();
                             col.a = a;
                             visual->SetColor(col);
                           },
                           endValueFloat, *this);
      }
      // Reached only without a visual; when both are present, the visual alone is faded.
      auto group = c ? c.As<Engine::UI::AlphaGroup>() : GetComponent<Engine::UI::AlphaGroup>();
      if (group) {
        return Make<float>(group, [group] { return group->Alpha(); }, [group](const float& a) { group->SetAlpha(a); },
                           endValueFloat, *this);
      }
      return nullptr;
    }
    case AnimationType::Color: {
      auto visual = c ? c.As<Engine::UI::Visual>() : GetComponent<Engine::UI::Visual>();
      if (visual) {
        return Make<Color>(visual, [visual] { return visual->GetColor(); },
                           [visual](const Color& v) { visual->SetColor(v); }, endValueColor, *this);
      }
      auto camera = c ? c.As<Engine::Camera>() : GetComponent<Engine::Camera>();
      if (camera) {
        return Make<Color>(camera, [camera] { return camera->BackgroundColor(); },
                           [camera](const Color& v) { camera->SetBackgroundColor(v); }, endValueColor, *this);
      }
      return nullptr;
    }
  }
  return nullptr;
}

}  // namespace Platform::Tween
