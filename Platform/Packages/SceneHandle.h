// SceneHandle: a scene loaded by location key. With the suspend flag the
// finished load waits until UnSuspend(). A single-mode load builds the scene
// beside the loaded ones and unloads those only once it is built, so a
// scene that fails to build leaves them as they were (and the scene that
// asked for it can report the failure). Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Engine/Scene/Scene.h"
#include "Engine/Scene/SceneManager.h"
#include "Platform/Packages/AsyncOperation.h"

namespace Platform::Packages {

class SceneHandle : public AsyncOperation {
 public:
  // The loaded scene once succeeded, else a null Ref.
  Engine::Ref<Engine::Scene> SceneObject() const { return m_Scene; }
  // Makes the scene the active scene; warns (and does nothing) when it is
  // not loaded.
  void ActivateScene();
  // Lets a load held back by the suspend flag finish.
  void UnSuspend() { m_Suspended = false; }
  // Unloads the scene: an operation that ends at the next frame step.
  std::shared_ptr<AsyncOperation> UnloadAsync();
  void Release() { MarkReleased(); }
  void Completed(std::function<void(SceneHandle&)> handler) { CompletedAs<SceneHandle>(std::move(handler)); }

  void Update() override;  // inside the package layer
  SceneHandle(std::string key, Engine::LoadSceneMode mode, Engine::LocalPhysicsMode physics, bool suspend)
      : m_Key(std::move(key)), m_Mode(mode), m_Physics(physics), m_Suspended(suspend) {}

 private:
  friend class ResourcePackage;
  std::string m_Key;
  Engine::LoadSceneMode m_Mode;
  Engine::LocalPhysicsMode m_Physics;
  bool m_Suspended;
  bool m_Decoded = false;
  Engine::SceneDescription m_Description;
  Engine::Ref<Engine::Scene> m_Scene;
};

}  // namespace Platform::Packages
