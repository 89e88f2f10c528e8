#include "Engine/Core/Object.h"

#include <atomic>
#include <cxxabi.h>

#include <algorithm>

#include "Engine/Core/Detail/Lifetime.h"
#include "Engine/Core/MainThread.h"
#include "Engine/Core/Time.h"

namespace Engine {

namespace {
std::atomic<int64_t> s_NextInstanceId{1};
std::vector<Detail::PendingDestroy> s_DestroyQueue;
int s_HoldDepth = 0;
std::vector<std::shared_ptr<Object>> s_Held;  // destroyed while a hold was open
}

Object::Object() : m_InstanceId(s_NextInstanceId.fetch_add(1, std::memory_order_relaxed)) {}
Object::Object(std::string name) : Object() { m_Name = std::move(name); }
Object::~Object() = default;

void Object::DestroyNow() { MarkDestroyed(); }

void Object::MarkDestroyed() noexcept {
  m_Destroyed = true;
  m_QueuedForDestroy = false;
  Detail::HoldDestroyed(*this);
}

std::string Object::TypeDisplayName() const {
  int status = 0;
  const char* mangled = typeid(*this).name();
  char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : mangled;
  std::free(demangled);
  return name;
}

void Object::ThrowIfDestroyed() const {
  if (m_Destroyed)
    throw MissingObjectError("The object of type '" + TypeDisplayName() + "' named '" + m_Name +
                             "' has been destroyed but is still being used.");
}

void Destroy(Object* obj, float seconds) {
  if (!obj || obj->IsDestroyed()) return;
  MainThread::Check("Destroy");
  auto& queue = s_DestroyQueue;
  const double due = Time::Now() + std::max(0.0f, seconds);
  if (obj->m_QueuedForDestroy) {
    for (auto& pending : queue)
      if (pending.object.Get() == obj) pending.due = std::min(pending.due, due);
    return;
  }
  obj->m_QueuedForDestroy = true;
  queue.push_back({RefOf(obj), due});
}

void DestroyImmediate(Object* obj) {
  if (!obj || obj->IsDestroyed()) return;
  MainThread::Check("DestroyImmediate");
  // Keep the memory alive for the whole destroy step, and past it while a
  // frame, a hook or an event raise runs (see Detail::DestroyHold).
  Detail::DestroyHold hold;
  Ref<Object> self = RefOf(obj);
  obj->DestroyNow();
  obj->m_QueuedForDestroy = false;
}

namespace Detail {

std::vector<PendingDestroy>& DestroyQueue() { return s_DestroyQueue; }

DestroyHold::DestroyHold() noexcept { ++s_HoldDepth; }

DestroyHold::~DestroyHold() {
  if (--s_HoldDepth > 0) return;
  // Releasing may run destructors that open holds of their own: take the
  // list first.
  while (!s_Held.empty()) {
    std::vector<std::shared_ptr<Object>> held;
    held.swap(s_Held);
    ++s_HoldDepth;
    held.clear();
    --s_HoldDepth;
  }
}

void HoldDestroyed(Object& obj) noexcept {
  if (s_HoldDepth == 0) return;
  try {
    if (auto self = obj.weak_from_this().lock()) s_Held.push_back(std::move(self));
  } catch (...) {
    // Out of memory: the caller's own reference still covers the destroy step.
  }
}

void ProcessDestroys() {
  auto& queue = s_DestroyQueue;
  const double now = Time::Now();
  // Destroy steps may queue further destruction; those due now run in this
  // same step, so a frame never ends with a due object still alive.
  for (bool progressed = true; progressed;) {
    progressed = false;
    std::vector<PendingDestroy> due;
    auto split = std::stable_partition(queue.begin(), queue.end(),
                                       [now](const PendingDestroy& p) { return p.due > now; });
    std::move(split, queue.end(), std::back_inserter(due));
    queue.erase(split, queue.end());
    for (auto& p : due) {
      if (p.object.IsPresent() && !p.object->IsDestroyed()) {
        DestroyImmediate(p.object.Get());
        progressed = true;
      }
    }
  }
}

}  // namespace Detail
}  // namespace Engine
