// Registration of types with the registry: one ENGINE_TYPE per type, at
// global scope, in the source file that defines the type.
//
//   ENGINE_TYPE(Game::Core::EnvironmentSetting,
//     type.Field("Name", &Self::Name)
//         .Field("PlayMode", &Self::PlayMode);
//   )
//   ENGINE_TYPE(Game::Core::AssetSettings,
//     type.Base<Engine::DataAsset>()
//         .Field("m_Version", &Self::m_Version, Engine::MemberFlags::Private)
//         .Property("Package", &Self::Package);
//   )
//   ENGINE_TYPE(Game::PlatformType,
//     type.Value("WebGL", Self::WebGL).Value("PC", Self::PC);
//   )
//
// Inside the braces `type` is the TypeBuilder and `Self` the type. A type
// whose registered members are private grants access with
// ENGINE_TYPE_ACCESS; inside its class body.
//
// What the builder derives by itself: the names (from the C++ spelling; call
// Nested() for a type nested in a class), abstractness (std::is_abstract), the
// factory (a public default constructor; components are added to scene
// objects instead), and whether it is an engine object.
// Bases are declared with Base<B>(): list the base class first (the nearest
// registered one), then interfaces with Interface<I>().
#pragma once

#include <algorithm>
#include <any>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "Engine/Core/Detail/SizePool.h"
#include "Engine/Core/Errors.h"
#include "Engine/Reflection/CodeModule.h"
#include "Engine/Reflection/TypeDescription.h"
#include "Engine/Reflection/TypeInfo.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Engine/Reflection/ValueTraits.h"

namespace Engine {

// The engine bases a registered type may derive from. They sit in the layers
// above this one; a type that derives from one has included its header, so
// the builder needs only their names.
class Behaviour;
class Component;
class DataAsset;
class GameObject;
class Transform;

namespace Detail {
// Attaches a component made just now, of a type that is not a transform, to
// `go` (GameObject::AddComponentInstance without its checks of the
// component, which hold).
Ref<Component> AttachNewComponent(GameObject& go, std::shared_ptr<Component> component);
[[noreturn]] void ThrowReadOnly(const std::string& member);
[[noreturn]] void ThrowWrongAny(const std::string& member, const std::type_info& expected);
}  // namespace Detail

template <class T>
class TypeBuilder {
 public:
  explicit TypeBuilder(TypeInfo& info) : m_Info(info) {}

  // Marks the type as nested in a class: the last `levels` "::" of its C++
  // name become "+" in its full name.
  TypeBuilder& Nested(int levels = 1) {
    m_Info.m_IsNested = levels > 0;
    m_Info.m_NestedLevels = levels;
    return *this;
  }
  TypeBuilder& NotPublic() {
    m_Info.m_IsPublic = false;
    return *this;
  }
  // Declares the type abstract even though C++ could construct it.
  TypeBuilder& Abstract() {
    m_Info.m_IsAbstract = true;
    m_Info.m_CreateObject = nullptr;
    m_Info.m_CreateRecord = nullptr;
    m_Info.m_AddComponent = nullptr;
    return *this;
  }
  // Declares the type an interface (a contract with no state).
  TypeBuilder& AsInterface() {
    m_Info.m_Category = TypeInfo::Category::Interface;
    return Abstract();
  }

  template <class B>
  TypeBuilder& Base() {
    static_assert(std::is_base_of_v<B, T> && !std::is_same_v<B, T>, "Base<B>: B must be a base of the type");
    AddBase<B>(false);
    return *this;
  }
  template <class I>
  TypeBuilder& Interface() {
    static_assert(std::is_base_of_v<I, T> && !std::is_same_v<I, T>, "Interface<I>: the type must implement I");
    AddBase<I>(true);
    return *this;
  }

