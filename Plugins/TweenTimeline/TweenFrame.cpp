/*
 * Turns a list of property settings into scopes that write an end value on opening and put the
 * found value back on closing. CreateTween builds the scopes together with an empty delayed
 * sequence, whose completion opens them and whose rewind closes them. Both callbacks share one
 * state object with an open flag, which keeps opening and closing in strict alternation. A scope
 * holds no copy of its settings: it reaches them through a weak reference to the frame and an
 * index.
 */
#include "Plugins/TweenTimeline/TweenFrame.h"

#include <string>

#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/Camera.h"
#include "Engine/UI/AlphaGroup.h"
#include "Engine/UI/Visual.h"
#include "Plugins/TweenTimeline/TimelineUtils.h"
#include "Platform/Tween/Sequence.h"

ENGINE_TYPE(Timeline::TweenFrame::FrameProperty::PropertyType,
  type.Nested(2).Value("None", Self::None).Value("Position", Self::Position)
      .Value("LocalPosition", Self::LocalPosition).Value("Scale", Self::Scale)
      .Value("Fade", Self::Fade).Value("Color", Self::Color);
)
ENGINE_TYPE(Timeline::TweenFrame::FrameProperty,
  type.Nested()
      .Field("TargetGameObject", &Self::TargetGameObject)
      .Field("Target", &Self::Target)
      .Field("Property", &Self::Property)
      .Field("IsRelative", &Self::IsRelative)
      .Field("EndValueVector3", &Self::EndValueVector3)
      .Field("EndValueFloat", &Self::EndValueFloat)
      .Field("EndValueColor", &Self::EndValueColor)
      .Field("OptionalBool", &Self::OptionalBool);
)
ENGINE_TYPE(Timeline::TweenFrame,
  type.Base<Engine::Behaviour>()
      .Interface<Timeline::ITweenAnimation>()
      .Field("id", &Self::id)
      .Field("delay", &Self::delay)
      .Field("properties", &Self::properties);
)

