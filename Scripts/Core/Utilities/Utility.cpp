/*
 * Implements stateless helpers for curve and angle maths, scene-object handling and resource
 * loading. Name searches by part and both sorts build a CultureText per call, so the locale is
 * looked up anew each time, whereas SearchChild compares plain bytes. Both InstantiateGameObject
 * overloads attach the object first and then pass it to ResetTransform. Where children are
 * detached in a loop, the walk goes from the last index down.
 */
#include "Scripts/Core/Utilities/Utility.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <typeinfo>

#include "Engine/Core/Errors.h"
#include "Engine/Assets/Instantiate.h"
#include "Engine/Scene/RectTransform.h"
#include "Engine/Assets/TextAsset.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Math/Vector2.h"

namespace Game::Core {

// =============================================================================
// Culture-sensitive text comparison of the current locale
// =============================================================================
namespace {

// The environment's locale, or the classic one when the environment names a
// locale this system does not have.
std::locale CurrentLocale() {
  try {
    return std::locale("");
  } catch (const std::runtime_error&) {
    return std::locale::classic();
  }
}

// Pairs a locale with its collate facet. m_Locale must stay declared before m_Collate: members are
// initialised in declaration order, and the facet reference is valid only while a locale holding
// that facet exists.
class CultureText {
 public:
  CultureText() : m_Locale(CurrentLocale()), m_Collate(std::use_facet<std::collate<char>>(m_Locale)) {}

  int Compare(const std::string& a, const std::string& b) const {
    return m_Collate.compare(a.data(), a.data() + a.size(), b.data(), b.data() + b.size());
  }

  // True when some part of `text` collates equal to `part`. Identical bytes
  // always collate equal, so a byte match settles it at once; otherwise every
  // part that starts and ends on a UTF-8 character boundary is tried (names
  // are short).
  bool Contains(const std::string& text, const std::string& part) const {
    if (text.find(part) != std::string::npos) return true;
    // The classic locale collates byte by byte, so once the byte search has failed no part can
    // match. An empty `part` does not get this far, since find reports it at position 0.
    if (m_Locale == std::locale::classic()) return false;
    const char* p = part.data();
    const char* pe = p + part.size();
    // Tries each start i with each end j, so the number of comparisons grows with the square of
    // the length. For the bytes 61 C3 B1 62 (a, n with tilde, b) the starts are 0, 1 and 3; from
    // start 0 the ends are 1, 3 and 4, because offset 2 would split the two-byte character.
    for (size_t i = 0; i < text.size(); ++i) {
      if (IsContinuation(text[i])) continue;
      for (size_t j = i + 1; j <= text.size(); ++j) {
        if (j < text.size() && IsContinuation(text[j])) continue;
        if (m_Collate.compare(text.data() + i, text.data() + j, p, pe) == 0) return true;
      }
    }
    return false;
  }

 private:
  // Continuation bytes have the top bits 10. In the pair C3 A9, A9 masked with C0 gives 80 and is
  // one, while C3 gives C0 and starts a character.
  static bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

