/*
 * Keeps a scene's root objects in sibling order and destroys them together with the scene.
 */
#include "Engine/Scene/Scene.h"

#include <algorithm>

#include "Engine/Scene/GameObject.h"

namespace Engine {

Scene::~Scene() = default;

std::vector<Ref<GameObject>> Scene::RootObjects() const {
  std::vector<Ref<GameObject>> out;
  out.reserve(m_Roots.size());
  for (GameObject* go : m_Roots) out.push_back(RefOf(go));
  return out;
}

void Scene::AddRoot(GameObject* go, int index) {
  // An index outside the list, the default -1 included, appends: with three roots, 1 inserts
  // before the second and 3 goes last.
  if (index < 0 || index >= static_cast<int>(m_Roots.size()))
    m_Roots.push_back(go);
  else
    m_Roots.insert(m_Roots.begin() + index, go);
}

void Scene::RemoveRoot(GameObject* go) { std::erase(m_Roots, go); }

void Scene::DestroyNow() {
  m_Loaded = false;
  // Take the list first: each destroyed root would otherwise search it.
  std::vector<GameObject*> roots;
  roots.swap(m_Roots);
  for (GameObject* go : roots) DestroyImmediate(go);
  // Drops roots that were added while the old ones were being destroyed.
  m_Roots.clear();
  Object::DestroyNow();
}

}  // namespace Engine
