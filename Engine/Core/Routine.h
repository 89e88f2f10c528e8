// Routines: resumable per-frame procedures written as C++20 coroutines.
//
//   Engine::Routine Blink(Ref<Graphic> g) {
//     for (int i = 0; i < 3; ++i) {
//       g->SetVisible(!g->IsVisible());
//       co_await Engine::WaitForSeconds(0.5f);
//     }
//   }
//   behaviour->StartCoroutine(Blink(g));
//
// A Routine does nothing until it is started on a behaviour
// (Behaviour::StartCoroutine), which runs it at once up to its first wait.
// What it can wait for (co_await):
//   NextFrame()                  resumes in the next frame's RunRoutines step
//   WaitForSeconds(s)            game time (scaled), checked in RunRoutines
//   WaitForSecondsRealtime(s)    real time, checked in RunRoutines
//   EndOfFrame()                 this frame's RunEndOfFrameRoutines step
//   WaitUntil(pred)/WaitWhile(p) a condition checked each RunRoutines step
//   another Routine              runs nested, the caller resumes when it ends
//   a Coroutine handle           waits until that started routine has ended
//   a CustomYield (Ref or shared_ptr)   waits while KeepWaiting() answers true
//   anything with `bool IsDone() const` (an asynchronous operation), held by
//   pointer, shared_ptr or value: waits until IsDone() answers true
// A wait whose condition already holds still waits for its step: a routine
// never resumes twice within one step.
//
// A predicate may be written inside the wait, capturing what it needs:
//   co_await Engine::WaitUntil([self] { return self->IsReady(); });
// The project and its code modules are built with clang 14: g++ 12 destroys
// a lambda temporary of a co_await operand twice (its captures are freed
// while still in use) and is refused by the build.
//
// A routine ends when it returns, when it is stopped (StopCoroutine,
// StopAllCoroutines), when its behaviour is destroyed, or when its scene
// object is deactivated. An exception that leaves a routine ends it and is
// written to the log at error level with its message.
//
// Threads: main thread only.
#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <type_traits>
#include <utility>

#include "Engine/Core/Object.h"

namespace Engine {

class Behaviour;

// An object asked once per RunRoutines step whether the routine waiting on
// it should keep waiting.
class CustomYield {
 public:
  virtual ~CustomYield() = default;
  virtual bool KeepWaiting() = 0;
};

namespace Detail {

enum class WaitKind : uint8_t { None, NextFrame, GameTime, RealTime, EndOfFrame, Condition };

struct Wait {
  WaitKind kind = WaitKind::None;
  double until = 0.0;                // GameTime / RealTime deadline
  std::function<bool()> done;        // Condition: resume when it answers true
};

struct RoutineState;

// What the scheduler's frame walk reads of one started routine: the frame to
// resume and what it waits for, 16 bytes. The records lie in one dense array
// in start order (Engine/Core/Detail/RoutineState.h), beside a parallel array
// of RoutineDetail read only for the waits that need it; the rest of a
// routine's state (owner, condition, handles) lies elsewhere.
struct RoutineRecord {
  static constexpr uint8_t kFinished = 1;       // ended or stopped: never resumed again
  static constexpr uint8_t kStopRequested = 2;  // stopped while running: freed when it suspends

  void* leaf = nullptr;    // address of the innermost frame, the one resumed
  uint32_t waitFrame = 0;  // low bits of the frame whose step made the wait
  WaitKind kind = WaitKind::None;  // None while a step runs
  uint8_t flags = 0;
};

struct RoutineDetail {
  RoutineState* state = nullptr;  // the rest of the routine's state
  double until = 0.0;             // GameTime / RealTime deadline
};

// The routine whose step is executing, by the index of its record. The
// scheduler sets it before every resume, so a suspending awaiter writes its
// wait into the record in place. Defined in Routine.cpp (one for the process).
struct RunningRoutine {
  static constexpr size_t kNone = ~size_t{0};