  // A field. Fields are public and serialized unless `flags` says otherwise.
  template <class V, class U = T>
    requires std::is_class_v<U>
  TypeBuilder& Field(std::string name, V U::*member, MemberFlags flags = MemberFlags::None) {
    TypeInfo::Member m;
    m.name = std::move(name);
    m.isPublic = !HasFlag(flags, MemberFlags::Private);
    m.isSerialized = !HasFlag(flags, MemberFlags::NotSerialized);
    m.valueType = typeid(V);
    m.get = [member](const void* obj) -> std::any { return std::any(static_cast<const T*>(obj)->*member); };
    m.set = [member, n = m.name](void* obj, const std::any& value) {
      const V* v = std::any_cast<V>(&value);
      if (!v) Detail::ThrowWrongAny(n, typeid(V));
      static_cast<T*>(obj)->*member = *v;
    };
    m.write = [member](const void* obj, JsonWriter& out, SerializationContext& ctx) {
      ValueTraits<V>::Write(out, static_cast<const T*>(obj)->*member, ctx);
    };
    m.read = [member](void* obj, const JsonNode& in, SerializationContext& ctx) {
      ValueTraits<V>::Read(in, static_cast<T*>(obj)->*member, ctx);
    };
    m.copy = [member](void* dst, const void* src, CloneContext* ctx) {
      CopyValue(static_cast<T*>(dst)->*member, static_cast<const T*>(src)->*member, ctx);
    };
    m_Info.m_Fields.push_back(std::move(m));
    return *this;
  }

  // A number field that documents may set only within `min`..`max` (a count
  // bounded by what the type can use, say). A value outside is refused with
  // a ValueError, which the document reader reports as a FormatError naming
  // the source, the object, the component and the field; the field keeps its
  // value. Code that sets the member directly is not checked.
  template <class V, class U = T>
    requires std::is_class_v<U> && std::is_arithmetic_v<V>
  TypeBuilder& Field(std::string name, V U::*member, V min, V max, MemberFlags flags = MemberFlags::None) {
    Field(std::move(name), member, flags);
    m_Info.m_Fields.back().read = [member, min, max](void* obj, const JsonNode& in, SerializationContext& ctx) {
      V value{};
      ValueTraits<V>::Read(in, value, ctx);
      if (!(value >= min && value <= max)) {  // NaN too
        throw ValueError("the value " + std::to_string(value) + " is out of range (" + std::to_string(min) + " to " +
                         std::to_string(max) + ")");
      }
      static_cast<T*>(obj)->*member = value;
    };
    return *this;
  }

  // A read-only property: `getter` is a const member function returning the value.
  template <class G>
  TypeBuilder& Property(std::string name, G getter, MemberFlags flags = MemberFlags::None) {
    using V = std::decay_t<std::invoke_result_t<G, const T&>>;
    TypeInfo::Member m = PropertyBase<V>(std::move(name), getter, flags);
    m.canWrite = false;
    m.set = [n = m.name](void*, const std::any&) { Detail::ThrowReadOnly(n); };
    m_Info.m_Properties.push_back(std::move(m));
    return *this;
  }
  // A read-write property: `setter` is a member function taking the value.
  template <class G, class S>
  TypeBuilder& Property(std::string name, G getter, S setter, MemberFlags flags = MemberFlags::None) {
    using V = std::decay_t<std::invoke_result_t<G, const T&>>;
    TypeInfo::Member m = PropertyBase<V>(std::move(name), getter, flags);
    m.set = [setter, n = m.name](void* obj, const std::any& value) {
      const V* v = std::any_cast<V>(&value);
      if (!v) Detail::ThrowWrongAny(n, typeid(V));
      (static_cast<T*>(obj)->*setter)(*v);
    };
    m_Info.m_Properties.push_back(std::move(m));
    return *this;
  }

  // A method callable by name, without an argument or with one text.
  template <class U = T>
    requires std::is_class_v<U>
  TypeBuilder& Method(std::string name, void (U::*method)()) {
    m_Info.m_Methods.push_back({std::move(name), false, [method](void* obj, const std::string*) {
                                  (static_cast<T*>(obj)->*method)();
                                }});
    return *this;
  }
  template <class U = T>
    requires std::is_class_v<U>
  TypeBuilder& Method(std::string name, void (U::*method)(const std::string&)) {
    m_Info.m_Methods.push_back({std::move(name), true, [method](void* obj, const std::string* text) {
                                  (static_cast<T*>(obj)->*method)(text ? *text : std::string());
                                }});
    return *this;
  }
  template <class U = T>
    requires std::is_class_v<U>
  TypeBuilder& Method(std::string name, void (U::*method)(std::string)) {
    m_Info.m_Methods.push_back({std::move(name), true, [method](void* obj, const std::string* text) {
                                  (static_cast<T*>(obj)->*method)(text ? *text : std::string());
                                }});
    return *this;
  }

