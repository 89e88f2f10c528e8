// Game::Core::Detail::SingletonSlot: the process-wide state of one singleton
// type, kept by the framework library in one table for the whole process.
//
// The singleton bases are templates, and a template's static members live in
// every binary that uses them. Code modules are built with hidden
// visibility, so each would get a private copy of an instance, a lock or a
// quitting flag written in a header. The bases therefore keep nothing of
// their own: they ask this table (defined in SingletonSlots.cpp, inside the
// framework library) for the slot of their type, keyed by the type's TypeId,
// which is the same in the program and in every module.
//
// Threads: SlotOf may be called from any thread; a slot's fields are guarded
// by the rules of the base that uses it.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <typeinfo>

#include "Engine/Core/TypeId.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Scripts/Core/Base/ClassKey.h"

namespace Game::Core::Detail {

// Which base a slot serves, so one type can be a singleton of two kinds.
enum class SingletonKind { SceneObject, DataAsset, Plain };

struct SingletonSlot {
  std::recursive_mutex lock;
  // The instance of SingletonObject / SingletonScriptableObject (a T*,
  // shared with its engine object), empty while there is none.
  std::shared_ptr<void> instance;
  // The object of Singleton<T>: never released.
  void* plain = nullptr;
  // SingletonObject: set for good once a T has been destroyed.
  std::atomic<bool> quitting{false};
};

// The slot of `kind` for the type `id`: made on first use, never freed (valid
// during static destruction too), at the same address for every caller.
// `localType` is LocalTypeOf the type (ClassKey.h): null for a type that
// every binary names alike; a type in an unnamed namespace is another type in
// each source file, so its slot is also keyed by its own type_info.
SingletonSlot& SingletonSlotOf(SingletonKind kind, Engine::TypeId id, const std::type_info* localType = nullptr);

// T's slot. The function-local reference only remembers the slot's address,
// which is the same in every binary and never changes (like TypeOf<T>()'s
// cache); the state itself is in the table.
template <SingletonKind kKind, class T>
SingletonSlot& SlotOf() {
  static SingletonSlot& slot =
      SingletonSlotOf(kKind, Engine::TypeId::FromFullName(Engine::TypeName<T>()), LocalTypeOf(typeid(T)));
  return slot;
}

}  // namespace Game::Core::Detail
