#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Assets/Documents.h"
#include "Engine/Loop/Input.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/UI/AlphaGroup.h"
#include "Engine/UI/Label.h"
#include "Platform/Tween/TweenAnimation.h"
#include "Plugins/TweenTimeline/Sample/TimelineTest.h"
#include "Plugins/TweenTimeline/TimelineUtils.h"
#include "Plugins/TweenTimeline/TweenCallback.h"
#include "Plugins/TweenTimeline/TweenFrame.h"
#include "Plugins/TweenTimeline/TweenTimeline.h"
#include "Plugins/TweenTimeline/TweenTimelinePlayer.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;
using namespace Timeline;
using PropertyType = TweenFrame::FrameProperty::PropertyType;

namespace {

// A callback part whose CreateTween runs `hook` once its tween is made, as
// game code may.
class HookedPart : public TweenCallback {
 public:
  std::function<void()> hook;
  Platform::Tween::TweenPtr CreateTween(bool regenerateIfExists, bool andPlay = true) override {
    auto tween = TweenCallback::CreateTween(regenerateIfExists, andPlay);
    if (auto f = hook) f();
    return tween;
  }
};

class TimelineFixture : public TestSupport::EngineFixture {
 protected:
  // The base set-up has to run first, since the object and its timeline are created inside the
  // engine it prepares.
  void SetUp() override {
    EngineFixture::SetUp();
    go = GameObject::Create("Timeline");
    timeline = go->AddComponent<TweenTimeline>();
  }
  void TearDown() override {
    // Kills the remaining tweens while the engine is still up, so that none of them carries over
    // into the next test.
    Platform::Tween::KillAll();
    EngineFixture::TearDown();
  }
  // Fills the first property of a new key frame, counting on a fresh TweenFrame to have one entry
  // already. Only the vector end value is set, so tests for Fade or Color fill in their properties
  // themselves.
  Ref<TweenFrame> Frame(float delay, PropertyType kind, const Ref<Component>& target, Vector3 end,
                        bool relative) {
    auto f = go->AddComponent<TweenFrame>();
    f->delay = delay;
    f->properties[0].Property = kind;
    f->properties[0].Target = target;
    f->properties[0].EndValueVector3 = end;
    f->properties[0].IsRelative = relative;
    return f;
  }
  Ref<GameObject> go;
  Ref<TweenTimeline> timeline;
  // Filled by callback listeners, so the order of the entries is the order in which the callbacks
  // fired.
  std::vector<std::string> events;
};

TEST_F(TimelineFixture, EmptyTimelineBuildsOncePlaysAndRebuildsAfterAKill) {
  EXPECT_EQ(timeline->Sequence(), nullptr);
  auto first = timeline->Play();
  ASSERT_NE(first, nullptr);
  // A timeline with no parts still gets a real sequence, not null.
  EXPECT_EQ(first->PartCount(), 0u);
  EXPECT_EQ(timeline->Play(), first) << "a second Play reuses the sequence";
  // After the kill the timeline reports no sequence, which is what makes the next Play build a new
  // one instead of reusing the old.
  first->Kill();
  EXPECT_EQ(timeline->Sequence(), nullptr);
  auto second = timeline->Play();
  EXPECT_NE(second, first);
}

TEST_F(TimelineFixture, RestartOnANeverPlayedTimelineBuildsItAndEachBuildMakesNewPartTweens) {
  auto cb = go->AddComponent<TweenCallback>();
  auto seq = timeline->Restart();
  ASSERT_NE(seq, nullptr);
  EXPECT_EQ(seq->PartCount(), 1u);
  auto firstPart = cb->tween;
  seq->Kill();
  // The sequence owns the life of its parts: killing it also ends the tween the callback component
  // had handed over.
  EXPECT_FALSE(firstPart->IsActive());
  timeline->Play();
  // The component's tween field now holds the tween of the second build, so a tween kept from an
  // earlier build must not be taken for the current one.
  EXPECT_NE(cb->tween, firstPart);
  EXPECT_TRUE(cb->tween->IsActive());
}

TEST_F(TimelineFixture, CallbacksFireAtTheirDelaysInTimeOrderWhateverTheComponentOrder) {
  // The later callback is added first, so component order is the reverse of time order and cannot
  // produce the expected result by accident.
  auto late = go->AddComponent<TweenCallback>();
  late->delay = 2.0f;
  auto early = go->AddComponent<TweenCallback>();
  early->delay = 0.5f;
  late->onCallback.AddListener([&] { events.push_back("late@" + std::to_string(timeline->Sequence()->Position())); });
  early->onCallback.AddListener([&] { events.push_back("early@" + std::to_string(timeline->Sequence()->Position())); });
  timeline->Play();
  // Two frames of 0.25 s reach exactly 0.5 s, the delay of the early callback. Quarter seconds
  // have an exact float form, so the positions can be compared as text.
  Step(2, 0.25f);
  EXPECT_EQ(events, std::vector<std::string>{"early@" + std::to_string(0.5)});
  // Six more frames bring the total to 2.0 s. The listener can still read the sequence there, so
  // the last callback runs before the finished sequence is dropped.
  Step(6, 0.25f);
  // The extra parentheses keep the preprocessor from splitting the macro argument at the comma
  // inside the braces.
  EXPECT_EQ(events, (std::vector<std::string>{"early@" + std::to_string(0.5), "late@" + std::to_string(2.0)}));
  events.clear();
  auto other = GameObject::Create("Other");
  auto tl = other->AddComponent<TweenTimeline>();
  auto a = other->AddComponent<TweenCallback>();
  a->delay = 2.0f;
  auto b = other->AddComponent<TweenCallback>();
  b->delay = 0.5f;
  a->onCallback.AddListener([&] { events.push_back("2"); });
  b->onCallback.AddListener([&] { events.push_back("0.5"); });
  tl->Play();
  // A single 3 s frame jumps over both delays, so both callbacks fall due in the same update and
  // must still fire as 0.5, then 2.
  Step(1, 3.0f);
  EXPECT_EQ(events, (std::vector<std::string>{"0.5", "2"})) << "one long frame keeps the time order";
}

TEST_F(TimelineFixture, RelativePositionKeyFrameOpensWhenReachedAndClosesOnRewind) {
  auto target = GameObject::Create("Target")->GetTransform();
  target->SetPosition({2, 3, 4});
  // Being relative, the end value is added to the position found on opening: (2, 3, 4) + (0, 1, 0)
  // = (2, 4, 4).
  Frame(1.0f, PropertyType::Position, target, {0, 1, 0}, true);
  auto seq = timeline->Play();
  // The key frame at 1 s is the only part, so the sequence ends there. With auto-kill on it would
  // be gone before the Rewind below.
  seq->SetAutoKill(false);
  Step(1, 0.5f);
  EXPECT_EQ(target->Position(), (Vector3{2, 3, 4}));
  Step(1, 0.5f);
  EXPECT_EQ(target->Position(), (Vector3{2, 4, 4}));
  // Runs 1.5 s past the frame. A second opening would add the offset again and give y = 5.
  Step(3, 0.5f);
  EXPECT_EQ(target->Position(), (Vector3{2, 4, 4})) << "reaching the frame again opens nothing twice";
  // Closing the frame puts back the value saved on opening, within the Rewind call and without
  // another step.
  seq->Rewind();
  EXPECT_EQ(target->Position(), (Vector3{2, 3, 4}));
}

TEST_F(TimelineFixture, RestartClosesAndReopensTheFrameAndEndlessLoopsReplayIt) {
  auto target = GameObject::Create("Target")->GetTransform();
  target->SetLocalPosition({0, 0, 0});
  Frame(0.5f, PropertyType::LocalPosition, target, {5, 0, 0}, false);
  go->AddComponent<TweenCallback>()->delay = 1.0f;  // gives the timeline a length of 1 s
  auto seq = timeline->Play();
  // The loop count is set after Play, on the running sequence; -1 means endless.
  seq->SetLoops(-1);
  // At 0.75 s the frame at 0.5 s has been passed, so the absolute end value x = 5 is in place.
  Step(1, 0.75f);
  EXPECT_EQ(target->LocalPosition().x, 5.0f);
  Step(1, 0.5f);  // 0.25 s into the second loop
  // Wrapping into the next loop closed the frame, which restored x = 0, and 0.25 s is too early
  // for it to open again.
  EXPECT_EQ(target->LocalPosition().x, 0.0f);
  // Now 0.75 s into the second loop, past the frame once more.
  Step(1, 0.5f);
  EXPECT_EQ(target->LocalPosition().x, 5.0f);
  // Restart goes back to time zero at once, so the open frame is closed before any further step.
  timeline->Restart();
  EXPECT_EQ(target->LocalPosition().x, 0.0f);
}

TEST_F(TimelineFixture, ScaleIsASumAndFadeKeepsTheOtherChannels) {
  auto scaled = GameObject::Create("Scaled")->GetTransform();
  scaled->SetLocalScale({2, 2, 2});
  // Relative scale adds instead of multiplying: 2 + 1 = 3 on each axis, where a product would
  // leave 2.
  Frame(0.0f, PropertyType::Scale, scaled, {1, 1, 1}, true);
  auto label = GameObject::CreateUI("Label")->AddComponent<UI::Label>();
  label->SetColor({1, 0.5f, 0.25f, 1});
  auto fade = go->AddComponent<TweenFrame>();
  // Fade reads the float end value and touches only alpha, so red, green and blue of the label
  // must come through unchanged.
  fade->properties[0].Property = PropertyType::Fade;
  fade->properties[0].Target = label;
  fade->properties[0].EndValueFloat = 0.0f;
  auto group = GameObject::CreateUI("Group")->AddComponent<UI::AlphaGroup>();
  auto camera = GameObject::Create("Camera")->AddComponent<Camera>();
  auto more = go->AddComponent<TweenFrame>();
  // One key frame can drive several properties, here with different kinds and targets, and they
  // open and close together.
  more->properties.resize(2);
  more->properties[0].Property = PropertyType::Fade;
  more->properties[0].Target = group;
  more->properties[0].EndValueFloat = 0.25f;
  more->properties[1].Property = PropertyType::Color;
  more->properties[1].Target = camera;
  more->properties[1].EndValueColor = Color::Red();
  auto seq = timeline->Play();
  // No part has a length or a delay, so the sequence completes in its first step and needs
  // auto-kill off to be rewound.
  seq->SetAutoKill(false);
  Step();
  EXPECT_EQ(scaled->LocalScale(), (Vector3{3, 3, 3}));
  EXPECT_EQ(label->GetColor(), (Color{1, 0.5f, 0.25f, 0}));
  EXPECT_EQ(group->Alpha(), 0.25f);
  EXPECT_EQ(camera->BackgroundColor(), Color::Red());
  seq->Rewind();
  EXPECT_EQ(scaled->LocalScale(), (Vector3{2, 2, 2}));
  EXPECT_EQ(label->GetColor(), (Color{1, 0.5f, 0.25f, 1}));
  EXPECT_EQ(group->Alpha(), 1.0f);
  // Compared only against red, so the test does not depend on which background color a new camera
  // starts with.
  EXPECT_NE(camera->BackgroundColor(), Color::Red());
}

TEST_F(TimelineFixture, PropertiesWithoutALiveTargetOrOfKindNoneGetNoScope) {
  auto gone = GameObject::Create("Gone");
  auto f = go->AddComponent<TweenFrame>();
  // Three ways to be skipped: a destroyed target, kind None with a live target, and a real kind
  // whose target was never set.
  f->properties.resize(3);
  f->properties[0].Property = PropertyType::Position;
  f->properties[0].Target = gone->GetTransform();
  f->properties[1].Property = PropertyType::None;
  f->properties[1].Target = go->GetTransform();
  f->properties[2].Property = PropertyType::Scale;
  // Destroyed immediately, because the target has to be dead by the time CreateTween looks at it.
  DestroyImmediate(gone);
  // The first argument asks for a rebuild, the second for playing at once.
  f->CreateTween(true, false);
  EXPECT_TRUE(f->Scopes()->scopes.empty());
  EXPECT_FALSE(f->Scopes()->isScopeOpen);
}

TEST_F(TimelineFixture, CreateTweenWithoutRegenerateReturnsTheActiveTweenUntouched) {
  auto f = go->AddComponent<TweenFrame>();
  auto cb = go->AddComponent<TweenCallback>();
  // Both kinds of part go through the shared interface, so they have to follow the same rules.
  for (ITweenAnimation* part : std::vector<ITweenAnimation*>{f.Get(), cb.Get()}) {
    auto t = part->CreateTween(true, false);
    EXPECT_FALSE(t->IsPlaying());
    // With an active tween and no rebuild requested, the play flag is ignored too.
    EXPECT_EQ(part->CreateTween(false, true), t);
    EXPECT_FALSE(t->IsPlaying()) << "neither played nor rebuilt";
    auto fresh = part->CreateTween(true, true);
    EXPECT_NE(fresh, t);
    // Rebuilding kills the previous tween, so a part does not keep two of them active.
    EXPECT_FALSE(t->IsActive());
    EXPECT_TRUE(fresh->IsPlaying());
  }
}

TEST_F(TimelineFixture, LabelsIconsAndTheInterfaceOperations) {
  auto cb = go->AddComponent<TweenCallback>();
  auto f = go->AddComponent<TweenFrame>();
  // With no id set, the label falls back to the kind of part in italic tags; a set id is shown as
  // it is.
  EXPECT_EQ(cb->Label(), "<i>Callback</i>");
  EXPECT_EQ(f->Label(), "<i>Frame</i>");
  cb->id = "Hit";
  f->id = "Glow";
  EXPECT_EQ(cb->Label(), "Hit");
  EXPECT_EQ(f->Label(), "Glow");
  const ITweenAnimation& c = *cb;
  const ITweenAnimation& k = *f;
  EXPECT_FALSE(c.AllowEditorCallbacks());
  EXPECT_TRUE(k.AllowEditorCallbacks());
  EXPECT_TRUE(c.CallbackView() && k.CallbackView());
  EXPECT_FALSE(c.CustomIcon().IsPresent());
  auto icon = k.CustomIcon();
  ASSERT_TRUE(icon);
  EXPECT_EQ(icon->Width(), 24);
  EXPECT_EQ(icon->Height(), 24);
  // Pins the length of the icon text, so a character lost or added while editing the constant is
  // noticed.
  EXPECT_EQ(std::string(TweenFrame::ICON_FRAME).size(), 392u);
  EXPECT_EQ(cb->Component(), cb);
  EXPECT_EQ(c.Duration() + k.Duration(), 0.0f);
  EXPECT_EQ(c.Loops() + k.Loops(), 0);
  EXPECT_TRUE(c.IsValid() && c.IsActive() && !c.IsFrom());
  int fired = 0;
  cb->onCallback.AddListener([&] { ++fired; });
  // The listener is attached before the preview is made, so the count staying at zero shows that
  // the preview does not invoke it.
  auto preview = cb->CreateEditorPreview();
  Step(2);
  EXPECT_EQ(fired, 0) << "the preview's callback does nothing";
  EXPECT_FALSE(f->CreateEditorPreview()->IsPlaying());
}

TEST_F(TimelineFixture, ImageFromStringCachesUntilTheTextureIsDestroyed) {
  auto a = TimelineUtils::ImageFromString(TweenFrame::ICON_FRAME);
  EXPECT_EQ(TimelineUtils::ImageFromString(TweenFrame::ICON_FRAME), a);
  // The cache still has an entry for the string, but its texture is dead, so the next call must
  // make a new one.
  DestroyImmediate(a);
  auto b = TimelineUtils::ImageFromString(TweenFrame::ICON_FRAME);
  EXPECT_TRUE(b);
  EXPECT_NE(b, a);
  EXPECT_THROW(TimelineUtils::ImageFromString("not base64!"), FormatError);
  // A string that fails to decode leaves no entry behind.
  EXPECT_EQ(TimelineUtils::Cache().count("not base64!"), 0u);
  // Text that decodes but holds no picture is not an error: it gives a texture one pixel wide,
  // which is cached like the others.
  auto notPng = TimelineUtils::ImageFromString("AAECAw==");
  EXPECT_EQ(notPng->Width(), 1);
  EXPECT_EQ(TimelineUtils::ImageFromString("AAECAw=="), notPng);
}

TEST_F(TimelineFixture, AnUnknownPropertyKindStopsTheBuildAndKeepsWhatWasBuilt) {
  go->AddComponent<TweenCallback>();
  auto f = go->AddComponent<TweenFrame>();
  // A value without a matching kind. The target is alive, so the property is not skipped for lack
  // of one.
  f->properties[0].Property = static_cast<PropertyType>(9);
  f->properties[0].Target = go->GetTransform();
  go->AddComponent<TweenCallback>();
  EXPECT_THROW(timeline->Play(), NotImplementedError);
  ASSERT_NE(timeline->Sequence(), nullptr);
  // Parts are added in component order: the first callback is in, the frame threw, and the second
  // callback was never reached.
  EXPECT_EQ(timeline->Sequence()->PartCount(), 1u);
}

TEST_F(TimelineFixture, ScopeErrorsReachTheLibraryAfterTheFlagChanged) {
  auto label = GameObject::CreateUI("Label")->AddComponent<UI::Label>();
  auto moved = GameObject::Create("Moved")->GetTransform();
  auto f = go->AddComponent<TweenFrame>();
  f->properties.resize(3);
  f->properties[0].Property = PropertyType::Position;
  f->properties[0].Target = label;  // not a transform
  f->properties[1].Property = PropertyType::LocalPosition;
  f->properties[1].Target = moved;
  f->properties[1].EndValueVector3 = {1, 1, 1};
  f->properties[2].Property = PropertyType::Fade;
  f->properties[2].Target = moved;  // neither a visual nor an alpha group
  // Play itself does not throw. The failure happens when the frame opens during the step, and the
  // tween library turns it into a logged error.
  timeline->Play();
  Step();
  // The flag is set before the scopes are visited, so it stays true even though opening stopped at
  // the first one.
  EXPECT_TRUE(f->Scopes()->isScopeOpen);
  EXPECT_EQ(moved->LocalPosition(), Vector3::Zero()) << "scopes after the failing one are not visited";
  EXPECT_EQ(Logs().Count(LogLevel::Error, "needs a transform"), 1u);
}

TEST_F(TimelineFixture, DestroyingTheTimelineKillsItsSequence) {
  auto seq = timeline->Play();
  Destroy(go);
  // Destroy takes effect during a step, not inside the call.
  Step();
  EXPECT_FALSE(seq->IsActive());
  EXPECT_EQ(timeline.Get(), nullptr);  // gone, its sequence with it
}

TEST_F(TimelineFixture, AnimationComponentsJoinTheTimelineAtTheirDelay) {
  auto title = GameObject::CreateUI("Title");
  auto rect = title->GetRectTransform();
  rect->SetAnchoredPosition({-100, 0});
  auto move = go->AddComponent<Platform::Tween::TweenAnimation>();
  move->animationType = Platform::Tween::AnimationType::Move;
  move->target = rect;
  move->endValueV3 = {0, 0, 0};
  move->duration = 1.0f;
  move->delay = 0.5f;
  move->ease = Platform::Tween::Ease::Linear;
  // Validation switches off the animation's own tween generation, leaving the timeline to drive
  // it. It is called by hand here.
  timeline->OnValidate();
  EXPECT_FALSE(move->AutoGenerate());
  timeline->Play();
  // At 0.5 s the delay has just run out, so the move is at its start value.
  Step(1, 0.5f);
  EXPECT_EQ(rect->AnchoredPosition().x, -100.0f);
  // Half of the 1 s move has passed, and linear easing puts x halfway between -100 and 0.
  Step(1, 0.5f);
  EXPECT_FLOAT_EQ(rect->AnchoredPosition().x, -50.0f);
  Step(1, 0.5f);
  EXPECT_FLOAT_EQ(rect->AnchoredPosition().x, 0.0f);
  EXPECT_EQ(timeline->Sequence(), nullptr) << "the completed timeline was killed";
}

TEST_F(TimelineFixture, PlayerAddsATimelineAndPlaysOnEveryEnableWithItsLoops) {
  auto obj = GameObject::Create("Player");
  // Inactive while it is set up, so that enabling it later finds the loop count and the callback
  // in place.
  obj->SetActive(false);
  auto player = obj->AddComponent<TweenTimelinePlayer>();
  player->loops = 3;
  auto cb = obj->AddComponent<TweenCallback>();
  cb->delay = 0.5f;
  int fired = 0;
  cb->onCallback.AddListener([&] { ++fired; });
  obj->SetActive(true);
  ASSERT_TRUE(player->timeline);
  EXPECT_EQ(obj->GetComponent<TweenTimeline>(), player->timeline);
  EXPECT_EQ(player->timeline->Sequence()->Loops(), 3);
  // Three loops of 0.5 s end at 1.5 s. Running on to 2.0 s would expose a fourth firing.
  Step(8, 0.25f);
  EXPECT_EQ(fired, 3);
  player->playOnEnable = false;
  obj->SetActive(false);
  obj->SetActive(true);
  // The first sequence finished and was killed, so null here means the second enable built
  // nothing.
  EXPECT_EQ(player->timeline->Sequence(), nullptr);
}

TEST_F(TimelineFixture, DocumentsCarryTheTimelineAndTheSampleDrivesIt) {
  Documents::LoadSceneFromText(R"({"document":"scene","objects":[
    {"id":1,"name":"Timeline","components":[
      {"id":2,"type":"Timeline.TweenTimelinePlayer","fields":{"playOnEnable":false,"loops":1}},
      {"id":3,"type":"Timeline.TweenTimeline"},
      {"id":4,"type":"Timeline.TweenCallback","fields":{"id":"Log","delay":0.75}},
      {"id":5,"type":"Timeline.TweenFrame","fields":{"id":"Key","delay":0.25,"properties":[
        {"TargetGameObject":{"ref":7},"Target":{"ref":8},"Property":"LocalPosition","IsRelative":true,
         "EndValueVector3":{"x":0,"y":2,"z":0},"EndValueFloat":0,"EndValueColor":{"r":0,"g":0,"b":0,"a":0},
         "OptionalBool":false}]}},
      {"id":6,"type":"Timeline.Sample.TimelineTest","fields":{"timeline":{"ref":3},"callback":{"ref":4}}}]},
    {"id":7,"name":"Target","transform":{"position":{"x":0,"y":1,"z":0}},"components":[
      {"id":8,"type":"Platform.Tween.TweenAnimation","fields":{"animationType":"None","autoGenerate":false}}]}]})",
                               "Game");
  auto tl = SceneManager::FindFirst<TweenTimeline>();
  ASSERT_TRUE(tl);
  try {
    Documents::LoadSceneFromText(R"({"document":"scene","objects":[{"id":1,"name":"P","components":[
      {"id":2,"type":"Timeline.TweenTimelinePlayer","fields":{"loops":1000000000}}]}]})",
                                 "More", LoadSceneMode::Additive, "More.scene");
    ADD_FAILURE() << "a billion loops were accepted";
  } catch (const FormatError& e) {
    EXPECT_NE(std::string(e.what()).find("field 'loops'"), std::string::npos) << e.what();
  }
  EXPECT_EQ(tl->GetGameObject()->GetComponents<TweenTimeline>().size(), 1u) << "the player found the listed timeline";
  auto frame = SceneManager::FindFirst<TweenFrame>();
  EXPECT_EQ(frame->properties.size(), 1u);
  auto target = frame->properties[0].Target.As<Transform>();
  ASSERT_FALSE(target) << "the reference names the target object's component";
  frame->properties[0].Target = frame->properties[0].TargetGameObject->GetTransform();
  target = frame->properties[0].Target.As<Transform>();
  Step(1, 0.1f);  // the sample's first frame plays the timeline endlessly
  ASSERT_NE(tl->Sequence(), nullptr);
  EXPECT_EQ(tl->Sequence()->Loops(), -1);
  Step(2, 0.25f);
  EXPECT_EQ(target->LocalPosition().y, 3.0f);
  EXPECT_EQ(Logs().Count(LogLevel::Info, "Callback triggered!"), 0u);
  Step(1, 0.25f);  // the end of the first loop: the callback fires, the next loop starts afresh
  EXPECT_EQ(Logs().Count(LogLevel::Info, "Callback triggered!"), 1u);
  EXPECT_EQ(target->LocalPosition().y, 1.0f);
  Step(1, 0.25f);
  EXPECT_EQ(target->LocalPosition().y, 3.0f);
  Input::PressKey(KeyCode::R);
  Step(1, 0.01f);
  EXPECT_EQ(target->LocalPosition().y, 1.0f) << "R rewinds past the key frame";
  Input::ReleaseKey(KeyCode::R);
  Input::PressKey(KeyCode::Space);
  Step(1, 0.01f);
  Input::ReleaseKey(KeyCode::Space);
  EXPECT_FALSE(tl->Sequence()->IsPlaying());
  Step(10, 0.25f);
  EXPECT_EQ(target->LocalPosition().y, 1.0f) << "paused";
}

