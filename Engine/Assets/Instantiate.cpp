/*
 * Duplicates live game objects and data assets, and builds objects from templates. A live
 * hierarchy is copied in passes: list the sources, check their components, create the objects with
 * empty components, then copy field values. One map from originals to copies links the passes, so
 * that references inside the hierarchy land on the copies. Templates skip all this and are handed
 * to Documents after null and destroyed checks.
 */
#include "Engine/Assets/Instantiate.h"

#include <unordered_map>

#include "Engine/Assets/Documents.h"
#include "Engine/Reflection/SerializationContext.h"
#include "Engine/Reflection/TypeRegistry.h"

namespace Engine {

namespace {

// Redirects references while fields are copied. An object outside the copied set, or a null
// reference, has no entry and comes back unchanged, so the copy shares it with the original.
class CopyMap final : public CloneContext {
 public:
  std::unordered_map<const Object*, Ref<Object>> map;
  Ref<Object> Map(const Ref<Object>& original) override {
    auto it = map.find(original.Get());
    return it == map.end() ? original : it->second;
  }
};

// Lists parents before their children. Copy depends on this order to find a parent's copy when it
// reaches the child.
void Collect(GameObject& go, std::vector<GameObject*>& out) {
  out.push_back(&go);
  for (Transform* child : go.GetTransform()->ChildPtrs()) Collect(*child->GetGameObject(), out);
}

// Copies every serialized field of `type` (its registered bases included).
void CopyFields(const TypeInfo& type, Object& dst, const Object& src, CloneContext& ctx) {
  // Field accessors work on untyped pointers, so each step up the base chain converts both
  // pointers to that base first; a base part need not start at the object's own address.
  void* d = type.CastFromObject(&dst);
  void* s = type.CastFromObject(const_cast<Object*>(&src));
  for (const TypeInfo* t = &type; t; t = t->BaseClass()) {
    void* dt = type.Upcast(d, *t);
    void* st = type.Upcast(s, *t);
    for (const auto& f : t->Fields()) {
      if (f.isSerialized) f.copy(dt, st, &ctx);
    }
  }
}

// Without a parent or placement the root keeps the original's local values: an original at local
// (1,0,0) under a parent at (10,0,0) yields a copy at (1,0,0).
Ref<GameObject> Copy(const Ref<GameObject>& original, const Ref<Transform>& parent, bool worldPositionStays,
                     const Documents::Placement* placement) {
  if (!original.IsPresent()) throw ArgumentNullError("original");
  original->ThrowIfDestroyed();
  if (parent.IsPresent()) parent->ThrowIfDestroyed();

  std::vector<GameObject*> sources;
  Collect(*original, sources);
  // Check every component first: nothing is made when one cannot be copied.
  for (GameObject* go : sources) {
    for (const auto& c : go->Components()) {
      if (dynamic_cast<Transform*>(c.Get())) continue;
      const auto& component = *c;
      const TypeInfo* type = TypeRegistry::TypeOf(component);
      // Later passes use the TypeOf result without a null check and rely on this test having
      // passed.
      if (!type || !type->CanAddComponent()) {
        throw InvalidOperationError("Cannot copy '" + original->GetName() + "': its object '" + go->GetName() +
                                    "' has a component of type " + TypeRegistry::Demangle(typeid(component)) +
                                    ", which is not a registered component type.");
      }
    }
  }

  Scene* scene = parent.IsPresent() ? parent->GetGameObject()->GetScene() : nullptr;
  CopyMap ctx;
  // Room for the object, its transform and two more components each, so 3 objects reserve 12. More
  // entries only cause a rehash.
  ctx.map.reserve(sources.size() * 4);
  std::vector<Ref<GameObject>> copies;
  copies.reserve(sources.size());
  std::vector<std::pair<Component*, Ref<Component>>> componentPairs;
  Ref<GameObject> root;
  try {
    for (GameObject* src : sources) {
      const bool ui = src->GetRectTransform().IsPresent();
      Ref<GameObject> copy = ui ? GameObject::CreateUI(src->GetName(), scene) : GameObject::Create(src->GetName(), scene);
      if (src == original.Get()) {
        root = copy;
        copy->SetActive(false);  // activated once everything is in place
        copy->SetName(src->GetName() + "(Clone)");
      } else {
        copy->SetActive(src->IsActiveSelf());
        GameObject* srcParent = src->ParentObject();
        // The lookup succeeds because the parent was registered earlier in the list. Local values
        // are written below, after parenting.
        copy->GetTransform()->SetParent(ctx.map.at(srcParent).As<GameObject>()->GetTransform(), false);
      }
      copy->SetLayer(src->Layer());
      Ref<Transform> st = src->GetTransform();
      Ref<Transform> ct = copy->GetTransform();
      ct->SetLocalPosition(st->LocalPosition());
      ct->SetLocalRotation(st->LocalRotation());
      ct->SetLocalScale(st->LocalScale());
      if (ui) {
        Ref<RectTransform> sr = src->GetRectTransform(), cr = copy->GetRectTransform();
        cr->SetAnchorMin(sr->AnchorMin());
        cr->SetAnchorMax(sr->AnchorMax());
        cr->SetPivot(sr->Pivot());
        cr->SetAnchoredPosition(sr->AnchoredPosition());
        cr->SetSizeDelta(sr->SizeDelta());
      }
      ctx.map.emplace(src, copy);
      ctx.map.emplace(st.Get(), ct);
      for (const auto& c : src->Components()) {
        // The copy already has a transform from its creation, and its values were set by hand
        // above.
        if (dynamic_cast<Transform*>(c.Get())) continue;
        Ref<Component> cc = TypeRegistry::TypeOf(*c)->AddComponentTo(*copy);
        ctx.map.emplace(c.Get(), cc);
        componentPairs.emplace_back(c.Get(), cc);
      }
      copies.push_back(copy);
    }
    // Starts only when every object and component is in the map; otherwise a field pointing to a
    // later sibling would still refer to the original.
    for (auto& [src, copy] : componentPairs) {
      CopyFields(*TypeRegistry::TypeOf(*src), *copy, *src, ctx);
      if (auto* b = dynamic_cast<Behaviour*>(src); b && !b->IsEnabled()) copy.As<Behaviour>()->SetEnabled(false);
    }
  } catch (...) {
    if (root.IsPresent()) DestroyImmediate(root);
    throw;
  }
  if (parent.IsPresent()) {
    if (worldPositionStays) {
      Ref<Transform> ot = original->GetTransform();
      // The unparented root takes the original's world pose, which SetParent then preserves. With
      // unrotated, unscaled parents, an original at world (11,0,0) and local (1,0,0), copied under
      // a parent at (5,0,0), stays at (11,0,0); with the flag false it lands at (6,0,0).
      root->GetTransform()->SetPositionAndRotation(ot->Position(), ot->Rotation());
    }
    root->GetTransform()->SetParent(parent, worldPositionStays);
  }
  // Applied after parenting because the placement is in world space, not relative to the parent.
  if (placement) root->GetTransform()->SetPositionAndRotation(placement->position, placement->rotation);
  // Restores the original's own flag, so copying an inactive object gives an inactive copy.
  root->SetActive(original->IsActiveSelf());
  return root;
}

Ref<GameObject> FromTemplate(const Ref<ObjectTemplate>& tmpl, const Ref<Transform>& parent,
                             const Documents::Placement* placement) {
  if (!tmpl.IsPresent()) throw ArgumentNullError("original");
  tmpl->ThrowIfDestroyed();
  // The null scene selects the active one.
  return Documents::Instantiate(*tmpl, nullptr, parent, placement);
}

}  // namespace

Ref<GameObject> Instantiate(const Ref<GameObject>& original) { return Copy(original, nullptr, false, nullptr); }
Ref<GameObject> Instantiate(const Ref<GameObject>& original, const Ref<Transform>& parent, bool worldPositionStays) {
  return Copy(original, parent, worldPositionStays, nullptr);
}
Ref<GameObject> Instantiate(const Ref<GameObject>& original, Vector3 position, Quaternion rotation) {
  Documents::Placement p{position, rotation};
  return Copy(original, nullptr, false, &p);
}
Ref<GameObject> Instantiate(const Ref<GameObject>& original, Vector3 position, Quaternion rotation,
                            const Ref<Transform>& parent) {
  Documents::Placement p{position, rotation};
  return Copy(original, parent, false, &p);
}

Ref<GameObject> Instantiate(const Ref<ObjectTemplate>& tmpl) { return FromTemplate(tmpl, nullptr, nullptr); }
Ref<GameObject> Instantiate(const Ref<ObjectTemplate>& tmpl, const Ref<Transform>& parent) {
  return FromTemplate(tmpl, parent, nullptr);
}
Ref<GameObject> Instantiate(const Ref<ObjectTemplate>& tmpl, Vector3 position, Quaternion rotation) {
  Documents::Placement p{position, rotation};
  return FromTemplate(tmpl, nullptr, &p);
}
Ref<GameObject> Instantiate(const Ref<ObjectTemplate>& tmpl, Vector3 position, Quaternion rotation,
                            const Ref<Transform>& parent) {
  Documents::Placement p{position, rotation};
  return FromTemplate(tmpl, parent, &p);
}

Ref<DataAsset> Instantiate(const Ref<DataAsset>& original) {
  if (!original.IsPresent()) throw ArgumentNullError("original");
  original->ThrowIfDestroyed();
  const TypeInfo* type = TypeRegistry::TypeOf(*original);
  if (!type || !type->CanCreate()) {
    throw InvalidOperationError("Cannot copy the data asset '" + original->GetName() + "': its type is not registered.");
  }
  Ref<DataAsset> copy = type->CreateObject().As<DataAsset>();
  // An empty map leaves references as they are: the new asset points to the same objects as the
  // original.
  CopyMap none;
  CopyFields(*type, *copy, *original, none);
  copy->SetName(original->GetName() + "(Clone)");
  return copy;
}

}  // namespace Engine