namespace Timeline {

using Engine::Color;
using Engine::Ref;
using Engine::Vector3;
using Platform::Tween::Sequence;
using Platform::Tween::TweenPtr;
using PropertyType = TweenFrame::FrameProperty::PropertyType;

// ============================================================================
// Scopes
// ============================================================================

const TweenFrame::FrameProperty& TweenFrame::PropertyScope::Property() const {
  // Looked up on each call, because `properties` may have been resized since the scope was made;
  // an index survives a reallocation where a pointer would not. An index now past the end counts
  // as a lost frame. The returned reference holds only until the list changes.
  auto frame = std::static_pointer_cast<TweenFrame>(m_Frame.lock());
  if (!frame || m_Index >= frame->properties.size())
    throw Engine::MissingObjectError("[TweenFrame] The key frame of this property is gone.");
  return frame->properties[m_Index];
}

Ref<Engine::Component> TweenFrame::PropertyScope::Target() const {
  Ref<Engine::Component> target = Property().Target;
  if (!target) throw Engine::MissingObjectError("[TweenFrame] The target of a key-frame property is missing or destroyed.");
  return target;
}

namespace {

Ref<Engine::Transform> AsTransform(const Ref<Engine::Component>& target) {
  auto t = target.As<Engine::Transform>();
  if (!t) throw Engine::InvalidCastError("[TweenFrame] A position or scale property needs a transform as its target.");
  return t;
}

}  // namespace

// Chooses between local, anchored and world position in the same order as Apply. The two must stay
// in step, or Close would write a value read in one space into another.
Vector3 TweenFrame::MoveScope::GetValue() const {
  auto t = AsTransform(Target());
  if (isLocal) return t->LocalPosition();
  if (auto rect = t.As<Engine::RectTransform>()) return rect->AnchoredPosition3D();
  return t->Position();
}

void TweenFrame::MoveScope::Apply(Vector3 value) const {
  auto t = AsTransform(Target());
  if (isLocal) {
    t->SetLocalPosition(value);
  } else if (auto rect = t.As<Engine::RectTransform>()) {
    rect->SetAnchoredPosition3D(value);
  } else {
    t->SetPosition(value);
  }
}

// The found value is stored before the write, as Close has no other source for it. From (1, 0, 0)
// with an end value of (2, 0, 0), a relative property goes to (3, 0, 0) and an absolute one to (2,
// 0, 0).
void TweenFrame::MoveScope::Open() {
  startValue = GetValue();
  const FrameProperty& p = Property();
  Apply(p.IsRelative ? startValue + p.EndValueVector3 : p.EndValueVector3);
}

void TweenFrame::MoveScope::Close() { Apply(startValue); }

// A relative scale is a sum, not a product.
void TweenFrame::ScaleScope::Open() {
  auto t = AsTransform(Target());
  startValue = t->LocalScale();
  const FrameProperty& p = Property();
  // With a found scale of 2 and an end value of 0.5 on an axis, relative gives 2.5, not 1.
  t->SetLocalScale(p.IsRelative ? startValue + p.EndValueVector3 : p.EndValueVector3);
}

void TweenFrame::ScaleScope::Close() { AsTransform(Target())->SetLocalScale(startValue); }

// Hands back the replaced alpha through `previousValue`. On a visual only the alpha of the current
// colour is changed, so red, green and blue set while the scope is open survive Close. A target of
// another type throws before anything is written.
void TweenFrame::FadeScope::Apply(float value, float& previousValue) const {
  auto target = Target();
  if (auto visual = target.As<Engine::UI::Visual>()) {
    Color c = visual->GetColor();
    previousValue = c.a;
    c.a = value;
    visual->SetColor(c);
  } else if (auto group = target.As<Engine::UI::AlphaGroup>()) {
    previousValue = group->Alpha();
    group->SetAlpha(value);
  } else {
    throw Engine::NotImplementedError("[TweenFrame] A fade needs a UI visual or an alpha group as its target.");
  }
}

// IsRelative is not consulted: the end value is the alpha itself.
void TweenFrame::FadeScope::Open() { Apply(Property().EndValueFloat, startValue); }
void TweenFrame::FadeScope::Close() {
  float dropped = 0.0f;
  // Apply reports the alpha it replaces; closing has no use for it, so it goes to a local and
  // `startValue` is left intact.
  Apply(startValue, dropped);
}

// Replaces the whole colour, alpha included, unlike a fade. On a camera it is the background
// colour that is swapped.
void TweenFrame::ColorScope::Apply(Color value, Color& previousValue) const {
  auto target = Target();
  if (auto visual = target.As<Engine::UI::Visual>()) {
    previousValue = visual->GetColor();
    visual->SetColor(value);
  } else if (auto camera = target.As<Engine::Camera>()) {
    previousValue = camera->BackgroundColor();
    camera->SetBackgroundColor(value);
  } else {
    throw Engine::NotImplementedError("[TweenFrame] A colour needs a UI visual or a camera as its target.");
  }
}

void TweenFrame::ColorScope::Open() { Apply(Property().EndValueColor, startValue); }
void TweenFrame::ColorScope::Close() {
  Color dropped;
  Apply(startValue, dropped);
}

// ============================================================================
// TweenFrame
// ============================================================================

std::shared_ptr<TweenFrame::PropertyScope> TweenFrame::CreateScope(const std::weak_ptr<Engine::Object>& frame,
                                                                   size_t index, const FrameProperty& property) {
  // A property without a target is skipped quietly here, but one whose target is lost later makes
  // its scope throw on opening or closing.
  if (!property.Target) return nullptr;
  switch (property.Property) {
    case PropertyType::None: return nullptr;
    case PropertyType::Position: return std::make_shared<MoveScope>(frame, index, false);
    case PropertyType::LocalPosition: return std::make_shared<MoveScope>(frame, index, true);
    case PropertyType::Scale: return std::make_shared<ScaleScope>(frame, index);
    case PropertyType::Fade: return std::make_shared<FadeScope>(frame, index);
    case PropertyType::Color: return std::make_shared<ColorScope>(frame, index);
  }
  // Reached only by a number outside the enumerators, such as 6.
  throw Engine::NotImplementedError("[TweenFrame] Unknown property kind " +
                                    std::to_string(static_cast<int>(property.Property)) + ".");
}

std::vector<std::shared_ptr<TweenFrame::PropertyScope>> TweenFrame::GenerateScopes() {
  std::vector<std::shared_ptr<PropertyScope>> scopes;
  const std::weak_ptr<Engine::Object> self = weak_from_this();
  // The index handed on is the place in `properties`, not in `scopes`: when the first property is
  // skipped, scopes[0] serves properties[1].
  for (size_t i = 0; i < properties.size(); ++i)
    if (auto scope = CreateScope(self, i, properties[i])) scopes.push_back(std::move(scope));
  return scopes;
}

TweenPtr TweenFrame::CreateTween(bool regenerateIfExists, bool andPlay) {
  if (tween && tween->IsActive()) {
    if (!regenerateIfExists) return tween;
    tween->Kill();
  }
  tween = nullptr;
  auto seq = Sequence::Create();
  seq->SetDelay(delay);
  tween = seq;
  // Each tween gets its own state, owned jointly by its two callbacks and `m_State`, so an older
  // sequence cannot flip the flag of a newer one.
  auto state = std::make_shared<ScopeState>();
  state->scopes = GenerateScopes();
  m_State = state;
  seq->OnComplete([state] {
    // A second completion without a rewind must not open again, since Open would record the
    // already changed value as the start. A relative 2 on a found 1 would go to 3 and then 5, and
    // closing would return to 3.
    if (state->isScopeOpen) return;
    state->isScopeOpen = true;
    for (auto& scope : state->scopes) scope->Open();
  });
  seq->OnRewind([state] {
    // A rewind before any completion has nothing to put back; without this test Close would write
    // default start values, such as an alpha of 0.
    if (!state->isScopeOpen) return;
    state->isScopeOpen = false;
    for (auto& scope : state->scopes) scope->Close();
  });
  if (andPlay) {
    seq->Play();
  } else {
    seq->Pause();
  }
  return seq;
}

// Key frames share one texture, since the same constant text is the cache key for them all.
Ref<Engine::Texture2D> TweenFrame::CustomIcon() const { return TimelineUtils::ImageFromString(ICON_FRAME); }

std::string TweenFrame::Label() const { return id.empty() ? "<i>Frame</i>" : id; }

Ref<Engine::Component> TweenFrame::Component() { return Engine::RefOf<Engine::Component>(this); }

// This replaces `tween`, killing one that is still active, and returns the new one paused. Its
// callbacks are the real ones, so completing the preview changes the targets until it is rewound.
TweenPtr TweenFrame::CreateEditorPreview() { return CreateTween(true, false); }

}  // namespace Timeline
