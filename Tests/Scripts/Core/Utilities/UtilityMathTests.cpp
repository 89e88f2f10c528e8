/*
 * Checks curve points and facing angles against values worked out by hand. The curve tests need
 * only vectors, while the angle tests place transforms in a scene and so run on the engine
 * fixture. They carry separate suite names because GoogleTest doesn't allow TEST and TEST_F in one
 * suite.
 */
#include <gtest/gtest.h>

#include "Engine/Scene/GameObject.h"
#include "Engine/Math/Quaternion.h"
#include "Engine/Scene/Transform.h"
#include "Scripts/Core/Utilities/Utility.h"
#include "Tests/Support/EngineFixture.h"

namespace {

using Engine::Vector3;
using Math = Game::Core::Utility::Math;
using UtilityMath = TestSupport::EngineFixture;

void ExpectNear(Vector3 actual, Vector3 expected) {
  EXPECT_TRUE(Vector3::Approximately(actual, expected)) << actual << " vs " << expected;
}

TEST(UtilityMathCurves, BezierHitsItsEndsAndExtrapolates) {
  const Vector3 a{1, 2, 3}, b{-4, 8, 0}, c{10, -2, 5};
  ExpectNear(Math::GetBezierPoint(0, a, b, c), a);
  ExpectNear(Math::GetBezierPoint(1, a, b, c), c);
  ExpectNear(Math::GetBezierPoint(0.5f, a, b, c), a * 0.25f + b * 0.5f + c * 0.25f);
  // The parameter isn't clamped: for t = 2 the weights (1-t)², 2(1-t)t and t² are 1, -4 and 4.
  ExpectNear(Math::GetBezierPoint(2, a, b, c), a - b * 4.0f + c * 4.0f);
}

TEST(UtilityMathCurves, ParabolaClampsTheLineButNotTheArc) {
  struct Case {
    float t;
    Vector3 expected;
  };
  // The height follows 4 * 2 * t * (1 - t), which gives 2 at the middle and -6 at both 1.5 and
  // -0.5. Along the line t is held to 0..1, so x stays at 10 or 0 there.
  const Case cases[] = {{0.0f, {0, 0, 0}}, {0.5f, {5, 2, 0}}, {1.0f, {10, 0, 0}}, {1.5f, {10, -6, 0}}, {-0.5f, {0, -6, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    ExpectNear(Math::GetParabolaPoint({0, 0, 0}, {10, 0, 0}, 2, c.t), c.expected);
  }
}

TEST_F(UtilityMath, TargetDirectionAngleIgnoresDepthAndTinyDistances) {
  auto source = Engine::GameObject::Create("s")->GetTransform();
  auto target = Engine::GameObject::Create("t")->GetTransform();
  source->SetPosition({1, 1, 0});

  target->SetPosition({1, 5, 0});  // straight above
  EXPECT_NEAR(Math::GetTargetDirectionAngle(source, target), 90.0f, 1e-4f);
  target->SetPosition({-3, 1, 0});
  EXPECT_NEAR(Math::GetTargetDirectionAngle(source, target), 180.0f, 1e-4f);
  target->SetPosition({1, 1, 7});  // same x and y, other z: atan2(0, 0)
  EXPECT_EQ(Math::GetTargetDirectionAngle(source, target), 0.0f);
  // Without the cutoff, equal tiny offsets in x and y would give 45 degrees.
  target->SetPosition({1.000005f, 1.000005f, 0});  // closer than 0.00001
  EXPECT_EQ(Math::GetTargetDirectionAngle(source, target), 0.0f);

  target->SetPosition({1, 5, 0});
  EXPECT_TRUE(Engine::Quaternion::Approximately(Math::GetTargetDirection(source, target),
                                                Engine::Quaternion::Euler(0, 0, 90)));
}

TEST_F(UtilityMath, DirectionAngleTurnsMirroredObjects) {
  auto t = Engine::GameObject::Create("t")->GetTransform();
  struct Case {
    float z;
    float scaleX;
    float expected;
  };
  // A negative x scale turns the angle by half a circle: 30 becomes 210 and 120 becomes -60. The
  // numbers are compared as they are, so 300 in place of -60 would fail, although it is the same
  // direction.
  const Case cases[] = {{30, 1, 30}, {30, -1, 210}, {120, -1, -60}, {300, 1, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    t->SetLocalEulerAngles({0, 0, c.z});
    t->SetLocalScale({c.scaleX, 1, 1});
    EXPECT_NEAR(Math::GetDirectionAngle(t), c.expected, 1e-3f);
  }
  // Mirrored through the parent: the world scale counts.
  auto parent = Engine::GameObject::Create("p")->GetTransform();
  // The child's own x scale is 1 below, so the half turn from 30 to 210 can come only from the
  // parent.
  parent->SetLocalScale({-1, 1, 1});
  t->SetParent(parent, false);
  t->SetLocalScale({1, 1, 1});
  t->SetLocalEulerAngles({0, 0, 30});
  EXPECT_NEAR(Math::GetDirectionAngle(t), 210.0f, 1e-3f);
}

}  // namespace

namespace {

TEST(UtilityRegistration, NestedGroupsHaveTheirFullNames) {
  // A plus sign joins a nested type to its outer one in the full name; the short name keeps the
  // last part only.
  EXPECT_EQ(Engine::TypeName<Game::Core::Utility::Math>(), "Game.Core.Utility+Math");
  EXPECT_EQ(Engine::TypeName<Game::Core::Utility::Objects>(), "Game.Core.Utility+Objects");
  EXPECT_EQ(Engine::ShortTypeName<Game::Core::Utility::Resource>(), "Resource");
}

}  // namespace
