/*
 * Gives each C++ class a lasting key and uses it to find process-wide context slots and the models
 * and systems held by a ContextMaps. ClassKeyOf builds a key on the first request and hands out
 * the same one afterwards. Registration takes the key from the object's dynamic type, so a lookup
 * must pass the key of that concrete class, not of a base. Keys and slots sit behind separate
 * locks, while the model and system maps are used here without one.
 */
#include "Scripts/Core/Base/BaseContext.h"

#include <list>
#include <mutex>
#include <stdexcept>
#include <typeindex>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Log.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Reflection/TypeRegistry.h"

namespace Game::Core::Detail {
namespace {

struct Statics {
  std::mutex keysLock;
  // Guarded by keysLock. Every type_info object met, by address; a class
  // every binary names alike has one key for all its type_info objects
  // (`named`, whose type_index equality compares names), a class in an
  // unnamed namespace a key of its own (`local`). Nodes never move.
  std::unordered_map<const std::type_info*, const ClassKey*> seen;
  std::unordered_map<std::type_index, ClassKey> named;
  std::list<ClassKey> local;
  std::mutex slotsLock;
  std::unordered_map<ClassIdentity, void*, ClassIdentityHash> slots;  // guarded by slotsLock; nodes never move
};

Statics& S() {
  static Statics* const statics = new Statics();  // never released: used until the process ends
  return *statics;
}

// A class known to the registry keeps its registered id and name; any other gets an id derived
// from its demangled full name.
ClassKey MakeKey(const std::type_info& cppType, const std::type_info* localType) {
  if (const Engine::TypeInfo* info = Engine::TypeRegistry::Find(cppType)) {
    return ClassKey{info->Id(), localType, info->Name()};
  }
  std::string fullName = Engine::TypeRegistry::FullNameFromCpp(Engine::TypeRegistry::Demangle(cppType));
  return ClassKey{Engine::TypeId::FromFullName(fullName), localType, Engine::TypeRegistry::ShortNameOf(fullName)};
}

}  // namespace

// Classes in unnamed namespaces of different source files can share a demangled name, so the
// type_info address is returned to tell them apart; null means the name is enough.
const std::type_info* LocalTypeOf(const std::type_info& cppType) {
  return Engine::TypeRegistry::Demangle(cppType).find("(anonymous namespace)") != std::string::npos ? &cppType
                                                                                                     : nullptr;
}

const ClassKey& ClassKeyOf(const std::type_info& cppType) {
  Statics& s = S();
  // Held from lookup to insertion, so two threads cannot build two keys for one class. The mutex
  // is not recursive: nothing called below may come back into ClassKeyOf.
  std::lock_guard lock(s.keysLock);
  auto it = s.seen.find(&cppType);
  if (it != s.seen.end()) return *it->second;
  const ClassKey* key = nullptr;
  if (const std::type_info* localType = LocalTypeOf(cppType)) {
    key = &s.local.emplace_back(MakeKey(cppType, localType));
  } else {
    auto named = s.named.find(cppType);
    // A second type_info object for the same class finds the entry made for the first, so both
    // addresses lead to one key.
    if (named == s.named.end()) named = s.named.emplace(cppType, MakeKey(cppType, nullptr)).first;
    key = &named->second;
  }
  s.seen.emplace(&cppType, key);
  return *key;
}

void*& ContextSlot(const ClassKey& key) {
  Statics& s = S();
  std::lock_guard lock(s.slotsLock);
  // The first access creates a null slot. The reference stays valid after unlocking, but the lock
  // does not cover reads or writes made through it.
  return s.slots[key.Identity()];
}

// A missing model is logged and gives null, so callers must check; GetSystem throws instead.
std::shared_ptr<IModel> ContextMaps::GetModel(const ClassKey& key) {
  auto it = m_Models.find(key.Identity());
  if (it != m_Models.end()) return it->second;
  Engine::Log::Error("Model not found: " + key.shortName);
  return nullptr;
}

void ContextMaps::RegisterModel(std::shared_ptr<IModel> model) {
  if (!model) throw Engine::ArgumentNullError("model");
  const IModel& instance = *model;
  const ClassKey& key = ClassKeyOf(typeid(instance));
  // The first registration wins: a second model of the same class is logged and dropped, without
  // an exception.
  if (m_Models.count(key.Identity())) {
    Engine::Log::Error("Model " + key.shortName + " already registered.");
    return;
  }
  m_Models.emplace(key.Identity(), std::move(model));
}

std::shared_ptr<ISystem> ContextMaps::GetSystem(const ClassKey& key) {
  auto it = m_Systems.find(key.Identity());
  if (it != m_Systems.end()) return it->second;
  throw std::runtime_error("System " + key.shortName + " not found.");
}

void ContextMaps::RegisterSystem(std::shared_ptr<ISystem> system) {
  if (!system) throw Engine::ArgumentNullError("system");
  const ISystem& instance = *system;
  const ClassKey& key = ClassKeyOf(typeid(instance));
  if (m_Systems.count(key.Identity())) {
    Engine::Log::Error("System " + key.shortName + " already registered.");
    return;
  }
  m_Systems.emplace(key.Identity(), std::move(system));
}

void ContextMaps::OnDispose() {
  // Models are released before systems; an object with another shared owner outlives this call.
  m_Models.clear();
  m_Systems.clear();
}

}  // namespace Game::Core::Detail

ENGINE_TYPE(Game::Core::IModel, type.AsInterface();)
ENGINE_TYPE(Game::Core::ISystem, type.AsInterface();)
ENGINE_TYPE(Game::Core::IContext, type.AsInterface();)
ENGINE_GENERIC_TYPE(Game::Core::BaseContext, 1, type.Base<Game::Core::Initializable>().Interface<Game::Core::IContext>();)