TEST_F(TimelineFixture, ATimelineRestartedFromItsLastCallbackPlaysAgain) {
  for (float dt : {1.0f, 0.25f}) {
    auto obj = GameObject::Create("Restarted");
    auto tl = obj->AddComponent<TweenTimeline>();
    auto cb = obj->AddComponent<TweenCallback>();
    cb->delay = 1.0f;
    int runs = 0;
    cb->onCallback.AddListener([&] {
      ++runs;
      tl->Restart();
    });
    tl->Play();
    Step(static_cast<int>(3.0f / dt), dt);
    EXPECT_EQ(runs, 3) << "steps of " << dt;
    ASSERT_NE(tl->Sequence(), nullptr);
    EXPECT_TRUE(tl->Sequence()->IsPlaying());
    DestroyImmediate(obj);
  }
}

// One timeline per case: callback parts at 0.25, 0.5 and 0.75 and a key
// frame at 0.6 that moves a target to x = 5, one second long. The change is
// made either by a part's CreateTween while the timeline is built, or by the
// listener of the callback at 0.5 while it plays. One frame of 0.8 s, then
// one of 0.5 s past the end.
TEST_F(TimelineFixture, EveryChangeAPartMakesTakesEffectAsTheHeaderSays) {
  enum class Where { Build, Callback };
  struct World {
    Ref<GameObject> obj;
    Ref<TweenTimeline> tl;
    Ref<HookedPart> early, change, late;
    Ref<Transform> target;
    int earlyRuns = 0, lateRuns = 0;
  };
  struct Case {
    const char* name;
    Where where;
    std::function<void(World&)> change;
    int late;       // runs of the part at 0.75 in the first frame
    float x;        // the key frame's target after the first frame
    bool playing;   // a sequence plays after the first frame
    size_t errors;
    std::function<void(World&)> check = nullptr;  // more, after the second frame
  };
  const Case cases[] = {
      {"nothing", Where::Callback, [](World&) {}, 1, 5.0f, true, 0,
       [](World& w) { EXPECT_EQ(w.tl->Sequence(), nullptr) << "completed and killed"; }},
      {"throw", Where::Callback, [](World&) { throw std::runtime_error("thrown by game code"); }, 1, 5.0f, true, 1},
      {"destroy the timeline's object at once", Where::Callback, [](World& w) { DestroyImmediate(w.obj); }, 0, 0.0f,
       false, 0},
      {"destroy the timeline's object", Where::Callback, [](World& w) { Destroy(w.obj); }, 1, 5.0f, false, 0},
      {"pause it", Where::Callback, [](World& w) { w.tl->Sequence()->Pause(); }, 1, 5.0f, false, 0,
       [](World& w) { EXPECT_NEAR(w.tl->Sequence()->Position(), 0.8, 1e-6); }},
      {"kill everything", Where::Callback, [](World&) { Platform::Tween::KillAll(); }, 0, 0.0f, false, 0,
       [](World& w) { EXPECT_EQ(w.tl->Sequence(), nullptr); }},
      {"complete it", Where::Callback, [](World& w) { w.tl->Sequence()->Complete(); }, 1, 5.0f, false, 0,
       [](World& w) { EXPECT_EQ(w.tl->Sequence(), nullptr); }},
      {"restart it", Where::Callback, [](World& w) { w.tl->Restart(); }, 0, 0.0f, true, 0,
       [](World& w) {
         EXPECT_EQ(w.earlyRuns, 2) << "played again from the start";
         EXPECT_EQ(w.target->LocalPosition().x, 0.0f);
       }},
      {"kill it and play a new build", Where::Callback,
       [](World& w) {
         w.tl->Sequence()->Kill();
         w.tl->Play();
       },
       0, 0.0f, true, 0, [](World& w) { EXPECT_EQ(w.earlyRuns, 2) << "the new build played from the start"; }},
      {"remove a later part", Where::Callback, [](World& w) { DestroyImmediate(w.late); }, 0, 5.0f, true, 0},
      {"add a part", Where::Callback, [](World& w) { w.obj->AddComponent<TweenCallback>(); }, 1, 5.0f, true, 0,
       [](World& w) { EXPECT_EQ(w.tl->Sequence(), nullptr) << "the added part did not lengthen this build"; }},
      {"build: destroy the timeline's object at once", Where::Build, [](World& w) { DestroyImmediate(w.obj); }, 0,
       0.0f, false, 0},
      {"build: kill everything", Where::Build, [](World&) { Platform::Tween::KillAll(); }, 0, 0.0f, false, 0},
      {"build: play the timeline again", Where::Build, [](World& w) { w.tl->Play(); }, 1, 5.0f, true, 0},
      {"build: remove a later part", Where::Build, [](World& w) { DestroyImmediate(w.late); }, 0, 5.0f, true, 0},
      {"build: add a part", Where::Build, [](World& w) { w.obj->AddComponent<TweenCallback>(); }, 1, 5.0f, true, 0,
       [](World& w) { EXPECT_EQ(w.earlyRuns, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Logs().Clear();
    World w;
    w.obj = GameObject::Create("Timeline");
    w.tl = w.obj->AddComponent<TweenTimeline>();
    w.target = GameObject::Create("Target")->GetTransform();
    auto part = [&](float delay) {
      auto p = w.obj->AddComponent<HookedPart>();
      p->delay = delay;
      return p;
    };
    w.early = part(0.25f);
    w.change = part(0.5f);
    auto frame = w.obj->AddComponent<TweenFrame>();
    frame->delay = 0.6f;
    frame->properties[0].Property = PropertyType::LocalPosition;
    frame->properties[0].Target = w.target;
    frame->properties[0].EndValueVector3 = {5, 0, 0};
    w.late = part(0.75f);
    part(1.0f);  // the timeline's length
    w.early->onCallback.AddListener([&w] { ++w.earlyRuns; });
    w.late->onCallback.AddListener([&w] { ++w.lateRuns; });
    bool changed = false;
    auto once = [&] {
      if (!std::exchange(changed, true)) c.change(w);
    };
    if (c.where == Where::Build) {
      w.change->hook = once;
    } else {
      w.change->onCallback.AddListener(once);
    }
    w.tl->Play();
    Step(1, 0.8f);
    EXPECT_EQ(w.lateRuns, c.late);
    EXPECT_EQ(w.target->LocalPosition().x, c.x);
    const bool playing = IsAlive(w.tl) && w.tl->Sequence() && w.tl->Sequence()->IsPlaying();
    EXPECT_EQ(playing, c.playing);
    Step(1, 0.5f);
    EXPECT_EQ(Logs().Count(LogLevel::Error), c.errors);
    if (c.check) c.check(w);
    Platform::Tween::KillAll();
    if (IsAlive(w.obj)) DestroyImmediate(w.obj);
    DestroyImmediate(w.target->GetGameObject());
  }
}

}  // namespace
