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

namespace Game::Core {

template <class T>
class SingletonObject : public Engine::Behaviour {
 public:
  SingletonObject() = default;

  // The one T, or a null Ref once any T has been destroyed (see above).
  static Engine::Ref<T> Instance() {
    static_assert(std::is_base_of_v<Engine::Component, T>, "T must be a component type");
    if (sApplicationIsQuitting.load(std::memory_order_acquire)) {
      Engine::Log::Warning("[Singleton] Instance '" + Engine::TypeName<T>() +
                           "' already destroyed on application quit. Won't create again - returning null.");
      return {};
    }
    std::lock_guard<std::recursive_mutex> lock(kLock);
    if (_instance) return _instance;

    _instance = Engine::SceneManager::FindFirst<T>();
    if (Engine::SceneManager::FindAll<T>().size() >= 2) {
      Engine::Log::Error(
          "[Singleton] Something went really wrong  - there should never be more than 1 singleton! Reopenning the "
          "scene might fix it.");
      return _instance;
    }
    if (_instance) {
      Engine::Log::Info("[Singleton] Using instance already created: " + _instance->GetGameObject()->GetName());
      return _instance;
    }

    Engine::Ref<Engine::GameObject> singleton = Engine::GameObject::Create();
    _instance = singleton->AddComponent<T>();
    singleton->SetName("(singleton) " + Engine::ShortTypeName<T>());
    Engine::SceneManager::KeepAcrossSceneLoads(singleton);
    return _instance;
  }

  // The destroy step: sets T's quitting flag for good. Runs for every
  // destroyed T (a duplicate, a found one unloaded with its scene, one
  // destroyed by the game code, every one at application quit).
  void OnDestroy() override { sApplicationIsQuitting.store(true, std::memory_order_release); }
  void OnTeardown() override {
    if (!IsCreated()) sApplicationIsQuitting.store(true, std::memory_order_release);
  }

 private:
  static inline std::recursive_mutex kLock;
  static inline Engine::Ref<T> _instance;
  static inline std::atomic<bool> sApplicationIsQuitting{false};
};

}  // namespace Game::Core
