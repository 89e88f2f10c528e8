/*
 * Checks components that act some time after they are enabled: they start a skeleton animation,
 * hide and later show child objects, or disable or destroy their own object. Most tests build an
 * inactive object, set the fields, activate it and then step frames whose lengths add up to the
 * delay. Settings come first because the components read them when enabled or when their wait
 * begins. The last test changes the object tree from hooks that run in the middle of hiding or
 * showing, and checks which children end up active.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "Engine/Assets/Documents.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Platform/Skeleton/SkeletonRenderer.h"
#include "Platform/Skeleton/SkeletonUIRenderer.h"
#include "Scripts/Kits/EffectKit/DelayDestroy.h"
#include "Scripts/Kits/EffectKit/DelayDisable.h"
#include "Scripts/Kits/EffectKit/FXEffectPlayer.h"
#include "Scripts/Kits/EffectKit/SkeletonAnimationPlayer.h"
#include "Tests/Platform/Skeleton/SkeletonTestData.h"
#include "Tests/Support/EngineFixture.h"

using namespace Engine;
using namespace Kits::EffectKit;
using Platform::Skeleton::SkeletonDataAsset;
using Platform::Skeleton::SkeletonRenderer;
using Platform::Skeleton::SkeletonUIRenderer;

namespace {

// A child whose enable and disable hooks run what a test puts there, as
// game code may.
class Hook : public Engine::Behaviour {
 public:
  // Either may stay unset; the hook then does nothing.
  std::function<void()> onEnable, onDisable;

 protected:
  void OnEnable() override {
    // The function is copied before the call, so it stays alive even if it destroys this component
    // or replaces the member while it runs.
    if (auto f = onEnable) f();
  }
  void OnDisable() override {
    if (auto f = onDisable) f();
  }
};

class EffectKit : public TestSupport::EngineFixture {
 protected:
  // An inactive effect object, so settings are in place before its first enable.
  Ref<GameObject> Effect(const char* name = "Effect") {
    // The object is created active, so it is switched off before components are added; otherwise
    // they would be enabled with their default settings.
    auto go = GameObject::Create(name);
    go->SetActive(false);
    return go;
  }
  static Ref<GameObject> Child(const Ref<GameObject>& parent, const char* name) {
    auto go = GameObject::Create(name);
    go->GetTransform()->SetParent(parent->GetTransform(), false);
    return go;
  }
  Ref<SkeletonDataAsset> asset = SkeletonDataAsset::FromJson(kTestSkeleton, "Hero");
};

TEST_F(EffectKit, SkeletonPlayerStartsTheSceneRendererAfterItsDelayOnEveryEnable) {
  auto go = Effect();
  // The scene renderer sits on a child and the UI renderer on the player's own object, so the test
  // shows that the scene renderer wins even from further away.
  auto scene = Child(go, "Body")->AddComponent<SkeletonRenderer>();
  scene->SetSkeletonData(asset);
  auto ui = go->AddComponent<SkeletonUIRenderer>();
  ui->SetSkeletonData(asset);
  auto player = go->AddComponent<SkeletonAnimationPlayer>();
  player->animationName = "wave";
  player->loop = true;
  player->delayPlay = 0.5f;
  for (int round = 0; round < 2; ++round) {
    // Without this, the track from the first round would still be set and the check for no track
    // during the delay would fail in the second.
    scene->GetAnimationState()->ClearTracks();
    go->SetActive(true);
    Step(1, 0.25f);
    EXPECT_EQ(scene->GetAnimationState()->GetCurrent(0), nullptr) << round;
    Step(1, 0.25f);
    auto entry = scene->GetAnimationState()->GetCurrent(0);
    ASSERT_NE(entry, nullptr) << round;
    EXPECT_EQ(entry->animation->name, "wave");
    EXPECT_TRUE(entry->loop);
    EXPECT_EQ(ui->GetAnimationState()->GetCurrent(0), nullptr) << "the UI renderer is not touched";
    go->SetActive(false);
  }
}

TEST_F(EffectKit, SkeletonPlayerWithoutDelayPlaysInTheSameEnableAndFallsBackToTheUIRenderer) {
  // A delay of zero or less plays inside SetActive itself, so no frame is stepped before the
  // check.
  for (float delay : {0.0f, -1.0f}) {
    auto go = Effect();
    auto ui = go->AddComponent<SkeletonUIRenderer>();
    ui->SetSkeletonData(asset);
    auto player = go->AddComponent<SkeletonAnimationPlayer>();
    player->animationName = "walk";
    player->delayPlay = delay;
    go->SetActive(true);
    ASSERT_NE(ui->GetAnimationState()->GetCurrent(0), nullptr) << delay;
    EXPECT_FALSE(ui->GetAnimationState()->GetCurrent(0)->loop);
  }
}

TEST_F(EffectKit, SkeletonPlayerDoesNothingWithoutRendererNameOrState) {
  auto bare = Effect("Bare");
  bare->AddComponent<SkeletonAnimationPlayer>()->animationName = "walk";
  bare->SetActive(true);
  auto unnamed = Effect("Unnamed");
  auto r1 = unnamed->AddComponent<SkeletonRenderer>();
  r1->SetSkeletonData(asset);
  unnamed->AddComponent<SkeletonAnimationPlayer>();
  unnamed->SetActive(true);
  EXPECT_EQ(r1->GetAnimationState()->GetCurrent(0), nullptr);
  auto unset = Effect("Unset");
  unset->AddComponent<SkeletonRenderer>();  // no data: no state
  auto ui = unset->AddComponent<SkeletonUIRenderer>();
  ui->SetSkeletonData(asset);
  unset->AddComponent<SkeletonAnimationPlayer>()->animationName = "walk";
  unset->SetActive(true);
  EXPECT_EQ(ui->GetAnimationState()->GetCurrent(0), nullptr) << "no hand-over to the UI renderer";
  // Checked before the unknown animation below, which does log a warning.
  EXPECT_EQ(Logs().Count(LogLevel::Warning) + Logs().Count(LogLevel::Error), 0u);
  auto unknown = Effect("Unknown");
  unknown->AddComponent<SkeletonRenderer>()->SetSkeletonData(asset);
  unknown->AddComponent<SkeletonAnimationPlayer>()->animationName = "fly";
  unknown->SetActive(true);
  EXPECT_TRUE(Logs().Contains(LogLevel::Warning, "[Skeleton] Animation not found: fly")) << "the runtime reports it";
}

// The wait is 2.0 / 2.0 = 1 s: the children are still hidden after 0.5 s and shown after the
// second half second.
TEST_F(EffectKit, FxPlayerHidesChildrenAndShowsThemAfterTheDelayOverTheSpeed) {
  auto go = Effect();
  auto a = Child(go, "A");
  auto b = Child(go, "B");
  auto grandchild = Child(a, "Spark");
  grandchild->SetActive(false);
  auto fx = go->AddComponent<FX::FXEffectPlayer>();
  fx->delayTime = 2.0f;
  fx->SetDelaySpeed(2.0f);
  go->SetActive(true);
  EXPECT_FALSE(a->IsActiveSelf());
  EXPECT_FALSE(b->IsActiveSelf());
  Step(1, 0.5f);
  EXPECT_FALSE(a->IsActiveSelf());
  Step(1, 0.5f);
  EXPECT_TRUE(a->IsActiveSelf());
  EXPECT_TRUE(b->IsActiveSelf());
  EXPECT_FALSE(grandchild->IsActiveSelf()) << "grandchildren keep their own state";
}

TEST_F(EffectKit, FxPlayerWaitEndsWithDeactivationAndRestartsOnTheNextEnable) {
  auto go = Effect();
  auto a = Child(go, "A");
  auto fx = go->AddComponent<FX::FXEffectPlayer>();
  fx->delayTime = 1.0f;
  go->SetActive(true);
  Step(1, 0.5f);
  go->SetActive(false);
  Step(2, 1.0f);
  EXPECT_FALSE(a->IsActiveSelf()) << "the ended wait shows nothing";
  go->SetActive(true);
  // The speed is read when a wait starts. Applied to the running wait, 0.5 would stretch it from 1
  // s to 2 s, and the child would still be hidden after 0.75 + 0.25 s.
  fx->SetDelaySpeed(0.5f);  // for later waits only
  Step(1, 0.75f);
  EXPECT_FALSE(a->IsActiveSelf());
  Step(1, 0.25f);
  EXPECT_TRUE(a->IsActiveSelf());
}

TEST_F(EffectKit, FxPlayerWhoseObjectIsDestroyedDuringTheWaitDoesNothingMore) {
  auto go = Effect();
  auto a = Child(go, "A");
  go->AddComponent<FX::FXEffectPlayer>()->delayTime = 1.0f;
  go->SetActive(true);
  Step(1, 0.5f);
  Destroy(go);
  Step(3, 0.5f);
  EXPECT_FALSE(IsAlive(go));
  EXPECT_EQ(Logs().Count(LogLevel::Error), 0u);
}

// Each enable starts the count anew. At the first check 3 s have passed since the first enable but
// only 2 s since the second, so the object must still be active.
TEST_F(EffectKit, DelayDisableWaitsTheFullTimeAfterEachEnable) {
  auto go = Effect();
  go->AddComponent<Core::DelayDisable>()->delayTime = 3.0f;
  go->SetActive(true);
  Step(1, 1.0f);
  go->SetActive(false);  // someone else
  go->SetActive(true);
  Step(2, 1.0f);
  EXPECT_TRUE(go->IsActiveSelf()) << "two seconds after the second enable";
  Step(1, 1.0f);
  EXPECT_FALSE(go->IsActiveSelf());
}

TEST_F(EffectKit, DelayDestroyDestroysOnceAfterItsFirstFrame) {
  auto go = Effect();
  auto dd = go->AddComponent<Core::DelayDestroy>();
  dd->delayTime = 2.0f;
  go->SetActive(true);
  Step(1, 0.5f);  // first frame: destruction in 2 s
  // Toggling the component must not restart the count: the two 1 s frames that follow complete the
  // 2 s counted from the first frame.
  dd->SetEnabled(false);
  dd->SetEnabled(true);
  Step(1, 1.0f);
  EXPECT_TRUE(IsAlive(go));
  Step(1, 1.0f);
  EXPECT_FALSE(IsAlive(go));
}

TEST_F(EffectKit, DocumentsCarryTheKitsFieldsByName) {
  // Types are named with their full namespace. The whole numbers given for the delays are read
  // into float fields, and the delay speed, absent from the text, keeps its default of 1.
  Documents::LoadSceneFromText(R"({"document":"scene","objects":[{"id":1,"name":"FX","components":[
      {"id":2,"type":"Kits.EffectKit.SkeletonAnimationPlayer","fields":{"animationName":"wave","loop":true,"delayPlay":0.5}},
      {"id":3,"type":"Kits.EffectKit.FX.FXEffectPlayer","fields":{"delayTime":2}},
      {"id":4,"type":"Kits.EffectKit.Core.DelayDestroy","fields":{"delayTime":5}},
      {"id":5,"type":"Kits.EffectKit.Core.DelayDisable","fields":{"delayTime":4}}]}]})",
                               "Game");
  auto player = SceneManager::FindFirst<SkeletonAnimationPlayer>();
  ASSERT_TRUE(player);
  EXPECT_EQ(player->animationName, "wave");
  EXPECT_EQ(player->delayPlay, 0.5f);
  EXPECT_EQ(SceneManager::FindFirst<FX::FXEffectPlayer>()->delayTime, 2.0f);
  EXPECT_EQ(SceneManager::FindFirst<FX::FXEffectPlayer>()->DelaySpeed(), 1.0f);
  EXPECT_EQ(SceneManager::FindFirst<Core::DelayDestroy>()->delayTime, 5.0f);
  EXPECT_EQ(SceneManager::FindFirst<Core::DelayDisable>()->delayTime, 4.0f);
}

// One effect per case with children A, B and C, each with a Hook; B's hook
// makes the change while the player hides the children (at the enable) or
// shows them (after the delay of 1 s).
TEST_F(EffectKit, EveryChangeAChildHookMakesTakesEffectAsTheHeaderSays) {
  enum class During { Hide, Show };
  struct World {
    Ref<GameObject> go, a, b, c, added;
  };
  struct Case {
    const char* name;
    During during;
    std::function<void(World&)> change;
    // A destroyed child counts as not active.
    std::vector<bool> shown;  // A, B and C active after the delay
    size_t errors;
    std::function<void(World&)> check = nullptr;
  };
  // The results show that a change does not cut the pass over the children short: C is still shown
  // after A moves away or B's hook throws, and still hidden after the effect is deactivated. A
  // later child that has left the effect is passed over and stays hidden, while a child added
  // during hiding is left alone.
  const Case cases[] = {
      {"nothing", During::Show, [](World&) {}, {true, true, true}, 0},
      {"throw while shown", During::Show, [](World&) { throw std::runtime_error("thrown by game code"); },
       {true, true, true}, 1},
      {"throw while hidden", During::Hide, [](World&) { throw std::runtime_error("thrown by game code"); },
       {true, true, true}, 1},
      {"move an earlier child away", During::Show, [](World& w) { w.a->GetTransform()->SetParent({}); },
       {true, true, true}, 0},
      {"move a later child away", During::Show, [](World& w) { w.c->GetTransform()->SetParent({}); },
       {true, true, false}, 0},
      {"destroy a later child at once", During::Show, [](World& w) { DestroyImmediate(w.c); }, {true, true, false}, 0},
      {"add a child while hidden", During::Hide, [](World& w) { w.added = Child(w.go, "Added"); },
       {true, true, true}, 0,
       [](World& w) { EXPECT_TRUE(w.added->IsActiveSelf()) << "it kept its own state"; }},
      {"deactivate the effect while hidden", During::Hide, [](World& w) { w.go->SetActive(false); },
       {false, false, false}, 0},
      {"destroy the effect at once while hidden", During::Hide, [](World& w) { DestroyImmediate(w.go); },
       {false, false, false}, 0},
      {"destroy the effect at once while shown", During::Show, [](World& w) { DestroyImmediate(w.go); },
       {false, false, false}, 0, [](World& w) { EXPECT_FALSE(IsAlive(w.go)); }},
      {"deactivate the effect while shown", During::Show, [](World& w) { w.go->SetActive(false); },
       {true, true, true}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Errors are counted per case, so those of the case before must go.
    Logs().Clear();
    World w;
    w.go = GameObject::Create("Effect");
    w.a = Child(w.go, "A");
    w.b = Child(w.go, "B");
    w.c = Child(w.go, "C");
    for (const auto& child : {w.a, w.b, w.c}) child->AddComponent<Hook>();
    // A first enable and wait of 0 s, so the children's own hooks have run
    // and the next enable hides live children.
    auto fx = w.go->AddComponent<FX::FXEffectPlayer>();
    // The player was enabled on being added, since this object is active, and ran with its default
    // delay. The 1 s set here therefore applies from the next enable, the one under test.
    fx->delayTime = 1.0f;
    fx->SetEnabled(false);
    Step(1, 0.1f);
    ASSERT_TRUE(w.b->IsActiveSelf());
    bool changed = false;
    // The flag is set before the change runs, so a change that triggers the same hook again, such
    // as destroying the effect, does not repeat itself. It also keeps the cleanup below from
    // making the change once more.
    auto once = [&] {
      if (!std::exchange(changed, true)) c.change(w);
    };
    auto hook = w.b->GetComponent<Hook>();
    // Hiding happens inside SetEnabled(true), so the disable hook has to be in place before that
    // call. Showing waits for the delay, so the enable hook can follow it.
    if (c.during == During::Hide) hook->onDisable = once;
    fx->SetEnabled(true);
    if (c.during == During::Show) hook->onEnable = once;
    // The first frame covers the 1 s delay; the short one lets another frame pass before the
    // states are read.
    Step(1, 1.0f);
    Step(1, 0.1f);
    auto on = [](const Ref<GameObject>& g) { return IsAlive(g) && g->IsActiveSelf(); };
    const std::vector<bool> shown = {on(w.a), on(w.b), on(w.c)};
    EXPECT_EQ(shown, c.shown);
    EXPECT_EQ(Logs().Count(LogLevel::Error), c.errors);
    if (c.check) c.check(w);
    // Children moved away do not go with the effect, so each object is destroyed by name; those
    // already gone with it are skipped. Nothing may live on, because B's hook refers to variables
    // of this pass.
    for (const auto& obj : {w.go, w.a, w.b, w.c, w.added})
      if (IsAlive(obj)) DestroyImmediate(obj);
  }
}

}  // namespace
