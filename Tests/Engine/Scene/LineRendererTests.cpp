/*
 * Checks point storage on line renderers, component fields loaded from scene text, the link
 * between anchored and local position on UI rects, and the bounds of integer random ranges. The
 * tests that build objects run on the engine fixture and look up or create what they need
 * themselves. The random test uses no fixture and sets its own seed.
 */
#include <gtest/gtest.h>

#include "Engine/Assets/Documents.h"
#include "Engine/Core/Random.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/LineRenderer.h"
#include "Engine/Scene/SceneManager.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;

namespace {

class RenderParts : public TestSupport::EngineFixture {};

TEST_F(RenderParts, LinePointsByIndexCountWidthAndColour) {
  auto line = GameObject::Create("Bolt")->AddComponent<LineRenderer>();
  EXPECT_EQ(line->PositionCount(), 0);
  line->SetPositionCount(2);
  line->SetPosition(1, {1, 2, 3});
  // Only index 1 was written, so this reads the value a new point starts with.
  EXPECT_EQ(line->GetPosition(0), Vector3::Zero());
  EXPECT_EQ(line->GetPosition(1), (Vector3{1, 2, 3}));
  line->SetPositionCount(3);
  EXPECT_EQ(line->GetPosition(1), (Vector3{1, 2, 3})) << "a longer line keeps its first points";
  line->SetPositionCount(1);
  EXPECT_EQ(line->PositionCount(), 1);
  // After shrinking to one point, index 1 is the first one past the end.
  EXPECT_THROW(line->GetPosition(1), ArgumentOutOfRangeError);
  EXPECT_THROW(line->SetPosition(-1, {}), ArgumentOutOfRangeError);
  EXPECT_THROW(line->SetPositionCount(-1), ArgumentOutOfRangeError);
  // A negative width is stored as zero instead of being refused with an exception, unlike a
  // negative count.
  line->SetWidth(-2.0f);
  EXPECT_EQ(line->Width(), 0.0f);
  line->SetColor(Color::Red());
  EXPECT_EQ(line->GetColor(), Color::Red());
}

TEST_F(RenderParts, DocumentsSetLineAndCameraFields) {
  Documents::LoadSceneFromText(R"({"document":"scene","objects":[
      {"id":1,"name":"Bolt","components":[
        {"id":2,"type":"Engine.LineRenderer","fields":{"positions":[{"x":0,"y":0,"z":0},{"x":10,"y":0,"z":0}],
                                                      "width":0.5,"color":{"r":0,"g":0,"b":1,"a":1}}}]},
      {"id":3,"name":"Main Camera","components":[
        {"id":4,"type":"Engine.Camera","fields":{"backgroundColor":{"r":1,"g":0,"b":0,"a":1}}}]}]})",
                               "Game");
  auto line = SceneManager::FindFirst<LineRenderer>();
  // Asserted because the lines below dereference it.
  ASSERT_TRUE(line);
  EXPECT_EQ(line->PositionCount(), 2);
  EXPECT_EQ(line->GetPosition(1), (Vector3{10, 0, 0}));
  EXPECT_EQ(line->Width(), 0.5f);
  EXPECT_EQ(line->GetColor(), Color::Blue());
  EXPECT_EQ(SceneManager::FindFirst<Camera>()->BackgroundColor(), Color::Red());
}

TEST_F(RenderParts, AnchoredPosition3DJoinsAnchoredXYWithLocalZ) {
  auto rect = GameObject::CreateUI("Title")->GetRectTransform();
  // The z of 7 has to survive the two-value anchored write that follows, giving {1, 2, 7}.
  rect->SetLocalPosition({5, 6, 7});
  rect->SetAnchoredPosition({1, 2});
  EXPECT_EQ(rect->AnchoredPosition3D(), (Vector3{1, 2, 7}));
  rect->SetAnchoredPosition3D({3, 4, 9});
  EXPECT_EQ(rect->AnchoredPosition(), (Vector2{3, 4}));
  EXPECT_EQ(rect->LocalPosition().z, 9.0f);
}

TEST(RandomRange, UpperBoundIsExcludedAndAnEmptyRangeGivesItsLowerBound) {
  Random::InitState(7);
  bool sawZero = false, sawNine = false;
  // With ten equally likely values, 2000 draws make missing either end practically impossible.
  for (int i = 0; i < 2000; ++i) {
    const int v = Random::Range(0, 10);
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
    sawZero |= v == 0;
    sawNine |= v == 9;
  }
  EXPECT_TRUE(sawZero && sawNine);
  EXPECT_EQ(Random::Range(5, 5), 5);
  // Reversed bounds count as empty too, so the first argument comes back.
  EXPECT_EQ(Random::Range(5, 2), 5);
}

}  // namespace
