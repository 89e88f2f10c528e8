/*
 * Keeps one shared record of the loaded scenes, the active scene, the kept scene and the scene
 * being built. Load lists a scene before its build callback runs, so new objects reach it through
 * TargetScene and a failed build is undone by an ordinary Unload. The active scene is checked when
 * it is asked for: ActiveScene replaces one that is no longer loaded.
 */
#include "Engine/Scene/SceneManager.h"

#include <algorithm>

#include "Engine/Scene/Detail/World.h"
#include "Engine/Scene/LifecycleBatch.h"
#include "Engine/Core/Log.h"

namespace Engine {

namespace {

// `kept` is not listed in `loaded`, so a Single load passes it by. `building` is set only while a
// build callback runs.
struct SceneState {
  std::vector<Ref<Scene>> loaded;
  Ref<Scene> active;
  Ref<Scene> kept;
  Scene* building = nullptr;
};

SceneState& State() {
  static SceneState state;
  return state;
}

}  // namespace

Ref<Scene> SceneManager::CreateScene(const std::string& name, LocalPhysicsMode physics) {
  auto& s = State();
  Ref<Scene> scene(std::shared_ptr<Scene>(new Scene(name, physics)));
  s.loaded.push_back(scene);
  if (!s.active || !s.active->IsLoaded()) s.active = scene;
  return scene;
}

Ref<Scene> SceneManager::Load(const SceneDescription& description, LoadSceneMode mode, LocalPhysicsMode physics) {
  auto& s = State();
  // Checked before anything is unloaded, so a refused call changes nothing.
  if (s.building) throw InvalidOperationError("A scene cannot be loaded while another scene is being built.");
  // Walks a copy because Unload erases from s.loaded.
  if (mode == LoadSceneMode::Single)
    for (auto& old : std::vector<Ref<Scene>>(s.loaded)) Unload(old);

  Ref<Scene> scene(std::shared_ptr<Scene>(new Scene(description.name, physics)));
  s.loaded.push_back(scene);
  if (mode == LoadSceneMode::Single || !s.active || !s.active->IsLoaded()) s.active = scene;

  // Declared outside the try block, so the batch is still open while the catch block unloads a
  // failed scene.
  LifecycleBatch batch;  // hooks run when the whole scene exists
  s.building = scene.Get();
  scene->m_Building = true;
  try {
    if (description.build) description.build(*scene);
  } catch (...) {
    // Must be cleared before Unload, which throws for the scene being built.
    s.building = nullptr;
    scene->m_Building = false;
    Unload(scene);
    throw;
  }
  s.building = nullptr;
  scene->m_Building = false;
  return scene;
}

bool SceneManager::Unload(const Ref<Scene>& scene) {
  auto& s = State();
  if (!scene || !scene->IsLoaded() || scene == s.kept) return false;
  if (s.building == scene.Get()) throw InvalidOperationError("A scene cannot be unloaded while it is being built.");
  DestroyImmediate(scene);
  std::erase(s.loaded, scene);
  if (s.active == scene) s.active = s.loaded.empty() ? Ref<Scene>{} : s.loaded.front();
  return true;
}

Ref<Scene> SceneManager::ActiveScene() {
  auto& s = State();
  // With no scene loaded, CreateScene sets s.active itself, because it finds no loaded active
  // scene either.
  if (!s.active || !s.active->IsLoaded()) {
    if (!s.loaded.empty())
      s.active = s.loaded.front();
    else
      CreateScene("Untitled");
  }
  return s.active;
}

bool SceneManager::SetActiveScene(const Ref<Scene>& scene) {
  auto& s = State();
  if (!scene || !scene->IsLoaded() || scene == s.kept) return false;
  s.active = scene;
  return true;
}

std::vector<Ref<Scene>> SceneManager::LoadedScenes() { return State().loaded; }
int SceneManager::LoadedSceneCount() { return static_cast<int>(State().loaded.size()); }

Ref<Scene> SceneManager::GetSceneByName(const std::string& name) {
  for (auto& scene : State().loaded)
    if (scene->Name() == name) return scene;
  return {};
}

Ref<Scene> SceneManager::KeptScene() {
  auto& s = State();
  // Constructed directly, not through CreateScene, which would list it as loaded and could make it
  // active.
  if (!s.kept) s.kept = Ref<Scene>(std::shared_ptr<Scene>(new Scene("KeptAcrossLoads", LocalPhysicsMode::None)));
  return s.kept;
}

void SceneManager::KeepAcrossSceneLoads(Object* obj) {
  if (!obj || obj->IsDestroyed()) return;
  GameObject* go = dynamic_cast<GameObject*>(obj);
  if (!go) {
    auto* c = dynamic_cast<Component*>(obj);
    if (!c) return;  // assets live outside scenes already
    go = c->GetGameObject().Get();
  }
  if (!go || go->IsDestroyed()) return;
  if (go->ParentObject()) {
    Log::Warning("KeepAcrossSceneLoads only works for root scene objects.", go);
    return;
  }
  Scene* kept = KeptScene().Get();
  // An object already kept holds its place among the kept roots; going on would move it to the
  // end.
  if (go->m_Scene == kept) return;
  if (go->m_Scene) go->m_Scene->RemoveRoot(go);
  kept->AddRoot(go);
  // Only the top object is in a root list, but each descendant has its own scene pointer, so the
  // whole subtree is updated.
  std::vector<GameObject*> stack{go};
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    g->m_Scene = kept;
    for (Transform* child : g->m_Transform->ChildPtrs()) stack.push_back(child->GetGameObject().Get());
  }
}

// The scene list is copied at the start and each root list when its scene is reached, so changes
// made by `visit` do not disturb the loops. A false answer leaves both loops, which is how
// FindFirst stops at its first match.
void SceneManager::VisitObjects(bool includeInactive, const std::function<bool(const GameObject&)>& visit) {
  auto& s = State();
  std::vector<Ref<Scene>> scenes(s.loaded);
  if (s.kept) scenes.push_back(s.kept);
  for (auto& scene : scenes) {
    for (GameObject* root : std::vector<GameObject*>(scene->RootPtrs()))
      if (!root->VisitHierarchy(includeInactive, visit)) return;
  }
}

Scene* SceneManager::TargetScene() {
  auto& s = State();
  return s.building ? s.building : ActiveScene().Get();
}

void SceneManager::UnloadAll() {
  auto& s = State();
  // Calls DestroyImmediate directly because Unload refuses the kept scene. The routines and queues
  // are cleared afterwards, so whatever was added to them during the destruction is dropped too.
  for (auto& scene : std::vector<Ref<Scene>>(s.loaded)) DestroyImmediate(scene);
  if (s.kept) DestroyImmediate(s.kept);
  s.loaded.clear();
  s.active.Reset();
  s.kept.Reset();
  auto& w = Detail::GetWorld();
  Detail::StopAllRoutines();
  w.pendingStarts.clear();
  w.delayedCalls.clear();
  Detail::DestroyQueue().clear();
  w.objects.clear();
}

}  // namespace Engine
