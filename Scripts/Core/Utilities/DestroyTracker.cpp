/*
 * Keeps subscribers in an immutable list that is replaced whole, and calls them when the component
 * is destroyed. Subscribe and Unsubscribe publish a changed copy, while OnDestroy walks one
 * snapshot and then publishes an empty list. Disabling only requests destruction, so handlers run
 * from OnDestroy alone.
 */
#include "Scripts/Core/Utilities/DestroyTracker.h"

#include "Engine/Reflection/TypeBuilder.h"

namespace Game::Core {

namespace {
// Starts at 1 because 0 stands for no subscription. The counter is shared by all events, so a
// token from one tracker does not match an entry of another.
std::atomic<DestroyTracker::DestroyedEvent::Token> s_nextToken{1};
}

DestroyTracker::DestroyedEvent::Token DestroyTracker::DestroyedEvent::Subscribe(DelegateDestroyed handler) {
  if (!handler) return 0;
  const Token token = s_nextToken.fetch_add(1, std::memory_order_relaxed);
  std::shared_ptr<const List> current = m_List.load(std::memory_order_acquire);
  std::shared_ptr<const List> next;
  do {
    // A failed exchange reloads `current`, so each retry copies afresh; `handler` is copied, not
    // moved, because a retry needs it again.
    auto list = std::make_shared<List>(*current);
    list->push_back({token, handler});
    next = std::move(list);
  } while (!m_List.compare_exchange_weak(current, next, std::memory_order_acq_rel, std::memory_order_acquire));
  return token;
}

bool DestroyTracker::DestroyedEvent::Unsubscribe(Token token) {
  if (token == 0) return false;
  std::shared_ptr<const List> current = m_List.load(std::memory_order_acquire);
  std::shared_ptr<const List> next;
  do {
    auto list = std::make_shared<List>();
    list->reserve(current->size());
    bool found = false;
    for (const Entry& e : *current) {
      if (!found && e.token == token) {
        found = true;
        continue;
      }
      list->push_back(e);
    }
    if (!found) return false;
    next = std::move(list);
  } while (!m_List.compare_exchange_weak(current, next, std::memory_order_acq_rel, std::memory_order_acquire));
  return true;
}

size_t DestroyTracker::DestroyedEvent::Count() const { return Snapshot()->size(); }

void DestroyTracker::OnEnable() { OnDestroyed.Clear(); }

void DestroyTracker::OnDisable() { Engine::Destroy(this); }

void DestroyTracker::OnDestroy() {
  // The snapshot keeps this list alive while handlers run. A handler may unsubscribe another one
  // mid-walk, but that one is still called.
  std::shared_ptr<const DestroyedEvent::List> subscribers = OnDestroyed.Snapshot();
  if (!subscribers->empty()) {
    for (const DestroyedEvent::Entry& e : *subscribers) e.handler();
  }
  OnDestroyed.Clear();
}

}  // namespace Game::Core

ENGINE_TYPE(Game::Core::DestroyTracker, type.Base<Engine::Behaviour>();)
