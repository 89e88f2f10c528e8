/*
 * Holds the non-template half of the registries: it turns a C++ class into a TypeId key, hands out
 * process-wide instance slots by that key, and stores models and systems under the key of their
 * run-time class. The key and slot tables are shared by the process and have separate locks, while
 * each registry owns its two maps.
 */
#include "Scripts/Core/Base/BaseContext.h"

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
  std::unordered_map<std::type_index, ClassKey> keys;  // guarded by keysLock
  std::mutex slotsLock;
  std::unordered_map<Engine::TypeId, void*> slots;  // guarded by slotsLock; nodes never move
};

Statics& S() {
  static Statics* const statics = new Statics();  // never released: used until the process ends
  return *statics;
}

}  // namespace

// The lock is held through the computation, so two threads asking for the same new class cannot
// both compute its key. Entries are never erased and map nodes stay put, which keeps returned
// references valid.
const ClassKey& ClassKeyOf(const std::type_info& cppType) {
  Statics& s = S();
  std::lock_guard lock(s.keysLock);
  auto it = s.keys.find(cppType);
  if (it != s.keys.end()) return it->second;
  ClassKey key;
  if (const Engine::TypeInfo* info = Engine::TypeRegistry::Find(cppType)) {
    key = ClassKey{info->Id(), info->Name()};
  } else {
    std::string fullName = Engine::TypeRegistry::FullNameFromCpp(Engine::TypeRegistry::Demangle(cppType));
    key = ClassKey{Engine::TypeId::FromFullName(fullName), Engine::TypeRegistry::ShortNameOf(fullName)};
  }
  return s.keys.emplace(cppType, std::move(key)).first->second;
}

// The first request for an id inserts a null pointer, which BaseContext::Instance takes as "not
// created yet". The lock covers only the table lookup; the caller reads and writes the slot after
// it is released.
void*& ContextSlot(Engine::TypeId id) {
  Statics& s = S();
  std::lock_guard lock(s.slotsLock);
  return s.slots[id];
}

std::shared_ptr<IModel> ContextMaps::GetModel(const ClassKey& key) {
  auto it = m_Models.find(key.id);
  if (it != m_Models.end()) return it->second;
  Engine::Log::Error("Model not found: " + key.shortName);
  return nullptr;
}

void ContextMaps::RegisterModel(std::shared_ptr<IModel> model) {
  if (!model) throw Engine::ArgumentNullError("model");
  // typeid on a reference to a polymorphic object gives its run-time class, so a PlayerModel
  // passed as an IModel pointer is filed under PlayerModel.
  const IModel& instance = *model;
  const ClassKey& key = ClassKeyOf(typeid(instance));
  if (m_Models.count(key.id)) {
    Engine::Log::Error("Model " + key.shortName + " already registered.");
    return;
  }
  m_Models.emplace(key.id, std::move(model));
}

std::shared_ptr<ISystem> ContextMaps::GetSystem(const ClassKey& key) {
  auto it = m_Systems.find(key.id);
  if (it != m_Systems.end()) return it->second;
  throw std::runtime_error("System " + key.shortName + " not found.");
}

void ContextMaps::RegisterSystem(std::shared_ptr<ISystem> system) {
  if (!system) throw Engine::ArgumentNullError("system");
  const ISystem& instance = *system;
  const ClassKey& key = ClassKeyOf(typeid(instance));
  if (m_Systems.count(key.id)) {
    Engine::Log::Error("System " + key.shortName + " already registered.");
    return;
  }
  m_Systems.emplace(key.id, std::move(system));
}

// Only the registry's shared pointers are dropped; an object held elsewhere lives on.
void ContextMaps::OnDispose() {
  m_Models.clear();
  m_Systems.clear();
}

}  // namespace Game::Core::Detail

ENGINE_TYPE(Game::Core::IModel, type.AsInterface();)
ENGINE_TYPE(Game::Core::ISystem, type.AsInterface();)
ENGINE_TYPE(Game::Core::IContext, type.AsInterface();)
ENGINE_GENERIC_TYPE(Game::Core::BaseContext, 1, type.Base<Game::Core::Initializable>().Interface<Game::Core::IContext>();)
