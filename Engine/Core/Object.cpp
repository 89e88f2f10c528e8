#include "Engine/Core/Object.h"

#include <atomic>
#include <cxxabi.h>

#include <algorithm>
#include <mutex>

#include "Engine/Core/Detail/Lifetime.h"
#include "Engine/Core/MainThread.h"
#include "Engine/Core/Time.h"

namespace Engine {

namespace {
std::atomic<int64_t> s_NextInstanceId{1};
std::vector<Detail::PendingDestroy> s_DestroyQueue;
// Links of objects destroyed while a hold was open: let go when the last hold
// ends (Detail::kDestroyHeldFlag is set in Detail::s_DestroyHold while it
// holds any).
std::vector<std::shared_ptr<Detail::ObjectLink>> s_Held;
// Guards Object::m_Link: a Ref to an asset may be made on a loading thread.
std::mutex s_LinkMutex;
}

std::atomic<uint64_t> Object::s_DestroyedCount{0};

Object::Object() : m_InstanceId(s_NextInstanceId.fetch_add(1, std::memory_order_relaxed)) {}
Object::Object(std::string name) : Object() { m_Name = std::move(name); }
Object::~Object() = default;

void Object::DestroyNow() { MarkDestroyed(); }

void Object::MarkDestroyed() noexcept {
  m_Destroyed = true;
  s_DestroyedCount.fetch_add(1, std::memory_order_relaxed);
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

std::shared_ptr<ObjectLink> LinkOf(std::shared_ptr<void> owner, Object* object) {
  if (!object) return std::make_shared<ObjectLink>(ObjectLink{std::move(owner), nullptr, false});
  std::lock_guard lock(s_LinkMutex);
  if (auto link = object->m_Link.lock()) return link;
  auto link = std::make_shared<ObjectLink>(ObjectLink{std::move(owner), object, false});
  object->m_Link = link;
  return link;
}

int s_DestroyHold = 0;

void ReleaseHeldDestroyed() {
  if ((s_DestroyHold & ~kDestroyHeldFlag) != 0) return;  // a hold is still open
  // Every Ref to a destroyed object now reads as let go, and the links drop
  // the memory. Releasing runs destructors that may open holds of their own
  // and destroy more: take the list first (clearing the flag), hold while
  // releasing, and repeat.
  while (!s_Held.empty()) {
    std::vector<std::shared_ptr<ObjectLink>> held;
    held.swap(s_Held);
    s_DestroyHold = 1;
    std::vector<std::shared_ptr<void>> owners;
    owners.reserve(held.size());
    for (auto& link : held) {
      link->released = true;
      link->object = nullptr;
      owners.push_back(std::move(link->owner));
    }
    held.clear();
    owners.clear();
    s_DestroyHold &= kDestroyHeldFlag;  // none open again; the flag if more was held meanwhile
  }
  s_DestroyHold = 0;
}

namespace {
class StandIn final : public Object {
 public:
  StandIn() : Object("destroyed") { MarkDestroyed(); }
};
}  // namespace

std::shared_ptr<Object> ReleasedStandIn() {
  static const std::shared_ptr<Object> standIn = std::make_shared<StandIn>();
  return standIn;
}

void HoldDestroyed(Object& obj) noexcept {
  // Every destroy step runs inside a hold (DestroyImmediate opens one).
  if (!obj.m_LetGoWhenDestroyed) return;
  try {
    std::shared_ptr<ObjectLink> link;
    {
      std::lock_guard lock(s_LinkMutex);
      link = obj.m_Link.lock();
    }
    if (link) {
      s_Held.push_back(std::move(link));
      s_DestroyHold |= kDestroyHeldFlag;
    }
  } catch (...) {
    // Out of memory: the object keeps its memory while Refs hold it.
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
      if (p.object) {
        DestroyImmediate(p.object.Get());
        progressed = true;
      }
    }
  }
}

}  // namespace Detail
}  // namespace Engine
