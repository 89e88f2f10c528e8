// Game::Core::ObjectExtensions: operations on any engine object.
#pragma once

#include "Engine/Core/Object.h"

namespace Game::Core {

class ObjectExtensions {
 public:
  ObjectExtensions() = delete;  // a static class

  // True when `o` is absent or destroyed (the destroyed-object test), also
  // for a destroyed object that is still referenced. Any thread.
  template <class T>
  static bool IsNull(const Engine::Ref<T>& o) noexcept {
    return !o;
  }
};

}  // namespace Game::Core
