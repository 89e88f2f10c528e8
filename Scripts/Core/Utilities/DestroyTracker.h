// Game::Core::DestroyTracker: a component that tells its subscribers when it
// goes away.
//
// Lifecycle:
//   - enabled (at creation on an active object and at every later enable):
//     the subscriber list is emptied; subscribers added before (for example
//     while the tracker sat on an inactive object) are dropped;
//   - disabled (itself, or its object or an ancestor deactivated, also on the
//     way to destruction): it asks the engine to destroy itself at the end of
//     the frame;
//   - destroyed: every subscriber is called once, in subscription order, and
//     the list is emptied. An exception from a subscriber ends the walk (the
//     engine logs it); the later subscribers are not called.
// So a subscriber hears OnDestroyed once: when the tracker dies with its
// object, or at the end of the frame in which it was disabled or its object
// deactivated. A deactivated object loses its tracker.
//
// Threads: OnDestroyed's Subscribe and Unsubscribe may be called from any
// thread: each builds a new immutable list from the current one and installs
// it with a compare-and-swap, retrying when another thread changed it in
// between. The tracker's own steps run on the main thread and replace the
// list plainly. A change during the destroy walk counts from the next walk
// (there is none: the tracker is gone).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Engine/Scene/Behaviour.h"

namespace Game::Core {

class DestroyTracker : public Engine::Behaviour {
 public:
  using DelegateDestroyed = std::function<void()>;

  // The subscribe/unsubscribe event. A subscription is identified by the
  // token Subscribe returns; 0 identifies nothing.
  class DestroyedEvent {
   public:
    using Token = uint64_t;

    // Appends `handler`; an empty handler is not added and yields 0.
    Token Subscribe(DelegateDestroyed handler);
    // Removes the subscription `token`; false when it is not subscribed.
    bool Unsubscribe(Token token);
    size_t Count() const;

   private:
    friend class DestroyTracker;
    struct Entry {
      Token token;
      DelegateDestroyed handler;
    };
    using List = std::vector<Entry>;

    std::shared_ptr<const List> Snapshot() const { return m_List.load(std::memory_order_acquire); }
    void Clear() { m_List.store(std::make_shared<const List>(), std::memory_order_release); }

    std::atomic<std::shared_ptr<const List>> m_List{std::make_shared<const List>()};
  };

  DestroyTracker() = default;

  DestroyedEvent OnDestroyed;

 protected:
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;
};

}  // namespace Game::Core
