// Engine::TypeInfo: what the type registry knows about one registered type:
// its names, module, visibility, abstractness, bases and interfaces, factory,
// and the fields, properties and callable methods declared on that exact
// type (not those inherited: walk BaseClass() for those).
//
// Names: FullName() joins namespace parts with "." and nested types with "+"
// ("Game.Core.EventManager+EventEntry"); Name() is the short name without
// namespace or enclosing type; a generic type carries a grave accent and its
// arity ("BaseContext`1").
//
// A TypeInfo is created by the registry and lives until the process ends;
// pointers to it stay valid for that long. Every member is read-only after
// registration, so any thread may read it.
#pragma once

#include <any>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

#include "Engine/Core/Object.h"
#include "Engine/Core/Routine.h"
#include "Engine/Core/TypeId.h"

namespace Engine {

class CodeModule;
class GameObject;
class Component;
class JsonNode;
class JsonWriter;
class SerializationContext;
class CloneContext;
namespace Detail {
struct RegistryAccess;
}

// How a field or property is reached and which serializers see it.
enum class MemberFlags : uint32_t {
  None = 0,
  Private = 1u << 0,        // not public: documents still store it, the JSON utility does not
  NotSerialized = 1u << 1,  // stored by neither documents nor the JSON utility
};
constexpr MemberFlags operator|(MemberFlags a, MemberFlags b) {
  return static_cast<MemberFlags>(static_cast<uint32_t>(a) | static_cast<uint32_t>(b));
}
constexpr bool HasFlag(MemberFlags set, MemberFlags flag) {
  return (static_cast<uint32_t>(set) & static_cast<uint32_t>(flag)) != 0;
}

class TypeInfo {
 public:
  enum class Category { Class, Interface, Enum };

  // A field or a property declared on the type. Object pointers are pointers
  // to the exact declaring type (see TypeInfo::CastFromObject / Upcast).
  struct Member {
    std::string name;
    bool isProperty = false;
    bool isPublic = true;
    bool isSerialized = true;  // fields only; properties are never serialized
    bool canRead = true;
    bool canWrite = true;
    std::type_index valueType = typeid(void);

    // Reads the value as a std::any holding the member's value type.
    std::function<std::any(const void* obj)> get;
    // Writes a std::any holding the member's value type; throws
    // InvalidCastError for any other type and InvalidOperationError for a
    // read-only property.
    std::function<void(void* obj, const std::any& value)> set;
    // Serialization hooks (fields only).
    std::function<void(const void* obj, JsonWriter& out, SerializationContext& ctx)> write;
    std::function<void(void* obj, const JsonNode& in, SerializationContext& ctx)> read;
    // Copies the value from `src` into `dst`, re-pointing references through
    // `ctx` when it is given.
    std::function<void(void* dst, const void* src, CloneContext* ctx)> copy;
  };

  // A method that can be called by name: without an argument, or with one
  // text argument. A method returning a Routine takes no argument; `invoke`
  // starts its routine on the object (a behaviour), `invokeRoutine` calls it
  // and hands the routine back unstarted.
  struct Method {
    std::string name;
    bool takesText = false;
    std::function<void(void* obj, const std::string* text)> invoke;
    std::function<Routine(void* obj)> invokeRoutine = {};  // set only for a method returning a Routine
    bool ReturnsRoutine() const noexcept { return static_cast<bool>(invokeRoutine); }
  };

  struct EnumValue {
    std::string name;
    int64_t value;
  };

  TypeId Id() const noexcept { return m_Id; }
  const std::string& FullName() const noexcept { return m_FullName; }
  const std::string& Name() const noexcept { return m_Name; }
  const std::string& Namespace() const noexcept { return m_Namespace; }
  const CodeModule& Module() const noexcept { return *m_Module; }
  std::type_index CppType() const noexcept { return m_CppType; }

  Category GetCategory() const noexcept { return m_Category; }
  bool IsPublic() const noexcept { return m_IsPublic; }
  bool IsAbstract() const noexcept { return m_IsAbstract; }
  bool IsInterface() const noexcept { return m_Category == Category::Interface; }
  bool IsEnum() const noexcept { return m_Category == Category::Enum; }
  bool IsNested() const noexcept { return m_IsNested; }
  // The number of type parameters ("`1"); 0 for a type that is not generic.
  int GenericArity() const noexcept { return m_GenericArity; }
  // A class template's definition (registered with ENGINE_GENERIC_TYPE).
  bool IsGenericDefinition() const noexcept { return m_IsGenericDefinition; }
  // Engine objects derive from Engine::Object; everything else is a plain record.
  bool IsEngineObject() const noexcept { return static_cast<bool>(m_CastFromObject); }
  // Derives from Engine::Component (the transform included).
  bool IsComponent() const noexcept { return m_IsComponent; }

