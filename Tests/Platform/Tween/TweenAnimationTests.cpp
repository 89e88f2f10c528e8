/*
 * Drives TweenAnimation components through simulated frames and checks the objects they animate. A
 * test fills in the fields, in code or through a scene document, and the tween is then made either
 * by a direct CreateTween call or by the component's own first frame. Step(frames, seconds) moves
 * time on, after which positions, colours and the tween's state are compared with hand-computed
 * values.
 */
#include <gtest/gtest.h>

#include "Engine/Assets/Documents.h"
#include "Engine/Scene/Camera.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/UI/AlphaGroup.h"
#include "Engine/UI/Label.h"
#include "Platform/Tween/TweenAnimation.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;
using namespace Platform::Tween;

namespace {

class TweenAnimationTest : public TestSupport::EngineFixture {
 protected:
  // KillAll reaches tweens whatever object they belong to. It runs first, while the fixture is
  // still up.
  void TearDown() override {
    KillAll();
    EngineFixture::TearDown();
  }
  // A linear, one-second animation of `kind` on `go`, made on request only.
  static Ref<TweenAnimation> Animate(const Ref<GameObject>& go, AnimationType kind) {
    // Linear easing makes half the time mean half the way. With autoGenerate left on, the
    // component's first frame would make a tween without being asked, as a later test shows.
    auto a = go->AddComponent<TweenAnimation>();
    a->animationType = kind;
    a->ease = Ease::Linear;
    a->autoGenerate = false;
    return a;
  }
};

// Eight animations run side by side for half of their one second. Several may share an object:
// `go` carries five, two of which animate something on another object.
TEST_F(TweenAnimationTest, EachKindAnimatesItsTargetHalfwayAtHalfTime) {
  auto go = GameObject::Create("Mover");
  auto move = Animate(go, AnimationType::Move);
  move->endValueV3 = {4, 0, 0};
  auto scale = Animate(go, AnimationType::Scale);
  scale->endValueV3 = {3, 3, 3};
  auto rotate = Animate(go, AnimationType::LocalRotate);
  rotate->endValueV3 = {0, 90, 0};
  auto child = GameObject::Create("Child");
  child->GetTransform()->SetParent(go->GetTransform(), false);
  // LocalMove works in the parent's space, so the parent's own move, turn and scaling do not
  // disturb the expected {0, 1, 0}.
  auto local = Animate(child, AnimationType::LocalMove);
  local->endValueV3 = {0, 2, 0};
  auto ui = GameObject::CreateUI("Panel");
  auto label = ui->AddComponent<UI::Label>();
  auto fade = Animate(ui, AnimationType::Fade);
  fade->endValueFloat = 0.0f;
  auto group = GameObject::CreateUI("Group")->AddComponent<UI::AlphaGroup>();
  auto groupFade = Animate(go, AnimationType::Fade);
  // The group is not on `go`, so it has to be named as the target; the same holds for the camera
  // below.
  groupFade->target = group;
  auto camera = GameObject::Create("Camera")->AddComponent<Camera>();
  camera->SetBackgroundColor(Color::Black());
  auto colour = Animate(go, AnimationType::Color);
  colour->target = camera;
  colour->endValueColor = Color::White();
  auto rect = ui->GetRectTransform();
  // On a UI object Move drives the anchored position, which is why the rect is expected at {5, 10}
  // halfway to {10, 20}.
  auto anchored = Animate(ui, AnimationType::Move);
  anchored->endValueV3 = {10, 20, 0};
  for (auto& a : {move, scale, rotate, local, fade, groupFade, colour, anchored}) ASSERT_NE(a->CreateTween(), nullptr);
  Step(1, 0.5f);
  EXPECT_TRUE(Vector3::Approximately(go->GetTransform()->Position(), {2, 0, 0}));
  EXPECT_TRUE(Vector3::Approximately(go->GetTransform()->LocalScale(), {2, 2, 2}));
  EXPECT_NEAR(go->GetTransform()->LocalEulerAngles().y, 45.0f, 1e-3f);
  EXPECT_TRUE(Vector3::Approximately(child->GetTransform()->LocalPosition(), {0, 1, 0}));
  EXPECT_NEAR(label->GetColor().a, 0.5f, 1e-5f);
  EXPECT_NEAR(group->Alpha(), 0.5f, 1e-5f);
  EXPECT_TRUE(Color::Approximately(camera->BackgroundColor(), {0.5f, 0.5f, 0.5f, 1}));
  EXPECT_TRUE(Vector2::Approximately(rect->AnchoredPosition(), {5, 10}));
}

TEST_F(TweenAnimationTest, SettingsShapeTheTweenAndRegenerateAndPlayFlagsAreKept) {
  auto go = GameObject::Create("Mover");
  auto a = Animate(go, AnimationType::LocalMove);
  a->endValueV3 = {1, 0, 0};
  a->isRelative = true;
  a->delay = 0.5f;
  a->loops = 2;
  a->loopType = LoopType::Yoyo;
  go->GetTransform()->SetLocalPosition({5, 0, 0});
  // The first argument asks for a new tween even if one is active, the second whether a newly made
  // tween plays. So (false, false) makes a paused one, (false, true) returns it still paused, and
  // (true, true) kills it and starts another.
  auto t = a->CreateTween(false, false);
  EXPECT_EQ(a->GetTween(), t);
  EXPECT_FALSE(t->IsPlaying());
  EXPECT_EQ(t->Delay(), 0.5f);
  EXPECT_EQ(t->Loops(), 2);
  EXPECT_EQ(a->CreateTween(false, true), t) << "an active tween is reused";
  EXPECT_FALSE(t->IsPlaying());
  auto fresh = a->CreateTween(true, true);
  EXPECT_NE(fresh, t);
  EXPECT_FALSE(t->IsActive());
  // The relative end is 5 + 1 = 6. One second less the 0.5 s delay is half of loop 0, so x is 5.5
  // on the way up; a second later it is half of loop 1, at 5.5 on the way down.
  Step(1, 1.0f);
  EXPECT_NEAR(go->GetTransform()->LocalPosition().x, 5.5f, 1e-4f);
  Step(1, 1.0f);
  EXPECT_NEAR(go->GetTransform()->LocalPosition().x, 5.5f, 1e-4f) << "yoyo on the way back";
}

TEST_F(TweenAnimationTest, FromAutoGenerationPlayOnStartAndNoFittingTarget) {
  auto go = GameObject::Create("Mover");
  go->GetTransform()->SetLocalScale({1, 1, 1});
  auto a = go->AddComponent<TweenAnimation>();
  a->animationType = AnimationType::Scale;
  a->endValueV3 = {0, 0, 0};
  // With isFrom the scale starts at endValueV3, here zero, and runs to the value the object had,
  // here one.
  a->isFrom = true;
  a->ease = Ease::Linear;
  EXPECT_EQ(a->GetTween(), nullptr);
  Step(1, 0.5f);  // the first frame makes the tween and jumps to the from value
  ASSERT_NE(a->GetTween(), nullptr);
  EXPECT_EQ(go->GetTransform()->LocalScale(), Vector3::Zero());
  // The frame that made the tween did not advance it, so this is its first half second.
  Step(1, 0.5f);
  EXPECT_TRUE(Vector3::Approximately(go->GetTransform()->LocalScale(), {0.5f, 0.5f, 0.5f}));
  auto paused = go->AddComponent<TweenAnimation>();
  paused->animationType = AnimationType::Move;
  // With autoPlay off the first frame still makes the tween, but leaves it paused.
  paused->autoPlay = false;
  Step();
  EXPECT_FALSE(paused->GetTween()->IsPlaying());
  auto bad = Animate(go, AnimationType::Fade);  // a plain object has no visual
  EXPECT_EQ(bad->CreateTween(), nullptr);
  EXPECT_TRUE(Logs().Contains(LogLevel::Warning, "no target that fits"));
  auto tween = a->GetTween();  // the component's memory goes with it
  Destroy(go);
  Step(2);
  EXPECT_FALSE(tween->IsActive());
}

// Only the target is destroyed; the component's object stays. By the end one second of the five
// has passed, so the tween cannot have finished by itself.
TEST_F(TweenAnimationTest, ATargetDestroyedMidwayIsLeftAloneWithoutErrors) {
  auto go = GameObject::Create("Animator");
  auto other = GameObject::Create("Other");
  auto a = Animate(go, AnimationType::LocalMove);
  a->target = other->GetTransform();
  a->endValueV3 = {1, 0, 0};
  a->duration = 5.0f;
  auto t = a->CreateTween();
  Step(1, 0.25f);
  Destroy(other);
  Step(3, 0.25f);
  EXPECT_TRUE(t->IsActive()) << "the tween lives with its own object";
  EXPECT_EQ(Logs().Count(LogLevel::Error), 0u);
}

// Fields and enum values are looked up by their names in the text, so renaming one breaks the
// documents that use it. Endless looping, -1, is accepted, while a count of 10001 is refused with
// a FormatError.
TEST_F(TweenAnimationTest, DocumentsSetTheFieldsByName) {
  Documents::LoadSceneFromText(R"({"document":"scene","objects":[{"id":1,"name":"A","components":[
      {"id":2,"type":"Platform.Tween.TweenAnimation","fields":{"animationType":"Rotate","duration":2,"delay":1,
       "ease":"InOutBack","loops":-1,"loopType":"Yoyo","isRelative":true,"isFrom":false,
       "endValueV3":{"x":0,"y":0,"z":90},"endValueFloat":0.5,"endValueColor":{"r":1,"g":0,"b":0,"a":1},
       "autoGenerate":false,"autoPlay":false,"target":null}}]}]})",
                               "Game");
  auto a = SceneManager::FindFirst<TweenAnimation>();
  ASSERT_TRUE(a);
  EXPECT_EQ(a->animationType, AnimationType::Rotate);
  EXPECT_EQ(a->ease, Ease::InOutBack);
  EXPECT_EQ(a->loops, -1);
  EXPECT_EQ(a->loopType, LoopType::Yoyo);
  EXPECT_EQ(a->endValueV3.z, 90.0f);
  EXPECT_FALSE(a->autoPlay);
  Step();
  EXPECT_EQ(a->GetTween(), nullptr) << "automatic generation is off";
  // Every finite loop a step passes plays out: documents may not ask for
  // more loops than that work can bear.
  EXPECT_THROW(Documents::LoadSceneFromText(R"({"document":"scene","objects":[{"id":1,"name":"B","components":[
      {"id":2,"type":"Platform.Tween.TweenAnimation","fields":{"loops":10001}}]}]})", "Game"),
               FormatError);
}

}  // namespace
