// Timeline::TweenFrame: a key frame on a tween timeline. When the timeline's
// play head reaches `delay`, each property takes its end value (the scopes
// open); when the timeline is rewound past it, each property gets back the
// value it had (the scopes close). Its tween is an empty sequence with the
// start delay `delay`: an instant on the timeline.
//
// Threads: main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Engine/Math/Color.h"
#include "Engine/Math/Vector3.h"
#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/GameObject.h"
#include "Plugins/TweenTimeline/ITweenAnimation.h"

namespace Timeline {

class TweenFrame : public Engine::Behaviour, public ITweenAnimation {
 public:
  // One property a key frame sets (stored with the scene, fields in order).
  struct FrameProperty {
    enum class PropertyType { None = 0, Position = 1, LocalPosition = 2, Scale = 3, Fade = 4, Color = 5 };

    Engine::Ref<Engine::GameObject> TargetGameObject;  // editor data, not read at run time
    Engine::Ref<Engine::Component> Target;             // a transform, UI visual, alpha group or camera
    PropertyType Property = PropertyType::None;
    bool IsRelative = false;  // Position, LocalPosition, Scale: the end value is added to the found value
    Engine::Vector3 EndValueVector3;
    float EndValueFloat = 0.0f;
    Engine::Color EndValueColor{0.0f, 0.0f, 0.0f, 0.0f};
    bool OptionalBool = false;  // editor data, not read at run time
  };

  // Applies one property's end value and puts the found value back. The
  // property is read when the scope opens or closes, not when it is made.
  class PropertyScope {
   public:
    virtual ~PropertyScope() = default;
    virtual void Open() = 0;
    virtual void Close() = 0;
    // The property served. Throws MissingObjectError once the frame is gone.
    const FrameProperty& Property() const;

   protected:
    PropertyScope(std::weak_ptr<Engine::Object> frame, size_t index) : m_Frame(std::move(frame)), m_Index(index) {}
    // The property's target, alive; throws MissingObjectError otherwise.
    Engine::Ref<Engine::Component> Target() const;

   private:
    std::weak_ptr<Engine::Object> m_Frame;
    size_t m_Index;
  };

  class MoveScope final : public PropertyScope {
   public:
    MoveScope(std::weak_ptr<Engine::Object> frame, size_t index, bool local)
        : PropertyScope(std::move(frame), index), isLocal(local) {}
    void Open() override;
    void Close() override;
    Engine::Vector3 startValue;
    const bool isLocal;

   private:
    Engine::Vector3 GetValue() const;
    void Apply(Engine::Vector3 value) const;
  };

  class ScaleScope final : public PropertyScope {
   public:
    ScaleScope(std::weak_ptr<Engine::Object> frame, size_t index) : PropertyScope(std::move(frame), index) {}
    void Open() override;
    void Close() override;
    Engine::Vector3 startValue;
  };

  class FadeScope final : public PropertyScope {
   public:
    FadeScope(std::weak_ptr<Engine::Object> frame, size_t index) : PropertyScope(std::move(frame), index) {}
    void Open() override;
    void Close() override;
    float startValue = 0.0f;

   private:
    void Apply(float value, float& previousValue) const;
  };

  class ColorScope final : public PropertyScope {
   public:
    ColorScope(std::weak_ptr<Engine::Object> frame, size_t index) : PropertyScope(std::move(frame), index) {}
    void Open() override;
    void Close() override;
    Engine::Color startValue;

   private:
    void Apply(Engine::Color value, Engine::Color& previousValue) const;
  };

  // The scopes of one tween and whether they are open.
  struct ScopeState {
    std::vector<std::shared_ptr<PropertyScope>> scopes;
    bool isScopeOpen = false;
  };

  // The key frame's editor icon: a 24 by 24 RGBA PNG, base64.
  static constexpr const char* ICON_FRAME =
      "iVBORw0KGgoAAAANSUhEUgAAABgAAAAYCAYAAADgdz34AAAAY0lEQVR42mNgGFGgIoDrPwjT1HCaWIJuOFUtQTbw/wkNMKaaJdgMp5ol+Ayn2BJiDCfbElIMJ9kScgwn2hJKDCfKEppbQPMgoksk0yWZ0iWj0aWooEthR5fimi4VDl2qzEELAFquDGvNCK1bAAAAfHRFWHRDb21tZW50AGtra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2tra2trF781GwAAAABJRU5ErkJggg==";

  TweenFrame() : properties(1) {}

  std::string id;       // the label
  float delay = 0.0f;   // seconds, not below 0
  std::vector<FrameProperty> properties;

  // The reuse rule of TweenCallback::CreateTween; then a new empty sequence
  // with the start delay `delay`, its scopes made now, opening on
  // completion and closing on rewind.
  Platform::Tween::TweenPtr CreateTween(bool regenerateIfExists, bool andPlay = true) override;
  float Delay() const override { return delay; }
  void SetDelay(float value) override { delay = value; }
  float Duration() const override { return 0.0f; }
  int Loops() const override { return 0; }
  bool IsValid() const override { return true; }
  bool IsActive() const override { return true; }
  bool IsFrom() const override { return false; }
  bool AllowEditorCallbacks() const override { return true; }
  bool CallbackView() const override { return true; }
  Engine::Ref<Engine::Texture2D> CustomIcon() const override;
  std::string Label() const override;
  Engine::Ref<Engine::Component> Component() override;
  Platform::Tween::TweenPtr CreateEditorPreview() override;

  // The last tween CreateTween made (not stored with the scene).
  Platform::Tween::TweenPtr tween;
  // The scopes of that tween (for tools and tests).
  std::shared_ptr<const ScopeState> Scopes() const { return m_State; }

 private:
  ENGINE_TYPE_ACCESS;
  static std::shared_ptr<PropertyScope> CreateScope(const std::weak_ptr<Engine::Object>& frame, size_t index,
                                                    const FrameProperty& property);
  std::vector<std::shared_ptr<PropertyScope>> GenerateScopes();

  std::shared_ptr<ScopeState> m_State;
};

}  // namespace Timeline
