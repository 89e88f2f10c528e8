// The tween core (play head, loops, callbacks) and the runner that steps the
// root tweens from the frame loop.
#include "Platform/Tween/Tween.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "Engine/Core/Log.h"
#include "Engine/Core/Time.h"
#include "Engine/Loop/FrameLoop.h"
#include "Engine/Scene/GameObject.h"

namespace Platform::Tween {

// ============================================================================
// Runner: process state, one pointer defined here.
// ============================================================================

struct TweenUpdateSystem {
  static constexpr std::string_view kFrameSystemName = "TweenUpdate";
};

class Runner {
 public:
  static Runner& Get();
  void Add(const TweenPtr& tween) { m_Tweens.push_back(tween); }
  void Remove(const Tween* tween) {
    // Erasing here would shift the entries under the index that Update is using.
    if (m_Walking) return;  // the walk sweeps it
    std::erase_if(m_Tweens, [tween](const TweenPtr& t) { return t.get() == tween; });
  }
  void Update();
  // Killed and nested tweens can stay in the list until the next sweep, so they are filtered out
  // rather than trusting the list's size.
  int Count() const {
    return static_cast<int>(std::count_if(m_Tweens.begin(), m_Tweens.end(),
                                          [](const TweenPtr& t) { return t->IsActive() && !t->IsNested(); }));
  }
  void KillAll() {
    // Kill callbacks may create tweens, which would grow m_Tweens under the loop. Those newcomers
    // are not in the copy and survive the call.
    std::vector<TweenPtr> all = m_Tweens;
    const bool walking = m_Walking;
    m_Walking = true;  // one sweep at the end, not one erase per kill
    for (auto& t : all) t->Kill();
    m_Walking = walking;
    if (walking) return;  // the walk sweeps them
    std::erase_if(m_Tweens, [](const TweenPtr& t) { return !t->IsActive() || t->IsNested(); });
  }

