// The smallest game: one component, registered with the type registry, that
// the scene "Game" holds. It logs its message when the scene starts and quits.
#include <string>

#include "Engine/App/Application.h"
#include "Engine/Core/Log.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/Behaviour.h"

namespace ExternalGame {

class Greeter : public Engine::Behaviour {
 public:
  std::string message;

 protected:
  void OnStart() override {
    Engine::Log::Info("[ExternalGame] " + message);
    Engine::Application::Quit();
  }
};

}  // namespace ExternalGame

ENGINE_TYPE(ExternalGame::Greeter, type.Field("message", &Self::message);)
