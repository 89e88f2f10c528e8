/*
 * Key events are queued under a lock by whichever thread reports them, then applied in one batch
 * by Update, which maintains the sets that the queries read. A reported event therefore stays
 * invisible to the queries until the next Update.
 */
#include "Engine/Loop/Input.h"

#include <mutex>
#include <unordered_set>
#include <vector>

namespace Engine {

namespace {

struct KeyEvent {
  KeyCode key;
  bool down;
};

struct State {
  std::mutex mutex;                 // guards `pending`
  std::vector<KeyEvent> pending;
  std::unordered_set<int32_t> held;  // main thread only
  std::unordered_set<int32_t> down;
  std::unordered_set<int32_t> up;
};

State& S() {
  static State s;
  return s;
}

}  // namespace

bool Input::GetKey(KeyCode key) { return S().held.count(static_cast<int32_t>(key)) != 0; }
bool Input::GetKeyDown(KeyCode key) { return S().down.count(static_cast<int32_t>(key)) != 0; }
bool Input::GetKeyUp(KeyCode key) { return S().up.count(static_cast<int32_t>(key)) != 0; }
bool Input::AnyKey() { return !S().held.empty(); }
bool Input::AnyKeyDown() { return !S().down.empty(); }

void Input::PressKey(KeyCode key) {
  std::lock_guard lock(S().mutex);
  S().pending.push_back({key, true});
}

void Input::ReleaseKey(KeyCode key) {
  std::lock_guard lock(S().mutex);
  S().pending.push_back({key, false});
}

void Input::Update() {
  State& s = S();
  std::vector<KeyEvent> events;
  {
    std::lock_guard lock(s.mutex);
    // Swapping holds the lock only briefly; an event reported after this point waits for the next
    // Update.
    events.swap(s.pending);
  }
  s.down.clear();
  s.up.clear();
  // Events apply in the order reported. For a key not held, press then release leaves it in `down`
  // and `up` but not in `held`.
  for (const KeyEvent& e : events) {
    const int32_t k = static_cast<int32_t>(e.key);
    if (e.down) {
      if (s.held.insert(k).second) s.down.insert(k);  // a repeat of a held key is not a new press
    } else if (s.held.erase(k)) {
      // Reached only if the key was held, so a stray release changes nothing.
      s.up.insert(k);
    }
  }
}

void Input::Reset() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  s.pending.clear();
  s.held.clear();
  s.down.clear();
  s.up.clear();
}

}  // namespace Engine
