// Platform::Tween::Tween: the base of every tween (a tweener that animates
// one value, or a sequence of tweens and callbacks), and the process-wide
// runner that steps the playing ones from the frame loop.
//
// Time line of a tween: first its start delay, then its duration repeated
// `loops` times (-1: endless). Restart loops start each loop from the
// beginning; yoyo loops play every second loop backwards. The play head is
// Position(): seconds from the start, the delay included.
//
// Ownership: tweens are held by std::shared_ptr (TweenPtr). The runner holds
// every root tween (one that is not inside a sequence) until it is killed;
// a sequence holds the tweens inserted into it. A killed tween is inert:
// every control call on it is ignored and IsActive() answers false.
//
// Stepping: the runner advances every playing root tween once per frame in
// the frame-loop step "TweenUpdate" (right after the behaviours' Update), by
// the frame's scaled delta time, or its unscaled one for SetUpdate(true). A
// tween created during a frame first advances in the next frame. A tween
// linked to a scene object (SetLink) is killed by the runner once that
// object is destroyed, before the tween would be stepped again. A root tween
// that completes is killed right after its completion callback unless
// SetAutoKill(false).
//
// Callbacks: OnComplete runs each time the play head reaches the end moving
// forward; OnRewind each time the play head comes back to 0 (Rewind, Restart,
// or a parent sequence moving back past the tween's start) after the tween
// had begun; OnKill once, whenever the tween is killed (by Kill, by its link,
// by auto-kill, or because its sequence is killed); OnUpdate after every move
// of the play head. Inside a sequence, a nested tween's callbacks run when
// the outer play head passes the nested tween's end (completion) or start
// (rewind).
//
// Loops: a step that passes several loops of a tween with a finite loop
// count plays out every one of them, each loop's callbacks included, also a
// single long frame or Complete(). An endless tween plays out only the last
// kEndlessLoopsPerStep loops a very long step passes; the loops before them
// are skipped without their callbacks.
//
// Calls into game code (the callbacks, and a tweener's getter and setter)
// may do anything. Each call is guarded: an exception is logged as an error
// and the walk goes on with the next callback. What a change made inside a
// callback does:
//   - Kill (this tween, its sequence, KillAll): at once; nothing more of the
//     tween runs, and its kill callback runs once.
//   - Restart, Rewind, Goto, Complete of this tween or of a sequence holding
//     it: at once; the move that ran the callback stops there (the rest of
//     its step is dropped, no completion or auto-kill follows from it), and
//     the newer move has the last word. While a sequence walks its parts,
//     its play head stands at the part being run, so a Complete from a
//     callback runs each later callback once. A tween restarted from its own
//     OnComplete plays again.
//   - Pause, Play, SetLoops, SetDelay, new callbacks: kept; the step in
//     progress finishes its move, and they apply from the next step.
//   - A new tween: it first advances in the next frame.
//   - Destroying the link object: the runner kills the tween before its
//     next step.
// A getter or setter that throws MissingObjectError (the object it works on
// was destroyed) makes the tween log that once and kill itself; any other
// exception of a getter or setter is logged and the tween goes on.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "Engine/Core/Object.h"
#include "Platform/Tween/Ease.h"

namespace Engine { class GameObject; }

namespace Platform::Tween {

class Sequence;
class Tween;
using TweenPtr = std::shared_ptr<Tween>;
using TweenCallbackFn = std::function<void()>;

enum class LoopType { Restart, Yoyo };

// Which way the play head moves in one step.
enum class Direction { Forward, Backward };

class Tween : public std::enable_shared_from_this<Tween> {
 public:
  // The loops an endless tween plays out in one very long step.
  static constexpr int64_t kEndlessLoopsPerStep = 4;

  virtual ~Tween();

  Tween(const Tween&) = delete;             // deleted on purpose
  Tween& operator=(const Tween&) = delete;  // deleted on purpose

  // --- settings (each returns the tween so calls chain) -------------------
  // Seconds before the first loop starts; below 0 counts as 0.
  Tween& SetDelay(float seconds);
  float Delay() const noexcept { return m_Delay; }
  // Loop count (-1 endless, 0 counts as 1). Takes effect at once, also on a
  // playing tween that has not passed its new end.
  Tween& SetLoops(int loops, LoopType type = LoopType::Restart);
  int Loops() const noexcept { return m_Loops; }
  LoopType GetLoopType() const noexcept { return m_LoopType; }
  Tween& SetEase(Ease ease);
  Ease GetEase() const noexcept { return m_Ease; }
  // Unscaled time when true (game time otherwise).
  Tween& SetUpdate(bool unscaledTime);
  bool IsUnscaled() const noexcept { return m_Unscaled; }
  // Whether the runner kills the tween once it completes (default true).
  Tween& SetAutoKill(bool autoKill);
  // Kills the tween once `owner` is destroyed. A null owner removes the link.
  Tween& SetLink(const Engine::Ref<Engine::GameObject>& owner);