  // Direct bases (the base class first, then interfaces), as registered.
  // Bases not registered (yet) are left out.
  std::vector<const TypeInfo*> Bases() const;
  // The base class (not an interface), or nullptr.
  const TypeInfo* BaseClass() const;
  // True when a value of `other` can stand for this type: it is this type,
  // derives from it or implements it.
  bool IsAssignableFrom(const TypeInfo& other) const;
  bool IsSubclassOrSame(const TypeInfo& base) const { return base.IsAssignableFrom(*this); }

  // --- creation ----------------------------------------------------------
  // True when the registry can create an instance (concrete, with a public
  // default constructor). Components are added to a scene object instead.
  bool CanCreate() const noexcept { return static_cast<bool>(m_CreateRecord) || static_cast<bool>(m_CreateObject); }
  // A new plain record (not an engine object); throws InvalidOperationError
  // when the type cannot be created that way.
  std::shared_ptr<void> CreateRecord() const;
  // A new engine object (a data asset, a texture...); throws
  // InvalidOperationError for an abstract type, a component or a record.
  Ref<Object> CreateObject() const;
  // True for a concrete component type that can be added by type.
  bool CanAddComponent() const noexcept { return static_cast<bool>(m_AddComponent); }
  // Adds a component of this type to `gameObject`; throws
  // InvalidOperationError when the type is not a concrete component.
  Ref<Component> AddComponentTo(GameObject& gameObject) const;

  // --- object pointers ---------------------------------------------------
  // `obj` as a pointer to this exact type (nullptr when it is not one).
  void* CastFromObject(Object* obj) const;
  // A pointer to this type as a pointer to the registered base `base`
  // (nullptr when `base` is not a base).
  void* Upcast(void* obj, const TypeInfo& base) const;

  // --- members -------------------------------------------------------------
  // Declared on this exact type, in declaration order.
  const std::vector<Member>& Fields() const noexcept { return m_Fields; }
  const std::vector<Member>& Properties() const noexcept { return m_Properties; }
  const std::vector<Method>& Methods() const noexcept { return m_Methods; }
  const std::vector<EnumValue>& EnumValues() const noexcept { return m_EnumValues; }
  const Member* FindField(std::string_view name) const noexcept;
  const Member* FindProperty(std::string_view name) const noexcept;
  const Method* FindMethod(std::string_view name) const noexcept;
  // The enumerator with `name`, or nullptr (enums only).
  const EnumValue* FindEnumValue(std::string_view name) const noexcept;
  const EnumValue* FindEnumValue(int64_t value) const noexcept;

 private:
  friend class TypeRegistry;
  friend class CodeModule;
  friend struct Detail::RegistryAccess;
  friend class GenericTypeBuilder;
  template <class T>
  friend class TypeBuilder;

  struct BaseLink {
    TypeId id;
    std::string fullName;  // for messages while the base is not registered
    bool isInterface = false;
    void* (*upcast)(void*) = nullptr;
  };

  TypeId m_Id;
  std::string m_FullName;
  std::string m_Name;
  std::string m_Namespace;
  const CodeModule* m_Module = nullptr;
  std::type_index m_CppType = typeid(void);
  Category m_Category = Category::Class;
  bool m_IsPublic = true;
  bool m_IsAbstract = false;
  bool m_IsNested = false;
  bool m_IsComponent = false;
  int m_NestedLevels = 0;
  int m_GenericArity = 0;
  bool m_IsGenericDefinition = false;
  std::vector<BaseLink> m_Bases;
  // The base class once found: type infos are never freed or replaced, so
  // the walks of the hierarchy (message sends) skip the registry's lock.
  mutable std::atomic<const TypeInfo*> m_BaseClass{nullptr};
  std::function<std::shared_ptr<void>()> m_CreateRecord;
  std::function<Ref<Object>()> m_CreateObject;
  std::function<Ref<Component>(GameObject&)> m_AddComponent;
  void* (*m_CastFromObject)(Object*) = nullptr;
  std::vector<Member> m_Fields;
  std::vector<Member> m_Properties;
  std::vector<Method> m_Methods;
  std::vector<EnumValue> m_EnumValues;
};

}  // namespace Engine
