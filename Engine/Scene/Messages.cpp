#include "Engine/Scene/Messages.h"

#include "Engine/Core/Log.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Reflection/TypeRegistry.h"

namespace Engine {

bool Messages::Send(GameObject& target, std::string_view method, const std::string* text) {
  target.ThrowIfDestroyed();
  bool received = false;
  const std::vector<Ref<Component>> components = target.Components();  // a receiver may add or remove components
  for (const auto& c : components) {
    if (!IsAlive(c)) continue;
    const TypeInfo* type = TypeRegistry::TypeOf(*c);
    if (!type) continue;
    const TypeInfo* declaring = nullptr;
    const TypeInfo::Method* m = TypeRegistry::FindMethod(*type, method, text != nullptr, &declaring);
    if (!m) continue;
    received = true;
    try {
      m->invoke(declaring->CastFromObject(c.Get()), text);
    } catch (const std::exception& e) {
      Log::Exception(e, c.Get());
    }
  }
  return received;
}

bool Messages::SendTo(const std::string& objectName, std::string_view method, const std::string* text) {
  GameObject* found = nullptr;
  SceneManager::VisitObjects(false, [&](const GameObject& go) {
    if (go.GetName() != objectName) return true;
    found = const_cast<GameObject*>(&go);
    return false;
  });
  return found && Send(*found, method, text);
}

}  // namespace Engine
