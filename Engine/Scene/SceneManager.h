// Engine::SceneManager: the loaded scenes, the active scene, and the scene
// that keeps objects across scene loads.
//
// Loading builds a scene from a SceneDescription: its build callback creates
// the scene's objects (GameObject::Create inside the callback puts them in
// the new scene). The lifecycle hooks of the new objects run after the whole
// description is built, parent first, so every object of the scene exists
// before any OnCreate runs.
//
// Single mode first unloads every loaded scene (their objects are destroyed at
// once, as by DestroyImmediate), then builds the new scene and makes it the
// active scene. The scene kept across loads is never unloaded. Additive mode
// builds the new scene beside the others; it becomes active only when no
// scene was.
//
// Find operations search the loaded scenes in load order, then the kept scene,
// each depth first, parent first. An "active" component is one whose scene
// object is active in the hierarchy.
//
// Threads: main thread only. Loading or unloading from inside a scene's build
// callback is refused (InvalidOperationError).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/Scene.h"

namespace Engine {

struct SceneDescription {
  std::string name;
  // Creates the scene's objects; may be empty. An exception leaves no
  // partial scene behind: the scene is unloaded and the exception passed on.
  std::function<void(Scene& scene)> build;
};

class SceneManager {
 public:
  static Ref<Scene> Load(const SceneDescription& description, LoadSceneMode mode = LoadSceneMode::Single,
                         LocalPhysicsMode physics = LocalPhysicsMode::None);
  // An empty scene added beside the loaded ones.
  static Ref<Scene> CreateScene(const std::string& name, LocalPhysicsMode physics = LocalPhysicsMode::None);
  // Destroys the scene's objects now and removes it. Unloading the active
  // scene makes the first remaining loaded scene active. Returns false when
  // the scene is not loaded or is the kept scene.
  static bool Unload(const Ref<Scene>& scene);

  // The active scene; an empty scene "Untitled" is made when none is loaded.
  static Ref<Scene> ActiveScene();
  // Refuses a scene that is not loaded (returns false).
  static bool SetActiveScene(const Ref<Scene>& scene);
  // Loaded scenes in load order, without the kept scene.
  static std::vector<Ref<Scene>> LoadedScenes();
  static int LoadedSceneCount();
  // The first loaded scene with that name, or a null Ref.
  static Ref<Scene> GetSceneByName(const std::string& name);
  // The scene that holds objects kept across scene loads (made on first use).
  static Ref<Scene> KeptScene();

  // Moves a root scene object (or a component's root object) into the kept
  // scene so no later scene load destroys it. An object that is not a root
  // is refused with a warning.
  static void KeepAcrossSceneLoads(Object* obj);
  template <class T>
  static void KeepAcrossSceneLoads(const Ref<T>& ref) {
    KeepAcrossSceneLoads(static_cast<Object*>(ref.Get()));
  }

  // The first active component of type T over the loaded scenes, or null.
  template <class T>
  static Ref<T> FindFirst(bool includeInactive = false) {
    Ref<T> found;
    VisitObjects(includeInactive, [&](const GameObject& go) {
      found = go.GetComponent<T>();
      return !found.IsPresent();
    });
    return found;
  }
  // Every active component of type T over the loaded scenes.
  template <class T>
  static std::vector<Ref<T>> FindAll(bool includeInactive = false) {
    std::vector<Ref<T>> out;
    VisitObjects(includeInactive, [&](const GameObject& go) {
      for (auto& c : go.GetComponents<T>()) out.push_back(std::move(c));
      return true;
    });
    return out;
  }

  // Visits every scene object of the loaded and kept scenes until `visit`
  // answers false.
  static void VisitObjects(bool includeInactive, const std::function<bool(const GameObject&)>& visit);

  // Inside the engine: the scene new objects go to (the scene being built,
  // else the active scene).
  static Scene* TargetScene();
  // Destroys every scene, the kept one included (application shutdown).
  static void UnloadAll();
};

}  // namespace Engine
