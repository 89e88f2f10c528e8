/*
 * Runs the per-frame steps over the shared World and holds back creation hooks while a
 * LifecycleBatch is open. An update list knows the slot field of each behaviour in it, so one can
 * leave during a walk without moving the others. Pending starts, due calls and batched objects
 * move to a local list before their code runs, so that code can queue more without disturbing the
 * loop.
 */
#include "Engine/Scene/Detail/World.h"

#include <algorithm>

#include "Engine/Reflection/Detail/MethodResolver.h"
#include "Engine/Scene/LifecycleBatch.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/Time.h"

namespace Engine {
namespace Detail {

World g_World;

void LogHookError(const Object* context, const std::exception* error) noexcept {
  // Called from the catch blocks of noexcept functions, where an exception from the logging itself
  // would end the program.
  try {
    Log::Error(error ? error->what() : "An unknown exception left a lifecycle hook.", context);
  } catch (...) {
  }
}

// --- UpdateList -------------------------------------------------------------

void UpdateList::Add(Behaviour* b, int32_t& slot) {
  if (slot >= 0) return;
  slot = static_cast<int32_t>(m_Items.size());
  m_Items.push_back(b);
  // The list writes through this address later, so the field must not move while the behaviour is
  // listed.
  m_Slots.push_back(&slot);
}

void UpdateList::Remove(int32_t& slot) {
  if (slot < 0) return;
  m_Items[static_cast<size_t>(slot)] = nullptr;
  m_Slots[static_cast<size_t>(slot)] = nullptr;
  slot = -1;
  ++m_Holes;
}

// Shifts indexes, so it must not run during a walk. With A, a hole and C, the entry C moves to
// index 1 and its slot field changes from 2 to 1.
void UpdateList::Compact() {
  size_t out = 0;
  for (size_t i = 0; i < m_Items.size(); ++i) {
    if (!m_Items[i]) continue;
    m_Items[out] = m_Items[i];
    m_Slots[out] = m_Slots[i];
    *m_Slots[out] = static_cast<int32_t>(out);
    ++out;
  }
  m_Items.resize(out);
  m_Slots.resize(out);
  m_Holes = 0;
}

// --- frame steps --------------------------------------------------------------

void RunBehaviourUpdate() {
  World& w = GetWorld();
  if (!w.pendingStarts.empty()) {
    // Starts queued during this walk wait for the next frame.
    std::vector<Ref<Behaviour>> starts;
    starts.swap(w.pendingStarts);
    for (auto& b : starts) {
      if (!b || b->IsDestroyed()) continue;
      if (b->IsActiveAndEnabled())
        Lifecycle::Start(b.Get());
      else
        w.pendingStarts.push_back(b);  // still waiting to become active
    }
  }
  w.updates.Walk([](Behaviour* b) { Lifecycle::CallUpdate(b); });
}

void RunBehaviourLateUpdate() {
  GetWorld().lateUpdates.Walk([](Behaviour* b) { Lifecycle::CallLateUpdate(b); });
}

void RunDelayedCalls() {
  World& w = GetWorld();
  if (w.delayedCalls.empty()) return;
  const double now = Time::Now();
  std::vector<DelayedCall> due;
  // A call due exactly now runs. At time 2.0, dues of 1.9, 2.5 and 2.0 leave 2.5 queued and run
  // 1.9, then 2.0, in the order they were queued.
  auto split = std::stable_partition(w.delayedCalls.begin(), w.delayedCalls.end(),
                                     [now](const DelayedCall& c) { return c.due > now; });
  std::move(split, w.delayedCalls.end(), std::back_inserter(due));
  w.delayedCalls.erase(split, w.delayedCalls.end());
  for (auto& call : due) {
    if (!call.target) continue;
    Guarded(call.target.Get(), [&] { call.call(); });
  }
}

}  // namespace Detail

// --- LifecycleBatch -------------------------------------------------------------

LifecycleBatch::LifecycleBatch() { ++Detail::GetWorld().batchDepth; }

LifecycleBatch::~LifecycleBatch() {
  Detail::World& w = Detail::GetWorld();
  if (--w.batchDepth > 0) return;
  std::vector<Ref<Component>> components;  // of one object, as they were when its turn came
  while (!w.batched.empty()) {
    std::vector<Ref<GameObject>> created;
    created.swap(w.batched);
    for (auto& go : created) {
      if (GameObject* listed = go.Get()) listed->m_Batched = false;
      if (!go || !go->IsActiveInHierarchy()) continue;
      // Copied because a hook may add components and so move the object's own list. With the depth
      // back at 0, AttachComponent runs the hooks of such a component itself.
      components.assign(go->Components().begin(), go->Components().end());
      for (auto& c : components) {
        if (!c || c->IsDestroyed() || !go->IsActiveInHierarchy()) continue;
        Lifecycle::Create(c.Get());
        if (auto* b = c->AsBehaviour()) Lifecycle::Enable(b);
      }
    }
  }
}

bool LifecycleBatch::IsActive() { return Detail::GetWorld().batchDepth > 0; }

// --- method resolver ------------------------------------------------------------

namespace Detail {
namespace {
MethodResolver& Resolver() {
  // Built on first use, so a resolver can be installed during static initialization, whatever the
  // order of the source files.
  static MethodResolver resolver;
  return resolver;
}
}  // namespace

void SetMethodResolver(MethodResolver resolver) { Resolver() = std::move(resolver); }

std::function<void()> ResolveMethod(Object& target, const std::string& name) {
  auto& r = Resolver();
  return r ? r(target, name) : std::function<void()>{};
}

}  // namespace Detail
}  // namespace Engine
