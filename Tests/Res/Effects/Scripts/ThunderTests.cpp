/*
 * Drives a bolt component frame by frame and compares the points it writes to its line with values
 * worked out by hand. Most tests build the bolt through the fixture's helper, step the engine with
 * a chosen frame time and read the line back. Where the bolt draws random numbers, the test seeds
 * the generator, makes the same draws itself, then seeds again before the frame, so the draw order
 * is part of what is checked. The remaining tests cover scene documents, a missing line and
 * unusable point counts.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Engine/Assets/Documents.h"
#include "Engine/Core/Log.h"
#include "Engine/Core/Random.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/LineRenderer.h"
#include "Engine/Scene/SceneManager.h"
#include "Res/Effects/Scripts/Thunder.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;
using Game::Renderer::Effects::Thunder;

namespace {

class ThunderTest : public TestSupport::EngineFixture {
 protected:
  // A line from (0,0,0) to (10,0,0) with a bolt on it; `setup` sets the
  // bolt's settings before its first frame.
  template <class F>
  Ref<Thunder> MakeBolt(F setup) {
    // The settings are written after AddComponent but before any Step, so the first frame already
    // sees them. PosSize is set ahead of `setup`, which lets a test override it.
    auto go = GameObject::Create("Bolt");
    line = go->AddComponent<LineRenderer>();
    line->SetPositionCount(2);
    line->SetPosition(0, {0, 0, 0});
    line->SetPosition(1, {10, 0, 0});
    auto bolt = go->AddComponent<Thunder>();
    bolt->PosSize = 3;
    setup(*bolt);
    return bolt;
  }
  Ref<LineRenderer> line;
};

TEST_F(ThunderTest, SubdividesByThePointCountAndShowsBasePointsWithEffectsOff) {
  auto bolt = MakeBolt([](Thunder&) {});
  // PosSize 3 gives 3 + 2 = 5 points spaced 10 / 5 = 2 apart, so the last one is at 8, not 10.
  // Repeating the frame shows that the bolt doesn't take its own output as the new line: a second
  // subdivision would end at 6.4.
  for (int frame = 0; frame < 3; ++frame) {
    Step(1, 0.1f);
    ASSERT_EQ(line->PositionCount(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(line->GetPosition(i), (Vector3{2.0f * static_cast<float>(i), 0, 0})) << i;
  }
  EXPECT_EQ(bolt->startPos, (Vector3{0, 0, 0}));
  EXPECT_EQ(bolt->endPos, (Vector3{10, 0, 0}));
}

TEST_F(ThunderTest, PosSizeZeroGivesStartAndMidpoint) {
  // With 0 + 2 = 2 points the spacing is 10 / 2 = 5, so the second point is the midpoint and not
  // the line's end.
  MakeBolt([](Thunder& t) { t.PosSize = 0; });
  Step();
  ASSERT_EQ(line->PositionCount(), 2);
  EXPECT_EQ(line->GetPosition(1), (Vector3{5, 0, 0}));
}

TEST_F(ThunderTest, SineMovesOnlyInnerPointsOnSwitchedOnAxes) {
  MakeBolt([](Thunder& t) {
    t.useSine = true;
    t.Y = true;
    t._SineScaleX = 1.0f;
    t._SineScaleY = 2.0f;
  });
  Step();
  EXPECT_EQ(line->GetPosition(0), (Vector3{0, 0, 0}));
  EXPECT_EQ(line->GetPosition(4), (Vector3{8, 0, 0}));
  for (int i = 1; i < 4; ++i) {
    // The comparison is exact, so this must keep the bolt's arithmetic, including 3.14f for pi.
    // For i = 1 the angle is 1 / 5 * 6.28 = 1.256 and the offset about 1.90.
    const float s = 2.0f * std::sin(1.0f * (static_cast<float>(i) / 5.0f * 2.0f * 3.14f));
    EXPECT_EQ(line->GetPosition(i), (Vector3{2.0f * static_cast<float>(i), s, 0})) << i;
  }
}

TEST_F(ThunderTest, ArcGrowsWithThePhaseOnEveryPointAndSpeedZeroNeverArcs) {
  auto bolt = MakeBolt([](Thunder& t) {
    t.useArcing = true;
    t.Z = true;
    t._ArcingPowParam1 = 0.5f;
    t._Adjust = 0.25f;
    t._CenterOffset = 1.0f;
    t._Speed = 0.5f;
  });
  Step(1, 1.0f);
  EXPECT_EQ(bolt->Fps(), 0.5f);
  for (int i = 0; i < 5; ++i) {
    // The arc is centred on half the point count, shifted by _CenterOffset. For i = 0, x = 0.5 *
    // (0 - 2.5 + 1) = -0.75, arc = 0.25 + 0.5 * 0.5625 = 0.53125, and the phase of 0.5 halves it
    // to 0.265625. Unlike the sine, it moves the end points too.
    const float x = 0.5f * (static_cast<float>(i) - 2.5f + 1.0f);
    const float arc = 0.25f + 0.5f * x * x;
    EXPECT_FLOAT_EQ(line->GetPosition(i).z, arc * 0.5f) << i;
  }
  // Zero speed freezes the phase where it stands, so five more seconds neither advance it nor
  // reach the wrap that draws a new sine offset.
  bolt->_Speed = 0.0f;
  Step(5, 1.0f);
  EXPECT_EQ(bolt->Fps(), 0.5f);
  EXPECT_EQ(bolt->SineRandom(), 0.0f);
}

TEST_F(ThunderTest, PhaseWrapDrawsTheSineOffsetInTenths) {
  auto bolt = MakeBolt([](Thunder& t) { t._Speed = 1.0f; });
  // Seeding twice with the same value makes the bolt's first draw equal to this one. One second at
  // speed 1 brings the phase to 1, where it returns to 0 and draws; a draw of 37 would give an
  // offset of 3.7.
  Random::InitState(42);
  const int draw = Random::Range(0, 50);
  Random::InitState(42);
  Step(1, 1.0f);
  EXPECT_EQ(bolt->Fps(), 0.0f);
  EXPECT_FLOAT_EQ(bolt->SineRandom(), static_cast<float>(draw) / 10.0f);
}

TEST_F(ThunderTest, WiggleDrawsEachSwitchedOnAxisForInnerPoints) {
  MakeBolt([](Thunder& t) {
    t.useWiggle = true;
    t.X = true;
    t.Z = true;
    t._RandomSize = 0.1f;
  });
  Random::InitState(9);
  std::vector<Vector3> expected;
  // Draws must be made in the bolt's order: point by point, X before Z, with nothing drawn for the
  // switched-off Y or for the two end points. One extra draw would shift all later values.
  for (int i = 1; i < 4; ++i) {
    const float x = 0.1f * static_cast<float>(Random::Range(0, 10));
    const float z = 0.1f * static_cast<float>(Random::Range(0, 10));
    expected.push_back({2.0f * static_cast<float>(i) + x, 0, z});
  }
  Random::InitState(9);
  Step();
  EXPECT_EQ(line->GetPosition(0), (Vector3{0, 0, 0}));
  EXPECT_EQ(line->GetPosition(4), (Vector3{8, 0, 0}));
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(line->GetPosition(i), expected[static_cast<size_t>(i - 1)]) << i;
    const float wx = line->GetPosition(i).x - 2.0f * static_cast<float>(i);
    EXPECT_GE(wx, 0.0f);
    EXPECT_LE(wx, 0.9f + 1e-5f);
  }
}

TEST_F(ThunderTest, NoBasePointsGiveAnEmptyLineAndPhaseZero) {
  auto bolt = MakeBolt([](Thunder& t) {
    // The point count is -3 + 2 = -1, which must end as an empty line and not as a negative size.
    // The speed would carry the phase past its wrap in this one frame, yet the sine offset stays
    // 0.
    t.PosSize = -3;
    t._Speed = 2.0f;
  });
  Step(1, 1.0f);
  EXPECT_EQ(line->PositionCount(), 0);
  EXPECT_EQ(bolt->SineRandom(), 0.0f);
}

TEST_F(ThunderTest, WithoutALineRendererEveryFrameLogsAMissingObject) {
  GameObject::Create("Bare")->AddComponent<Thunder>();
  Step();
  // The count after the first frame is only bounded from below; what is fixed is the growth of
  // exactly one error for each further frame.
  const size_t first = Logs().Count(LogLevel::Error, "no line renderer");
  EXPECT_GE(first, 1u);
  Step(2);
  EXPECT_EQ(Logs().Count(LogLevel::Error, "no line renderer"), first + 2);
}

TEST_F(ThunderTest, SceneDocumentsCarryTheSettingsByName) {
  Documents::LoadSceneFromText(R"({"document":"scene","objects":[{"id":1,"name":"Bolt","components":[
      {"id":2,"type":"Engine.LineRenderer","fields":{"positions":[{"x":0,"y":0,"z":0},{"x":0,"y":6,"z":0}]}},
      {"id":3,"type":"Game.Renderer.Effects.Thunder","fields":{"PosSize":1,"useSine":true,"X":true,
        "_SineScaleX":1,"_SineScaleY":0.5,"_ArcingPowParam1":0.1,"_CenterOffset":0,"_Adjust":0,
        "_RandomSize":0,"_Speed":1,"useArcing":false,"useWiggle":false,"Y":false,"Z":false,
        "startPos":{"x":0,"y":0,"z":0},"endPos":{"x":0,"y":0,"z":0}}}]}]})",
                               "Game");
  auto bolt = SceneManager::FindFirst<Thunder>();
  ASSERT_TRUE(bolt);
  EXPECT_EQ(bolt->PosSize, 1);
  EXPECT_EQ(bolt->_SineScaleY, 0.5f);
  // Half a second at speed 1 leaves the phase short of its wrap, so no random offset enters the
  // sine. Three points over a height of 6 put the middle one at y = 2, and its x is 0.5 * sin(6.28
  // / 3), about 0.43. The zero startPos and endPos in the document don't replace the line's own
  // ends.
  Step(1, 0.5f);
  auto l = bolt->GetComponent<LineRenderer>();
  ASSERT_EQ(l->PositionCount(), 3);
  EXPECT_EQ(l->GetPosition(1).y, 2.0f);
  EXPECT_NE(l->GetPosition(1).x, 0.0f);
}

TEST_F(ThunderTest, ALineWithOnePointIsReportedOnceAndLeftAsItIs) {
  auto go = GameObject::Create("Bolt");
  line = go->AddComponent<LineRenderer>();
  line->SetPositionCount(1);
  line->SetPosition(0, {3, 4, 5});
  auto bolt = go->AddComponent<Thunder>();
  bolt->PosSize = 3;
  // Wiggle is on so that a bolt which still drew would change the point or the count during the
  // five frames.
  bolt->useWiggle = true;
  bolt->X = true;
  bolt->_RandomSize = 1.0f;
  Step(5);
  ASSERT_EQ(line->PositionCount(), 1);
  EXPECT_EQ(line->GetPosition(0), (Vector3{3, 4, 5}));
  EXPECT_EQ(Logs().Count(LogLevel::Error), 1u);
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[Thunder] The line on 'Bolt' has 1 point(s)"));
  bolt->endPos = {10, 0, 0};
  bolt->LerpPos();  // asked for by code: drawn from then on
  Step();
  EXPECT_EQ(line->PositionCount(), 5);
}

TEST_F(ThunderTest, ADocumentCountBeyondWhatTheBoltCanUseIsAFormatErrorNamingTheField) {
  auto scene = [](const std::string& posSize) {
    return R"({"document":"scene","objects":[{"id":1,"name":"Bolt","components":[
        {"id":2,"type":"Game.Renderer.Effects.Thunder","fields":{"PosSize":)" +
           posSize + "}}]}]}";
  };
  // The largest int is included because adding 2 to it for the point count would overflow. Each
  // value must be refused while the document is read, with the file and field in the message.
  for (const char* tooMany : {"100000000", "4097", "2147483647"}) {
    try {
      Documents::LoadSceneFromText(scene(tooMany), "Bolts", LoadSceneMode::Single, "Bolts.scene");
      ADD_FAILURE() << tooMany << " was accepted";
    } catch (const FormatError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find("Bolts.scene"), std::string::npos) << what;
      EXPECT_NE(what.find("field 'PosSize'"), std::string::npos) << what;
      EXPECT_NE(what.find("out of range"), std::string::npos) << what;
    }
  }
  EXPECT_EQ(SceneManager::FindFirst<Thunder>(), nullptr) << "nothing of a refused document is built";
  // The limit itself is accepted, and so is a negative count. The second load is additive, so both
  // bolts exist at the end.
  Documents::LoadSceneFromText(scene(std::to_string(Thunder::kMaxPosSize)), "Bolts");
  Documents::LoadSceneFromText(scene("-5"), "More", LoadSceneMode::Additive);
  EXPECT_EQ(SceneManager::FindAll<Thunder>().size(), 2u);
}

}  // namespace
