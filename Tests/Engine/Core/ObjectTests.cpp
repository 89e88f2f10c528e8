/*
 * Checks how references, destruction, component queries and the clocks behave, on a fixture that
 * supplies Step to advance frames and Logs to read messages. A Ref answers two separate questions
 * here: whether it points at something, dead or alive (IsPresent), and whether that something is
 * alive (its bool value). DestroyImmediate is followed both outside a frame, where it completes at
 * once, and inside one, where the memory is kept until the destroy pass. Partner counts its live
 * instances, so the later tests can tell released memory from an object that merely reads as
 * destroyed.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Core/Time.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;

namespace {

using ObjectModel = TestSupport::EngineFixture;

class Plain : public Behaviour {};

TEST_F(ObjectModel, ADefaultRefIsNeitherAliveNorPresent) {
  Ref<GameObject> none;
  EXPECT_FALSE(static_cast<bool>(none));
  EXPECT_FALSE(none.IsPresent());
  EXPECT_TRUE(none == nullptr);
  EXPECT_THROW(none->GetName(), MissingObjectError);
}

TEST_F(ObjectModel, ADestroyedObjectStaysPresentButIsNotAlive) {
  auto go = GameObject::Create("A");
  DestroyImmediate(go);
  EXPECT_FALSE(static_cast<bool>(go));
  EXPECT_FALSE(IsAlive(go));
  EXPECT_TRUE(go.IsPresent());
  // Outside a frame the destroy step is the destroy pass: the memory has gone,
  // and every use is refused.
  EXPECT_EQ(go.Get(), nullptr);
  // The arrow operator itself throws on a destroyed scene object, so none of these calls reaches
  // its member.
  EXPECT_THROW(go->GetName(), MissingObjectError);
  EXPECT_THROW(go->AddComponent<Plain>(), MissingObjectError);
  EXPECT_THROW(go->GetTransform(), MissingObjectError);
  EXPECT_THROW(go->SetActive(false), MissingObjectError);
}

TEST_F(ObjectModel, InstanceIdsOnlyGrow) {
  auto a = GameObject::Create("A");
  auto b = GameObject::Create("B");
  const auto idA = a->GetInstanceID();
  DestroyImmediate(a);
  // Created after the first object was destroyed, so an id handed out again would break the strict
  // order a < b < c.
  auto c = GameObject::Create("C");
  EXPECT_GT(idA, 0);
  EXPECT_GT(b->GetInstanceID(), idA);
  EXPECT_GT(c->GetInstanceID(), b->GetInstanceID());
}

TEST_F(ObjectModel, DelayedDestroyWaitsForGameTime) {
  auto go = GameObject::Create("A");
  Destroy(go, 0.5f);
  Step(29, 1.0f / 60.0f);  // 0.483 s
  EXPECT_TRUE(static_cast<bool>(go));
  // The thirtieth step brings the clock to the delay, and the object goes within that same step,
  // not one later.
  Step(1, 1.0f / 60.0f);   // 0.5 s
  EXPECT_FALSE(static_cast<bool>(go));
}

TEST_F(ObjectModel, ASecondDestroyWithAShorterDelayBringsItForward) {
  auto go = GameObject::Create("A");
  Destroy(go, 10.0f);
  // One step is enough afterwards, so the zero delay replaces the ten-second one instead of
  // queueing behind it.
  Destroy(go, 0.0f);
  Step();
  EXPECT_FALSE(static_cast<bool>(go));
}

TEST_F(ObjectModel, TheTransformCannotBeDestroyedAlone) {
  auto go = GameObject::Create("A");
  // The request is refused with a logged error, not an exception, and the object keeps its
  // transform.
  DestroyImmediate(go->GetTransform());
  EXPECT_TRUE(static_cast<bool>(go->GetTransform()));
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "cannot be destroyed on its own"));
}

TEST_F(ObjectModel, ComponentQueriesMatchDerivedTypesAndSearchChildren) {
  auto parent = GameObject::Create("P");
  auto child = GameObject::Create("C");
  child->GetTransform()->SetParent(parent->GetTransform());
  auto plain = child->AddComponent<Plain>();
  // The component sits on the child, so the parent's own query finds nothing while the downward
  // one does, here through the base type Behaviour.
  EXPECT_EQ(parent->GetComponent<Plain>(), nullptr);
  EXPECT_EQ(parent->GetComponentInChildren<Behaviour>(), plain);
  EXPECT_EQ(child->GetComponentInParent<Plain>(), plain);
  EXPECT_EQ(child->GetComponents<Component>().size(), 2u);  // transform + behaviour
  // Without the true argument the downward search passes over inactive objects; with it the same
  // component is found again.
  child->SetActive(false);
  EXPECT_EQ(parent->GetComponentInChildren<Plain>(), nullptr);
  EXPECT_EQ(parent->GetComponentInChildren<Plain>(true), plain);
  EXPECT_EQ(parent->GetComponentsInChildren<Plain>(true).size(), 1u);
}

TEST_F(ObjectModel, TimeScaleScalesGameTimeOnly) {
  // The clocks are process state: measured from where earlier tests left them.
  const double now = Time::Now(), unscaled = Time::UnscaledNow();
  const auto frames = Time::FrameCount();
  Time::SetScale(0.5f);
  // Ten steps of 0.1 add 1.0 to the unscaled clock and, at scale 0.5, 0.5 to game time.
  Step(10, 0.1f);
  Time::SetScale(1.0f);
  EXPECT_NEAR(Time::Now() - now, 0.5, 1e-6);
  EXPECT_NEAR(Time::UnscaledNow() - unscaled, 1.0, 1e-6);
  // Delta still holds the last step's 0.1 * 0.5 = 0.05; setting the scale back to 1 does not
  // recompute it.
  EXPECT_FLOAT_EQ(Time::Delta(), 0.05f);
  EXPECT_EQ(Time::FrameCount() - frames, 10);
  EXPECT_THROW(Time::SetScale(-1.0f), ArgumentOutOfRangeError);
}

// Counts its live instances; holds a reference to a partner (and to the
// partner's scene object), so two of them make a cycle of references.
class Partner : public Behaviour {
 public:
  // The count moves in the constructor and destructor, so it follows real memory and not the
  // destroyed state.
  Partner() { ++s_Live; }
  ~Partner() override { --s_Live; }
  Ref<Partner> partner;
  Ref<GameObject> partnerObject;
  // Runs inside Update when set, which lets a test act from the middle of a frame. An empty one is
  // skipped, since calling it would throw std::bad_function_call.
  std::function<void(Partner&)> onUpdate;
  static int s_Live;

 protected:
  void Update() override {
    if (onUpdate) onUpdate(*this);
  }
};
int Partner::s_Live = 0;

TEST_F(ObjectModel, ObjectsThatReferToEachOtherLetTheirMemoryGoOnceDestroyed) {
  struct Case {
    const char* name;
    bool immediate;  // DestroyImmediate outside a frame, or Destroy and a frame
  };
  for (const Case c : {Case{"DestroyImmediate", true}, Case{"Destroy", false}}) {
    SCOPED_TRACE(c.name);
    Ref<Partner> keptA, keptB;  // other holders outlive the objects
    for (int round = 0; round < 1000; ++round) {
      auto a = GameObject::Create("a")->AddComponent<Partner>();
      auto b = GameObject::Create("b")->AddComponent<Partner>();
      a->partner = b;
      a->partnerObject = b->GetGameObject();
      b->partner = a;
      b->partnerObject = a->GetGameObject();
      // Each round overwrites the kept pair, so after the loop they refer to the last round's
      // objects, already destroyed.
      keptA = a;
      keptB = b;
      if (c.immediate) {
        DestroyImmediate(a->GetGameObject());
        DestroyImmediate(b->GetGameObject());
      } else {
        Destroy(a->GetGameObject());
        Destroy(b->GetGameObject());
        Step();
      }
    }
    // Each case makes 2000 Partners; zero left means that neither the cycle nor the kept
    // references hold on to the memory of destroyed objects.
    EXPECT_EQ(Partner::s_Live, 0);
    // The references read as destroyed and refuse every use, as before.
    EXPECT_TRUE(keptA.IsPresent());
    EXPECT_TRUE(keptA != nullptr);
    EXPECT_FALSE(keptA);
    EXPECT_FALSE(IsAlive(keptB));
    EXPECT_EQ(keptA.Get(), nullptr);
    EXPECT_THROW((void)keptA->partner, MissingObjectError);
    EXPECT_THROW(keptB->GetGameObject(), MissingObjectError);
    EXPECT_THROW(keptB->GetName(), MissingObjectError);
    // Converting a destroyed reference with As yields an absent one, although keptA itself is
    // still present.
    EXPECT_FALSE(keptA.As<Behaviour>().IsPresent());
    EXPECT_TRUE(keptA == Ref<Behaviour>(keptA));  // identity survives
  }
}

TEST_F(ObjectModel, AnObjectDestroyedDuringAFrameKeepsItsMemoryUntilTheDestroyPass) {
  auto a = GameObject::Create("a")->AddComponent<Partner>();
  auto b = GameObject::Create("b")->AddComponent<Partner>();
  a->partner = b;
  b->partner = a;
  Step();  // both started
  // Stays -1 if the callback never runs, so the later check for 2 also proves that it did.
  int livesDuringFrame = -1;
  std::string nameAfterDestroy;
  a->onUpdate = [&](Partner& self) {
    DestroyImmediate(self.partner->GetGameObject());
    // Destroys the object whose Update is running. The lambda is stored in that component's
    // onUpdate, so freeing the component here would take away the captures the rest of the lambda
    // uses.
    DestroyImmediate(self.GetGameObject());
    // Both read as destroyed at once, but code may still run inside them.
    EXPECT_FALSE(self.partner);
    nameAfterDestroy = self.partner->GetName();
    livesDuringFrame = Partner::s_Live;
  };
  Step();
  EXPECT_EQ(nameAfterDestroy, "b");
  EXPECT_EQ(livesDuringFrame, 2);
  EXPECT_EQ(Partner::s_Live, 0);
  EXPECT_TRUE(a.IsPresent());
  EXPECT_THROW((void)a->onUpdate, MissingObjectError);
}

TEST_F(ObjectModel, AssetsStayOwnedByTheirReferencesEvenWhenDestroyed) {
  struct Asset : Object {
    Asset() : Object("asset") {}
  };
  Ref<Object> held = MakeObject<Asset>();
  // A weak pointer watches the memory without owning it, so held alone decides when the asset
  // goes.
  std::weak_ptr<Object> memory = held.Shared();
  // Destroying an asset changes its state but not its ownership: held reads as not alive, yet
  // unlike a destroyed scene object it can still be dereferenced.
  DestroyImmediate(held);
  EXPECT_FALSE(held);
  EXPECT_EQ(held->GetName(), "asset");  // still readable
  EXPECT_FALSE(memory.expired());
  held.Reset();
  EXPECT_TRUE(memory.expired());
}

}  // namespace
