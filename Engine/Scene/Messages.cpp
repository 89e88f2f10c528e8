#include "Engine/Scene/Messages.h"

#include <memory>
#include <utility>

#include "Engine/Core/MainThreadQueue.h"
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

namespace {

struct PostedMessage {
  std::string objectName;
  std::string method;
  std::optional<std::string> text;
};

// The posted messages' front of the engine's main-thread queue: what was
// queued before the drain began, each in turn; a receiver's exception is
// logged (by Deliver's Send, or by the drain) and the next message goes on.
// The front, like the queue, is never destroyed: Java threads may post
// during exit.
MainThreadQueue::Front& Front() {
  static MainThreadQueue::Front& front = MainThreadQueue::AddFront("Messages", {}, true);
  return front;
}

GameObject* FindActiveObject(const std::string& objectName) {
  GameObject* found = nullptr;
  SceneManager::VisitObjects(false, [&](const GameObject& go) {
    if (go.GetName() != objectName) return true;
    found = const_cast<GameObject*>(&go);
    return false;
  });
  return found;
}

void Deliver(const PostedMessage& message) {
  GameObject* target = FindActiveObject(message.objectName);
  if (!target) {
    Log::Warning("Messages: no active scene object named '" + message.objectName + "' to receive '" + message.method + "'.");
    return;
  }
  const std::string* text = message.text ? &*message.text : nullptr;
  if (Messages::Send(*target, message.method, text)) return;
  // A text sent to a method that takes none still reaches it.
  if (text && IsAlive(target) && Messages::Send(*target, message.method, nullptr)) return;
  Log::Warning("Messages: the scene object '" + message.objectName + "' has no method '" + message.method + "'.");
}

}  // namespace

void Messages::Post(std::string objectName, std::string method, std::optional<std::string> text) {
  auto message = std::make_unique<PostedMessage>(PostedMessage{std::move(objectName), std::move(method), std::move(text)});
  Front().Post([m = std::move(message)] { Deliver(*m); });
}

size_t Messages::QueuedCount() { return Front().QueuedCount(); }

void Messages::ClearQueued() { Front().Drop(); }

bool Messages::SendTo(const std::string& objectName, std::string_view method, const std::string* text) {
  GameObject* found = FindActiveObject(objectName);
  return found && Send(*found, method, text);
}

}  // namespace Engine