  // A method returning a routine, callable by name without an argument. Its
  // routine runs on the object it is called on, so the type must be a
  // behaviour for `invoke`; `invokeRoutine` hands the routine to the caller.
  template <class U = T>
    requires std::is_class_v<U>
  TypeBuilder& Method(std::string name, Routine (U::*method)()) {
    TypeInfo::Method m;
    m.name = std::move(name);
    m.invokeRoutine = [method](void* obj) { return (static_cast<T*>(obj)->*method)(); };
    m.invoke = [method, n = m.name](void* obj, const std::string*) {
      if constexpr (std::is_base_of_v<Behaviour, T>) {
        T* self = static_cast<T*>(obj);
        self->StartCoroutine((self->*method)());
      } else {
        throw InvalidOperationError("The method '" + n + "' returns a routine, which only a behaviour can run.");
      }
    };
    m_Info.m_Methods.push_back(std::move(m));
    return *this;
  }

  // An enumerator (enums only), in declaration order.
  TypeBuilder& Value(std::string name, T value)
    requires std::is_enum_v<T>
  {
    m_Info.m_EnumValues.push_back({std::move(name), static_cast<int64_t>(value)});
    return *this;
  }

  // Called after the description: a type that named no base class gets the
  // nearest engine base (Behaviour, Component, DataAsset, Object).
  void AddDefaultBase() {
    for (const auto& b : m_Info.m_Bases) {
      if (!b.isInterface) return;
    }
    if constexpr (std::is_base_of_v<Behaviour, T> && !std::is_same_v<Behaviour, T>) AddBase<Behaviour>(false);
    else if constexpr (std::is_base_of_v<Transform, T> && !std::is_same_v<Transform, T>) AddBase<Transform>(false);
    else if constexpr (std::is_base_of_v<Component, T> && !std::is_same_v<Component, T>) AddBase<Component>(false);
    else if constexpr (std::is_base_of_v<DataAsset, T> && !std::is_same_v<DataAsset, T>) AddBase<DataAsset>(false);
    else if constexpr (std::is_base_of_v<Object, T> && !std::is_same_v<Object, T>) AddBase<Object>(false);
    if (!m_Info.m_Bases.empty() && !m_Info.m_Bases.back().isInterface) {
      // Keep the base class first.
      std::rotate(m_Info.m_Bases.begin(), m_Info.m_Bases.end() - 1, m_Info.m_Bases.end());
    }
  }

  // Called by the registry before the description runs.
  void Init() {
    m_Info.m_CppType = typeid(T);
    if constexpr (std::is_enum_v<T>) {
      m_Info.m_Category = TypeInfo::Category::Enum;
    } else {
      m_Info.m_IsAbstract = std::is_abstract_v<T>;
      if constexpr (std::is_base_of_v<Object, T>) {
        m_Info.m_CastFromObject = [](Object* o) -> void* { return dynamic_cast<T*>(o); };
        if constexpr (std::is_base_of_v<Component, T>) {
          m_Info.m_IsComponent = true;
          if constexpr (!std::is_abstract_v<T> && !std::is_base_of_v<Transform, T> && std::is_constructible_v<T>) {
            m_Info.m_AddComponent = [](GameObject& go) {
              return Detail::AttachNewComponent(
                  go, std::shared_ptr<Component>(std::allocate_shared<T>(Detail::ComponentAllocator<T>{})));
            };
          }
        } else if constexpr (!std::is_abstract_v<T> && std::is_constructible_v<T>) {
          m_Info.m_CreateObject = [] { return Ref<Object>(MakeObject<T>()); };
        }
      } else if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>) {
        m_Info.m_CreateRecord = [] { return std::static_pointer_cast<void>(std::make_shared<T>()); };
      }
    }
  }

 private:
  template <class B>
  void AddBase(bool isInterface) {
    TypeInfo::BaseLink link;
    link.fullName = TypeName<B>();
    link.id = TypeId::FromFullName(link.fullName);
    link.isInterface = isInterface;
    link.upcast = [](void* p) -> void* { return static_cast<B*>(static_cast<T*>(p)); };
    m_Info.m_Bases.push_back(std::move(link));
  }

