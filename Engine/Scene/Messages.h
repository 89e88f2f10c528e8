// Engine::Messages: calls addressed to a scene object by method name. The
// method is looked up in the type registry on each component of the object
// (a method registered with no argument or with one text argument).
//
// An exception thrown by a receiving method is written to the log at error
// level and the remaining components still receive the message.
//
// Threads: main thread.
#pragma once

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
};

}  // namespace Engine
