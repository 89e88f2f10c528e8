// Engine::Scene: a set of root scene objects that is loaded and unloaded as
// one. Scenes are made by SceneManager; a Scene object stays present after
// unloading (IsLoaded() turns false and the scene is destroyed).
#pragma once

#include <string>
#include <vector>

#include "Engine/Core/Object.h"

namespace Engine {

class GameObject;

enum class LoadSceneMode { Single, Additive };

// The physics simulation a scene asks for; carried by the scene.
enum class LocalPhysicsMode { None, Physics2D, Physics3D };

class Scene final : public Object {
 public:
  ~Scene() override;

  const std::string& Name() const noexcept { return m_SceneName; }
  std::string GetName() const override { return m_SceneName; }
  bool IsLoaded() const noexcept { return m_Loaded && !IsDestroyed(); }
  LocalPhysicsMode PhysicsMode() const noexcept { return m_PhysicsMode; }
  // True while the scene's description is being built.
  bool IsBuilding() const noexcept { return m_Building; }

  // The root objects in sibling order (a copy).
  std::vector<Ref<GameObject>> RootObjects() const;
  int RootCount() const { return static_cast<int>(m_Roots.size()); }

  // Inside the engine: the raw list.
  const std::vector<GameObject*>& RootPtrs() const noexcept { return m_Roots; }

 protected:
  void DestroyNow() override;

 private:
  friend class SceneManager;
  friend class GameObject;
  friend class Transform;
  friend struct Lifecycle;
  Scene(std::string name, LocalPhysicsMode physics) : m_SceneName(std::move(name)), m_PhysicsMode(physics) {}

  void AddRoot(GameObject* go, int index = -1);
  void RemoveRoot(GameObject* go);

  std::string m_SceneName;
  LocalPhysicsMode m_PhysicsMode = LocalPhysicsMode::None;
  std::vector<GameObject*> m_Roots;  // raw: the engine's object table owns them
  bool m_Loaded = true;
  bool m_Building = false;
};

}  // namespace Engine
