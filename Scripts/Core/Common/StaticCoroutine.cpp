#include "Scripts/Core/Common/StaticCoroutine.h"

#include <utility>

#include "Engine/Reflection/TypeBuilder.h"

namespace Game::Core {

void StaticCoroutine::Start(Engine::Routine routine) {
  Engine::Ref<StaticCoroutine> host = Instance();
  // After the host is gone the accessor has logged its warning; the routine is
  // dropped, as the log is how this framework reports such failures.
  if (!host) return;
  host->StartCoroutine(std::move(routine));
}

}  // namespace Game::Core

ENGINE_TYPE(Game::Core::StaticCoroutine, type.Base<Engine::Behaviour>();)
