#include "Engine/Scene/Scene.h"

#include <algorithm>
#include <iterator>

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

// Searched from the end: a root that leaves the list is most often the one
// added last (an object created and then parented, as a document load does
// for each child), so loading n children costs n steps, not n times the
// number of roots. An object is a root of its scene at most once.
void Scene::RemoveRoot(GameObject* go) {
  if (auto at = std::find(m_Roots.rbegin(), m_Roots.rend(), go); at != m_Roots.rend()) m_Roots.erase(std::next(at).base());
}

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