  RoutineRecord* records = nullptr;  // the arrays; updated whenever they move
  RoutineDetail* details = nullptr;
  size_t index = kNone;

  static RunningRoutine s_Now;
  static RoutineRecord& Record() noexcept { return s_Now.records[s_Now.index]; }
  static RoutineDetail& Details() noexcept { return s_Now.details[s_Now.index]; }
};

// Lists the running routine for this frame's end step (Routine.cpp).
void ListForEndOfFrame() noexcept;

}  // namespace Detail

struct NextFrameWait {};
struct EndOfFrameWait {};
struct SecondsWait { float seconds; bool realtime; };
struct ConditionWait { std::function<bool()> done; };

inline NextFrameWait NextFrame() { return {}; }
inline EndOfFrameWait EndOfFrame() { return {}; }
inline SecondsWait WaitForSeconds(float seconds) { return {seconds, false}; }
inline SecondsWait WaitForSecondsRealtime(float seconds) { return {seconds, true}; }
inline ConditionWait WaitUntil(std::function<bool()> predicate) { return {std::move(predicate)}; }
inline ConditionWait WaitWhile(std::function<bool()> predicate) {
  return {[p = std::move(predicate)] { return !p(); }};
}

class Coroutine;

// The coroutine type. Move-only; owns its frame until started, then the
// scheduler owns it.
class Routine {
 public:
  struct promise_type;
  using Handle = std::coroutine_handle<promise_type>;

  Routine() noexcept = default;
  explicit Routine(Handle h) noexcept : m_Handle(h) {}
  Routine(Routine&& other) noexcept : m_Handle(std::exchange(other.m_Handle, {})) {}
  Routine& operator=(Routine&& other) noexcept;
  Routine(const Routine&) = delete;             // deleted on purpose
  Routine& operator=(const Routine&) = delete;  // deleted on purpose
  ~Routine();

  bool IsValid() const noexcept { return static_cast<bool>(m_Handle); }
  Handle Release() noexcept { return std::exchange(m_Handle, {}); }

  // --- awaiting -----------------------------------------------------------
  // A frame, seconds or end-of-frame wait: no predicate to carry.
  struct SimpleAwaiter {
    Detail::WaitKind kind;
    double until;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Handle h) const noexcept {
      Detail::RoutineRecord& r = Detail::RunningRoutine::Record();
      r.leaf = h.address();
      r.kind = kind;
      if (kind == Detail::WaitKind::GameTime || kind == Detail::WaitKind::RealTime)
        Detail::RunningRoutine::Details().until = until;
      else if (kind == Detail::WaitKind::EndOfFrame)
        Detail::ListForEndOfFrame();
    }
    void await_resume() const noexcept {}
  };
  struct WaitAwaiter {
    Detail::Wait wait;
    bool await_ready() const noexcept { return false; }
    void await_suspend(Handle h) noexcept;
    void await_resume() const noexcept {}
  };
  // Owns the nested routine's frame until it has ended, so stopping the
  // outer routine also frees the inner one.
  struct NestedAwaiter {
    Handle child;
    explicit NestedAwaiter(Handle h) noexcept : child(h) {}
    NestedAwaiter(NestedAwaiter&& o) noexcept : child(std::exchange(o.child, {})) {}
    NestedAwaiter(const NestedAwaiter&) = delete;             // deleted on purpose
    NestedAwaiter& operator=(const NestedAwaiter&) = delete;  // deleted on purpose
    ~NestedAwaiter() {
      if (child) child.destroy();
    }
    bool await_ready() const noexcept { return !child; }
    std::coroutine_handle<> await_suspend(Handle parent) noexcept {
      child.promise().parent = parent;
      return child;
    }
    void await_resume();
  };

  struct promise_type {
    Handle parent;  // the frame awaiting this one, if nested

