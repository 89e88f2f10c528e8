/*
 * Checks which lifecycle hooks run, in what order and at what moment, as objects are created,
 * activated, disabled and destroyed. Recorder writes its hooks to the shared list g_Calls; a test
 * acts, calls Step for a frame, and compares what Take returns. Because Take also empties the
 * list, each comparison covers just the calls since the previous one, and a bare Take drops the
 * setup calls. Other behaviours add a component or throw in mid-frame, to show how the walk over
 * the behaviours copes.
 */
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/LifecycleBatch.h"
#include "Engine/Scene/SceneManager.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;

namespace {

std::vector<std::string> g_Calls;

// Records every hook as "<object name>.<hook>".
class Recorder : public Behaviour {
 protected:
  // Reads the object's name, so the object must still be usable in each hook, OnDestroy included.
  void Note(const char* hook) { g_Calls.push_back(GetName() + "." + hook); }
  void OnCreate() override { Note("OnCreate"); }
  void OnEnable() override { Note("OnEnable"); }
  void OnStart() override { Note("OnStart"); }
  void Update() override { Note("Update"); }
  void LateUpdate() override { Note("LateUpdate"); }
  void OnDisable() override { Note("OnDisable"); }
  void OnDestroy() override { Note("OnDestroy"); }
};

// Adds a Recorder to another object during its first Update.
class Spawner : public Behaviour {
 public:
  Ref<GameObject> target;
 protected:
  void Update() override {
    if (target) {
      target->AddComponent<Recorder>();
      // Clearing the target makes this happen once; otherwise each Update would add one more
      // Recorder.
      target.Reset();
    }
  }
};

class Lifecycle : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // The list is global, so calls left by an earlier test would otherwise show up in this one.
    g_Calls.clear();
  }
  std::vector<std::string> Take() { return std::exchange(g_Calls, {}); }
};

using Calls = std::vector<std::string>;

TEST_F(Lifecycle, CreationOnAnActiveObjectRunsCreateAndEnableAtOnceAndStartBeforeTheFirstUpdate) {
  auto go = GameObject::Create("A");
  go->AddComponent<Recorder>();
  EXPECT_EQ(Take(), (Calls{"A.OnCreate", "A.OnEnable"}));
  // OnStart is held until this frame and comes before the first Update; the second Step shows that
  // it is not repeated.
  Step();
  EXPECT_EQ(Take(), (Calls{"A.OnStart", "A.Update", "A.LateUpdate"}));
  Step();
  EXPECT_EQ(Take(), (Calls{"A.Update", "A.LateUpdate"}));
}

TEST_F(Lifecycle, CreationOnAnInactiveObjectWaitsForActivation) {
  auto go = GameObject::Create("A");
  go->SetActive(false);
  go->AddComponent<Recorder>();
  Step();
  // Nothing runs while the object is inactive, not even OnCreate, which comes with the activation
  // below.
  EXPECT_TRUE(Take().empty());
  go->SetActive(true);
  EXPECT_EQ(Take(), (Calls{"A.OnCreate", "A.OnEnable"}));
  Step();
  EXPECT_EQ(Take(), (Calls{"A.OnStart", "A.Update", "A.LateUpdate"}));
}

TEST_F(Lifecycle, ActivationAndDeactivationCascadeParentFirst) {
  auto parent = GameObject::Create("P");
  auto child = GameObject::Create("C");
  child->GetTransform()->SetParent(parent->GetTransform());
  parent->AddComponent<Recorder>();
  child->AddComponent<Recorder>();
  Step();
  Take();

  parent->SetActive(false);
  EXPECT_EQ(Take(), (Calls{"P.OnDisable", "C.OnDisable"}));
  // The child's own flag is untouched by the parent; only the combined state changes, which is why
  // the child comes back with the parent.
  EXPECT_TRUE(child->IsActiveSelf());
  EXPECT_FALSE(child->IsActiveInHierarchy());
  Step();
  EXPECT_TRUE(Take().empty());

  parent->SetActive(true);
  EXPECT_EQ(Take(), (Calls{"P.OnEnable", "C.OnEnable"}));
}

