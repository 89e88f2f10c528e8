// Engine::Instantiate: copies of scene objects and instances of object
// templates.
//
// Copying a live scene object copies its whole hierarchy: names, active
// flags, layers, local placement, and every component with its serialized
// fields (registered types only; a component of an unregistered type makes
// the copy fail with InvalidOperationError before anything is made).
// References inside the copy that pointed into the original hierarchy point
// to the matching objects of the copy; references to anything else are kept.
// The copy's root is named like the original with "(Clone)" appended.
//
// The copy is built inactive and activated at the end (when the original's
// root was active), so its components' lifecycle hooks run only once every
// field is in place.
//
// Without a parent the copy goes to the active scene as a root; with a
// parent it is attached there keeping its local placement (or, with
// `worldPositionStays`, the original's world placement). With a position and
// rotation those become the copy's world placement.
//
// Threads: main thread. A destroyed original or parent throws
// MissingObjectError; a null one ArgumentNullError.
#pragma once

#include "Engine/Assets/DataAsset.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Assets/ObjectTemplate.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Math/Vector3.h"

namespace Engine {

Ref<GameObject> Instantiate(const Ref<GameObject>& original);
Ref<GameObject> Instantiate(const Ref<GameObject>& original, const Ref<Transform>& parent, bool worldPositionStays = false);
Ref<GameObject> Instantiate(const Ref<GameObject>& original, Vector3 position, Quaternion rotation);
Ref<GameObject> Instantiate(const Ref<GameObject>& original, Vector3 position, Quaternion rotation,
                            const Ref<Transform>& parent);

// The same for templates: a new instance built from the template's document.
Ref<GameObject> Instantiate(const Ref<ObjectTemplate>& tmpl);
Ref<GameObject> Instantiate(const Ref<ObjectTemplate>& tmpl, const Ref<Transform>& parent);
Ref<GameObject> Instantiate(const Ref<ObjectTemplate>& tmpl, Vector3 position, Quaternion rotation);
Ref<GameObject> Instantiate(const Ref<ObjectTemplate>& tmpl, Vector3 position, Quaternion rotation,
                            const Ref<Transform>& parent);

// A copy of a data asset: a new instance of its type with its serialized
// fields copied.
Ref<DataAsset> Instantiate(const Ref<DataAsset>& original);

// Copies the component's scene object and answers the copy's matching
// component.
template <class T>
  requires std::is_base_of_v<Component, T>
Ref<T> Instantiate(const Ref<T>& component) {
  if (!component.IsPresent()) throw ArgumentNullError("original");
  component->ThrowIfDestroyed();
  Ref<GameObject> source = component->GetGameObject();
  Ref<GameObject> copy = Instantiate(source);
  const auto& from = source->Components();
  const auto& to = copy->Components();
  for (size_t i = 0; i < from.size() && i < to.size(); ++i) {
    if (from[i].Get() == static_cast<Component*>(component.Get())) return to[i].template As<T>();
  }
  return {};
}

}  // namespace Engine
