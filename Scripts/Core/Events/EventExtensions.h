// EventExtensions: the bus's operations called on an engine object.
//
//   EventExtensions::Listen<Damage>(RefOf(this), {this, &Health::OnDamage});
//   EventExtensions::Raise(RefOf(this), Damage{10});
//
// Listen, Unlisten and UnlistenAll use the object as the listener and throw
// what the EventManager operations throw (ArgumentNullError "listener" for a
// null object, and for a destroyed one at Unlisten/UnlistenAll). Raise,
// ListenWait and ListenAsync ignore the object: it is neither tested nor
// stored, so they behave exactly like EventManager's, also on a destroyed
// object.
//
// Threads: main thread only, like the bus.
#pragma once

#include <memory>
#include <utility>

#include "Engine/Core/Object.h"
#include "Platform/Tasks/Task.h"
#include "Scripts/Core/Events/EventManager.h"

class EventExtensions {
 public:
  EventExtensions() = delete;  // a static class

  template <class MessageType, class TObject>
  static void Listen(const Engine::Ref<TObject>& o, Game::Core::Events::EventManager::Handler<MessageType> handler,
                     bool once = false, bool excludeInactive = false, bool persistent = false) {
    Game::Core::Events::EventManager::Listen<Engine::Object, MessageType>(Engine::Ref<Engine::Object>(o), std::move(handler),
                                                                          once, excludeInactive, persistent);
  }

  // Completes with the message of EventManager::ListenAsync<MessageType>(),
  // one continuation after that task, or fails with its failure.
  template <class MessageType, class TObject>
  static Platform::Tasks::Task<MessageType> ListenAsync(const Engine::Ref<TObject>& /*ignored*/) {
    return AwaitNext<MessageType>();
  }

  template <class MessageType, class TObject>
  static std::shared_ptr<Game::Core::Events::EventManager::YieldListener<MessageType>> ListenWait(
      const Engine::Ref<TObject>& /*ignored*/) {
    return Game::Core::Events::EventManager::ListenWait<MessageType>();
  }

  template <class MessageType, class TObject>
  static bool Raise(const Engine::Ref<TObject>& /*ignored*/, const MessageType& message) {
    return Game::Core::Events::EventManager::Raise<MessageType>(message);
  }

  template <class MessageType, class TObject>
  static bool Unlisten(const Engine::Ref<TObject>& o) {
    return Game::Core::Events::EventManager::Unlisten<MessageType>(o);
  }

  template <class TObject>
  static bool UnlistenAll(const Engine::Ref<TObject>& o) {
    return Game::Core::Events::EventManager::UnlistenAll(o);
  }

 private:
  template <class MessageType>
  static Platform::Tasks::Task<MessageType> AwaitNext() {
    co_return co_await Game::Core::Events::EventManager::ListenAsync<MessageType>();
  }
};