TEST_F(Lifecycle, AChildDeactivatedOnItsOwnStaysQuietWhenTheParentComesBack) {
  auto parent = GameObject::Create("P");
  auto child = GameObject::Create("C");
  child->GetTransform()->SetParent(parent->GetTransform());
  child->AddComponent<Recorder>();
  child->SetActive(false);
  parent->SetActive(false);
  // Drops the setup calls, among them the child's OnDisable, so that the empty list below speaks
  // for the parent's return alone.
  Take();
  parent->SetActive(true);
  EXPECT_TRUE(Take().empty());
}

TEST_F(Lifecycle, AComponentAddedDuringUpdateStartsNextFrame) {
  auto spawner = GameObject::Create("S");
  auto target = GameObject::Create("T");
  spawner->AddComponent<Spawner>()->target = target;
  Step();
  // Creation and enabling happen at once within the frame, but OnStart and the updates wait: even
  // this frame's LateUpdate passes the new component by.
  EXPECT_EQ(Take(), (Calls{"T.OnCreate", "T.OnEnable"}));
  Step();
  EXPECT_EQ(Take(), (Calls{"T.OnStart", "T.Update", "T.LateUpdate"}));
}

TEST_F(Lifecycle, DestroyDuringAFrameKeepsTheObjectUntilTheEndOfTheFrame) {
  auto go = GameObject::Create("A");
  auto r = go->AddComponent<Recorder>();
  Step();
  Take();
  // Outside a frame this only queues the object. It still gets its Update and LateUpdate in the
  // next Step and is removed at the end of it.
  Destroy(go);
  EXPECT_TRUE(static_cast<bool>(go));
  EXPECT_TRUE(go->IsQueuedForDestroy());
  Step();
  EXPECT_EQ(Take(), (Calls{"A.Update", "A.LateUpdate", "A.OnDisable", "A.OnDestroy"}));
  EXPECT_FALSE(static_cast<bool>(go));
  EXPECT_TRUE(go.IsPresent());
  // The component goes with its object, so a reference to it reads as dead too.
  EXPECT_FALSE(static_cast<bool>(r));
}

TEST_F(Lifecycle, DestroyingAParentDestroysChildrenFirst) {
  auto parent = GameObject::Create("P");
  auto child = GameObject::Create("C");
  child->GetTransform()->SetParent(parent->GetTransform());
  parent->AddComponent<Recorder>();
  child->AddComponent<Recorder>();
  Take();
  DestroyImmediate(parent);
  // Each object finishes both of its hooks before the next begins, and the child comes before the
  // parent, the reverse of the activation order.
  EXPECT_EQ(Take(), (Calls{"C.OnDisable", "C.OnDestroy", "P.OnDisable", "P.OnDestroy"}));
  EXPECT_FALSE(static_cast<bool>(child));
}

TEST_F(Lifecycle, DestroyingAComponentLeavesItsObject) {
  auto go = GameObject::Create("A");
  auto r = go->AddComponent<Recorder>();
  Take();
  Destroy(r);
  EXPECT_TRUE(go->GetComponent<Recorder>().IsPresent());  // still there this frame
  Step();
  EXPECT_EQ(Take(), (Calls{"A.OnStart", "A.Update", "A.LateUpdate", "A.OnDisable", "A.OnDestroy"}));
  EXPECT_FALSE(go->GetComponent<Recorder>().IsPresent());
  EXPECT_TRUE(static_cast<bool>(go));
}

TEST_F(Lifecycle, ANeverCreatedComponentGetsNoDestroyHook) {
  auto go = GameObject::Create("A");
  go->SetActive(false);
  go->AddComponent<Recorder>();
  DestroyImmediate(go);
  // OnDestroy is paired with OnCreate: the component was added to an inactive object, so neither
  // ran.
  EXPECT_TRUE(Take().empty());
}

TEST_F(Lifecycle, DisablingCallsDisableAndSkipsUpdates) {
  auto go = GameObject::Create("A");
  auto r = go->AddComponent<Recorder>();
  Step();
  Take();
  r->SetEnabled(false);
  EXPECT_EQ(Take(), (Calls{"A.OnDisable"}));
  Step();
  EXPECT_TRUE(Take().empty());
  r->SetEnabled(true);
  Step();
  // OnEnable runs again when the component is enabled again, but OnStart does not: it already ran
  // in the first Step.
  EXPECT_EQ(Take(), (Calls{"A.OnEnable", "A.Update", "A.LateUpdate"}));
}