  std::locale m_Locale;
  const std::collate<char>& m_Collate;
};

constexpr float kRadToDeg = 57.29578f;

void RequirePresent(const void* p) {
  if (!p) throw Engine::MissingObjectError("The object reference is null: no object is present.");
}

}  // namespace

// =============================================================================
// Utility::Math
// =============================================================================

Engine::Vector3 Utility::Math::GetParabolaPoint(Engine::Vector3 from, Engine::Vector3 to, float height, float t) {
  // Only the straight-line part uses the clamped value; the arc below uses raw t. With height 2, t
  // = 0.25 raises the point by 2 - 0.5 = 1.5 and t = 0.5 by 4 - 2 = 2. At t = 1.5 the base rests
  // at `to` while the arc is 12 - 18 = -6, so the point goes on falling below it.
  const float c = std::clamp(t, 0.0f, 1.0f);
  const Engine::Vector3 base{from.x + (to.x - from.x) * c, from.y + (to.y - from.y) * c, from.z + (to.z - from.z) * c};
  const float arc = 4.0f * height * t - 4.0f * height * t * t;
  return {base.x, arc + base.y, base.z};
}

Engine::Vector3 Utility::Math::GetBezierPoint(float t, Engine::Vector3 start, Engine::Vector3 center,
                                              Engine::Vector3 end) {
  const float u = 1.0f - t;
  // The three weights add up to 1, which keeps the point on the curve: at t = 0.5 they are 0.25,
  // 0.5 and 0.25.
  return start * (u * u) + center * ((t + t) * u) + end * (t * t);
}

float Utility::Math::GetDirectionAngle(const Engine::Ref<Engine::Transform>& target) {
  float z = target->EulerAngles().z;
  // Adding or subtracting by the size of z keeps the result within one turn: 30 becomes 210, and
  // 270 becomes 90.
  if (target->LossyScale().x < 0.0f) z = z < 90.0f ? z + 180.0f : z - 180.0f;
  return z;
}

float Utility::Math::GetTargetDirectionAngle(const Engine::Ref<Engine::Transform>& source,
                                             const Engine::Ref<Engine::Transform>& target) {
  const Engine::Vector3 d = target->Position() - source->Position();
  // The length includes z, but the angle uses only x and y. An offset of (3, 4, 0) has length 5
  // and gives atan2(0.8, 0.6), about 53.13 degrees; two points that differ only in z pass the
  // length test and still give 0.
  const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
  if (len > 0.00001f) return std::atan2(d.y / len, d.x / len) * kRadToDeg;
  return std::atan2(0.0f, 0.0f) * kRadToDeg;
}

Engine::Quaternion Utility::Math::GetTargetDirection(const Engine::Ref<Engine::Transform>& source,
                                                     const Engine::Ref<Engine::Transform>& target) {
  return Engine::Quaternion::AngleAxis(GetTargetDirectionAngle(source, target), Engine::Vector3::Forward());
}

// =============================================================================
// Utility::Objects
// =============================================================================

void Utility::Objects::ClearChildren(const Engine::Ref<Engine::Transform>& Obj) {
  // Counting down keeps the remaining indices valid, since detaching the last child does not shift
  // the ones before it.
  for (int i = Obj->ChildCount() - 1; i >= 0; --i) {
    Engine::Ref<Engine::Transform> child = Obj->GetChild(i);
    child->SetParent(nullptr, true);
    Engine::DestroyImmediate(child->GetGameObject());
  }
}

Engine::Ref<Engine::GameObject> Utility::Objects::InstantiateGameObject(const Engine::Ref<Engine::GameObject>& parent,
                                                                        const std::string& name) {
  Engine::Ref<Engine::GameObject> go = Engine::GameObject::Create(name);
  if (parent) {
    Engine::Ref<Engine::Transform> t = go->GetTransform();
    t->SetParent(parent->GetTransform(), true);
    // The reset has to follow the attachment. SetParent keeps the world placement, so resetting
    // first would leave the object at the world origin instead of at the parent's.
    ResetTransform(t);
    go->SetLayer(parent->Layer());
  }
  return go;
}

Engine::Ref<Engine::GameObject> Utility::Objects::InstantiateGameObject(const Engine::Ref<Engine::GameObject>& parent,
                                                                        const Engine::Ref<Engine::GameObject>& original) {
  Engine::Ref<Engine::GameObject> go = Engine::Instantiate(original);
  if (go && parent) {
    Engine::Ref<Engine::Transform> t = go->GetTransform();
    t->SetParent(parent->GetTransform(), true);
    ResetTransform(t);
    go->SetLayer(parent->Layer());
  }
  return go;
}

void Utility::Objects::ResetTransform(const Engine::Ref<Engine::Transform>& t) {
  t->SetLocalPosition(Engine::Vector3::Zero());
  t->SetLocalRotation(Engine::Quaternion::Identity());
  t->SetLocalScale(Engine::Vector3::One());
  if (Engine::Ref<Engine::RectTransform> rect = t.As<Engine::RectTransform>(); rect.IsPresent()) {
    rect->SetAnchoredPosition(Engine::Vector2::Zero());
    rect->SetLocalRotation(Engine::Quaternion::Identity());
    rect->SetLocalScale(Engine::Vector3::One());
    const Engine::Vector2 min = rect->AnchorMin();
    const Engine::Vector2 max = rect->AnchorMax();
    // Anchors (0, 0) to (1, 1) differ on both axes, so the offsets are cleared. Anchors (0, 0.5)
    // to (1, 0.5) stretch only along x, and the offsets are left alone.
    if (min.x != max.x && min.y != max.y) {
      rect->SetOffsetMin(Engine::Vector2::Zero());
      rect->SetOffsetMax(Engine::Vector2::Zero());
    }
  }
}

Engine::Ref<Engine::Transform> Utility::Objects::SearchChild(const Engine::Ref<Engine::Transform>& target,
                                                             const std::string& name) {
  if (target->GetName() == name && target) return target;
  // Each child's whole subtree is searched before its next sibling, so a deep match under an
  // earlier child wins over a shallow match under a later one.
  for (const Engine::Ref<Engine::Transform>& child : target->Children()) {
    Engine::Ref<Engine::Transform> found = SearchChild(child, name);
    if (found) return found;
  }
  return {};
}

std::vector<Engine::Ref<Engine::Transform>> Utility::Objects::SearchChildsPartName(
    const Engine::Ref<Engine::Transform>& target, const std::string& name) {
  const CultureText culture;
  std::vector<Engine::Ref<Engine::Transform>> found;
  for (Engine::Ref<Engine::Transform>& child : target->Children()) {
    if (child && culture.Contains(child->GetName(), name)) found.push_back(std::move(child));
  }
  return found;
}

bool Utility::Objects::CompareGameObject(const Engine::Ref<Engine::GameObject>& A,
                                         const Engine::Ref<Engine::GameObject>& B) {
  return A->GetInstanceID() == B->GetInstanceID();
}

void Utility::Objects::SetObjectArrayActive(const std::vector<Engine::Ref<Engine::GameObject>>& gos, bool isActive) {
  // Entries are not tested here, unlike in SetObjectArrayOneActive: an empty one raises the error
  // after the entries before it have been switched.
  for (const auto& go : gos) go->SetActive(isActive);
}

void Utility::Objects::SetObjectActiveToggle(const Engine::Ref<Engine::GameObject>& go) {
  go->SetActive(!go->IsActiveSelf());
}

Engine::Ref<Engine::GameObject> Utility::Objects::SetObjectArrayOneActive(
    const std::vector<Engine::Ref<Engine::GameObject>>& gos, int id, const SmallTabHandler& callback) {
  for (const auto& go : gos)
    if (go) go->SetActive(false);
  if (callback) callback();
  // -1 means that no tab is chosen and must be handled before the range test, which would reject
  // it. With three entries, -2 and 3 throw. The size is read after the callback, so a callback
  // that resizes the caller's vector is judged by the new size.
  if (id == -1) return {};
  if (id < 0 || static_cast<size_t>(id) >= gos.size()) {
    throw Engine::ArgumentOutOfRangeError("id", "The tab index lies outside the array.");
  }
  const auto& chosen = gos[static_cast<size_t>(id)];
  chosen->SetActive(true);
  return chosen;
}

void Utility::Objects::SortGameObjectArray(std::vector<Engine::Ref<Engine::GameObject>>& gos) {
  // Checks every entry before sorting, so an empty one raises the error while the vector is still
  // in its old order.
  for (const auto& go : gos) RequirePresent(go.Get());
  const CultureText culture;
  std::sort(gos.begin(), gos.end(), [&](const Engine::Ref<Engine::GameObject>& a, const Engine::Ref<Engine::GameObject>& b) {
    return culture.Compare(a->GetName(), b->GetName()) < 0;
  });
}

// Detaches all children, sorts them while they have no parent, then attaches them again one by
// one; the order of those last SetParent calls gives the new sibling order. Children C, A, B are
// collected as B, A, C and attached as A, B, C.
void Utility::Objects::SortHierarchyObjectChildByName(const Engine::Ref<Engine::Transform>& parent) {
  std::vector<Engine::Ref<Engine::Transform>> children;
  for (int i = parent->ChildCount() - 1; i >= 0; --i) {
    Engine::Ref<Engine::Transform> child = parent->GetChild(i);
    children.push_back(child);
    child->SetParent(nullptr, true);
  }
  const CultureText culture;
  std::sort(children.begin(), children.end(),
            [&](const Engine::Ref<Engine::Transform>& a, const Engine::Ref<Engine::Transform>& b) {
              return culture.Compare(a->GetName(), b->GetName()) < 0;
            });
  for (const auto& child : children) child->SetParent(parent, true);
}

bool Utility::Objects::CopyDeclaredMembers(Engine::Object& comp, const Engine::Object& other) {
  // typeid on references compares run-time types, so a base and a derived object differ even when
  // both are passed as the same static type.
  if (typeid(comp) != typeid(other)) return false;
  const Engine::TypeInfo* type = Engine::TypeRegistry::TypeOf(comp);
  // An unregistered type still counts as a match, so GetCopyOf returns the component, not a null
  // Ref.
  if (!type) return true;
  void* dst = type->CastFromObject(&comp);
  // The const_cast only satisfies CastFromObject's parameter; the result is held as const again,
  // and the source is only read from.
  const void* src = type->CastFromObject(const_cast<Engine::Object*>(&other));
  for (const Engine::TypeInfo::Member& property : type->Properties()) {
    if (!property.canWrite || !property.canRead) continue;
    try {
      property.set(dst, property.get(src));
    } catch (...) {
      // One property that cannot be copied does not stop the others.
    }
  }
  // Fields come after properties, so where a setter changed a field on the way, the field ends
  // with the value copied from the source.
  for (const Engine::TypeInfo::Member& field : type->Fields()) field.copy(dst, src, nullptr);
  return true;
}

void Utility::Objects::SetLayerRecursively(const Engine::Ref<Engine::GameObject>& go, int layerNumber) {
  if (!go) return;
  go->SetLayer(layerNumber);
  for (const Engine::Ref<Engine::Transform>& child : go->GetTransform()->Children())
    SetLayerRecursively(child->GetGameObject(), layerNumber);
}

// =============================================================================
// Utility::Resource
// =============================================================================

void Utility::Resource::LogMissing(const std::string& name) { Engine::Log::Error("Resources.Load [ " + name + " ] is Null !!"); }

Engine::Ref<Engine::Sprite> Utility::Resource::ResourcesLoadSprite(const std::string& name) {
  // The prefix is added before the checked load, so a failed load of "coin" is logged as
  // "Sprites/coin".
  return ResourcesLoadCheckNull<Engine::Sprite>("Sprites/" + name);
}

void Utility::Resource::LoadFile(const std::string& path) {
  Engine::Ref<Engine::TextAsset> text = Engine::Resources::Load<Engine::TextAsset>(path);
  if (!text) return;
  const std::string& s = text->Text();
  size_t start = 0;
  while (start < s.size()) {
    size_t end = s.find_first_of("\r\n", start);
    if (end == std::string::npos) {
      Engine::Log::Info(s.substr(start));
      break;
    }
    Engine::Log::Info(s.substr(start, end - start));
    // Takes "\r\n" as one break; stepping by 1 would log an extra empty line. In "a\r\n\nb" the
    // first break moves start from 0 to 3, the break at 3 logs an empty entry, and "b" is logged
    // from 4.
    start = end + ((s[end] == '\r' && end + 1 < s.size() && s[end + 1] == '\n') ? 2 : 1);
  }
}

}  // namespace Game::Core

// Utility has a public constructor and is registered plainly; its nested groups delete theirs and
// are registered as abstract.
ENGINE_TYPE(Game::Core::Utility, )
ENGINE_TYPE(Game::Core::Utility::Math, type.Nested().Abstract();)
ENGINE_TYPE(Game::Core::Utility::Objects, type.Nested().Abstract();)
ENGINE_TYPE(Game::Core::Utility::Resource, type.Nested().Abstract();)
