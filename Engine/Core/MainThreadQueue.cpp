#include "Engine/Core/MainThreadQueue.h"

#include <algorithm>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/MainThread.h"

namespace Engine {
namespace {

// The queue and the table of fronts: made on first use and never released,
// so threads still posting at process exit find them alive.
struct Shared {
  CallQueue queue;
  std::mutex frontsLock;  // guards additions to the table
  MainThreadQueue::Front* fronts[CallQueue::kTagCount] = {};
  std::atomic<std::size_t> frontCount{0};
  // Posts from other threads than the main thread, counted for WaitForPost;
  // a post wakes the main thread only while it waits there.
  std::atomic<uint64_t> otherPosts{0};
  std::atomic<bool> waiting{false};
  std::mutex wakeLock;
  std::condition_variable wake;
  uint64_t otherPostsAtDrain = 0;  // main thread only
};

Shared& S() {
  static Shared* const shared = new Shared();
  return *shared;
}

// The running drain (main thread only).
struct DrainState {
  // Entries taken out and kept for a later drain, in the order taken.
  std::vector<CallQueue::Entry> kept;
  // Entries still in the queue that were queued when the drain began.
  std::size_t before = 0;
  // Fronts whose share of this drain a throwing action ended.
  bool ended[CallQueue::kTagCount] = {};
};
DrainState* s_Drain = nullptr;

// One state for every drain, so the list of kept entries keeps its memory.
DrainState& Reused() {
  static DrainState* const state = new DrainState();
  return *state;
}

// True when a front that takes what is posted during the drain still has an
// action queued and may run it now.
bool TakerWaiting(Shared& s, const DrainState& d) {
  const std::size_t count = s.frontCount.load(std::memory_order_acquire);
  for (std::size_t tag = 0; tag < count; ++tag) {
    const MainThreadQueue::Front& f = *s.fronts[tag];
    if (f.GetRule().takesPostsDuringTheDrain && !d.ended[tag] && f.IsOpen() &&
        s.queue.Count(static_cast<uint8_t>(tag)) > 0)
      return true;
  }
  return false;
}

void Run(CallQueue::Entry& entry, const MainThreadQueue::Front& front, DrainState& d) {
  if (!entry.action) return;  // a missing action is skipped
  try {
    entry.action();
    return;
  } catch (const std::exception& e) {
    Log::Exception(e);
  } catch (...) {
    Log::Error("An action posted through '" + front.Name() + "' threw an exception of unknown type.");
  }
  if (front.GetRule().throwEndsTheDrain) d.ended[entry.tag] = true;
}

void Loop(Shared& s, DrainState& d) {
  for (;;) {
    if (d.before == 0 && !TakerWaiting(s, d)) return;
    CallQueue::Entry entry;
    if (!s.queue.TryPop(entry)) return;
    const bool queuedBefore = d.before > 0;
    if (queuedBefore) --d.before;
    const MainThreadQueue::Front& front = *s.fronts[entry.tag];
    if (!front.IsOpen() || d.ended[entry.tag] || (!queuedBefore && !front.GetRule().takesPostsDuringTheDrain)) {
      d.kept.push_back(std::move(entry));
      continue;
    }
    Run(entry, front, d);
  }
}

}  // namespace

void MainThreadQueue::Front::Post(Action&& action) const {
  Shared& s = S();
  s.queue.Push(std::move(action), m_Tag);
  if (MainThread::IsCurrent()) return;
  s.otherPosts.fetch_add(1);
  if (s.waiting.load()) {
    std::lock_guard lock(s.wakeLock);
    s.wake.notify_one();
  }
}

std::size_t MainThreadQueue::Front::QueuedCount() const noexcept { return S().queue.Count(m_Tag); }

void MainThreadQueue::Front::Drop() const {
  Shared& s = S();
  // Takes what is queued now (later posts land behind it), keeps the other
  // fronts' entries and gives them back at the head in their order.
  std::vector<CallQueue::Entry> others;
  std::vector<CallQueue::Entry> dropped;
  const std::size_t queued = s.queue.Count();
  std::size_t droppedBefore = 0;  // of those a running drain counts as queued before it
  for (std::size_t i = 0; i < queued; ++i) {
    CallQueue::Entry entry;
    if (!s.queue.TryPop(entry)) break;
    if (entry.tag != m_Tag) {
      others.push_back(std::move(entry));
      continue;
    }
    if (s_Drain && i < s_Drain->before) ++droppedBefore;
    dropped.push_back(std::move(entry));
  }
  if (s_Drain) {
    s_Drain->before -= droppedBefore;
    auto& kept = s_Drain->kept;
    for (auto it = kept.begin(); it != kept.end();) {
      if (it->tag == m_Tag) {
        dropped.push_back(std::move(*it));
        it = kept.erase(it);
      } else {
        ++it;
      }
    }
  }
  s.queue.PushFront(others.data(), others.size());
}  // the dropped actions are destroyed here, outside every lock

MainThreadQueue::Front& MainThreadQueue::AddFront(std::string name, Rule rule, bool open) {
  Shared& s = S();
  std::lock_guard lock(s.frontsLock);
  const std::size_t tag = s.frontCount.load(std::memory_order_relaxed);
  if (tag == CallQueue::kTagCount)
    throw InvalidOperationError("The main-thread queue has no room for the front '" + name + "'.");
  s.fronts[tag] = new Front(std::move(name), rule, open, static_cast<uint8_t>(tag));  // lives for the process
  s.frontCount.store(tag + 1, std::memory_order_release);
  return *s.fronts[tag];
}

void MainThreadQueue::Drain() {
  if (s_Drain) return;  // never inside a running drain
  Shared& s = S();
  DrainState& d = Reused();
  d.kept.clear();
  std::fill(std::begin(d.ended), std::end(d.ended), false);
  s.otherPostsAtDrain = s.otherPosts.load();
  d.before = s.queue.Count();
  s_Drain = &d;
  auto finish = [&] {
    s_Drain = nullptr;
    s.queue.PushFront(d.kept.data(), d.kept.size());
    d.kept.clear();
  };
  try {
    Loop(s, d);
  } catch (...) {  // only an allocation failure: the actions' own exceptions are caught
    finish();
    throw;
  }
  finish();
}

std::size_t MainThreadQueue::QueuedCount() noexcept { return S().queue.Count(); }

bool MainThreadQueue::WaitForPost(std::chrono::steady_clock::time_point until) {
  Shared& s = S();
  // `waiting` is set before the count is read, and a poster counts before it
  // reads `waiting`: a post either sees the waiter or is seen by it.
  s.waiting.store(true);
  std::unique_lock lock(s.wakeLock);
  const bool posted =
      s.wake.wait_until(lock, until, [&] { return s.otherPosts.load() != s.otherPostsAtDrain; });
  lock.unlock();
  s.waiting.store(false);
  return posted;
}

}  // namespace Engine
