// Game::Core::Utility: stateless groups of static helpers.
//   Utility::Math      curve points and facing angles (32-bit float maths)
//   Utility::Objects   creating, finding, ordering, activating and copying
//                      scene objects and components
//   Utility::Resource  loading from the built-in resources
// (Utility::Reflections is declared here and defined in its own header.)
//
// Unless an operation says otherwise it does not test its arguments: a null
// Ref where an object is needed, or a destroyed object handed to an engine
// operation, raises MissingObjectError, and what was done before that point
// stays done.
//
// Names are compared culture-sensitively in the current locale (the
// environment's locale through std::collate, the classic locale when the
// environment names one that is not available).
//
// Threads: main thread only. Nothing here keeps state between calls.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Scene/Component.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/Object.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Assets/Resources.h"
#include "Engine/Assets/Sprite.h"
#include "Engine/Scene/Transform.h"
#include "Engine/Reflection/TypeInfo.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Engine/Math/Vector3.h"

namespace Game::Core {

class Utility {
 public:
  Utility() = default;

  class Reflections;

  // ---------------------------------------------------------------------------
  class Math {
   public:
    Math() = delete;  // a static group

    // The point of a jump arc: the straight line from `from` to `to` at t
    // clamped to 0..1, raised by 4*height*t - 4*height*t*t (unclamped t), so
    // `height` above the line at t = 0.5.
    static Engine::Vector3 GetParabolaPoint(Engine::Vector3 from, Engine::Vector3 to, float height, float t);
    // The quadratic Bezier point; t is not clamped (outside 0..1 extrapolates).
    static Engine::Vector3 GetBezierPoint(float t, Engine::Vector3 start, Engine::Vector3 center, Engine::Vector3 end);
    // The z angle of the target's world rotation in 0..360, turned by 180 when
    // the target is mirrored horizontally (negative world scale x).
    static float GetDirectionAngle(const Engine::Ref<Engine::Transform>& target);
    // The angle from source to target in the x-y plane, in -180..180 degrees;
    // 0 when the two lie at most 0.00001 apart.
    static float GetTargetDirectionAngle(const Engine::Ref<Engine::Transform>& source,
                                         const Engine::Ref<Engine::Transform>& target);
    // That angle as a rotation about the z axis.
    static Engine::Quaternion GetTargetDirection(const Engine::Ref<Engine::Transform>& source,
                                                 const Engine::Ref<Engine::Transform>& target);
  };

  // ---------------------------------------------------------------------------
  class Objects {
   public:
    Objects() = delete;  // a static group

    using SmallTabHandler = std::function<void()>;

    // Detaches every child (last first, world placement kept) and destroys it
    // at once; when this returns `Obj` has no children.
    static void ClearChildren(const Engine::Ref<Engine::Transform>& Obj);

    // A new active scene object `name`; when `parent` is alive it is attached
    // to it (world placement kept), reset, and given the parent's layer.
    static Engine::Ref<Engine::GameObject> InstantiateGameObject(const Engine::Ref<Engine::GameObject>& parent,
                                                                 const std::string& name);
    // The engine's clone of `original`; when the copy and `parent` are alive
    // the copy is attached to `parent` (world placement kept), reset, and
    // given the parent's layer (its descendants keep theirs).
    static Engine::Ref<Engine::GameObject> InstantiateGameObject(const Engine::Ref<Engine::GameObject>& parent,
                                                                 const Engine::Ref<Engine::GameObject>& original);

    // Local position 0, rotation identity, scale 1; a rectangle transform
    // also gets anchored position 0, and offsets 0 when its anchors stretch on
    // both axes (compared exactly).
    static void ResetTransform(const Engine::Ref<Engine::Transform>& t);

    // Depth first, pre-order, from `target` itself: the first alive transform
    // whose name equals `name` exactly, or a null Ref.
    static Engine::Ref<Engine::Transform> SearchChild(const Engine::Ref<Engine::Transform>& target,
                                                      const std::string& name);
    // The alive direct children whose name contains `name` (culture-sensitive
    // search of the current locale; an empty `name` matches every child).
    static std::vector<Engine::Ref<Engine::Transform>> SearchChildsPartName(
        const Engine::Ref<Engine::Transform>& target, const std::string& name);