  template <class V, class G>
  TypeInfo::Member PropertyBase(std::string name, G getter, MemberFlags flags) {
    TypeInfo::Member m;
    m.name = std::move(name);
    m.isProperty = true;
    m.isPublic = !HasFlag(flags, MemberFlags::Private);
    m.isSerialized = false;
    m.valueType = typeid(V);
    m.get = [getter](const void* obj) -> std::any { return std::any(V(std::invoke(getter, *static_cast<const T*>(obj)))); };
    return m;
  }

  TypeInfo& m_Info;
};

namespace Detail {

template <class T>
void BuildType(TypeInfo& info);

// Queues a registration: a code module's in its own queue (registered when
// its loader calls CodeModule::Register), the main program's in the
// registry's (registered on the next query).
void QueueType(PendingType item, PendingTypes* moduleQueue);

[[gnu::visibility("hidden")]] inline void QueueHere(PendingType item) {
  QueueType(std::move(item), ThisBinaryIsCodeModule() ? &LocalPendingTypes() : nullptr);
}

template <class T>
struct TypeRegistrar {
  explicit TypeRegistrar(const char* cppName) { QueueHere(PendingType{cppName, &BuildType<T>, 0, nullptr}); }
};

struct [[gnu::visibility("hidden")]] GenericRegistrar {
  GenericRegistrar(const char* cppName, int arity, void (*describe)(TypeInfo&)) {
    QueueHere(PendingType{cppName, nullptr, arity, describe});
  }
};

}  // namespace Detail

}  // namespace Engine

#define ENGINE_DETAIL_CONCAT_(a, b) a##b
#define ENGINE_DETAIL_CONCAT(a, b) ENGINE_DETAIL_CONCAT_(a, b)

// Registers `Type` (see the header comment). Use at global scope.
#define ENGINE_TYPE(Type, ...)                                                                \
  template <>                                                                                 \
  struct Engine::TypeDescription<Type> {                                                      \
    using Self = Type;                                                                        \
    static void Describe([[maybe_unused]] ::Engine::TypeBuilder<Type>& type) { __VA_ARGS__; } \
  };                                                                                          \
  static const ::Engine::Detail::TypeRegistrar<Type> ENGINE_DETAIL_CONCAT(s_EngineTypeRegistrar_, __COUNTER__){#Type};

// Registers the definition of a class template with `arity` type parameters
// ("Game.Core.BaseContext`1"): no factory, no members. Inside the braces
// `type` is a GenericTypeBuilder. Use at global scope.
#define ENGINE_GENERIC_TYPE(Template, arity, ...)                                                     \
  static const ::Engine::Detail::GenericRegistrar ENGINE_DETAIL_CONCAT(s_EngineTypeRegistrar_, __COUNTER__){ \
      #Template, arity, [](::Engine::TypeInfo & info) {                                               \
        [[maybe_unused]] ::Engine::GenericTypeBuilder type(info);                                     \
        __VA_ARGS__;                                                                                  \
      }};

namespace Engine {

// What can be said about a class template's definition.
class GenericTypeBuilder {
 public:
  explicit GenericTypeBuilder(TypeInfo& info) : m_Info(info) {}
  GenericTypeBuilder& NotPublic();
  GenericTypeBuilder& Abstract();
  GenericTypeBuilder& AsInterface();
  GenericTypeBuilder& Nested();
  template <class B>
  GenericTypeBuilder& Base() {
    return AddBase(TypeName<B>(), false);
  }
  template <class I>
  GenericTypeBuilder& Interface() {
    return AddBase(TypeName<I>(), true);
  }

 private:
  GenericTypeBuilder& AddBase(std::string fullName, bool isInterface);
  TypeInfo& m_Info;
};

namespace Detail {
// Fills `info` from T and its description; the registry derives the names
// from the C++ spelling afterwards.
template <class T>
void BuildType(TypeInfo& info) {
  TypeBuilder<T> builder(info);
  builder.Init();
  TypeDescription<T>::Describe(builder);
  builder.AddDefaultBase();
}
}  // namespace Detail

}  // namespace Engine
