// Game::Core::SingletonObject<T>: the base of the framework's scene
// singletons (the main-thread call queue, the timer manager, the pool
// registry, the audio manager, the static routine host).
//
// Instance() gives the one live T of the process:
//   - one already placed among the loaded scenes is found and used ("[Singleton]
//     Using instance already created: <object name>"); it is not kept across
//     scene loads and lives and dies with its scene;
//   - otherwise a new scene object named "(singleton) " + T's short name is
//     made, a T added to it, and the object kept across scene loads;
//   - two or more active T in the loaded scenes are reported at error level
//     and the first found is used; nothing is created or destroyed.
// T is any component type; the managers derive from SingletonObject<T> and so
// get its destroy step. That step (OnDestroy) of any T sets T's quitting flag
// for the rest of the process; from then on Instance() warns with T's full
// name and returns a null Ref, every time it is called. A subclass that overrides OnDestroy
// without calling this one leaves the flag unset, so its Instance() creates a
// new T after the old one is gone. A T destroyed before its creation step
// ran (added to an object that never became active) gets no destroy step:
// its teardown sets the flag instead.
//
// Threads: Instance() takes T's own re-entrant lock (kLock) around lookup and
// creation on every call, so a call made from the creation step of the T
// being created does not deadlock; the quitting flag is read before the lock.
// Each T has its own lock: different singleton types never wait for each
// other. The scene work itself is main-thread engine work.
// Exceptions raised inside the locked section reach the caller; the lock is
// released on every path.
//
// One process state: the instance, the lock and the quitting flag of T are
// not members of this template. They are T's slot in the framework's table
// (SingletonSlots.h), keyed by T's TypeId, so the program and every code
// module (built with hidden visibility) share them. The rule for every
// process-wide manager: no process state in a header - no `static inline`
// member, no static variable inside an inline or template function, no
// inline variable. Non-template state is defined in a .cpp of the library
// that owns it; a template keeps one slot per type in a table owned by its
// library, keyed by the type's TypeId. A function-local static may only
// remember what is the same in every binary and never changes (the address
// of a slot, a TypeInfo). A new manager also joins the process-state test
// (Tests/Modules/ProcessState).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/Object.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Scripts/Core/Common/SingletonSlots.h"

namespace Game::Core {

template <class T>
class SingletonObject : public Engine::Behaviour {
 public:
  SingletonObject() = default;

  // The one T, or a null Ref once any T has been destroyed (see above).
  static Engine::Ref<T> Instance() {
    static_assert(std::is_base_of_v<Engine::Component, T>, "T must be a component type");
    Detail::SingletonSlot& slot = Slot();
    if (slot.quitting.load(std::memory_order_acquire)) {
      Engine::Log::Warning("[Singleton] Instance '" + Engine::TypeName<T>() +
                           "' already destroyed on application quit. Won't create again - returning null.");
      return {};
    }
    std::lock_guard<std::recursive_mutex> lock(slot.lock);
    if (Engine::Ref<T> stored = Stored(slot)) return stored;

    Engine::Ref<T> found = Engine::SceneManager::FindFirst<T>();
    slot.instance = found.Shared();
    if (Engine::SceneManager::FindAll<T>().size() >= 2) {
      Engine::Log::Error(
          "[Singleton] Something went really wrong  - there should never be more than 1 singleton! Reopenning the "
          "scene might fix it.");
      return found;
    }
    if (found) {
      Engine::Log::Info("[Singleton] Using instance already created: " + found->GetGameObject()->GetName());
      return found;
    }

    Engine::Ref<Engine::GameObject> singleton = Engine::GameObject::Create();
    Engine::Ref<T> made = singleton->AddComponent<T>();
    slot.instance = made.Shared();
    singleton->SetName("(singleton) " + Engine::ShortTypeName<T>());
    Engine::SceneManager::KeepAcrossSceneLoads(singleton);
    return made;
  }

  // The destroy step: sets T's quitting flag for good. Runs for every
  // destroyed T (a duplicate, a found one unloaded with its scene, one
  // destroyed by the game code, every one at application quit).
  void OnDestroy() override { Slot().quitting.store(true, std::memory_order_release); }
  void OnTeardown() override {
    if (!IsCreated()) Slot().quitting.store(true, std::memory_order_release);
  }

 private:
  static Detail::SingletonSlot& Slot() { return Detail::SlotOf<Detail::SingletonKind::SceneObject, T>(); }
  static Engine::Ref<T> Stored(const Detail::SingletonSlot& slot) {
    return Engine::Ref<T>(std::static_pointer_cast<T>(slot.instance));
  }
};

}  // namespace Game::Core
