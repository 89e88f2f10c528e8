// Game::Core::Utility::Reflections: type lookups over the type registry's
// modules (the main program's and each loaded code module's, in load order),
// each answered from a cache that lives for the whole process.
//
//   auto& impls = Utility::Reflections::GetImplementationsOf(Engine::TypeOf<IWeapon>());
//   const Engine::TypeInfo* t = Utility::Reflections::GetTypeByName("Pool`1");
//
// GetImplementationsOf(type): every concrete type (not abstract, not an
//   interface, not a generic definition) that `type` is assignable from (the
//   type itself, a type deriving from it or implementing it), among the public
//   types of every module in the list of modules taken at the first call of
//   this form; modules registered later are never seen by it. Built once per type;
//   every later call returns the same vector (do not change it). An error
//   while listing one module's types is swallowed: that module contributes
//   nothing.
// GetImplementationsOf(module, type): the same over one module's public
//   types, not cached; errors reach the caller.
// GetTypeByName(module, className): the type whose short name is exactly
//   `className` (case-sensitive; a generic type's short name carries its
//   arity, "Pool`1"), among all of the module's types (non-public and nested
//   ones included); of several with that short name the first registered
//   wins; a namespace-qualified name is never found. Each module's name table
//   is built once and kept under the module's name (two modules of one name
//   would share the first one's table).
// GetTypeByName(className): the same in the calling code's module: the
//   module of the binary the call is compiled into (the main program's for
//   the engine, the framework and the program; a code module's for code in
//   that module). The header resolves it in the caller's binary.
//
// Errors: a null type, module or absent className raises
// Engine::ArgumentNullError naming the parameter.
//
// Threads: one thread at a time (the main thread in practice); no lock.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Engine/Reflection/CodeModule.h"
#include "Engine/Reflection/TypeInfo.h"
#include "Scripts/Core/Utilities/Utility.h"

namespace Game::Core {

class Utility::Reflections {
 public:
  Reflections() = delete;  // a static group

  static const std::vector<const Engine::TypeInfo*>& GetImplementationsOf(const Engine::TypeInfo* type);
  static std::vector<const Engine::TypeInfo*> GetImplementationsOf(const Engine::CodeModule* asm_,
                                                                   const Engine::TypeInfo* type);
  // Compiled into the caller's binary, so "the calling code's module" is the caller's.
  static const Engine::TypeInfo* GetTypeByName(const std::optional<std::string>& className) {
    return GetTypeByName(&Engine::CodeModule::OfThisBinary(), className);
  }
  static const Engine::TypeInfo* GetTypeByName(const Engine::CodeModule* asm_,
                                               const std::optional<std::string>& className);

 private:
  // The modules known at the first use, main program first, in load order.
  static const std::vector<const Engine::CodeModule*>& loadedAssemblies();
};

}  // namespace Game::Core