TEST_F(Lifecycle, HooksHeldBackByABatchRunWhenItEnds) {
  auto existing = GameObject::Create("E");
  auto r = existing->AddComponent<Recorder>();
  Take();
  {
    // Holds hooks back until its destructor runs at the closing brace, which is why it has a block
    // of its own.
    LifecycleBatch batch;
    r->SetEnabled(false);  // disabling is never held back
    r->SetEnabled(true);
    GameObject::Create("N")->AddComponent<Recorder>();
    EXPECT_EQ(Take(), (Calls{"E.OnDisable"}));
  }
  // The held hooks run in the order they were asked for: E was enabled before N was created.
  EXPECT_EQ(Take(), (Calls{"E.OnEnable", "N.OnCreate", "N.OnEnable"}));
}

class Thrower : public Behaviour {
 protected:
  void Update() override { throw std::runtime_error("boom in update"); }
};

TEST_F(Lifecycle, AnExceptionInAHookIsLoggedAndTheFrameGoesOn) {
  GameObject::Create("T")->AddComponent<Thrower>();
  // Created after the thrower, so the walk gets here only if it carries on past the exception.
  GameObject::Create("A")->AddComponent<Recorder>();
  Step();
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "boom in update"));
  auto calls = Take();
  EXPECT_NE(std::find(calls.begin(), calls.end(), "A.Update"), calls.end());
}

// Throws from Update and LateUpdate; one may destroy its own object first and
// throw something that is not a std::exception.
class EveryFrameThrower : public Behaviour {
 public:
  // Chooses between throwing a std::exception with the object intact and destroying the object
  // before throwing an int.
  bool destroyFirst = false;

 protected:
  void Update() override {
    if (!destroyFirst) throw std::runtime_error("update of " + GetName());
    DestroyImmediate(GetGameObject());
    throw 7;
  }
  void LateUpdate() override { throw std::logic_error("late update of " + GetName()); }
};

TEST_F(Lifecycle, ExceptionsFromSeveralBehavioursOfOneWalkAreEachLoggedAgainstTheirOwn) {
  auto a = GameObject::Create("A")->AddComponent<EveryFrameThrower>();
  GameObject::Create("R1")->AddComponent<Recorder>();
  auto b = GameObject::Create("B")->AddComponent<EveryFrameThrower>();
  auto c = GameObject::Create("C")->AddComponent<EveryFrameThrower>();
  GameObject::Create("R2")->AddComponent<Recorder>();
  auto d = GameObject::Create("D")->AddComponent<EveryFrameThrower>();  // the last of the walk
  c->destroyFirst = true;
  // Read before the Step, because c is destroyed during it and a dead reference refuses every use.
  const int64_t ids[] = {a->GetInstanceID(), b->GetInstanceID(), c->GetInstanceID(), d->GetInstanceID()};
  Take();
  Step();
  // The recorders stand among the throwers, and each phase still reaches both of them.
  EXPECT_EQ(Take(), (Calls{"R1.OnStart", "R2.OnStart", "R1.Update", "R2.Update", "R1.LateUpdate", "R2.LateUpdate"}));
  std::vector<std::pair<std::string, int64_t>> errors;
  for (const LogEntry& e : Logs().Entries())
    if (e.level == LogLevel::Error) errors.emplace_back(e.message, e.contextId);
  // One entry for each exception, in walk order: four from Update, then three from LateUpdate.
  // Each carries the id of its own component, even for C, whose object was already destroyed when
  // it threw.
  const std::vector<std::pair<std::string, int64_t>> expected{
      {"update of A", ids[0]},
      {"update of B", ids[1]},
      {"An unknown exception left a lifecycle hook.", ids[2]},
      {"update of D", ids[3]},
      {"late update of A", ids[0]},
      {"late update of B", ids[1]},  // C is gone: no LateUpdate
      {"late update of D", ids[3]}};
  EXPECT_EQ(errors, expected);
}

}  // namespace
