// Game::Core::Detail::ClassKey: the identity of a C++ class as the framework
// keys it: the TypeId of its full name (the registered one, else the one
// derived from its C++ name), the class's own type_info when it lies in an
// unnamed namespace, and its short name. The same class gets the same key in
// the main program and in every code module; two classes of one name in
// unnamed namespaces (of two source files, or of the program and a module)
// get two keys.
//
// Threads: any thread (the table of computed keys takes its own lock).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <typeinfo>
#include <utility>

#include "Engine/Core/TypeId.h"

namespace Game::Core::Detail {

// What tells a class apart from another class of the same name: for a class
// in an unnamed namespace (another class in each source file) its own
// type_info, else null. The type_info is compared by address: its equality
// compares names, and with clang the names of two such classes are the same.
const std::type_info* LocalTypeOf(const std::type_info& cppType);

// The process-wide identity of a class: its TypeId, and its LocalTypeOf.
using ClassIdentity = std::pair<Engine::TypeId, const std::type_info*>;

struct ClassIdentityHash {
  size_t operator()(const ClassIdentity& identity) const noexcept {
    return std::hash<Engine::TypeId>()(identity.first) ^ std::hash<const void*>()(identity.second);
  }
};

struct ClassKey {
  Engine::TypeId id;
  const std::type_info* localType = nullptr;  // LocalTypeOf the class
  std::string shortName;

  ClassIdentity Identity() const noexcept { return {id, localType}; }
};

// The key of the class `cppType` names; computed once per class (and once
// per type_info object met) and kept for the process. The reference stays
// valid until the process ends.
const ClassKey& ClassKeyOf(const std::type_info& cppType);

}  // namespace Game::Core::Detail
