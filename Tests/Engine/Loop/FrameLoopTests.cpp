/*
 * Edits the tree of systems that make up a frame and checks what later frames run. An edit that is
 * to take effect follows one path: take the current tree into a local variable, insert into that,
 * and hand it back with Set. Systems report through g_Order or captured locals, so order and
 * timing can be read after Step.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Loop/FrameLoop.h"
#include "Engine/Scene/GameObject.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;

namespace {

// Every test puts the default tree back: the tree is process state, and the
// systems a test inserts capture that test's locals.
class FrameLoops : public TestSupport::EngineFixture {
 protected:
  void TearDown() override {
    // Put back before the base TearDown, so no system of the test is left in the tree while the
    // fixture shuts down.
    FrameLoop::Set(FrameLoop::Default());
    TestSupport::EngineFixture::TearDown();
  }
};

// Shared by the behaviour and the inserted system, since the order between the two is what counts.
std::vector<std::string> g_Order;

class LateRecorder : public Behaviour {
 protected:
  void LateUpdate() override { g_Order.push_back("late"); }
};

struct AfterLate {
  static constexpr std::string_view kFrameSystemName = "AfterLate";
};

TEST_F(FrameLoops, ASystemInsertedAfterANamedStepRunsRightAfterIt) {
  g_Order.clear();
  GameObject::Create("A")->AddComponent<LateRecorder>();
  FrameSystem tree = FrameLoop::Current();
  ASSERT_TRUE(FrameLoop::InsertAfter(tree, FrameSystemId::Of<FrameSteps::LateUpdate>(),
                                     FrameSystemId::Of<FrameSteps::LateUpdate::RunBehaviourLateUpdate>(),
                                     {FrameSystemId::Of<AfterLate>(), [] { g_Order.push_back("after"); }, {}}));
  FrameLoop::Set(tree);
  Step(2);
  EXPECT_EQ(g_Order, (std::vector<std::string>{"late", "after", "late", "after"}));

  FrameSystem copy = FrameLoop::Current();
  const FrameSystem* late = FrameLoop::Find(copy, FrameSystemId::Of<FrameSteps::LateUpdate>());
  ASSERT_NE(late, nullptr);
  // LateUpdate now holds the behaviour step at 0 and the inserted system at 1.
  ASSERT_EQ(late->children.size(), 2u);
  EXPECT_EQ(late->children[1].id.name, "AfterLate");
}

TEST_F(FrameLoops, InsertingAfterAMissingStepChangesNothing) {
  FrameSystem tree = FrameLoop::Current();
  // A failed insert returns false and leaves the three children of Update as they were.
  EXPECT_FALSE(FrameLoop::InsertAfter(tree, FrameSystemId::Of<FrameSteps::Update>(), FrameSystemId{"Nope"}, {}));
  EXPECT_EQ(FrameLoop::Find(tree, FrameSystemId::Of<FrameSteps::Update>())->children.size(), 3u);
}

TEST_F(FrameLoops, AnEditDuringAFrameAppliesFromTheNextFrame) {
  int runs = 0;
  bool edited = false;
  FrameSystem tree = FrameLoop::Current();
  // Editor runs in Update and replaces the tree in mid-frame. Counter still does not run until the
  // next frame, because the frame under way keeps to the tree it began with.
  FrameLoop::InsertFirst(tree, FrameSystemId::Of<FrameSteps::Update>(), {FrameSystemId{"Editor"}, [&] {
                                                                          // Editor stays in the tree, so without this flag
                                                                          // each frame would insert another Counter.
                                                                          if (edited) return;
                                                                          edited = true;
                                                                          FrameSystem t = FrameLoop::Current();
                                                                          FrameLoop::InsertFirst(t, FrameSystemId::Of<FrameSteps::EndOfFrame>(),
                                                                                                 {FrameSystemId{"Counter"}, [&] { ++runs; }, {}});
                                                                          FrameLoop::Set(t);
                                                                        }, {}});
  FrameLoop::Set(tree);
  Step();
  EXPECT_EQ(runs, 0);
  Step();
  EXPECT_EQ(runs, 1);
}

TEST_F(FrameLoops, TypeIdsWithoutADeclaredNameUseTheDemangledName) {
  struct Local {};
  EXPECT_NE(FrameSystemId::Of<FrameSteps::Root>().name, FrameSystemId::Of<AfterLate>().name);
  // FrameSystem declares no name of its own, so its id takes the type's name, with a dot for the
  // scope operator.
  EXPECT_EQ(FrameSystemId::Of<FrameSystem>().name, "Engine.FrameSystem");
}

}  // namespace
