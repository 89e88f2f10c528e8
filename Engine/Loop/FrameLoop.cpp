/*
 * Keeps the steps of a frame as a tree and runs them depth first, a system's own update before its
 * children. Current hands out a copy, which callers edit with Find, InsertAfter and InsertFirst;
 * nothing takes effect until Set publishes it as a new tree.
 */
#include "Engine/Loop/FrameLoop.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>

#include "Engine/Core/MainThreadQueue.h"
#include "Engine/Scene/Detail/World.h"
#include "Engine/Loop/Input.h"

namespace Engine {

namespace {

FrameSystem Leaf(FrameSystemId id, std::function<void()> update) { return FrameSystem{std::move(id), std::move(update), {}}; }

// Child order is run order. ProcessDestroys stands last, so every other default step of the frame
// has run before it.
FrameSystem BuildDefault() {
  namespace fs = FrameSteps;
  FrameSystem root{FrameSystemId::Of<fs::Root>(), {}, {}};
  // The main-thread queue drains once per frame, first thing in the frame.
  root.children.push_back(FrameSystem{FrameSystemId::Of<fs::EarlyUpdate>(), &MainThreadQueue::Drain, {
      Leaf(FrameSystemId::Of<fs::EarlyUpdate::InputUpdate>(), &Input::Update),
  }});
  root.children.push_back(FrameSystem{FrameSystemId::Of<fs::Update>(), {}, {
      Leaf(FrameSystemId::Of<fs::Update::RunBehaviourUpdate>(), &Detail::RunBehaviourUpdate),
      Leaf(FrameSystemId::Of<fs::Update::RunRoutines>(), &Detail::RunRoutines),
      Leaf(FrameSystemId::Of<fs::Update::RunDelayedCalls>(), &Detail::RunDelayedCalls),
  }});
  root.children.push_back(FrameSystem{FrameSystemId::Of<fs::LateUpdate>(), {}, {
      Leaf(FrameSystemId::Of<fs::LateUpdate::RunBehaviourLateUpdate>(), &Detail::RunBehaviourLateUpdate),
  }});
  root.children.push_back(FrameSystem{FrameSystemId::Of<fs::EndOfFrame>(), {}, {
      Leaf(FrameSystemId::Of<fs::EndOfFrame::RunEndOfFrameRoutines>(), &Detail::RunEndOfFrameRoutines),
      Leaf(FrameSystemId::Of<fs::EndOfFrame::ProcessDestroys>(), &Detail::ProcessDestroys),
  }});
  return root;
}

// Built on first use. It returns the pointer by reference so that Set can replace it, while the
// const tree behind it is not edited in place.
std::shared_ptr<const FrameSystem>& Tree() {
  static std::shared_ptr<const FrameSystem> tree = std::make_shared<const FrameSystem>(BuildDefault());
  return tree;
}

void WalkSystem(const FrameSystem& system) {
  // Grouping nodes such as the root have no update, and calling an empty std::function would
  // throw.
  if (system.update) system.update();
  for (const auto& child : system.children) WalkSystem(child);
}

}  // namespace

std::string FrameSystemId::DemangledName(const std::type_info& info) {
  int status = 0;
  char* demangled = abi::__cxa_demangle(info.name(), nullptr, nullptr, &status);
  std::string name = status == 0 && demangled ? demangled : info.name();
  // The demangler allocates with malloc, hence free; on failure the pointer is null, which free
  // accepts.
  std::free(demangled);
  // Written the way type names read elsewhere in the engine: "A.B.C".
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      out += '.';
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

FrameSystem FrameLoop::Current() { return *Tree(); }
void FrameLoop::Set(FrameSystem tree) { Tree() = std::make_shared<const FrameSystem>(std::move(tree)); }
FrameSystem FrameLoop::Default() { return BuildDefault(); }

// The search is preorder, so the first match wins if an id occurs twice. The result points into
// the tree, and inserting into or erasing from the children list that holds it can invalidate it.
FrameSystem* FrameLoop::Find(FrameSystem& root, const FrameSystemId& id) {
  if (root.id == id) return &root;
  for (auto& child : root.children)
    if (FrameSystem* found = Find(child, id)) return found;
  return nullptr;
}

// Only direct children of the group are compared with `after`. With children A, B, C and `after`
// B, i is 1 and the system lands at index 2: A, B, new, C. On false the tree is unchanged.
bool FrameLoop::InsertAfter(FrameSystem& root, const FrameSystemId& group, const FrameSystemId& after,
                            FrameSystem system) {
  FrameSystem* g = Find(root, group);
  if (!g) return false;
  for (size_t i = 0; i < g->children.size(); ++i) {
    if (g->children[i].id == after) {
      g->children.insert(g->children.begin() + static_cast<std::ptrdiff_t>(i) + 1, std::move(system));
      return true;
    }
  }
  return false;
}

// The new system runs before the group's other children but after the group's own update.
bool FrameLoop::InsertFirst(FrameSystem& root, const FrameSystemId& group, FrameSystem system) {
  FrameSystem* g = Find(root, group);
  if (!g) return false;
  g->children.insert(g->children.begin(), std::move(system));
  return true;
}

// The local reference also keeps the running std::function alive if an update calls Set, which
// would otherwise release the tree being walked.
void FrameLoop::Walk() {
  // Hold the tree for the whole walk: a Set() during the frame applies next frame.
  std::shared_ptr<const FrameSystem> tree = Tree();
  WalkSystem(*tree);
}

}  // namespace Engine
