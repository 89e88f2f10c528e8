// Engine::MainThread: the thread that runs frames.
//
// The main thread is marked when the first frame runs (Application::RunFrame)
// or earlier by an explicit Mark() (a launcher whose library is loaded on
// another thread than the one that will run the game calls it from the game's
// thread before building anything). Until then no thread is the main thread:
// IsCurrent() answers false everywhere and the checks below let every call
// through, because scenes are built before the first frame. Mark() moves the
// mark to the calling thread. This is the process's one answer to "which
// thread is main": the main-thread queue (Engine/Core/MainThreadQueue.h) and
// every front of it ask here.
//
// The calls that change the world (creating scene objects, destroying
// objects, adding components, starting routines) check that they run on the
// main thread in builds with thread checks, and throw InvalidOperationError
// from any other thread. Thread checks are on in every build that is not an
// optimised release: the CMake build types Debug and RelWithDebInfo (the
// default here), off in Release and MinSizeRel (ENGINE_THREAD_CHECKS).
//
// Threads: every function here may be called from any thread.
#pragma once

#include <cstdint>

namespace Engine::MainThread {

// Makes the calling thread the main thread.
void Mark() noexcept;
// Makes the calling thread the main thread when none is marked yet; true
// when it did (a creation step that needs a main thread before the first
// frame uses it).
bool MarkIfUnmarked() noexcept;
// True once a main thread is marked.
bool IsMarked() noexcept;
// True on the marked main thread; false elsewhere and before the mark.
bool IsCurrent() noexcept;
// The main thread's Engine::CurrentThreadId (Engine/Core/ThreadId.h), or 0
// before the mark.
int32_t Id() noexcept;
// True when this build checks the thread of world-changing calls.
bool ChecksEnabled() noexcept;
// Throws InvalidOperationError naming `operation` when thread checks are on,
// a main thread is marked and the caller is another thread.
void Check(const char* operation);

}  // namespace Engine::MainThread
