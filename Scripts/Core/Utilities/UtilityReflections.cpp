/*
 * Answers type queries over the loaded code modules and keeps the answers in one shared Statics
 * object. The single-argument GetImplementationsOf runs the per-module overload over
 * loadedAssemblies, while GetTypeByName builds one name table per module name. The caches are
 * filled on first use and not refreshed, so a module loaded after the first listing does not show
 * up in the single-argument lookup.
 */
#include "Scripts/Core/Utilities/UtilityReflections.h"

#include <optional>
#include <unordered_map>

#include "Engine/Core/Errors.h"
#include "Engine/Reflection/TypeBuilder.h"

namespace Game::Core {
namespace {

struct Statics {
  // Empty until the first listing, which tells "not asked yet" apart from "no modules".
  std::optional<std::vector<const Engine::CodeModule*>> _loadedAssemblies;
  std::unordered_map<Engine::TypeId, std::vector<const Engine::TypeInfo*>> subTypesMap;  // nodes never move
  std::unordered_map<std::string, std::unordered_map<std::string, const Engine::TypeInfo*>> _typeCache;
};

Statics& S() {
  static Statics* const statics = new Statics();  // never released: lookups stay valid until the process ends
  return *statics;
}

bool IsConcrete(const Engine::TypeInfo& t) {
  return !t.IsAbstract() && !t.IsInterface() && !t.IsGenericDefinition();
}

}  // namespace

const std::vector<const Engine::CodeModule*>& Utility::Reflections::loadedAssemblies() {
  Statics& s = S();
  if (!s._loadedAssemblies) s._loadedAssemblies = Engine::CodeModule::All();
  return *s._loadedAssemblies;
}

std::vector<const Engine::TypeInfo*> Utility::Reflections::GetImplementationsOf(const Engine::CodeModule* asm_,
                                                                                const Engine::TypeInfo* type) {
  if (!asm_) throw Engine::ArgumentNullError("asm");
  if (!type) throw Engine::ArgumentNullError("type");
  std::vector<const Engine::TypeInfo*> result;
  // Looks at public types only, whereas GetTypeByName searches the full Types() list.
  for (const Engine::TypeInfo* t : asm_->PublicTypes())
    if (type->IsAssignableFrom(*t) && IsConcrete(*t)) result.push_back(t);
  return result;
}

const std::vector<const Engine::TypeInfo*>& Utility::Reflections::GetImplementationsOf(const Engine::TypeInfo* type) {
  if (!type) throw Engine::ArgumentNullError("type");
  Statics& s = S();
  auto found = s.subTypesMap.find(type->Id());
  if (found != s.subTypesMap.end()) return found->second;
  std::vector<const Engine::TypeInfo*> all;
  for (const Engine::CodeModule* module : loadedAssemblies()) {
    try {
      std::vector<const Engine::TypeInfo*> part = GetImplementationsOf(module, type);
      all.insert(all.end(), part.begin(), part.end());
    } catch (const std::exception&) {
      // A module whose types cannot be listed contributes nothing.
    }
  }
  // Stored only once the walk is complete. A module that threw stays left out of later answers
  // too, because the cached list is returned from then on.
  return s.subTypesMap.emplace(type->Id(), std::move(all)).first->second;
}

const Engine::TypeInfo* Utility::Reflections::GetTypeByName(const Engine::CodeModule* asm_,
                                                            const std::optional<std::string>& className) {
  // Checked first, so when both arguments are missing the error names className.
  if (!className) throw Engine::ArgumentNullError("className");
  if (!asm_) throw Engine::ArgumentNullError("asm");
  Statics& s = S();
  // The key is the module's name, so modules with equal names share the table of whichever was
  // asked first.
  auto table = s._typeCache.find(asm_->Name());
  if (table == s._typeCache.end()) {
    std::unordered_map<std::string, const Engine::TypeInfo*> names;
    for (const Engine::TypeInfo* t : asm_->Types()) names.emplace(t->Name(), t);  // the first of a name wins
    table = s._typeCache.emplace(asm_->Name(), std::move(names)).first;
  }
  auto it = table->second.find(*className);
  return it == table->second.end() ? nullptr : it->second;
}

}  // namespace Game::Core

ENGINE_TYPE(Game::Core::Utility::Reflections, type.Nested().Abstract();)
