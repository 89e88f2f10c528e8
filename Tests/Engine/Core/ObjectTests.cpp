#include <gtest/gtest.h>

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
  EXPECT_EQ(go->GetName(), "A");  // name and id stay readable
  EXPECT_THROW(go->AddComponent<Plain>(), MissingObjectError);
  EXPECT_THROW(go->GetTransform(), MissingObjectError);
  EXPECT_THROW(go->SetActive(false), MissingObjectError);
}

TEST_F(ObjectModel, InstanceIdsOnlyGrow) {
  auto a = GameObject::Create("A");
  auto b = GameObject::Create("B");
  const auto idA = a->GetInstanceID();
  DestroyImmediate(a);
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
  Step(1, 1.0f / 60.0f);   // 0.5 s
  EXPECT_FALSE(static_cast<bool>(go));
}

TEST_F(ObjectModel, ASecondDestroyWithAShorterDelayBringsItForward) {
  auto go = GameObject::Create("A");
  Destroy(go, 10.0f);
  Destroy(go, 0.0f);
  Step();
  EXPECT_FALSE(static_cast<bool>(go));
}

TEST_F(ObjectModel, TheTransformCannotBeDestroyedAlone) {
  auto go = GameObject::Create("A");
  DestroyImmediate(go->GetTransform());
  EXPECT_TRUE(static_cast<bool>(go->GetTransform()));
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "cannot be destroyed on its own"));
}

TEST_F(ObjectModel, ComponentQueriesMatchDerivedTypesAndSearchChildren) {
  auto parent = GameObject::Create("P");
  auto child = GameObject::Create("C");
  child->GetTransform()->SetParent(parent->GetTransform());
  auto plain = child->AddComponent<Plain>();
  EXPECT_EQ(parent->GetComponent<Plain>(), nullptr);
  EXPECT_EQ(parent->GetComponentInChildren<Behaviour>(), plain);
  EXPECT_EQ(child->GetComponentInParent<Plain>(), plain);
  EXPECT_EQ(child->GetComponents<Component>().size(), 2u);  // transform + behaviour
  child->SetActive(false);
  EXPECT_EQ(parent->GetComponentInChildren<Plain>(), nullptr);
  EXPECT_EQ(parent->GetComponentInChildren<Plain>(true), plain);
  EXPECT_EQ(parent->GetComponentsInChildren<Plain>(true).size(), 1u);
}

TEST_F(ObjectModel, TimeScaleScalesGameTimeOnly) {
  Time::SetScale(0.5f);
  Step(10, 0.1f);
  EXPECT_NEAR(Time::Now(), 0.5, 1e-6);
  EXPECT_NEAR(Time::UnscaledNow(), 1.0, 1e-6);
  EXPECT_FLOAT_EQ(Time::Delta(), 0.05f);
  EXPECT_EQ(Time::FrameCount(), 10);
  EXPECT_THROW(Time::SetScale(-1.0f), ArgumentOutOfRangeError);
}

}  // namespace
