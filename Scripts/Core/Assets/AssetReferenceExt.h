// Game::Core::AssetReferenceExt: disposal of any scene object that lets an
// instance with an AssetReference decide how: a tracked instance is
// destroyed (after `t` seconds when t > 0), a pooled one goes back to its
// pool. A scene object without a live AssetReference is destroyed at the end
// of the frame whatever `t` is.
//
// Threads: main thread only. A null `obj` throws MissingObjectError.
#pragma once

#include "Engine/Scene/GameObject.h"

namespace Game::Core {

class AssetReferenceExt {
 public:
  AssetReferenceExt() = delete;  // a static class

  static void Dispose(const Engine::Ref<Engine::GameObject>& obj, float t = 0.0f);
};

}  // namespace Game::Core