  Tween& OnComplete(TweenCallbackFn fn);
  Tween& OnRewind(TweenCallbackFn fn);
  Tween& OnKill(TweenCallbackFn fn);
  Tween& OnUpdate(TweenCallbackFn fn);

  // --- control (ignored on a killed tween) -------------------------------
  // Play, Pause and TogglePause of a tween inside a sequence are ignored: its
  // sequence drives it.
  void Play();
  void Pause();
  void TogglePause();
  // Back to the start with rewind callbacks, then plays. With
  // `includeDelay` false the play head starts after the delay. The delay
  // itself is left unchanged.
  void Restart(bool includeDelay = true);
  // Back to the start (rewind callbacks run) and paused.
  void Rewind();
  // To the end with every callback on the way. Ignored for endless loops.
  void Complete();
  // Kills the tween (completing it first when `complete`).
  void Kill(bool complete = false);

  // Moves the play head to `position` seconds (delay included) in
  // `direction`, running the callbacks on the way. Clamped to 0..end.
  void Goto(double position, Direction direction);

  // --- state --------------------------------------------------------------
  // Not killed.
  bool IsActive() const noexcept { return m_Active; }
  // Active, not paused and not complete.
  bool IsPlaying() const noexcept { return m_Active && m_Playing && !m_Completed; }
  bool IsComplete() const noexcept { return m_Completed; }
  bool IsNested() const noexcept { return m_Parent != nullptr; }
  double Position() const noexcept { return m_Position; }
  // One loop's length.
  virtual float Duration() const = 0;
  // Delay plus every loop; infinity for endless loops.
  double EndPosition() const;

 protected:
  Tween();

  // Registers a new root tween with the runner (called by the factories).
  static void Register(const TweenPtr& tween);

  // Moves the content within one loop from local time `from` to `to`
  // (0..Duration(); `from` below 0 means "from before the start", so content
  // at time 0 counts as passed). Backward when to < from.
  virtual void MoveInner(double from, double to, Direction direction) = 0;
  // Runs once the first time the play head enters the loops (tweeners read
  // their start value here).
  virtual void OnFirstStart() {}
  // Runs when the tween is killed, before its kill callback.
  virtual void OnKilled() {}
  // Reports an exception of the getter or setter (null: not a
  // std::exception); kills the tween once its target is gone
  // (MissingObjectError).
  void TargetFailed(const std::exception* error) noexcept;
  // For content that runs callbacks: places the play head at local time
  // `local` of the loop being walked (forward content only), so a callback
  // reads, and moves on from, the point the walk has reached.
  void WalkAt(double local) noexcept {
    m_Local = local;
    m_Position = static_cast<double>(m_Delay) + static_cast<double>(m_Loop) * Duration() + local;
  }

 private:
  friend class Sequence;
  friend class Runner;

  // Local time within the current loop and the loop's index at `position`.
  void LoopAt(double position, double duration, int64_t& loop, double& local) const;
  // The loop index and local time of the play head, cached from the last
  // move (valid while m_LoopCached).
  void LoopAtTarget(double position, double duration, int64_t& loop, double& local) const;
  // Goto without taking a reference: the caller holds the tween.
  void MoveTo(double position, Direction direction);
  void Step(float delta);
  void MarkKilled();
  void RunCallback(const TweenCallbackFn& fn);
  // Calls a copy of `fn`, logging what it throws.
  static void Call(const TweenCallbackFn& fn) noexcept;

  float m_Delay = 0.0f;
  int m_Loops = 1;
  LoopType m_LoopType = LoopType::Restart;
  Ease m_Ease = Ease::OutQuad;
  bool m_Unscaled = false;
  bool m_AutoKill = true;
  bool m_HasLink = false;
  Engine::Ref<Engine::GameObject> m_Link;

  bool m_Active = true;
  bool m_Playing = false;
  bool m_Started = false;    // the play head entered the loops since the last rewind
  bool m_Completed = false;  // the play head is at the end, reached moving forward
  bool m_Registered = false;
  int64_t m_CreatedFrame = 0;
  double m_Position = 0.0;
  int64_t m_Loop = 0;
  double m_Local = 0.0;
  bool m_LoopCached = false;
  uint32_t m_Moves = 0;  // counts the moves of the play head (see MoveTo)
  Sequence* m_Parent = nullptr;

  TweenCallbackFn m_OnComplete, m_OnRewind, m_OnKill, m_OnUpdate;
};

// Root tweens the runner currently holds (for tests and tools).
int ActiveTweenCount();
// Kills every tween present when it starts (without completing them); a
// tween that a kill callback makes on the way lives on.
void KillAll();

}  // namespace Platform::Tween