    // Same instance id. Both must be present (MissingObjectError otherwise).
    static bool CompareGameObject(const Engine::Ref<Engine::GameObject>& A, const Engine::Ref<Engine::GameObject>& B);

    static void SetObjectArrayActive(const std::vector<Engine::Ref<Engine::GameObject>>& gos, bool isActive);
    static void SetObjectActiveToggle(const Engine::Ref<Engine::GameObject>& go);
    // Tab switch: deactivates every alive element, calls `callback`, then
    // (unless id is -1) activates gos[id] and returns it. An id outside the
    // array raises ArgumentOutOfRangeError("id") after those first steps.
    static Engine::Ref<Engine::GameObject> SetObjectArrayOneActive(const std::vector<Engine::Ref<Engine::GameObject>>& gos,
                                                                   int id, const SmallTabHandler& callback = {});

    // Sorts in place by name, culture-sensitive, not stable.
    static void SortGameObjectArray(std::vector<Engine::Ref<Engine::GameObject>>& gos);
    // Reorders `parent`'s children by name (culture-sensitive, not stable),
    // each keeping its world placement.
    static void SortHierarchyObjectChildByName(const Engine::Ref<Engine::Transform>& parent);

    // Adds a new T to `go`, then copies `toAdd` into it (GetCopyOf). The new
    // component stays on `go` even when the result is a null Ref.
    template <class T>
    static Engine::Ref<T> AddComponent(const Engine::Ref<Engine::GameObject>& go, const Engine::Ref<T>& toAdd) {
      Engine::Ref<T> added = go->template AddComponent<T>();
      return GetCopyOf<T>(Engine::Ref<Engine::Component>(added), toAdd);
    }

    // Copies `other`'s state into `comp` when both have the same run-time
    // type: first each writable property declared on that exact type (an
    // error in one property is swallowed), then each field declared on it
    // (errors reach the caller). Members of base types are not copied.
    // Returns `comp` as a T, or a null Ref (nothing copied) when the run-time
    // types differ. The members are those the type registry lists for the
    // type; a type that is not registered has none, so nothing is copied.
    template <class T>
    static Engine::Ref<T> GetCopyOf(const Engine::Ref<Engine::Component>& comp, const Engine::Ref<T>& other) {
      if (!CopyDeclaredMembers(*comp, *Engine::Ref<Engine::Object>(other))) return {};
      return comp.template As<T>();
    }

    // Sets the layer of `go` and every descendant (inactive ones included);
    // does nothing when `go` is not alive.
    static void SetLayerRecursively(const Engine::Ref<Engine::GameObject>& go, int layerNumber);

   private:
    static bool CopyDeclaredMembers(Engine::Object& comp, const Engine::Object& other);
  };

  // ---------------------------------------------------------------------------
  class Resource {
   public:
    Resource() = delete;  // a static group

    // The T at `name` in the built-in resources; when nothing alive loads it
    // logs the error "Resources.Load [ <name> ] is Null !!" and gives a null Ref.
    template <class T>
    static Engine::Ref<T> ResourcesLoadCheckNull(const std::string& name) {
      Engine::Ref<T> asset = Engine::Resources::Load<T>(name);
      if (!asset) {
        LogMissing(name);
        return {};
      }
      return asset;
    }
    // The sprite at "Sprites/" + name, reported the same way.
    static Engine::Ref<Engine::Sprite> ResourcesLoadSprite(const std::string& name);
    // Writes each line of the text asset at `path` to the log at info level,
    // one entry per line (breaks: "\n", "\r" or "\r\n"; a break at the very end
    // starts no further line). A missing or non-text asset logs nothing.
    static void LoadFile(const std::string& path);

   private:
    static void LogMissing(const std::string& name);
  };
};

}  // namespace Game::Core
