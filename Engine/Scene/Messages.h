// Engine::Messages: calls addressed to a scene object by method name. The
// method is looked up in the type registry on each component of the object
// (a method registered with no argument or with one text argument).
//
// An exception thrown by a receiving method is written to the log at error
// level and the remaining components still receive the message.
//
// Posted messages: Post queues a message from any thread. The messages are a
// front of the engine's main-thread queue (Engine/Core/MainThreadQueue.h):
// its drain, first thing in every frame, delivers the messages queued before
// it began, on the main thread, in the order they were posted (and, with the
// other fronts' actions, in the order everything was posted). A message
// posted while the drain runs (also by a receiver) waits for the next frame.
// A missing object or method is a warning; a receiver that throws is logged
// as above and the next message is still delivered.
//
// Threads: main thread, except Post and QueuedCount, which any thread may call.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Engine/Scene/GameObject.h"

namespace Engine {

class Messages {
 public:
  // Calls `method` on every component of `target` whose type registers it,
  // in component order: with `text` the one-text form, without it the form
  // without argument. Returns true when at least one component received it.
  static bool Send(GameObject& target, std::string_view method, const std::string* text = nullptr);
  static bool Send(GameObject& target, std::string_view method, const std::string& text) {
    return Send(target, method, &text);
  }
  // Sends to the first active scene object named `objectName` over the loaded
  // scenes (and the kept scene). Returns false when there is none or no
  // component received the message.
  static bool SendTo(const std::string& objectName, std::string_view method, const std::string* text = nullptr);

  // Queues `method` for the active scene object named `objectName`. With a
  // text, the one-text form is called, or the form without argument when the
  // object's components register only that; without a text, only the form
  // without argument.
  static void Post(std::string objectName, std::string method, std::optional<std::string> text = std::nullopt);
  // Messages waiting for delivery.
  static size_t QueuedCount();
  // Drops every queued message (tests and shutdown).
  static void ClearQueued();
};

}  // namespace Engine
