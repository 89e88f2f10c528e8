// Game::Core::SyncContext: brings work from any thread onto the engine's main
// thread. A call made on the main thread runs at once, before Call returns;
// a call from any other thread waits in the engine's main-thread queue and
// runs on the main thread in the next frame's drain.
//
//   SyncContext::Call([] { ... });                                   // no arguments
//   SyncContext::Call<int, std::string>(onLoaded, 42, name);         // up to three
//
// The component is a scene singleton that nothing in the framework creates:
// the game code does, on the main thread (SingletonObject<SyncContext>::
// Instance(), or a SyncContext placed in a scene). Which thread is main is
// Engine::MainThread's answer (the thread that ran the first frame, or the
// last to call Application::MarkMainThread); the component's creation step
// marks the calling thread when no thread is marked yet. Until the first
// creation step MainThreadId() is 0, no call counts as a main-thread call,
// every call (the main thread's too) is queued, and nothing is drained.
// After the component is destroyed MainThreadId() keeps its value (the
// main thread's id): main-thread calls still run at once, queued ones are
// never drained.
//
// The calls are a front of the engine's main-thread queue (Engine/Core/
// MainThreadQueue.h), drained first thing in every frame (the EarlyUpdate
// group's own step) while a SyncContext component is enabled on an active
// object. Its drain rule: the front's calls run first in first out until
// none is left, so calls that other threads append while the drain runs are
// run in the same drain (among the other fronts' actions, in the order
// everything was posted). Each is taken under the queue's one lock and run
// outside it; an action that calls Call runs that call at once (it is on the
// main thread). An action that throws ends the front's share of the drain
// there: it is gone from the queue, the rest stay queued in order and run
// from the next frame on, and the exception goes to the engine's log.
//
// A missing (empty) action is skipped silently, at once or in the drain; the
// generic forms do the same for a missing action (it is never wrapped).
// The generic forms copy their arguments at the call: later changes to the
// caller's variables do not reach the action (a Ref or shared pointer copied
// this way still shares its object).
//
// Threads: Call and MainThreadId from any thread; the component's steps run
// on the main thread. The queue lives for the whole process.
#pragma once

#include <cstdint>
#include <functional>
#include <type_traits>
#include <utility>

#include "Engine/Core/InlineAction.h"
#include "Scripts/Core/Common/SingletonObject.h"

namespace Game::Core {

class SyncContext : public SingletonObject<SyncContext> {
 public:
  // Runs `action` now when called on the main thread, else queues it.
  // An exception from an action run at once goes to the caller.
  static void Call(std::function<void()> action);

  template <class T>
  static void Call(std::type_identity_t<std::function<void(T)>> action, T p1) {
    if (!action) return AddCall(nullptr);
    AddCall([action = std::move(action), p1 = std::move(p1)] { action(p1); });
  }
  template <class T1, class T2>
  static void Call(std::type_identity_t<std::function<void(T1, T2)>> action, T1 p1, T2 p2) {
    if (!action) return AddCall(nullptr);
    AddCall([action = std::move(action), p1 = std::move(p1), p2 = std::move(p2)] { action(p1, p2); });
  }
  template <class T1, class T2, class T3>
  static void Call(std::type_identity_t<std::function<void(T1, T2, T3)>> action, T1 p1, T2 p2, T3 p3) {
    if (!action) return AddCall(nullptr);
    AddCall([action = std::move(action), p1 = std::move(p1), p2 = std::move(p2), p3 = std::move(p3)] {
      action(p1, p2, p3);
    });
  }

  // The main thread's id (Engine::MainThread::Id, an Engine::CurrentThreadId),
  // or 0 before the first SyncContext's creation step.
  static int32_t MainThreadId() noexcept;

 protected:
  // Creation step: from now on calls on the main thread run at once.
  void OnCreate() override;
  // While a SyncContext is enabled on an active object, the frame's drain
  // runs the queued calls.
  void OnEnable() override;
  void OnDisable() override;

 private:
  // The carrier of a generic form is small enough to live in the queue slot
  // for a few plain arguments.
  static void AddCall(Engine::InlineAction action);
};

}  // namespace Game::Core
