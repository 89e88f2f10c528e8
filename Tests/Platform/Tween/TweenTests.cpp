/*
 * Tests the tween core: easing curves, single tweens made from a getter and a setter, and
 * sequences that place tweens, callbacks and other sequences on one time line. Most cases step the
 * engine clock by chosen amounts and compare a captured value or a list of event names with the
 * result worked out by hand. Tweens register themselves globally on creation and advance with each
 * step, so the fixture kills them after each test. Sequence tests look mainly at the order of
 * callbacks and at who owns a part.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Core/Time.h"
#include "Engine/Scene/GameObject.h"
#include "Platform/Tween/Sequence.h"
#include "Platform/Tween/Tweener.h"
#include "Tests/Support/EngineFixture.h"

namespace {

using namespace Platform::Tween;
using Engine::Vector3;

class TweenTest : public TestSupport::EngineFixture {
 protected:
  void TearDown() override {
    // FloatTween's lambdas point into this fixture, so no tween may live on after it.
    KillAll();
    EngineFixture::TearDown();
  }
  // Tweens made here all read and write the one member, and a later tween starts from what an
  // earlier one left behind.
  std::shared_ptr<Tweener<float>> FloatTween(float end, float duration) {
    return To<float>([this] { return value; }, [this](const float& v) { value = v; }, end, duration);
  }
  float value = 0.0f;
  std::vector<std::string> events;
};

TEST(Ease, EveryCurveStartsAtZeroAndEndsAtOne) {
  // Walks the enumeration as integers, which works as long as the curves are numbered without gaps
  // from Linear to InOutBounce.
  for (int e = static_cast<int>(Ease::Linear); e <= static_cast<int>(Ease::InOutBounce); ++e) {
    EXPECT_NEAR(Evaluate(static_cast<Ease>(e), 0.0f), 0.0f, 1e-4f) << e;
    EXPECT_NEAR(Evaluate(static_cast<Ease>(e), 1.0f), 1.0f, 1e-4f) << e;
  }
}

TEST(Ease, KnownMidpoints) {
  struct Case { Ease ease; float t; float expected; };
  // The values follow from the curve formulas: InQuint at 0.5 is 0.5 to the fifth, 0.03125;
  // InOutCubic at 0.25 is 4 * 0.25 cubed, 0.0625; OutQuad at 0.5 is 1 - 0.25. OutBounce first
  // touches 1 at 1 / 2.75.
  const Case cases[] = {
      {Ease::Linear, 0.25f, 0.25f},   {Ease::InQuad, 0.5f, 0.25f},     {Ease::OutQuad, 0.5f, 0.75f},
      {Ease::InCubic, 0.5f, 0.125f},  {Ease::InOutCubic, 0.25f, 0.0625f}, {Ease::InQuart, 0.5f, 0.0625f},
      {Ease::InQuint, 0.5f, 0.03125f}, {Ease::InOutSine, 0.5f, 0.5f},   {Ease::OutBounce, 1.0f / 2.75f, 1.0f},
      {Ease::InExpo, 0.5f, 0.03125f}, {Ease::InOutQuad, 0.75f, 0.875f},
  };
  for (const Case& c : cases) EXPECT_NEAR(Evaluate(c.ease, c.t), c.expected, 1e-4f) << static_cast<int>(c.ease);
  EXPECT_LT(Evaluate(Ease::InBack, 0.2f), 0.0f);      // back pulls away first
  EXPECT_GT(Evaluate(Ease::OutElastic, 0.2f), 1.0f);  // elastic overshoots
}

TEST_F(TweenTest, FloatTweenFollowsItsEaseFrameByFrame) {
  auto t = FloatTween(10.0f, 1.0f);
  t->SetEase(Ease::Linear);
  EXPECT_EQ(value, 0.0f);
  Step(1, 0.25f);
  EXPECT_NEAR(value, 2.5f, 1e-4f);
  Step(1, 0.25f);
  EXPECT_NEAR(value, 5.0f, 1e-4f);
  // A new ease applies to the whole elapsed time, not from the current value on: at 0.75 s the
  // result is 10 * 0.75 squared.
  t->SetEase(Ease::InQuad);
  Step(1, 0.25f);
  EXPECT_NEAR(value, 10.0f * 0.5625f, 1e-4f);
  // The step runs to 1.25 s, past the end. The value is held at the exact end value, hence the
  // comparison without a tolerance.
  Step(1, 0.5f);
  EXPECT_EQ(value, 10.0f);
  EXPECT_FALSE(t->IsActive()) << "a completed root tween is killed";
}

TEST_F(TweenTest, DelayLoopsAndYoyo) {
  auto t = FloatTween(4.0f, 1.0f);
  t->SetEase(Ease::Linear).SetDelay(0.5f).SetLoops(3, LoopType::Yoyo);
  t->OnComplete([this] { events.push_back("complete"); });
  Step(1, 0.25f);
  EXPECT_EQ(value, 0.0f) << "inside the delay";
  Step(1, 0.75f);  // 0.5 s into loop 0
  EXPECT_NEAR(value, 2.0f, 1e-4f);
  Step(1, 1.0f);  // 0.5 s into loop 1, backwards
  EXPECT_NEAR(value, 2.0f, 1e-4f);
  // 0.75 s into the backward loop leaves a quarter of the way: 4 * 0.25 = 1.
  Step(1, 0.25f);
  EXPECT_NEAR(value, 1.0f, 1e-4f);
  // The steps now add up to 3.5 s; less the delay, that is three whole loops. An odd number of
  // yoyo loops finishes at the end value, an even one would finish at the start.
  Step(1, 1.25f);  // past the end (loop 2 forward)
  EXPECT_EQ(value, 4.0f);
  EXPECT_EQ(events, std::vector<std::string>{"complete"});
}

TEST_F(TweenTest, RestartLoopsStartOverAndEndlessNeverComplete) {
  auto t = FloatTween(1.0f, 1.0f);
  t->SetEase(Ease::Linear).SetLoops(-1);
  Step(1, 0.5f);
  // 1.5 s in total is half a second into the second loop, so the value is 0.5 again instead of
  // running on to 1.5.
  Step(1, 1.0f);
  EXPECT_NEAR(value, 0.5f, 1e-4f);
  Step(100, 1.0f);
  EXPECT_TRUE(t->IsActive());
  EXPECT_TRUE(t->IsPlaying());
}

TEST_F(TweenTest, PauseToggleRestartRewindComplete) {
  auto t = FloatTween(10.0f, 1.0f);
  // Keeps the tween alive after Complete, so that its state can still be read at the end.
  t->SetEase(Ease::Linear).SetDelay(0.5f).SetAutoKill(false);
  t->OnRewind([this] { events.push_back("rewind"); });
  Step(1, 1.0f);
  EXPECT_NEAR(value, 5.0f, 1e-4f);
  t->Pause();
  EXPECT_FALSE(t->IsPlaying());
  Step(1, 1.0f);
  EXPECT_NEAR(value, 5.0f, 1e-4f);
  // The paused second does not count: a further 0.25 s gives 7.5.
  t->TogglePause();
  Step(1, 0.25f);
  EXPECT_NEAR(value, 7.5f, 1e-4f);
  // Goes back to the start value at once and runs the rewind callback, which accounts for the
  // first of the two events.
  t->Restart();
  EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(t->Delay(), 0.5f) << "the delay is left as it was";
  Step(1, 0.5f);
  EXPECT_EQ(value, 0.0f) << "the restart includes the delay";
  Step(1, 0.5f);
  EXPECT_NEAR(value, 5.0f, 1e-4f);
  // Unlike Restart, this leaves the tween paused. Complete still works from there and jumps to the
  // end value without a step.
  t->Rewind();
  EXPECT_FALSE(t->IsPlaying());
  t->Complete();
  EXPECT_EQ(value, 10.0f);
  EXPECT_TRUE(t->IsComplete());
  EXPECT_EQ(events, (std::vector<std::string>{"rewind", "rewind"}));
}

TEST_F(TweenTest, KillRunsKillCallbackOnceAndOptionallyCompletes) {
  int kills = 0, completes = 0;
  auto t = FloatTween(10.0f, 1.0f);
  t->OnKill([&] { ++kills; }).OnComplete([&] { ++completes; });
  // Completing comes first, so the value jumps to 10 and the complete callback runs before the
  // tween is dead. The second Kill finds it dead and calls nothing.
  t->Kill(true);
  t->Kill();
  EXPECT_EQ(value, 10.0f);
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(completes, 1);
  EXPECT_FALSE(t->IsActive());
  t->Play();
  EXPECT_FALSE(t->IsPlaying());
  auto u = FloatTween(5.0f, 1.0f);
  // Killed without completing, so value keeps the 10 from the first tween rather than reaching 5.
  u->Kill();
  Step(1, 1.0f);
  EXPECT_EQ(value, 10.0f) << "a killed tween does nothing";
}

TEST_F(TweenTest, VectorAndColorTweensAndRelativeAndFrom) {
  Vector3 v{1, 1, 1};
  Engine::Color c = Engine::Color::White();
  auto tv = To<Vector3>([&] { return v; }, [&](const Vector3& x) { v = x; }, Vector3{0, 2, 0}, 1.0f);
  // Relative turns the end into {1, 3, 1}, so halfway is {1, 2, 1}.
  tv->SetRelative().SetEase(Ease::Linear);
  auto tc = To<Engine::Color>([&] { return c; }, [&](const Engine::Color& x) { c = x; }, Engine::Color::Clear(), 1.0f);
  tc->SetEase(Ease::Linear);
  Step(1, 0.5f);
  EXPECT_TRUE(Vector3::Approximately(v, {1, 2, 1}));
  EXPECT_TRUE(Engine::Color::Approximately(c, {0.5f, 0.5f, 0.5f, 0.5f}));
  float f = 3.0f;
  auto from = To<float>([&] { return f; }, [&](const float& x) { f = x; }, 0.0f, 1.0f);
  // The tween runs from 9 back to the 3 that f held, and the 0 given to To plays no part: halfway
  // is (9 + 3) / 2 = 6.
  from->From(9.0f).SetEase(Ease::Linear);
  EXPECT_EQ(f, 9.0f) << "a from tween jumps to its start at once";
  Step(1, 0.5f);
  EXPECT_NEAR(f, 6.0f, 1e-4f);
}

TEST_F(TweenTest, UnscaledTweensIgnoreTheTimeScale) {
  float a = 0.0f, b = 0.0f;
  auto ta = To<float>([&] { return a; }, [&](const float& x) { a = x; }, 1.0f, 1.0f);
  auto tb = To<float>([&] { return b; }, [&](const float& x) { b = x; }, 1.0f, 1.0f);
  ta->SetEase(Ease::Linear);
  // Passing true selects unscaled time. At scale 0.5, the step of 0.5 s counts as 0.25 s for the
  // first tween and in full for this one.
  tb->SetEase(Ease::Linear).SetUpdate(true);
  Engine::Time::SetScale(0.5f);
  Step(1, 0.5f);
  // The scale is global, so it is put back before the checks.
  Engine::Time::SetScale(1.0f);
  EXPECT_NEAR(a, 0.25f, 1e-4f);
  EXPECT_NEAR(b, 0.5f, 1e-4f);
}

TEST_F(TweenTest, LinkedTweenDiesWithItsObject) {
  auto go = Engine::GameObject::Create("Owner");
  int kills = 0;
  auto t = FloatTween(10.0f, 5.0f);
  t->SetLink(go).OnKill([&] { ++kills; });
  Step(1, 1.0f);
  Engine::Destroy(go);
  Step(1, 1.0f);  // the object is destroyed at the end of this frame
  // Taken after the object is gone, so the comparison below holds whether or not the tween still
  // advanced in that last frame.
  const float seen = value;
  Step(1, 1.0f);
  EXPECT_FALSE(t->IsActive());
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(value, seen);
}

TEST_F(TweenTest, TweenMadeDuringAFrameWaitsForTheNext) {
  Step(1, 1.0f);
  auto t = FloatTween(1.0f, 1.0f);
  // A tween counts as active from its creation. The exact count relies on earlier tests having
  // killed theirs.
  EXPECT_EQ(ActiveTweenCount(), 1);
  t->SetEase(Ease::Linear);
  // Only this half second counts; the full second stepped before the tween existed adds nothing.
  Step(1, 0.5f);
  EXPECT_NEAR(value, 0.5f, 1e-4f);
}

// --- sequences ---------------------------------------------------------------

TEST_F(TweenTest, SequenceCallbacksRunInTimeOrderWithinOneLongStep) {
  auto s = Sequence::Create();
  // Inserted latest first, so the order seen can come only from the times.
  s->InsertCallback(2.0f, [this] { events.push_back("at 2"); });
  s->InsertCallback(0.5f, [this] { events.push_back("at 0.5"); });
  s->InsertCallback(0.0f, [this] { events.push_back("at 0"); });
  Step(1, 3.0f);
  EXPECT_EQ(events, (std::vector<std::string>{"at 0", "at 0.5", "at 2"}));
}

TEST_F(TweenTest, NestedSequenceCallbacksFollowTheOuterPlayHead) {
  auto outer = Sequence::Create();
  // The outer sequence has to survive its own end, because it is rewound afterwards.
  outer->SetAutoKill(false);
  auto late = Sequence::Create();
  late->InsertCallback(1.0f, [this] { events.push_back("late cb"); });
  late->OnComplete([this] { events.push_back("late complete"); }).OnRewind([this] { events.push_back("late rewind"); });
  late->SetDelay(1.0f);
  auto frame = Sequence::Create();
  frame->SetDelay(0.5f);
  frame->OnComplete([this] { events.push_back("frame complete"); }).OnRewind([this] { events.push_back("frame rewind"); });
  outer->Insert(0.0f, late).Insert(0.0f, frame);
  outer->OnComplete([this] { events.push_back("outer complete"); });
  // The longest part decides: the late sequence has a delay of 1 and a callback 1 s after it,
  // which makes 2, against 0.5 for the other.
  EXPECT_EQ(outer->Duration(), 2.0f);
  Step(1, 0.25f);
  EXPECT_TRUE(events.empty());
  // The play head goes from 0.25 to 0.75 and passes 0.5, where the empty inner sequence ends as
  // soon as its delay is over.
  Step(1, 0.5f);
  EXPECT_EQ(events, std::vector<std::string>{"frame complete"});
  Step(1, 5.0f);
  EXPECT_EQ(events, (std::vector<std::string>{"frame complete", "late cb", "late complete", "outer complete"}));
  events.clear();
  // Going backwards runs the rewind callbacks of the parts that had been reached, but not the
  // inserted callback again.
  outer->Rewind();
  EXPECT_EQ(events, (std::vector<std::string>{"frame rewind", "late rewind"}));
}

TEST_F(TweenTest, RewindBeforeANestedPartWasReachedRunsNoRewindOfIt) {
  auto outer = Sequence::Create();
  auto frame = Sequence::Create();
  frame->SetDelay(2.0f);
  frame->OnRewind([this] { events.push_back("frame rewind"); });
  outer->Insert(0.0f, frame);
  // The play head stops at 1, before the part's delay of 2 is over, so there is nothing of it to
  // rewind.
  Step(1, 1.0f);
  outer->Restart();
  EXPECT_TRUE(events.empty());
}

TEST_F(TweenTest, SequenceMovesItsTweensAndLoopsReplayThem) {
  auto s = Sequence::Create();
  auto t = FloatTween(10.0f, 1.0f);
  t->SetEase(Ease::Linear).SetDelay(1.0f);
  int cb = 0;
  // The tween's delay counts towards the length, so one loop of the sequence lasts 2 s, and the
  // callback at 0 fires once per loop.
  s->Insert(0.0f, t).InsertCallback(0.0f, [&] { ++cb; });
  s->SetLoops(2);
  Step(1, 1.5f);
  EXPECT_NEAR(value, 5.0f, 1e-4f);
  Step(1, 1.0f);  // 0.5 s into loop 1: the tween is back inside its delay
  EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(cb, 2);
  // The steps add up to 4 s, the exact end of the second loop, where the sequence completes and is
  // killed.
  Step(1, 1.5f);
  EXPECT_EQ(value, 10.0f);
  EXPECT_FALSE(s->IsActive());
  EXPECT_FALSE(t->IsActive()) << "killing a sequence kills its parts";
}

TEST_F(TweenTest, LoopCountSetRightAfterPlayAppliesToThatPlayback) {
  auto s = Sequence::Create();
  int cb = 0;
  // The interval gives the loop a length of one second; the callback alone sits at time 0 and adds
  // none.
  s->InsertCallback(0.0f, [&] { ++cb; }).AppendInterval(1.0f);
  s->Play();
  s->SetLoops(3);
  // Five seconds would be enough for five loops, so a count of 3 shows that the limit was taken
  // over and then kept.
  Step(10, 0.5f);
  EXPECT_EQ(cb, 3);
}

TEST_F(TweenTest, InsertRefusesBadParts) {
  auto s = Sequence::Create();
  EXPECT_THROW(s->Insert(0.0f, nullptr), Engine::ArgumentNullError);
  EXPECT_THROW(s->Insert(0.0f, s), Engine::ArgumentError);
  auto t = FloatTween(1.0f, 1.0f);
  // From here on the tween belongs to this sequence, and a part can have only one owner.
  s->Insert(0.0f, t);
  auto other = Sequence::Create();
  EXPECT_THROW(other->Insert(0.0f, t), Engine::ArgumentError);
  auto dead = FloatTween(1.0f, 1.0f);
  dead->Kill();
  EXPECT_THROW(other->Insert(0.0f, dead), Engine::ArgumentError);
  // Once a sequence has begun to play its time line is fixed, and even a good part is refused,
  // with a different error.
  Step(1, 0.1f);
  EXPECT_THROW(s->Insert(0.0f, FloatTween(1.0f, 1.0f)), Engine::InvalidOperationError);
}

TEST_F(TweenTest, CallbackMayKillItsOwnSequence) {
  auto s = Sequence::Create();
  int after = 0;
  s->InsertCallback(0.5f, [&] { s->Kill(); }).InsertCallback(1.0f, [&] { ++after; });
  // One step crosses both callback times, so the sequence has to notice the kill in the middle of
  // its walk and skip the one at 1.0.
  Step(1, 2.0f);
  EXPECT_FALSE(s->IsActive());
  EXPECT_EQ(after, 0);
}

}  // namespace
