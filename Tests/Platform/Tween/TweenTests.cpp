/*
 * Exercises the tween engine in simulated time: easing curves as plain functions, then single
 * tweens, then sequences, then callbacks that alter what is running. To takes a getter, a setter,
 * an end value and a duration; each Step advances the live tweens, and the setter writes into a
 * variable that the test inspects. Callbacks append to a list or bump a counter, so their order
 * and number can be checked. TearDown kills whatever is left, and loops over cases kill their own
 * tweens because the lambdas refer to variables of the loop body.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Core/Log.h"
#include "Engine/Core/Time.h"
#include "Engine/Scene/GameObject.h"
#include "Platform/Tween/Sequence.h"
#include "Platform/Tween/Tweener.h"
#include "Tests/Support/EngineFixture.h"

namespace {

using namespace Platform::Tween;
using Engine::Vector3;

// Tweens from FloatTween read and write `value` through a captured `this`, so they may not outlive
// the fixture; that is why TearDown kills them before anything else.
class TweenTest : public TestSupport::EngineFixture {
 protected:
  void TearDown() override {
    KillAll();
    EngineFixture::TearDown();
  }
  std::shared_ptr<Tweener<float>> FloatTween(float end, float duration) {
    return To<float>([this] { return value; }, [this](const float& v) { value = v; }, end, duration);
  }
  float value = 0.0f;
  // What the callbacks recorded, in the order they ran.
  std::vector<std::string> events;
};

// Walks the enum by number, so a curve is covered only while it lies between Linear and
// InOutBounce. A curve added after InOutBounce needs a new upper bound here and in the
// sample-point test.
TEST(Ease, EveryCurveStartsAtZeroAndEndsAtOne) {
  for (int e = static_cast<int>(Ease::Linear); e <= static_cast<int>(Ease::InOutBounce); ++e) {
    EXPECT_NEAR(Evaluate(static_cast<Ease>(e), 0.0f), 0.0f, 1e-4f) << e;
    EXPECT_NEAR(Evaluate(static_cast<Ease>(e), 1.0f), 1.0f, 1e-4f) << e;
  }
}

TEST(Ease, KnownMidpoints) {
  struct Case { Ease ease; float t; float expected; };
  // Values worked out by hand. InOutCubic at 0.25 is 4 * 0.25^3 = 0.0625, InOutQuad at 0.75 is 1 -
  // 0.5^2 / 2 = 0.875, InExpo at 0.5 is 2^-5 = 0.03125, and OutBounce first touches 1 at 1 / 2.75.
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

// The standard easing equations, in double precision, beside which every
// curve is checked at sample points.
double StandardEase(Ease ease, double x) {
  // c3 = c1 + 1 makes InBack end at c3 - c1 = 1. c2 is the larger overshoot constant that
  // InOutBack uses in its two halves. c4 and c5 set the elastic wavelengths: with c4 the sine of
  // 10x repeats every 0.3 of x, with c5 the sine of 20x every 0.225.
  const double pi = 3.14159265358979323846;
  const double c1 = 1.70158, c2 = c1 * 1.525, c3 = c1 + 1.0, c4 = 2.0 * pi / 3.0, c5 = 2.0 * pi / 4.5;
  // Four parabolas that meet at height 1, at 1, 2 and 2.5 over 2.75. Each later one is shifted to
  // its own low point, 0.75, 0.9375 and 0.984375. At t = 1 the last gives (0.125)^2 + 0.984375 =
  // 1, because n1 equals d1 squared.
  auto outBounce = [](double t) {
    const double n1 = 7.5625, d1 = 2.75;
    if (t < 1.0 / d1) return n1 * t * t;
    if (t < 2.0 / d1) { t -= 1.5 / d1; return n1 * t * t + 0.75; }
    if (t < 2.5 / d1) { t -= 2.25 / d1; return n1 * t * t + 0.9375; }
    t -= 2.625 / d1;
    return n1 * t * t + 0.984375;
  };
  switch (ease) {
    case Ease::Linear: return x;
    case Ease::InSine: return 1.0 - std::cos(x * pi / 2.0);
    case Ease::OutSine: return std::sin(x * pi / 2.0);
    case Ease::InOutSine: return -(std::cos(pi * x) - 1.0) / 2.0;
    case Ease::InQuad: return x * x;
    case Ease::OutQuad: return 1.0 - (1.0 - x) * (1.0 - x);
    // The first half's factor is 2 to the power n - 1, so that it reaches 0.5 at the middle: 2 *
    // 0.5^2 here, then 4 * 0.5^3, 8 * 0.5^4 and 16 * 0.5^5 for the higher powers. The second half
    // starts from the same 0.5.
    case Ease::InOutQuad: return x < 0.5 ? 2.0 * x * x : 1.0 - std::pow(-2.0 * x + 2.0, 2) / 2.0;
    case Ease::InCubic: return x * x * x;
    case Ease::OutCubic: return 1.0 - std::pow(1.0 - x, 3);
    case Ease::InOutCubic: return x < 0.5 ? 4.0 * x * x * x : 1.0 - std::pow(-2.0 * x + 2.0, 3) / 2.0;
    case Ease::InQuart: return std::pow(x, 4);
    case Ease::OutQuart: return 1.0 - std::pow(1.0 - x, 4);
    case Ease::InOutQuart: return x < 0.5 ? 8.0 * std::pow(x, 4) : 1.0 - std::pow(-2.0 * x + 2.0, 4) / 2.0;
    case Ease::InQuint: return std::pow(x, 5);
    case Ease::OutQuint: return 1.0 - std::pow(1.0 - x, 5);
    case Ease::InOutQuint: return x < 0.5 ? 16.0 * std::pow(x, 5) : 1.0 - std::pow(-2.0 * x + 2.0, 5) / 2.0;
    // The bare formula gives 2^-10, about 0.001, at x = 0, so the start is set to exactly 0.
    // OutExpo has the same gap at x = 1.
    case Ease::InExpo: return x == 0.0 ? 0.0 : std::pow(2.0, 10.0 * x - 10.0);
    case Ease::OutExpo: return x == 1.0 ? 1.0 : 1.0 - std::pow(2.0, -10.0 * x);
    case Ease::InOutExpo:
      return x == 0.0 ? 0.0 : x == 1.0 ? 1.0 : x < 0.5 ? std::pow(2.0, 20.0 * x - 10.0) / 2.0
                                                     : (2.0 - std::pow(2.0, -20.0 * x + 10.0)) / 2.0;
    // The circular curves need x within 0 to 1; beyond 1 the square root's argument turns negative
    // and the result is NaN.
    case Ease::InCirc: return 1.0 - std::sqrt(1.0 - x * x);
    case Ease::OutCirc: return std::sqrt(1.0 - (x - 1.0) * (x - 1.0));
    case Ease::InOutCirc:
      return x < 0.5 ? (1.0 - std::sqrt(1.0 - std::pow(2.0 * x, 2))) / 2.0
                     : (std::sqrt(1.0 - std::pow(-2.0 * x + 2.0, 2)) + 1.0) / 2.0;
    case Ease::InBack: return c3 * x * x * x - c1 * x * x;
    case Ease::OutBack: return 1.0 + c3 * std::pow(x - 1.0, 3) + c1 * std::pow(x - 1.0, 2);
    // At x = 0.5 the first half is ((c2 + 1) - c2) / 2 = 0.5 and the second is 2 / 2 less 0.5, so
    // the halves join.
    case Ease::InOutBack:
      return x < 0.5 ? (std::pow(2.0 * x, 2) * ((c2 + 1.0) * 2.0 * x - c2)) / 2.0
                     : (std::pow(2.0 * x - 2.0, 2) * ((c2 + 1.0) * (x * 2.0 - 2.0) + c2) + 2.0) / 2.0;
    // Without the first test x = 0 would give about -0.0005, since the sine there is 0.5 and its
    // factor 2^-10.
    case Ease::InElastic:
      return x == 0.0 ? 0.0 : x == 1.0 ? 1.0 : -std::pow(2.0, 10.0 * x - 10.0) * std::sin((x * 10.0 - 10.75) * c4);
    case Ease::OutElastic:
      return x == 0.0 ? 0.0 : x == 1.0 ? 1.0 : std::pow(2.0, -10.0 * x) * std::sin((x * 10.0 - 0.75) * c4) + 1.0;
    // At the middle the sine's argument is -1.125 * c5, a quarter turn back, so the sine is -1 and
    // both halves give 0.5.
    case Ease::InOutElastic:
      return x == 0.0   ? 0.0
             : x == 1.0 ? 1.0
             : x < 0.5  ? -(std::pow(2.0, 20.0 * x - 10.0) * std::sin((20.0 * x - 11.125) * c5)) / 2.0
                        : (std::pow(2.0, -20.0 * x + 10.0) * std::sin((20.0 * x - 11.125) * c5)) / 2.0 + 1.0;
    // The bounce in is the bounce out turned round in time and value. InOutBounce squeezes one of
    // each into half the width and height.
    case Ease::InBounce: return 1.0 - outBounce(1.0 - x);
    case Ease::OutBounce: return outBounce(x);
    case Ease::InOutBounce:
      return x < 0.5 ? (1.0 - outBounce(1.0 - 2.0 * x)) / 2.0 : (1.0 + outBounce(2.0 * x - 1.0)) / 2.0;
  }
  // Reached only for a value that has no case above; without it control would run off the end of
  // the function.
  return x;
}

TEST(Ease, EveryCurveMatchesTheStandardEquationsAtSamplePoints) {
  for (int e = static_cast<int>(Ease::Linear); e <= static_cast<int>(Ease::InOutBounce); ++e) {
    // The 65 points include both ends and, at i = 32, the middle where the InOut curves change
    // formula. Sixty-fourths are exact in float, so both functions are given the same t.
    for (int i = 0; i <= 64; ++i) {
      const float t = static_cast<float>(i) / 64.0f;
      EXPECT_NEAR(Evaluate(static_cast<Ease>(e), t), StandardEase(static_cast<Ease>(e), t), 1e-6) << e << " at " << t;
    }
  }
}

TEST_F(TweenTest, FloatTweenFollowsItsEaseFrameByFrame) {
  auto t = FloatTween(10.0f, 1.0f);
  t->SetEase(Ease::Linear);
  EXPECT_EQ(value, 0.0f);
  Step(1, 0.25f);
  EXPECT_NEAR(value, 2.5f, 1e-4f);
  Step(1, 0.25f);
  EXPECT_NEAR(value, 5.0f, 1e-4f);
  // The new ease applies to the whole elapsed time and not from the moment of the change: at 0.75
  // s InQuad gives 0.75^2 = 0.5625 of the way.
  t->SetEase(Ease::InQuad);
  Step(1, 0.25f);
  EXPECT_NEAR(value, 10.0f * 0.5625f, 1e-4f);
  // This step runs to 1.25 s, past the end. The value must be exactly the end value, hence
  // EXPECT_EQ instead of a tolerance.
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
  Step(1, 0.25f);
  EXPECT_NEAR(value, 1.0f, 1e-4f);
  // Now 3.5 s in, which is the 0.5 s delay plus three loops. An odd number of yoyo loops finishes
  // on a forward one, so the value ends at 4 and not at 0.
  Step(1, 1.25f);  // past the end (loop 2 forward)
  EXPECT_EQ(value, 4.0f);
  EXPECT_EQ(events, std::vector<std::string>{"complete"});
}

// At 1.5 s the tween is halfway through its second loop and back at 0.5, where a yoyo loop would
// also be. The hundred further loops must neither complete nor kill it.
TEST_F(TweenTest, RestartLoopsStartOverAndEndlessNeverComplete) {
  auto t = FloatTween(1.0f, 1.0f);
  t->SetEase(Ease::Linear).SetLoops(-1);
  Step(1, 0.5f);
  Step(1, 1.0f);
  EXPECT_NEAR(value, 0.5f, 1e-4f);
  Step(100, 1.0f);
  EXPECT_TRUE(t->IsActive());
  EXPECT_TRUE(t->IsPlaying());
}

TEST_F(TweenTest, PauseToggleRestartRewindComplete) {
  auto t = FloatTween(10.0f, 1.0f);
  // Auto-kill is off so that the tween can still be asked for its state after Complete().
  t->SetEase(Ease::Linear).SetDelay(0.5f).SetAutoKill(false);
  t->OnRewind([this] { events.push_back("rewind"); });
  Step(1, 1.0f);
  EXPECT_NEAR(value, 5.0f, 1e-4f);
  t->Pause();
  EXPECT_FALSE(t->IsPlaying());
  Step(1, 1.0f);
  EXPECT_NEAR(value, 5.0f, 1e-4f);
  t->TogglePause();
  Step(1, 0.25f);
  EXPECT_NEAR(value, 7.5f, 1e-4f);
  // Restart goes back at once, without waiting for a frame, and plays through the delay again. It
  // also runs the rewind callback, so together with the later Rewind() two entries are expected.
  t->Restart();
  EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(t->Delay(), 0.5f) << "the delay is left as it was";
  Step(1, 0.5f);
  EXPECT_EQ(value, 0.0f) << "the restart includes the delay";
  Step(1, 0.5f);
  EXPECT_NEAR(value, 5.0f, 1e-4f);
  t->Rewind();
  EXPECT_FALSE(t->IsPlaying());
  // Complete() works on a tween that Rewind() has left paused at its start.
  t->Complete();
  EXPECT_EQ(value, 10.0f);
  EXPECT_TRUE(t->IsComplete());
  EXPECT_EQ(events, (std::vector<std::string>{"rewind", "rewind"}));
}

TEST_F(TweenTest, KillRunsKillCallbackOnceAndOptionallyCompletes) {
  int kills = 0, completes = 0;
  auto t = FloatTween(10.0f, 1.0f);
  t->OnKill([&] { ++kills; }).OnComplete([&] { ++completes; });
  // Kill(true) jumps to the end and runs the completion callback before the tween dies. The second
  // Kill finds it dead already and must not run the kill callback again.
  t->Kill(true);
  t->Kill();
  EXPECT_EQ(value, 10.0f);
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(completes, 1);
  EXPECT_FALSE(t->IsActive());
  t->Play();
  EXPECT_FALSE(t->IsPlaying());
  // `value` is 10 at this point, so a step of this tween would show as a move towards 5.
  auto u = FloatTween(5.0f, 1.0f);
  u->Kill();
  Step(1, 1.0f);
  EXPECT_EQ(value, 10.0f) << "a killed tween does nothing";
}

TEST_F(TweenTest, VectorAndColorTweensAndRelativeAndFrom) {
  Vector3 v{1, 1, 1};
  Engine::Color c = Engine::Color::White();
  // Relative, so the end is {1, 1, 1} + {0, 2, 0} = {1, 3, 1} and half of the way is {1, 2, 1}.
  auto tv = To<Vector3>([&] { return v; }, [&](const Vector3& x) { v = x; }, Vector3{0, 2, 0}, 1.0f);
  tv->SetRelative().SetEase(Ease::Linear);
  auto tc = To<Engine::Color>([&] { return c; }, [&](const Engine::Color& x) { c = x; }, Engine::Color::Clear(), 1.0f);
  tc->SetEase(Ease::Linear);
  Step(1, 0.5f);
  EXPECT_TRUE(Vector3::Approximately(v, {1, 2, 1}));
  EXPECT_TRUE(Engine::Color::Approximately(c, {0.5f, 0.5f, 0.5f, 0.5f}));
  float f = 3.0f;
  auto from = To<float>([&] { return f; }, [&](const float& x) { f = x; }, 0.0f, 1.0f);
  // From(9) starts at 9 and ends at the value f had, 3; the 0 passed to To no longer counts.
  // Halfway is therefore (9 + 3) / 2 = 6.
  from->From(9.0f).SetEase(Ease::Linear);
  EXPECT_EQ(f, 9.0f) << "a from tween jumps to its start at once";
  Step(1, 0.5f);
  EXPECT_NEAR(f, 6.0f, 1e-4f);
}

// SetUpdate(true) puts tb on unscaled time. At half speed a step of 0.5 s moves ta by 0.25 s and
// tb by the full 0.5 s. The scale is global, so it is put back right after the step.
TEST_F(TweenTest, UnscaledTweensIgnoreTheTimeScale) {
  float a = 0.0f, b = 0.0f;
  auto ta = To<float>([&] { return a; }, [&](const float& x) { a = x; }, 1.0f, 1.0f);
  auto tb = To<float>([&] { return b; }, [&](const float& x) { b = x; }, 1.0f, 1.0f);
  ta->SetEase(Ease::Linear);
  tb->SetEase(Ease::Linear).SetUpdate(true);
  Engine::Time::SetScale(0.5f);
  Step(1, 0.5f);
  Engine::Time::SetScale(1.0f);
  EXPECT_NEAR(a, 0.25f, 1e-4f);
  EXPECT_NEAR(b, 0.5f, 1e-4f);
}

// Three of the five seconds pass in total, so the tween cannot end by completing. `seen` is taken
// after the frame that destroys the object, and a later frame must not change it.
TEST_F(TweenTest, LinkedTweenDiesWithItsObject) {
  auto go = Engine::GameObject::Create("Owner");
  int kills = 0;
  auto t = FloatTween(10.0f, 5.0f);
  t->SetLink(go).OnKill([&] { ++kills; });
  Step(1, 1.0f);
  Engine::Destroy(go);
  Step(1, 1.0f);  // the object is destroyed at the end of this frame
  const float seen = value;
  Step(1, 1.0f);
  EXPECT_FALSE(t->IsActive());
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(value, seen);
}

TEST_F(TweenTest, TweenMadeDuringAFrameWaitsForTheNext) {
  Step(1, 1.0f);
  auto t = FloatTween(1.0f, 1.0f);
  // A new tween counts as active before its first step. The next frame then gives it the whole 0.5
  // s.
  EXPECT_EQ(ActiveTweenCount(), 1);
  t->SetEase(Ease::Linear);
  Step(1, 0.5f);
  EXPECT_NEAR(value, 0.5f, 1e-4f);
}

// --- sequences ---------------------------------------------------------------

TEST_F(TweenTest, SequenceCallbacksRunInTimeOrderWithinOneLongStep) {
  // The callbacks are inserted out of order, and one step of 3 s passes the whole two-second
  // sequence. The one at 0 must run as well, although the play head starts there.
  auto s = Sequence::Create();
  s->InsertCallback(2.0f, [this] { events.push_back("at 2"); });
  s->InsertCallback(0.5f, [this] { events.push_back("at 0.5"); });
  s->InsertCallback(0.0f, [this] { events.push_back("at 0"); });
  Step(1, 3.0f);
  EXPECT_EQ(events, (std::vector<std::string>{"at 0", "at 0.5", "at 2"}));
}

TEST_F(TweenTest, NestedSequenceCallbacksFollowTheOuterPlayHead) {
  // `late` waits 1 s and has a callback 1 s into itself, so it ends at 2; `frame` has no length
  // and ends with its delay at 0.5. That makes the outer duration 2. The steps put the outer play
  // head at 0.25, 0.75 and beyond the end, and each nested callback runs when the head passes its
  // time.
  auto outer = Sequence::Create();
  // Kept alive after completion, because the test rewinds it afterwards.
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
  EXPECT_EQ(outer->Duration(), 2.0f);
  Step(1, 0.25f);
  EXPECT_TRUE(events.empty());
  Step(1, 0.5f);
  EXPECT_EQ(events, std::vector<std::string>{"frame complete"});
  Step(1, 5.0f);
  EXPECT_EQ(events, (std::vector<std::string>{"frame complete", "late cb", "late complete", "outer complete"}));
  events.clear();
  outer->Rewind();
  EXPECT_EQ(events, (std::vector<std::string>{"frame rewind", "late rewind"}));
}

TEST_F(TweenTest, RewindBeforeANestedPartWasReachedRunsNoRewindOfIt) {
  auto outer = Sequence::Create();
  auto frame = Sequence::Create();
  frame->SetDelay(2.0f);
  frame->OnRewind([this] { events.push_back("frame rewind"); });
  outer->Insert(0.0f, frame);
  // The play head stops at 1, before the nested part starts at 2, so going back has nothing of it
  // to undo.
  Step(1, 1.0f);
  outer->Restart();
  EXPECT_TRUE(events.empty());
}

TEST_F(TweenTest, SequenceMovesItsTweensAndLoopsReplayThem) {
  auto s = Sequence::Create();
  auto t = FloatTween(10.0f, 1.0f);
  // Delay and duration make a loop of 2 s. At 1.5 s the tween is halfway, at 2.5 s the second loop
  // has put it back to 0, and at 4 s both loops are done.
  t->SetEase(Ease::Linear).SetDelay(1.0f);
  int cb = 0;
  s->Insert(0.0f, t).InsertCallback(0.0f, [&] { ++cb; });
  s->SetLoops(2);
  Step(1, 1.5f);
  EXPECT_NEAR(value, 5.0f, 1e-4f);
  Step(1, 1.0f);  // 0.5 s into loop 1: the tween is back inside its delay
  EXPECT_EQ(value, 0.0f);
  EXPECT_EQ(cb, 2);
  Step(1, 1.5f);
  EXPECT_EQ(value, 10.0f);
  EXPECT_FALSE(s->IsActive());
  EXPECT_FALSE(t->IsActive()) << "killing a sequence kills its parts";
}

// The ten steps cover 5 s while three loops take 3 s, so a count of 3 shows both that the late
// setting counts and that the sequence stops there.
TEST_F(TweenTest, LoopCountSetRightAfterPlayAppliesToThatPlayback) {
  auto s = Sequence::Create();
  int cb = 0;
  s->InsertCallback(0.0f, [&] { ++cb; }).AppendInterval(1.0f);
  s->Play();
  s->SetLoops(3);
  Step(10, 0.5f);
  EXPECT_EQ(cb, 3);
}

// Insert refuses null, the sequence itself, a tween that already belongs to a sequence, and a
// killed one. After its first step a sequence has started and takes no more parts at all, which is
// a different error type.
TEST_F(TweenTest, InsertRefusesBadParts) {
  auto s = Sequence::Create();
  EXPECT_THROW(s->Insert(0.0f, nullptr), Engine::ArgumentNullError);
  EXPECT_THROW(s->Insert(0.0f, s), Engine::ArgumentError);
  auto t = FloatTween(1.0f, 1.0f);
  s->Insert(0.0f, t);
  auto other = Sequence::Create();
  EXPECT_THROW(other->Insert(0.0f, t), Engine::ArgumentError);
  auto dead = FloatTween(1.0f, 1.0f);
  dead->Kill();
  EXPECT_THROW(other->Insert(0.0f, dead), Engine::ArgumentError);
  Step(1, 0.1f);
  EXPECT_THROW(s->Insert(0.0f, FloatTween(1.0f, 1.0f)), Engine::InvalidOperationError);
}

TEST_F(TweenTest, CallbackMayKillItsOwnSequence) {
  auto s = Sequence::Create();
  int after = 0;
  // The step passes both callbacks, yet the second must not run once the first has killed the
  // sequence. The lambda refers to `s` instead of copying it, since a copy held by the sequence's
  // own callback would keep the sequence alive.
  s->InsertCallback(0.5f, [&] { s->Kill(); }).InsertCallback(1.0f, [&] { ++after; });
  Step(1, 2.0f);
  EXPECT_FALSE(s->IsActive());
  EXPECT_EQ(after, 0);
}

// --- callbacks that change what is running ----------------------------------

TEST_F(TweenTest, RestartFromAnEndCallbackPlaysAgain) {
  // The callback is passed in because it needs the tween it restarts, which does not exist until
  // `make` returns.
  struct Case {
    const char* name;
    // Makes a one-second tween whose end calls `restart`.
    std::function<TweenPtr(std::function<void()> restart)> make;
  };
  const Case cases[] = {
      {"tween OnComplete",
       [this](std::function<void()> restart) {
         auto t = FloatTween(1.0f, 1.0f);
         t->OnComplete(restart);
         return TweenPtr(t);
       }},
      {"sequence OnComplete",
       [](std::function<void()> restart) {
         auto s = Sequence::Create();
         s->AppendInterval(1.0f).OnComplete(restart);
         return TweenPtr(s);
       }},
      {"sequence's last callback",
       [](std::function<void()> restart) {
         auto s = Sequence::Create();
         s->InsertCallback(1.0f, restart);
         return TweenPtr(s);
       }},
  };
  for (const Case& c : cases) {
    // Three seconds pass either way, as 3 steps of 1 s or 12 of 0.25 s, so a one-second tween must
    // end three times. It is then still active: the restart has to prevail over the automatic kill
    // at completion.
    for (float dt : {1.0f, 0.25f}) {
      int runs = 0;
      TweenPtr t;
      t = c.make([&] {
        ++runs;
        t->Restart();
      });
      Step(static_cast<int>(3.0f / dt), dt);
      EXPECT_EQ(runs, 3) << c.name << ", steps of " << dt;
      EXPECT_TRUE(t->IsActive()) << c.name;
      EXPECT_TRUE(t->IsPlaying()) << c.name;
      // The callback refers to `runs` and `t` of this iteration, so the tween has to die before
      // they do.
      t->Kill();
      t = nullptr;
    }
  }
}

// An exception in a callback is caught and logged as one error, and the same step goes on to the
// later callback and the completion.
TEST_F(TweenTest, AThrowingCallbackLosesNoOtherCallbackOfItsSequence) {
  auto s = Sequence::Create();
  s->InsertCallback(0.25f, [this] { events.push_back("a"); })
      .InsertCallback(0.5f, [] { throw std::runtime_error("boom"); })
      .InsertCallback(0.75f, [this] { events.push_back("c"); });
  s->OnComplete([this] { events.push_back("complete"); });
  Step(1, 1.0f);
  EXPECT_EQ(events, (std::vector<std::string>{"a", "c", "complete"}));
  EXPECT_EQ(Logs().Count(Engine::LogLevel::Error, "boom"), 1u);
}

TEST_F(TweenTest, EveryFiniteLoopRunsItsCallbackWhateverTheStep) {
  struct Case {
    const char* name;
    int loops;
    std::function<void(Sequence&)> play;
    int expected;
  };
  // A loop lasts one second: the callback at 0.5 and the interval after it. Forty steps of 0.25 s,
  // one of 20 s and Complete() all have to play ten loops. With yoyo only the five forward loops
  // run the callback, so 5 is expected.
  const Case cases[] = {
      {"small steps", 10, [this](Sequence&) { Step(40, 0.25f); }, 10},
      {"one long frame", 10, [this](Sequence&) { Step(1, 20.0f); }, 10},
      {"Complete()", 10, [](Sequence& s) { s.Complete(); }, 10},
      {"yoyo, one long frame", 10, [this](Sequence& s) { s.SetLoops(10, LoopType::Yoyo); Step(1, 20.0f); }, 5},
      // An endless loop plays out the last loops a huge step passes, no more.
      {"endless, one long frame", -1, [this](Sequence&) { Step(1, 100.0f); }, 4},
  };
  for (const Case& c : cases) {
    int calls = 0;
    auto s = Sequence::Create();
    s->InsertCallback(0.5f, [&] { ++calls; }).AppendInterval(0.5f);  // one second a loop
    s->SetLoops(c.loops);
    c.play(*s);
    EXPECT_EQ(calls, c.expected) << c.name;
    // The endless sequence would otherwise go on calling into `calls` after the iteration has
    // ended.
    s->Kill();
  }
}

// The getter and setter use the transform, which fails once its object is destroyed. The first
// failing step must log and kill the tween, so the four steps after it add no second error.
TEST_F(TweenTest, TweenWhoseTargetIsDestroyedLogsOnceAndIsKilled) {
  auto target = Engine::GameObject::Create("Target")->GetTransform();
  int kills = 0;
  auto t = To<Vector3>([target] { return target->Position(); },
                       [target](const Vector3& p) { target->SetPosition(p); }, Vector3{10, 0, 0}, 5.0f);
  t->OnKill([&] { ++kills; });
  Step(1, 0.5f);
  Engine::DestroyImmediate(target->GetGameObject());
  Step(5, 0.5f);
  EXPECT_FALSE(t->IsActive());
  EXPECT_EQ(kills, 1);
  EXPECT_EQ(Logs().Count(Engine::LogLevel::Error), 1u);
}

// One world per case: a root tween made before the sequence, the sequence
// (linked to an owner object, with a nested tween and callbacks at 0.25,
// 0.5 where the change is made, and 0.75) and a root tween made after it.
// The first frame of 0.8 s passes the three callbacks; the second, of 0.5 s,
// passes the sequence's end.
TEST_F(TweenTest, EveryChangeACallbackMakesTakesEffectAsTheHeaderSays) {
  // What one row works with. `before`, `nested`, `after` and `fresh` drive b, n, a and f in that
  // order; `fresh` is set only by the row that makes a new tween. The counters record the callback
  // at 0.75 and the sequence's completion and kill callbacks.
  struct World {
    Engine::Ref<Engine::GameObject> owner;
    std::shared_ptr<Sequence> seq;
    std::shared_ptr<Tweener<float>> before, nested, after, fresh;
    float b = 0.0f, n = 0.0f, a = 0.0f, f = 0.0f;
    int late = 0, completes = 0, kills = 0;
  };
  struct Case {
    const char* name;
    std::function<void(World&)> change;
    int late;               // callbacks at 0.75 run in the first frame
    bool active;            // the sequence after the first frame
    double position;        // its play head after the first frame
    float after;            // the later root tween's value after the first frame
    bool activeLater;       // the sequence after the second frame
    // Errors logged over both frames; the log is cleared before each row.
    size_t errors;
    std::function<void(World&)> check = nullptr;  // more, after the second frame
  };
  // Root tweens step in the order they were made, so `before` is already at 0.8 when the change
  // happens and `after` has yet to move: killing everything leaves them at 0.8 and 0. A pause, a
  // throw or a lost owner does not cut the current step short, but a kill, a restart and a rewind
  // drop the callback at 0.75. Complete() still runs it on its way to the end. Position counts
  // across loops, so with two loops it reads 0.8 + 0.5 = 1.3.
  const Case cases[] = {
      {"nothing", [](World&) {}, 1, true, 0.8, 0.8f, false, 0,
       [](World& w) { EXPECT_EQ(w.completes, 1); }},
      {"throw", [](World&) { throw std::runtime_error("thrown by game code"); }, 1, true, 0.8, 0.8f, false, 1},
      {"destroy the owner at once", [](World& w) { Engine::DestroyImmediate(w.owner); }, 1, true, 0.8, 0.8f, false, 0,
       [](World& w) { EXPECT_EQ(w.completes, 0) << "killed by its link before its next step"; }},
      {"destroy the owner", [](World& w) { Engine::Destroy(w.owner); }, 1, true, 0.8, 0.8f, false, 0},
      {"pause it", [](World& w) { w.seq->Pause(); }, 1, true, 0.8, 0.8f, true, 0,
       [](World& w) { EXPECT_NEAR(w.seq->Position(), 0.8, 1e-6); }},
      {"kill it", [](World& w) { w.seq->Kill(); }, 0, false, 0.5, 0.8f, false, 0,
       [](World& w) {
         EXPECT_EQ(w.kills, 1);
         EXPECT_FALSE(w.nested->IsActive());
       }},
      {"kill everything", [](World&) { KillAll(); }, 0, false, 0.5, 0.0f, false, 0,
       [](World& w) {
         // The setter wrote this in the first frame, and killing the tween does not take the value
         // back.
         EXPECT_EQ(w.b, 0.8f) << "stepped before the change";
         EXPECT_FALSE(w.after->IsActive());
         EXPECT_EQ(ActiveTweenCount(), 0);
       }},
      {"complete it", [](World& w) { w.seq->Complete(); }, 1, false, 1.0, 0.8f, false, 0,
       [](World& w) {
         EXPECT_EQ(w.completes, 1);
         EXPECT_EQ(w.n, 1.0f);
         EXPECT_EQ(w.kills, 1);
       }},
      {"restart it", [](World& w) { w.seq->Restart(); }, 0, true, 0.0, 0.8f, true, 0,
       [](World& w) { EXPECT_EQ(w.seq->Position(), 0.5); }},
      {"rewind it", [](World& w) { w.seq->Rewind(); }, 0, true, 0.0, 0.8f, true, 0,
       [](World& w) { EXPECT_EQ(w.seq->Position(), 0.0) << "paused at the start"; }},
      {"loop it twice", [](World& w) { w.seq->SetLoops(2); }, 1, true, 0.8, 0.8f, true, 0,
       [](World& w) { EXPECT_NEAR(w.seq->Position(), 1.3, 1e-6); }},
      {"insert a part", [](World& w) { w.seq->InsertCallback(0.9f, [] {}); }, 1, true, 0.8, 0.8f, false, 1},
      {"make a new tween",
       [](World& w) {
         // Made while a frame is running, so it gets none of that frame's 0.8 s and only the 0.5 s
         // of the next.
         w.fresh = To<float>([&w] { return w.f; }, [&w](const float& v) { w.f = v; }, 1.0f, 1.0f);
         w.fresh->SetEase(Ease::Linear);
       },
       1, true, 0.8, 0.8f, false, 0, [](World& w) { EXPECT_EQ(w.f, 0.5f) << "it waited for the next frame"; }},
      {"kill the tween after it", [](World& w) { w.after->Kill(); }, 1, true, 0.8, 0.0f, false, 0},
      {"kill the tween before it", [](World& w) { w.before->Kill(); }, 1, true, 0.8, 0.8f, false, 0,
       [](World& w) { EXPECT_EQ(w.b, 0.8f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Logs().Clear();
    World w;
    auto linear = [](std::shared_ptr<Tweener<float>> t) {
      t->SetEase(Ease::Linear);
      return t;
    };
    w.before = linear(To<float>([&w] { return w.b; }, [&w](const float& v) { w.b = v; }, 1.0f, 1.0f));
    w.owner = Engine::GameObject::Create("Owner");
    w.seq = Sequence::Create();
    w.nested = linear(To<float>([&w] { return w.n; }, [&w](const float& v) { w.n = v; }, 1.0f, 1.0f));
    bool changed = false;
    w.seq->Insert(0.0f, w.nested)
        .InsertCallback(0.25f, [] {})
        .InsertCallback(0.5f, [&] {
          // After a restart the second frame brings the play head to 0.5 again. A second change
          // there would send it back to 0 and spoil the expected position.
          if (std::exchange(changed, true)) return;  // once
          c.change(w);
        })
        .InsertCallback(0.75f, [&w] { ++w.late; });
    w.seq->SetLink(w.owner).OnComplete([&w] { ++w.completes; }).OnKill([&w] { ++w.kills; });
    w.after = linear(To<float>([&w] { return w.a; }, [&w](const float& v) { w.a = v; }, 1.0f, 1.0f));
    Step(1, 0.0f);  // the frame they were made in
    Step(1, 0.8f);
    EXPECT_EQ(w.late, c.late);
    EXPECT_EQ(w.seq->IsActive(), c.active);
    // Compared only while the sequence is active; for rows that end it in the first frame the
    // position is not looked at.
    if (c.active) EXPECT_NEAR(w.seq->Position(), c.position, 1e-6);
    EXPECT_FLOAT_EQ(w.a, c.after);
    EXPECT_EQ(w.b, 0.8f);
    Step(1, 0.5f);
    EXPECT_EQ(w.seq->IsActive(), c.activeLater);
    EXPECT_EQ(Logs().Count(Engine::LogLevel::Error), c.errors);
    if (c.check) c.check(w);
    // The lambdas refer to `w`, so the tweens go before it leaves scope. Two rows have destroyed
    // the owner by now, hence the test before the last call.
    KillAll();
    if (w.owner) Engine::DestroyImmediate(w.owner);
  }
}

}  // namespace
