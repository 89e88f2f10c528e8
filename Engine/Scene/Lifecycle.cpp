// The order of lifecycle hooks (written down in Engine/Scene/Behaviour.h).
#include <algorithm>
#include <memory>
#include <vector>

#include "Engine/Scene/Detail/World.h"
#include "Engine/Scene/LifecycleBatch.h"

namespace Engine {

using Detail::Guarded;

bool Lifecycle::Deferred(const GameObject*) { return LifecycleBatch::IsActive(); }

// The steps below may run outside a frame (AddComponent, SetActive,
// SetEnabled): a hook that destroys its own object keeps running in valid
// memory until the step returns.

void Lifecycle::Create(Component* c) {
  if (c->m_Created || c->IsDestroyed()) return;
  Detail::DestroyHold hold;
  c->m_Created = true;
  Guarded(c, [c] { c->OnCreate(); });
}

void Lifecycle::Enable(Behaviour* b) {
  if (b->m_EnableCalled || b->IsDestroyed() || !b->m_Enabled) return;
  if (!b->m_Owner.IsPresent() || !b->m_Owner->IsActiveInHierarchy()) return;
  Detail::DestroyHold hold;
  auto& w = Detail::GetWorld();
  b->m_EnableCalled = true;
  if (b->m_Started) {
    ListForFrames(b);
  } else if (!b->m_StartPending) {
    b->m_StartPending = true;
    w.pendingStarts.push_back(RefOf(b));
  }
  Guarded(b, [b] { b->OnEnable(); });
}

void Lifecycle::Disable(Behaviour* b) {
  if (!b->m_EnableCalled) return;
  Detail::DestroyHold hold;
  auto& w = Detail::GetWorld();
  b->m_EnableCalled = false;
  w.updates.Remove(b->m_UpdateSlot);
  w.lateUpdates.Remove(b->m_LateUpdateSlot);
  Guarded(b, [b] { b->OnDisable(); });
}

void Lifecycle::Start(Behaviour* b) {
  b->m_StartPending = false;
  if (b->m_Started) return;
  Detail::DestroyHold hold;
  b->m_Started = true;
  Guarded(b, [b] { b->OnStart(); });
  if (b->m_EnableCalled) ListForFrames(b);
}

// Only started, enabled behaviours are listed, so the per-frame walks call
// them without looking at their state.
void Lifecycle::ListForFrames(Behaviour* b) {
  auto& w = Detail::GetWorld();
  if (b->m_WantsUpdate) w.updates.Add(b, b->m_UpdateSlot);
  if (b->m_WantsLateUpdate) w.lateUpdates.Add(b, b->m_LateUpdateSlot);
}

namespace {

// Working lists of one Refresh. Hooks may refresh again from inside a
// refresh, so each nesting depth has lists of its own; they are kept for
// reuse, so a refresh allocates nothing once warm.
struct RefreshLists {
  std::vector<Ref<GameObject>> on, off;
  std::vector<std::pair<GameObject*, bool>> stack;
  std::vector<Ref<Component>> components;
};

class RefreshLease {
 public:
  RefreshLease() {
    if (s_Depth == s_Lists.size()) s_Lists.push_back(std::make_unique<RefreshLists>());
    m_Lists = s_Lists[s_Depth++].get();
  }
  ~RefreshLease() {
    m_Lists->on.clear();
    m_Lists->off.clear();
    m_Lists->stack.clear();
    m_Lists->components.clear();
    --s_Depth;
  }
  RefreshLease(const RefreshLease&) = delete;             // deleted on purpose
  RefreshLease& operator=(const RefreshLease&) = delete;  // deleted on purpose
  RefreshLists& operator*() const { return *m_Lists; }

 private:
  static inline std::vector<std::unique_ptr<RefreshLists>> s_Lists;
  static inline size_t s_Depth = 0;
  RefreshLists* m_Lists;
};

}  // namespace

void Lifecycle::Refresh(GameObject* root) {
  if (!root || root->IsDestroyed()) return;
  // The walk goes on after hooks that may destroy what it holds: their memory
  // stays until the walk ends.
  Detail::DestroyHold hold;
  RefreshLease lease;
  auto& [on, off, stack, components] = *lease;
  // Iterative pre-order walk over the subtree. Below an object whose flag
  // did not change nothing changes either, so the walk stops there.
  Transform* parent = root->m_Transform->m_Parent;
  stack.emplace_back(root, parent ? parent->m_Owner->m_ActiveInHierarchy : true);
  while (!stack.empty()) {
    auto [go, parentActive] = stack.back();
    stack.pop_back();
    bool now = go->m_ActiveSelf && parentActive;
    if (now != go->m_ActiveInHierarchy) {
      go->m_ActiveInHierarchy = now;
      (now ? on : off).push_back(RefOf(go));
    } else if (go != root) {
      continue;
    }
    const auto& children = go->m_Transform->m_Children;
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.emplace_back((*it)->m_Owner.Get(), now);
  }
  // The component lists are copied: a hook may add or remove components.
  for (auto& go : off) {
    components.assign(go->m_Components.begin(), go->m_Components.end());
    for (auto& c : components) {
      if (auto* b = c->AsBehaviour()) {
        Disable(b);
        Detail::StopRoutinesOf(b);
      }
    }
  }
  if (LifecycleBatch::IsActive()) {
    auto& batched = Detail::GetWorld().batched;
    batched.insert(batched.end(), on.begin(), on.end());
    return;
  }
  for (auto& go : on) {
    if (!go->IsActiveInHierarchy()) continue;  // a hook deactivated it again
    components.assign(go->m_Components.begin(), go->m_Components.end());
    for (auto& c : components) {
      if (c->IsDestroyed() || !go->IsActiveInHierarchy()) continue;
      Create(c.Get());
      if (auto* b = c->AsBehaviour()) Enable(b);
    }
  }
}

void Lifecycle::Activate(GameObject* root) { Refresh(root); }
void Lifecycle::Deactivate(GameObject* root) { Refresh(root); }

void Lifecycle::Destroy(Component* c) {
  Detail::DestroyHold hold;
  if (auto* b = c->AsBehaviour()) {
    Disable(b);
    Detail::StopRoutinesOf(b);
  }
  if (c->m_Created) Guarded(c, [c] { c->OnDestroy(); });
  Guarded(c, [c] { c->OnTeardown(); });
}

}  // namespace Engine
