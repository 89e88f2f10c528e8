// The demo game's scene effects: the tween timeline on the scene's title
// calls TitleLog.OnTitleShown through a callback part once the title has
// moved in, and it reports the lightning line that the Thunder component
// keeps moving.
#include <string>

#include "Engine/Core/Log.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/LineRenderer.h"
#include "Engine/Scene/SceneManager.h"

namespace Demo {

class TitleLog : public Engine::Behaviour {
 public:
  void OnTitleShown() {
    auto line = Engine::SceneManager::FindFirst<Engine::LineRenderer>();
    const int points = line ? line->PositionCount() : 0;
    Engine::Log::Info("[DemoGame] The title is in place; the lightning line has " + std::to_string(points) +
                      " points.");
  }
};

}  // namespace Demo

ENGINE_TYPE(Demo::TitleLog, type.Method("OnTitleShown", &Self::OnTitleShown);)
