// The demo game's scene effects:
//   TitleLog        the tween timeline on the scene's title moves it in, a
//                   key frame turns it gold, and a callback part calls
//                   OnTitleShown, which reports what the title looks like
//   LightningWatch  reports the lightning line that the Thunder component on
//                   its object subdivides and keeps moving
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Engine/Core/Log.h"
#include "Engine/Core/Time.h"
#include "Engine/Math/Vector3.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/LineRenderer.h"
#include "Engine/UI/Label.h"

namespace Demo {

namespace {

std::string Number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(std::round(value * 100.0f) / 100.0f));
  return text;
}

}  // namespace

class TitleLog : public Engine::Behaviour {
 public:
  Engine::Ref<Engine::GameObject> title;

  void OnTitleShown() {
    auto label = title ? title->GetComponent<Engine::UI::Label>() : Engine::Ref<Engine::UI::Label>();
    auto place = title ? title->GetRectTransform() : Engine::Ref<Engine::RectTransform>();
    if (!label || !place) {
      Engine::Log::Info("[DemoGame] Timeline: the callback ran, but the title is gone.");
      return;
    }
    const Engine::Color c = label->GetColor();
    const auto at = place->AnchoredPosition();
    Engine::Log::Info("[DemoGame] Timeline: the callback ran with \"" + label->Text() + "\" moved in to (" +
                      Number(at.x) + ", " + Number(at.y) + ") and coloured by its key frame (" + Number(c.r) +
                      ", " + Number(c.g) + ", " + Number(c.b) + ").");
  }
};

class LightningWatch : public Engine::Behaviour {
 public:
  float watchAfter = 0.5f;  // seconds before the first look
  float watchFor = 0.5f;    // seconds between the two looks

 protected:
  // Before the bolt's first frame: the line as the scene made it.
  void OnCreate() override {
    auto line = GetGameObject()->GetComponent<Engine::LineRenderer>();
    m_StartPoints = line ? line->PositionCount() : 0;
  }
  void OnStart() override { m_Started = Engine::Time::Now(); }
  void Update() override {
    if (m_Done) return;
    auto line = GetGameObject()->GetComponent<Engine::LineRenderer>();
    if (!line) return;
    const double elapsed = Engine::Time::Now() - m_Started;
    if (m_First.empty()) {
      if (elapsed >= watchAfter) m_First = line->Positions();
      return;
    }
    if (elapsed < watchAfter + watchFor) return;
    m_Done = true;
    const std::vector<Engine::Vector3>& now = line->Positions();
    bool moved = now.size() != m_First.size();
    for (size_t i = 0; !moved && i < now.size(); ++i)
      moved = now[i].x != m_First[i].x || now[i].y != m_First[i].y || now[i].z != m_First[i].z;
    Engine::Log::Info("[DemoGame] Lightning: the line's " + std::to_string(m_StartPoints) + " points became " +
                      std::to_string(now.size()) + (moved ? " and moved" : " and stood still") + " between two frames " +
                      Number(watchFor) + " s apart.");
  }

 private:
  int m_StartPoints = 0;
  double m_Started = 0.0;
  std::vector<Engine::Vector3> m_First;
  bool m_Done = false;
};

}  // namespace Demo

ENGINE_TYPE(Demo::TitleLog, type.Field("title", &Self::title).Method("OnTitleShown", &Self::OnTitleShown);)
ENGINE_TYPE(Demo::LightningWatch, type.Field("watchAfter", &Self::watchAfter).Field("watchFor", &Self::watchFor);)
