#include "Engine/Core/Object.h"

#include <atomic>
#include <cxxabi.h>

#include <algorithm>

#include "Engine/Scene/Detail/World.h"
#include "Engine/Core/Time.h"

namespace Engine {

namespace {
std::atomic<int64_t> s_NextInstanceId{1};
}

Object::Object() : m_InstanceId(s_NextInstanceId.fetch_add(1, std::memory_order_relaxed)) {}
Object::Object(std::string name) : Object() { m_Name = std::move(name); }
Object::~Object() = default;

void Object::DestroyNow() { MarkDestroyed(); }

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
  auto& queue = Detail::GetWorld().destroyQueue;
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
  // Keep the memory alive for the whole destroy step.
  Ref<Object> hold = RefOf(obj);
  obj->DestroyNow();
  obj->m_QueuedForDestroy = false;
}

namespace Detail {

void ProcessDestroys() {
  auto& queue = GetWorld().destroyQueue;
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