 private:
  void Install();
  std::vector<TweenPtr> m_Tweens;
  bool m_Walking = false;
};

namespace {
Runner* s_runner = nullptr;
}

Runner& Runner::Get() {
  if (!s_runner) {
    s_runner = new Runner();  // lives for the process: tweens may be killed during exit
    // Runs after s_runner is set and once per process, so the frame loop gets a single TweenUpdate
    // step, at the first use of the runner.
    s_runner->Install();
  }
  return *s_runner;
}

// Inserts the runner's step right after the behaviours' Update step.
void Runner::Install() {
  namespace Steps = Engine::FrameSteps;
  Engine::FrameSystem tree = Engine::FrameLoop::Current();
  Engine::FrameSystem step{Engine::FrameSystemId::Of<TweenUpdateSystem>(), [] { Runner::Get().Update(); }, {}};
  if (!Engine::FrameLoop::InsertAfter(tree, Engine::FrameSystemId::Of<Steps::Update>(),
                                      Engine::FrameSystemId::Of<Steps::Update::RunBehaviourUpdate>(), step)) {
    // Without the behaviours' step in the tree, the runner's step goes last at the top level, so
    // tweens still advance.
    tree.children.push_back(std::move(step));
  }
  Engine::FrameLoop::Set(std::move(tree));
}

// Walks the tweens present when the walk starts: tweens made during the walk
// are appended and wait for the next frame; nothing leaves the list during
// the walk (a killed tween is swept afterwards), so every entry stays alive.
void Runner::Update() {
  const int64_t frame = Engine::Time::FrameCount();
  const float scaled = Engine::Time::Delta();
  const float unscaled = Engine::Time::UnscaledDelta();
  // Update may be entered again from a callback; only the outermost walk clears the flag and
  // sweeps, so the outer index stays valid.
  const bool outer = !m_Walking;
  m_Walking = true;
  const size_t count = m_Tweens.size();
  for (size_t i = 0; i < count; ++i) {
    Tween* t = m_Tweens[i].get();
    if (!t->IsActive() || t->IsNested()) continue;
    // The link is tested before the creation frame and the playing state, so a new or paused tween
    // is also killed when its owner is gone.
    if (t->m_HasLink && !Engine::IsAlive(t->m_Link)) {
      t->Kill();
      continue;
    }
    if (t->m_CreatedFrame == frame) continue;
    // Catching per tween lets the rest of the list advance in this frame when one callback throws.
    try {
      t->Step(t->m_Unscaled ? unscaled : scaled);
    } catch (const std::exception& e) {
      Engine::Log::Error(std::string("[Tween] A tween callback failed: ") + e.what());
    }
  }
  if (!outer) return;
  m_Walking = false;
  std::erase_if(m_Tweens, [](const TweenPtr& t) { return !t->IsActive() || t->IsNested(); });
}

int ActiveTweenCount() { return Runner::Get().Count(); }
void KillAll() { Runner::Get().KillAll(); }

// ============================================================================
// Tween
// ============================================================================

Tween::Tween() : m_CreatedFrame(Engine::Time::FrameCount()) {}
Tween::~Tween() = default;

void Tween::Register(const TweenPtr& tween) {
  tween->m_Registered = true;
  tween->m_Playing = true;
  Runner::Get().Add(tween);
}

Tween& Tween::SetDelay(float seconds) {
  m_Delay = std::max(0.0f, seconds);
  // The cached loop and local time were worked out with the old delay; clearing the flag makes the
  // next move derive them from the position again.
  m_LoopCached = false;
  return *this;
}
Tween& Tween::SetLoops(int loops, LoopType type) {
  m_Loops = loops < 0 ? -1 : std::max(1, loops);
  m_LoopType = type;
  m_LoopCached = false;
  return *this;
}
Tween& Tween::SetEase(Ease ease) {
  m_Ease = ease;
  return *this;
}
Tween& Tween::SetUpdate(bool unscaledTime) {
  m_Unscaled = unscaledTime;
  return *this;
}
Tween& Tween::SetAutoKill(bool autoKill) {
  m_AutoKill = autoKill;
  return *this;
}
Tween& Tween::SetLink(const Engine::Ref<Engine::GameObject>& owner) {
  m_Link = owner;
  // Kept apart from m_Link so that Update can tell a tween that never had an owner from one whose
  // owner has been destroyed.
  m_HasLink = owner.IsPresent();
  return *this;
}
Tween& Tween::OnComplete(TweenCallbackFn fn) { m_OnComplete = std::move(fn); return *this; }
Tween& Tween::OnRewind(TweenCallbackFn fn) { m_OnRewind = std::move(fn); return *this; }
Tween& Tween::OnKill(TweenCallbackFn fn) { m_OnKill = std::move(fn); return *this; }
Tween& Tween::OnUpdate(TweenCallbackFn fn) { m_OnUpdate = std::move(fn); return *this; }

double Tween::EndPosition() const {
  if (m_Loops < 0) return std::numeric_limits<double>::infinity();
  // A delay of 0.5 s and three loops of 2 s end at 6.5.
  return static_cast<double>(m_Delay) + static_cast<double>(Duration()) * m_Loops;
}

void Tween::Play() {
  if (!m_Active || m_Parent) return;
  m_Playing = true;
}
void Tween::Pause() {
  if (!m_Active || m_Parent) return;
  m_Playing = false;
}
void Tween::TogglePause() {
  if (!m_Active || m_Parent) return;
  m_Playing = !m_Playing;
}

// The state is set before the move, so a callback of the move that changes
// it again has the last word.
void Tween::Rewind() {
  if (!m_Active) return;
  TweenPtr keep = shared_from_this();
  // Paused before the move, so a rewind callback that calls Play has the last word.
  if (!m_Parent) m_Playing = false;
  Goto(0.0, Direction::Backward);
}

void Tween::Restart(bool includeDelay) {
  if (!m_Active) return;
  TweenPtr keep = shared_from_this();
  if (!m_Parent) m_Playing = true;
  const uint32_t moves = m_Moves;
  Goto(0.0, Direction::Backward);
  // A rewind callback that moved the play head itself has the last word.
  if (!m_Active || m_Moves - moves > 1u) return;
  if (!includeDelay && m_Delay > 0.0f) Goto(m_Delay, Direction::Forward);
}

void Tween::Complete() {
  if (!m_Active || m_Loops < 0) return;
  Goto(EndPosition(), Direction::Forward);
}

void Tween::Kill(bool complete) {
  if (!m_Active) return;
  TweenPtr keep = shared_from_this();
  if (complete) {
    // Completion callbacks must not auto-kill first: kill once, below.
    const bool autoKill = m_AutoKill;
    m_AutoKill = false;
    Complete();
    m_AutoKill = autoKill;
    // A callback on the way to the end may already have killed the tween; going on would run the
    // kill steps twice.
    if (!m_Active) return;
  }
  MarkKilled();
}

void Tween::MarkKilled() {
  m_Active = false;
  m_Playing = false;
  OnKilled();
  TweenCallbackFn onKill = std::move(m_OnKill);
  m_OnKill = nullptr;
  if (onKill) Call(onKill);
  if (m_Registered && !m_Parent) Runner::Get().Remove(this);
}

void Tween::RunCallback(const TweenCallbackFn& fn) {
  if (fn && m_Active) Call(fn);
}

void Tween::Call(const TweenCallbackFn& fn) noexcept {
  try {
    TweenCallbackFn copy = fn;  // the callback may replace or drop itself
    copy();
  } catch (const std::exception& e) {
    Engine::Log::Error(std::string("[Tween] A tween callback failed: ") + e.what());
  } catch (...) {
    Engine::Log::Error("[Tween] A tween callback failed with an exception that is not a std::exception.");
  }
}

void Tween::TargetFailed(const std::exception* error) noexcept {
  const bool gone = dynamic_cast<const Engine::MissingObjectError*>(error) != nullptr;
  const std::string what = error ? error->what() : "an exception that is not a std::exception";
  if (!gone) {
    Engine::Log::Error("[Tween] Reading or writing the value of a tween failed: " + what);
    return;
  }
  // The target is gone for good: report it once and stop, rather than fail
  // again every frame until the tween's end.
  Engine::Log::Error("[Tween] The target of a tween is gone, so the tween is killed: " + what);
  try {
    Kill();
  } catch (...) {
  }
}

void Tween::Step(float delta) {
  if (!IsPlaying()) return;
  MoveTo(m_Position + static_cast<double>(delta), Direction::Forward);
}

void Tween::LoopAtTarget(double position, double d, int64_t& loop, double& local) const {
  // Most moves stay inside the loop the play head is in: no division then.
  if (m_LoopCached && m_LoopType == LoopType::Restart && d > 0.0) {
    // With a 1 s delay, 2 s loops and m_Loop at 1, position 4.5 gives 4.5 - 1 - 2 = 1.5, still
    // inside loop 1. A value of exactly d belongs to the next loop or the end, so it goes to
    // LoopAt.
    const double loopStart = static_cast<double>(m_Loop) * d;
    const double inner = position - m_Delay - loopStart;
    if (inner >= 0.0 && inner < d) {
      loop = m_Loop;
      local = inner;
      return;
    }
  }
  LoopAt(position, d, loop, local);
}

void Tween::LoopAt(double position, double d, int64_t& loop, double& local) const {
  const double inner = position - m_Delay;
  loop = 0;
  local = 0.0;
  if (inner <= 0.0 || d <= 0.0) return;
  // The end belongs to the last loop at full length, not to a new loop at 0: three loops of 2 s at
  // inner time 6 give loop 2, local 2, while inner time 5 gives loop 2, local 1.
  if (m_Loops > 0 && inner >= d * m_Loops) {
    loop = m_Loops - 1;
    local = d;
  } else {
    loop = static_cast<int64_t>(std::floor(inner / d));
    local = inner - static_cast<double>(loop) * d;
  }
  // Odd loops are mirrored, so a yoyo with two loops ends at local 0.
  if (m_LoopType == LoopType::Yoyo && loop % 2 == 1) local = d - local;
}

void Tween::Goto(double position, Direction direction) {
  if (!m_Active) return;
  TweenPtr keep = shared_from_this();  // a callback may drop the last owner
  MoveTo(position, direction);
}

// The runner and the parent sequence hold the tween while they move it.
//
// Every call that may run game code (the content's moves, the callbacks) is
// followed by a check: once the tween was killed, or a callback moved the
// play head itself (Restart, Rewind, Goto, Complete), this move stops, so
// the newer move has the last word.
void Tween::MoveTo(double position, Direction direction) {
  const double d = Duration();
  // The common step: forward inside the loop the play head is in.
  if (direction == Direction::Forward && m_Started && m_LoopCached && m_LoopType == LoopType::Restart && d > 0.0 &&
      position > m_Position) {
    const double inner = position - m_Delay - static_cast<double>(m_Loop) * d;
    if (inner >= 0.0 && inner < d) {
      const uint32_t stamp = ++m_Moves;
      const double from = m_Local;
      m_Position = position;
      m_Local = inner;
      MoveInner(from, inner, Direction::Forward);
      if (m_OnUpdate && m_Active && m_Moves == stamp) RunCallback(m_OnUpdate);
      return;
    }
  }
  const double end = m_Loops < 0 ? std::numeric_limits<double>::infinity()
                                 : static_cast<double>(m_Delay) + d * m_Loops;
  const double target = std::clamp(position, 0.0, end);
  const double prev = m_Position;
  auto dirOf = [](double from, double to) { return to >= from ? Direction::Forward : Direction::Backward; };

  if (direction == Direction::Forward) {
    const bool moves = target > prev ||
                       (target == prev && ((!m_Started && target >= m_Delay) || (target >= end && !m_Completed)));
    if (!moves) return;
    const uint32_t stamp = ++m_Moves;
    auto stopped = [this, stamp] { return !m_Active || m_Moves != stamp; };
    m_Position = target;
    if (target < m_Delay) m_LoopCached = false;
    if (target >= m_Delay) {
      int64_t loopPrev = 0;
      double localPrev = -1.0;
      if (!m_Started) {
        m_Started = true;
        OnFirstStart();
        if (stopped()) return;
      } else if (m_LoopCached) {
        loopPrev = m_Loop;
        localPrev = m_Local;
      } else {
        LoopAt(prev, d, loopPrev, localPrev);
      }
      int64_t loopNew = 0;
      double localNew = 0.0;
      LoopAtTarget(target, d, loopNew, localNew);
      m_Loop = loopNew;
      m_Local = localNew;
      m_LoopCached = true;
      const bool yoyo = m_LoopType == LoopType::Yoyo;
      auto edgeEnd = [&](int64_t loop) { return yoyo && loop % 2 == 1 ? 0.0 : d; };
      auto edgeStart = [&](int64_t loop) { return yoyo && loop % 2 == 1 ? d : 0.0; };
      // While the content moves, the play head stands where the walk is
      // (see WalkAt), so a callback that moves it again starts from there.
      auto enterLoop = [&](int64_t loop, double local) {
        m_Loop = loop;
        m_Local = local;
        m_Position = static_cast<double>(m_Delay) + static_cast<double>(loop) * d +
                     (yoyo && loop % 2 == 1 ? d - local : local);
      };
      if (loopNew == loopPrev) {
        MoveInner(localPrev, localNew, localPrev < 0.0 ? Direction::Forward : dirOf(localPrev, localNew));
      } else {
        enterLoop(loopPrev, std::max(0.0, localPrev));
        MoveInner(localPrev, edgeEnd(loopPrev), localPrev < 0.0 ? Direction::Forward : dirOf(localPrev, edgeEnd(loopPrev)));
        // Every loop the step passes plays out, callbacks included. Endless
        // loops play out only the last few a very long step passes.
        int64_t loop = loopPrev + 1;
        if (m_Loops < 0) loop = std::max(loop, loopNew - (kEndlessLoopsPerStep - 1));
        for (; loop <= loopNew && !stopped(); ++loop) {
          enterLoop(loop, edgeStart(loop));
          double from = edgeStart(loop);
          if (!yoyo) {
            MoveInner(d, 0.0, Direction::Backward);  // a restart loop rewinds its content
            if (stopped()) return;
            from = -1.0;
          }
          const double to = loop == loopNew ? localNew : edgeEnd(loop);
          MoveInner(from, to, from < 0.0 ? Direction::Forward : dirOf(from, to));
        }
      }
      if (stopped()) return;
      m_Loop = loopNew;
      m_Local = localNew;
      m_Position = target;
    }
    RunCallback(m_OnUpdate);
    if (stopped()) return;
    if (target >= end && !m_Completed) {
      m_Completed = true;
      RunCallback(m_OnComplete);
      // A completion callback that restarted the tween keeps it.
      if (!stopped() && !m_Parent && m_AutoKill) Kill();
    }
  } else {
    const bool moves = target < prev || (target == 0.0 && m_Started);
    if (!moves) return;
    const uint32_t stamp = ++m_Moves;
    auto stopped = [this, stamp] { return !m_Active || m_Moves != stamp; };
    m_Position = target;
    m_LoopCached = false;
    m_Completed = false;
    if (m_Started) {
      int64_t loopPrev = 0, loopNew = 0;
      double localPrev = 0.0, localNew = 0.0;
      LoopAt(prev, d, loopPrev, localPrev);
      LoopAt(target, d, loopNew, localNew);
      m_Loop = loopNew;
      m_Local = localNew;
      m_LoopCached = true;
      MoveInner(localPrev, localNew, Direction::Backward);
      if (stopped()) return;
    }
    RunCallback(m_OnUpdate);
    if (stopped()) return;
    if (target == 0.0 && m_Started) {
      m_Started = false;
      m_LoopCached = false;
      RunCallback(m_OnRewind);
    }
  }
}

}  // namespace Platform::Tween
