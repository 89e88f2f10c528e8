/*
 * Checks the init and dispose cycle in two forms, a plain class and a scene component. The test
 * types count their hook runs, which shows whether a call really did something or was turned away
 * with a warning. The component form can also destroy its GameObject on disposal; that happens at
 * the end of the frame, so those tests call Step() before looking at the object.
 */
#include "Scripts/Core/Base/Initializable.h"

#include <gtest/gtest.h>

#include "Engine/Scene/GameObject.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Scripts/Core/Base/InitializableObject.h"
#include "Tests/Support/EngineFixture.h"

namespace InitializableTestTypes {

class Counted : public Game::Core::Initializable {
 public:
  int inits = 0;
  int disposes = 0;
  // The two flags start at the opposite of the expected value, so a hook that never ran can't pass
  // the checks: Initialized() must already be true in OnInitialize and already false in OnDispose.
  bool flagInInit = false;
  bool flagInDispose = true;

 protected:
  void OnInitialize() override {
    ++inits;
    flagInInit = Initialized();
  }
  void OnDispose() override {
    ++disposes;
    flagInDispose = Initialized();
  }
};

class CountedComponent : public Game::Core::InitializableObject {
 public:
  int inits = 0;
  int disposes = 0;
  int overriddenDisposes = 0;
  // Counts only calls that go through the virtual Dispose(), to tell them from Dispose(bool).
  // Declaring it hides the base's other overload, which the using line below brings back.
  void Dispose() override {
    ++overriddenDisposes;
    InitializableObject::Dispose();
  }
  using InitializableObject::Dispose;

 protected:
  void OnInitialize() override { ++inits; }
  void OnDispose() override { ++disposes; }
};

}  // namespace InitializableTestTypes

ENGINE_TYPE(InitializableTestTypes::CountedComponent, type.Base<Game::Core::InitializableObject>();)

namespace {

using namespace InitializableTestTypes;
using Engine::LogLevel;
using Initializables = TestSupport::EngineFixture;

TEST_F(Initializables, InitTwiceRunsTheHookOnceAndWarnsWithTheClassName) {
  Counted c;
  c.Init();
  EXPECT_TRUE(c.flagInInit);
  c.Init();
  EXPECT_EQ(c.inits, 1);
  EXPECT_EQ(Logs().Count(LogLevel::Warning, "[Counted] Init called multiple times."), 1u);
  EXPECT_TRUE(c.Initialized());
}

TEST_F(Initializables, DisposeWithoutInitWarnsAndCyclesRunTheHooksAgain) {
  Counted c;
  c.Dispose();
  EXPECT_EQ(c.disposes, 0);
  EXPECT_EQ(Logs().Count(LogLevel::Warning, "[Counted] Dispose called without Init."), 1u);

  c.Init();
  c.Dispose();
  EXPECT_FALSE(c.flagInDispose);  // cleared before the hook runs
  c.Init();
  // Two inits but one dispose: the Dispose before the first Init ran no hook.
  EXPECT_EQ(c.inits, 2);
  EXPECT_EQ(c.disposes, 1);

  c.SetInitialized(false);  // writing the flag runs no hook
  EXPECT_EQ(c.disposes, 1);
  EXPECT_FALSE(c.Initialized());
}

TEST_F(Initializables, ComponentRunsItsHooksAndWarningsNameTheCarrier) {
  auto comp = Engine::GameObject::Create("holder")->AddComponent<CountedComponent>();
  comp->Init();
  comp->Dispose();
  comp->Init();
  EXPECT_EQ(comp->inits, 2);
  EXPECT_EQ(comp->disposes, 1);
  comp->Init();
  EXPECT_EQ(Logs().Count(LogLevel::Warning, "[InitializableDelagate] Init called multiple times."), 1u);
  comp->Dispose();
  // The first Dispose cleared the flag, so this one counts as a Dispose without Init.
  comp->Dispose();
  EXPECT_EQ(Logs().Count(LogLevel::Warning, "[InitializableDelagate] Dispose called without Init."), 1u);
}

TEST_F(Initializables, DisposeWithDestroyDoesNothingUninitialisedElseDisposesThenDestroys) {
  auto comp = Engine::GameObject::Create("holder")->AddComponent<CountedComponent>();
  // Taken now because this handle turns false once the object is destroyed, which is how the
  // checks below see it.
  auto go = comp->GetGameObject();
  // Unlike the plain Dispose(), this form stays silent when uninitialised, and it leaves the
  // object alone even though destruction was asked for.
  comp->Dispose(true);
  Step();
  EXPECT_TRUE(go);
  EXPECT_EQ(Logs().Count(LogLevel::Warning), 0u);

  comp->Init();
  comp->Dispose(true);
  // Read before the next Step(), while the component still exists.
  EXPECT_EQ(comp->disposes, 1);
  EXPECT_EQ(comp->overriddenDisposes, 0);  // the override is bypassed
  EXPECT_FALSE(comp->Initialized());
  EXPECT_TRUE(go);  // deferred to the end of the frame
  Step();
  EXPECT_FALSE(go);

  auto kept = Engine::GameObject::Create("kept")->AddComponent<CountedComponent>();
  kept->Init();
  // With false the dispose hook still runs, but the object outlives the frame.
  kept->Dispose(false);
  Step();
  EXPECT_EQ(kept->disposes, 1);
  EXPECT_TRUE(kept->GetGameObject());
}

}  // namespace
