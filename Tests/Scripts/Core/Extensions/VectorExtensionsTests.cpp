/*
 * Checks the helpers that replace or scale vector components. WithZ widens a Vector2 to a Vector3,
 * so (1, 2) becomes (1, 2, 9), and Scale takes one factor for the whole vector or one per
 * component.
 */
#include "Scripts/Core/Extensions/VectorExtensions.h"

#include <gtest/gtest.h>

namespace {

using Engine::Vector2;
using Engine::Vector3;
using V = Game::Core::VectorExtensions;

TEST(VectorExtensions, ReplaceOrScaleOnePartAndKeepTheRest) {
  const Vector2 a{1, 2};
  const Vector3 b{1, 2, 3};
  EXPECT_EQ(V::WithX(a, 9), Vector2(9, 2));
  EXPECT_EQ(V::WithY(a, 9), Vector2(1, 9));
  EXPECT_EQ(V::WithZ(a, 9), Vector3(1, 2, 9));
  EXPECT_EQ(V::WithX(b, 9), Vector3(9, 2, 3));
  EXPECT_EQ(V::WithY(b, 9), Vector3(1, 9, 3));
  EXPECT_EQ(V::WithZ(b, 9), Vector3(1, 2, 9));
  EXPECT_EQ(V::Scale(a, 2), Vector2(2, 4));
  EXPECT_EQ(V::Scale(a, 2, 3), Vector2(2, 6));
  EXPECT_EQ(V::Scale(b, 2), Vector3(2, 4, 6));
  EXPECT_EQ(V::Scale(b, 2, 3, 4), Vector3(2, 6, 12));
}

}  // namespace
