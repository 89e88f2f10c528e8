// Engine::MainThreadQueue: the engine's one queue for bringing work onto the
// main thread (Engine/Core/MainThread.h says which thread that is). Every
// way of doing so is a front of this queue: the engine's posted messages
// (Engine/Scene/Messages.h), the package manager's delivery of finished
// background work and the framework's main-thread call queue (SyncContext).
// A front posts parameterless actions from any thread; each has its own
// drain rule, and none keeps actions of its own.
//
//   static MainThreadQueue::Front& front = MainThreadQueue::AddFront("Mine", {}, true);  // in a .cpp
//   front.Post([] { ... });                              // any thread
//
// The drain: the frame loop calls Drain() once per frame, as the EarlyUpdate
// group's own step, before any of that group's systems (Engine/Loop/
// FrameLoop.h). It takes the queue's actions in the order they were posted,
// whichever front posted them, and runs each on the main thread, outside the
// queue's lock, unless the action's front keeps it for a later drain:
//   - an action of a closed front (SetOpen(false)) is kept;
//   - an action posted after the drain began is kept, unless its front's
//     rule takes such actions (Rule::takesPostsDuringTheDrain): the drain
//     then goes on past what was queued when it began for as long as such a
//     front (open, its share not ended) has an action queued, and stops when
//     the queue is empty or none is left;
//   - after an action threw, the rest of its front's actions are kept when
//     its rule says so (Rule::throwEndsTheDrain).
// Kept actions go back to the head of the queue when the drain ends, in
// their order and ahead of everything posted meanwhile, so each front sees
// its own actions strictly first in first out across drains, and actions of
// different fronts run in the order they were posted. A missing (empty)
// action is skipped without a message. An exception thrown by an action is
// written to the log at error level; what follows depends on the front's
// rule (see above), never on another front's. A drain never runs inside
// another: Drain() called from a running action does nothing.
//
// The queue, its fronts and their state live in the engine library for the
// whole process; fronts are made once (a fixed table of
// CallQueue::kTagCount) and never freed, so a thread that posts while the
// process exits still finds them.
//
// Threads: AddFront, Post, QueuedCount, SetOpen and IsOpen from any thread;
// Drain and Drop on the main thread only (the queue's one consumer).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>

#include "Engine/Core/CallQueue.h"
#include "Engine/Core/InlineAction.h"

namespace Engine {

class MainThreadQueue {
 public:
  using Action = InlineAction;

  // A front's drain rule; the default is "what was queued when the drain
  // began, each in turn; an action that throws is logged and the next runs".
  struct Rule {
    // Also run, in the same drain, what is posted while the drain runs.
    bool takesPostsDuringTheDrain = false;
    // An action that throws ends this front's share of the drain: its other
    // actions stay queued in order and run from the next drain on.
    bool throwEndsTheDrain = false;
  };

  class Front {
   public:
    Front(const Front&) = delete;             // one per front, owned by the queue
    Front& operator=(const Front&) = delete;  // deleted on purpose

    const std::string& Name() const noexcept { return m_Name; }
    const Rule& GetRule() const noexcept { return m_Rule; }
    // Appends `action` (also a missing one) to the engine's queue, moving
    // from it.
    void Post(Action&& action) const;
    // This front's actions waiting in the queue (those a running drain has
    // taken out to keep for later are not counted until it ends).
    std::size_t QueuedCount() const noexcept;
    // A closed front's actions stay queued, in order, until it opens again.
    void SetOpen(bool open) noexcept { m_Open.store(open, std::memory_order_release); }
    bool IsOpen() const noexcept { return m_Open.load(std::memory_order_acquire); }
    // Drops every queued action of this front (destroyed outside the lock);
    // the other fronts' actions keep their order. Main thread only.
    void Drop() const;

   private:
    friend class MainThreadQueue;
    Front(std::string name, Rule rule, bool open, uint8_t tag) : m_Name(std::move(name)), m_Rule(rule), m_Open(open), m_Tag(tag) {}

    std::string m_Name;
    Rule m_Rule;
    std::atomic<bool> m_Open;
    uint8_t m_Tag;
  };

  // A new front, open or closed. Throws InvalidOperationError when the
  // table of fronts is full.
  static Front& AddFront(std::string name, Rule rule, bool open);
  // Runs the queue as described above. The frame loop calls it.
  static void Drain();
  // Every queued action of every front.
  static std::size_t QueuedCount() noexcept;
  // Sleeps until `until`, or until another thread than the main thread has
  // posted an action since the last drain began, whichever comes first; true
  // when such a post ended the wait (at once when one came before the call).
  // A frame loop waits here to take another thread's result in the next
  // frame without waiting out the frame's period. Main thread only.
  static bool WaitForPost(std::chrono::steady_clock::time_point until);
};

}  // namespace Engine
