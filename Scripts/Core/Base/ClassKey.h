// Game::Core::Detail::ClassKey: the identity of a C++ class as the framework
// keys it: the TypeId of its full name (the registered one, else the one
// derived from its C++ name) and its short name. The same class gets the same
// key in the main program and in every code module.
//
// Threads: any thread (the table of computed keys takes its own lock).
#pragma once

#include <string>
#include <typeinfo>

#include "Engine/Core/TypeId.h"

namespace Game::Core::Detail {

struct ClassKey {
  Engine::TypeId id;
  std::string shortName;
};

// The key of the class `cppType` names; computed once per class and kept for
// the process. The reference stays valid until the process ends.
const ClassKey& ClassKeyOf(const std::type_info& cppType);

}  // namespace Game::Core::Detail