    // Frames come from size-class pools of the engine's own (Routine.cpp),
    // so the frames of many routines lie together rather than between the
    // objects allocated around them.
    static void* operator new(std::size_t size);
    static void operator delete(void* frame, std::size_t size) noexcept;

    Routine get_return_object() noexcept { return Routine(Handle::from_promise(*this)); }
    std::suspend_always initial_suspend() noexcept { return {}; }
    // A nested frame that ends resumes its caller; an outermost one returns
    // to the scheduler, which finds it done.
    struct FinalAwaiter {
      bool await_ready() const noexcept { return false; }
      std::coroutine_handle<> await_suspend(Handle h) noexcept {
        Handle caller = h.promise().parent;
        if (caller) return caller;
        return std::noop_coroutine();
      }
      void await_resume() const noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_void() noexcept {}
    // Kept in the routine's state: its caller (the awaiting frame, or the
    // scheduler for the outermost one) takes it when this frame has ended.
    void unhandled_exception() noexcept;

    SimpleAwaiter await_transform(NextFrameWait) noexcept { return {Detail::WaitKind::NextFrame, 0.0}; }
    SimpleAwaiter await_transform(EndOfFrameWait) noexcept { return {Detail::WaitKind::EndOfFrame, 0.0}; }
    SimpleAwaiter await_transform(SecondsWait w) noexcept;
    WaitAwaiter await_transform(ConditionWait&& w) noexcept {
      return {{Detail::WaitKind::Condition, 0.0, std::move(w.done)}};
    }
    NestedAwaiter await_transform(Routine&& child) noexcept { return NestedAwaiter(child.Release()); }
    WaitAwaiter await_transform(const Coroutine& started);
    WaitAwaiter await_transform(const std::shared_ptr<CustomYield>& y) {
      return {{Detail::WaitKind::Condition, 0.0, [y] { return !y || !y->KeepWaiting(); }}};
    }
    template <class Y>
      requires std::is_base_of_v<CustomYield, Y>
    WaitAwaiter await_transform(const Ref<Y>& y) {
      return {{Detail::WaitKind::Condition, 0.0, [y] { return !y.IsPresent() || !y->KeepWaiting(); }}};
    }
    template <class Op>
      requires requires(const Op& op) { { op.IsDone() } -> std::convertible_to<bool>; }
    WaitAwaiter await_transform(const std::shared_ptr<Op>& op) {
      return {{Detail::WaitKind::Condition, 0.0, [op] { return !op || op->IsDone(); }}};
    }
    template <class Op>
      requires requires(const Op& op) { { op.IsDone() } -> std::convertible_to<bool>; }
    WaitAwaiter await_transform(Op* op) {
      return {{Detail::WaitKind::Condition, 0.0, [op] { return !op || op->IsDone(); }}};
    }
    template <class Op>
      requires(!std::is_pointer_v<std::decay_t<Op>>) && requires(const std::decay_t<Op>& op) {
        { op.IsDone() } -> std::convertible_to<bool>;
      }
    WaitAwaiter await_transform(Op&& op) {
      return {{Detail::WaitKind::Condition, 0.0, [op = std::decay_t<Op>(std::forward<Op>(op))] { return op.IsDone(); }}};
    }
  };

 private:
  Handle m_Handle;
};

// Handle to a started routine. Copyable; a default handle refers to nothing.
class Coroutine {
 public:
  Coroutine() = default;
  explicit Coroutine(std::shared_ptr<Detail::RoutineState> state) : m_State(std::move(state)) {}
  // True once the routine has ended for any reason (or when empty).
  bool IsFinished() const noexcept;
  bool IsValid() const noexcept { return m_State != nullptr; }
  const std::shared_ptr<Detail::RoutineState>& State() const noexcept { return m_State; }
  friend bool operator==(const Coroutine&, const Coroutine&) = default;

 private:
  std::shared_ptr<Detail::RoutineState> m_State;
};

}  // namespace Engine
