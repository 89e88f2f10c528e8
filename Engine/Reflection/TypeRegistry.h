// Engine::TypeRegistry: the process-wide table of registered types, keyed by
// a hash of each type's full name (TypeId), so that a type has one identity in
// the main program and in every code module.
//
// Types register with ENGINE_TYPE (Engine/Reflection/TypeBuilder.h) in the file that
// defines them. The main program's types become visible on the first query;
// a code module's types when its loader calls CodeModule::Register.
//
// Queries are safe from any thread. Returned TypeInfo and CodeModule pointers
// stay valid until the process ends.
#pragma once

#include <atomic>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "Engine/Reflection/CodeModule.h"
#include "Engine/Reflection/TypeInfo.h"

namespace Engine {

class TypeRegistry {
 public:
  static const TypeInfo* Find(TypeId id);
  static const TypeInfo* FindByFullName(std::string_view fullName);
  static const TypeInfo* Find(const std::type_info& cppType);
  // The registered dynamic type of `obj`, or nullptr when it is not registered.
  static const TypeInfo* TypeOf(const Object& obj);

  // Every registered type, in registration order.
  static std::vector<const TypeInfo*> AllTypes();

  // Calls the method `name` of `target`, found on its dynamic type or the
  // nearest registered base that declares it. With `text`, only a method
  // taking one text argument matches; without, only one taking none.
  // Returns false (and calls nothing) when no such method is registered.
  // Exceptions of the method reach the caller.
  static bool Invoke(Object& target, std::string_view name, const std::string* text = nullptr);
  // The method that Invoke would call, or nullptr; `declaringType` receives
  // the type that declares it.
  static const TypeInfo::Method* FindMethod(const TypeInfo& type, std::string_view name, bool takesText,
                                            const TypeInfo** declaringType = nullptr);

  // Turns a C++ spelling ("Game::Core::Thing<Game::Item>") into the registry's
  // full name ("Game.Core.Thing`1[[Game.Item]]"); the last `nestedLevels`
  // separators are nesting ("+"), not namespaces.
  static std::string FullNameFromCpp(std::string_view cppName, int nestedLevels = 0);
  // The short name of a full name: after the last "." or "+", keeping the
  // generic arity suffix and dropping generic arguments.
  static std::string ShortNameOf(std::string_view fullName);
  // The demangled C++ name of a type.
  static std::string Demangle(const std::type_info& cppType);

 private:
  friend class CodeModule;
};

// The registered TypeInfo of T, or nullptr.
template <class T>
const TypeInfo* TypeOf() {
  static std::atomic<const TypeInfo*> cache{nullptr};
  const TypeInfo* t = cache.load(std::memory_order_acquire);
  if (!t) {
    t = TypeRegistry::Find(typeid(T));
    if (t) cache.store(t, std::memory_order_release);
  }
  return t;
}

// T's full name: the registered one, else derived from its C++ name.
template <class T>
std::string TypeName() {
  if (const TypeInfo* t = TypeOf<T>()) return t->FullName();
  return TypeRegistry::FullNameFromCpp(TypeRegistry::Demangle(typeid(T)));
}

// T's short name: the registered one, else derived from its C++ name.
template <class T>
std::string ShortTypeName() {
  if (const TypeInfo* t = TypeOf<T>()) return t->Name();
  return TypeRegistry::ShortNameOf(TypeName<T>());
}

}  // namespace Engine
