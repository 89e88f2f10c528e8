#include "Engine/Scene/SceneEvent.h"

#include "Engine/Core/Log.h"
#include "Engine/Reflection/Detail/MethodResolver.h"
#include "Engine/Reflection/TypeBuilder.h"

ENGINE_TYPE(Engine::SceneEventListener, type.Field("target", &Self::target).Field("method", &Self::method);)
ENGINE_TYPE(Engine::SceneEvent, type.Field("listeners", &Self::m_Listeners);)

namespace Engine {

void SceneEvent::Invoke() const {
  // A listener may destroy the event's owner (or any object), also with
  // DestroyImmediate outside a frame: the memory stays until the raise is
  // over, and the walk goes on over its own copy of the stored listeners.
  const DestroyHold hold;
  const std::vector<SceneEventListener> stored = m_Listeners;
  for (const SceneEventListener& l : stored) {
    if (!l.target) continue;
    std::function<void()> call = Detail::ResolveMethod(*l.target, l.method);
    if (!call) {
      Log::Warning("[SceneEvent] '" + l.target->GetName() + "' has no method '" + l.method + "' to call.");
      continue;
    }
    call();
  }
  m_Runtime.Invoke();
}

}  // namespace Engine
