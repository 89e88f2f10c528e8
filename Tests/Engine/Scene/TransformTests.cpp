/*
 * Checks how transforms combine along a parent chain, how they are reparented, ordered and looked
 * up, and how the offsets of UI rectangles follow from their anchors. The expected values are
 * worked out by hand and compared approximately where rotation or scale takes part.
 */
#include <gtest/gtest.h>

#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;

namespace {

using Transforms = TestSupport::EngineFixture;

TEST_F(Transforms, WorldPlacementCombinesTheParentChain) {
  auto parent = GameObject::Create("P")->GetTransform();
  auto child = GameObject::Create("C")->GetTransform();
  parent->SetPosition({10, 0, 0});
  parent->SetRotation(Quaternion::Euler(0, 90, 0));
  parent->SetLocalScale({2, 2, 2});
  child->SetParent(parent, false);
  child->SetLocalPosition({1, 0, 0});
  // The local (1, 0, 0) is scaled to (2, 0, 0), turned by 90 degrees about Y to (0, 0, -2) and
  // then moved by the parent's (10, 0, 0).
  EXPECT_TRUE(Vector3::Approximately(child->Position(), {10, 0, -2}));
  EXPECT_TRUE(Vector3::Approximately(child->LossyScale(), {2, 2, 2}));
  EXPECT_TRUE(Vector3::Approximately(child->EulerAngles(), {0, 90, 0}));
  // A world position has to be turned back through the parent's rotation and scale to be stored
  // locally; reading it again runs the chain forwards.
  child->SetPosition({0, 0, 0});
  EXPECT_TRUE(Vector3::Approximately(child->Position(), {0, 0, 0}));
}

TEST_F(Transforms, SetParentKeepsWorldPlacementOrLocalValues) {
  auto parent = GameObject::Create("P")->GetTransform();
  parent->SetPosition({5, 5, 0});
  auto kept = GameObject::Create("K")->GetTransform();
  kept->SetPosition({1, 2, 3});
  kept->SetParent(parent, true);
  EXPECT_TRUE(Vector3::Approximately(kept->Position(), {1, 2, 3}));
  // The world position stays, so the local one becomes (1, 2, 3) - (5, 5, 0).
  EXPECT_TRUE(Vector3::Approximately(kept->LocalPosition(), {-4, -3, 3}));

  auto moved = GameObject::Create("M")->GetTransform();
  moved->SetPosition({1, 2, 3});
  moved->SetParent(parent, false);
  EXPECT_TRUE(Vector3::Approximately(moved->LocalPosition(), {1, 2, 3}));
  // Here the local values stay and the object jumps to (1, 2, 3) + (5, 5, 0).
  EXPECT_TRUE(Vector3::Approximately(moved->Position(), {6, 7, 3}));
}

TEST_F(Transforms, SiblingOrderFindAndCycles) {
  auto root = GameObject::Create("Root")->GetTransform();
  auto a = GameObject::Create("A")->GetTransform();
  auto b = GameObject::Create("B")->GetTransform();
  auto c = GameObject::Create("C")->GetTransform();
  a->SetParent(root);
  b->SetParent(root);
  c->SetParent(b);
  EXPECT_EQ(b->GetSiblingIndex(), 1);
  b->SetAsFirstSibling();
  EXPECT_EQ(root->GetChild(0), b);
  EXPECT_EQ(root->Find("B/C"), c);
  EXPECT_EQ(root->Find("B/X"), nullptr);
  EXPECT_EQ(root->Find(""), nullptr);
  // The root has two children, so 2 is the first index past the end.
  EXPECT_THROW(root->GetChild(2), ArgumentOutOfRangeError);
  // C sits below B, which sits below the root, so this would close a loop.
  EXPECT_THROW(root->SetParent(c), InvalidOperationError);
  EXPECT_THROW(root->SetParent(root), InvalidOperationError);
}

TEST_F(Transforms, RectOffsetsFollowAnchoredPositionAndSize) {
  auto rect = GameObject::CreateUI("R")->GetRectTransform();
  ASSERT_TRUE(rect);
  rect->SetAnchorMin({0, 0});
  rect->SetAnchorMax({1, 1});
  rect->SetOffsetMin({5, 5});
  rect->SetOffsetMax({-5, -5});
  EXPECT_EQ(rect->OffsetMin(), Vector2(5, 5));
  EXPECT_EQ(rect->OffsetMax(), Vector2(-5, -5));
  // The size delta is the upper offset minus the lower one: -5 - 5 = -10 on both axes.
  EXPECT_EQ(rect->SizeDelta(), Vector2(-10, -10));
  EXPECT_EQ(rect->AnchoredPosition(), Vector2(0, 0));
  rect->SetAnchoredPosition({3, 0});
  // Moving the rectangle shifts its offsets and keeps its size: 5 + 3 = 8 on X.
  EXPECT_EQ(rect->OffsetMin(), Vector2(8, 5));
  EXPECT_EQ(GameObject::Create("plain")->GetRectTransform(), nullptr);
}

TEST_F(Transforms, EulerAnglesRoundTrip) {
  // The angles lie between 0 and 360 because that is how they come back: 300 is not returned as
  // -60.
  for (Vector3 e : {Vector3{10, 20, 30}, Vector3{0, 270, 0}, Vector3{45, 0, 300}}) {
    EXPECT_TRUE(Vector3::Approximately(Quaternion::Euler(e).EulerAngles(), e, 1e-3f)) << e;
  }
}

}  // namespace
