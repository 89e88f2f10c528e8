/*
 * Runs the skeleton code on one small document, from parsing up to components in a scene. The
 * parsed data is shared and constant; a Skeleton holds the pose made from it, and an
 * AnimationState holds the tracks that play. Time flows through Update, which moves the tracks and
 * raises events and completions, then Apply, which writes the keyed values into the bones, then
 * UpdateWorldTransform, which carries them down the parent chain. The earlier tests make these
 * calls by hand, while the renderer tests leave them to the frame step. The last test changes the
 * state from inside its own handlers.
 */
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Assets/Documents.h"
#include "Engine/Core/Log.h"
#include "Engine/Scene/GameObject.h"
#include "Platform/Packages/AssetLoaders.h"
#include "Platform/Skeleton/AnimationState.h"
#include "Platform/Skeleton/Skeleton.h"
#include "Platform/Skeleton/SkeletonRenderer.h"
#include "Platform/Skeleton/SkeletonUIRenderer.h"
#include "Tests/Platform/Skeleton/SkeletonTestData.h"
#include "Tests/Support/EngineFixture.h"

using namespace Platform::Skeleton;

namespace {

class SkeletonTest : public TestSupport::EngineFixture {
 protected:
  std::shared_ptr<const SkeletonData> data = SkeletonData::Parse(kTestSkeleton, "test");
};

TEST_F(SkeletonTest, ParsesBonesSlotsAttachmentsAndAnimations) {
  ASSERT_EQ(data->Bones().size(), 3u);
  // The parent is stored as a position in the list: hand is bone 2 and its parent arm is bone 1.
  EXPECT_EQ(data->Bones()[2].parent, 1);
  EXPECT_EQ(data->Bones()[2].scaleX, 2.0f);
  EXPECT_EQ(data->Slots()[0].bone, 1);
  EXPECT_EQ(data->Attachments().at("arm").width, 10.0f);
  ASSERT_NE(data->FindAnimation("wave"), nullptr);
  EXPECT_EQ(data->FindAnimation("wave")->duration, 1.0f);
  EXPECT_EQ(data->FindAnimation("grow")->duration, 2.0f);
  EXPECT_EQ(data->FindAnimation("nope"), nullptr);
}

TEST_F(SkeletonTest, MalformedDataIsAFormatErrorNamingThePlace) {
  // One fault in each text: no JSON at all, an empty list of bones, a parent listed after its
  // child, a repeated name, a text for a number, an unknown bone, key times that go back, and an
  // unknown curve.
  const char* bad[] = {
      "not json",
      R"({"bones": []})",
      R"({"bones": [{"name": "a", "parent": "b"}, {"name": "b"}]})",
      R"({"bones": [{"name": "a"}, {"name": "a"}]})",
      R"({"bones": [{"name": "a", "x": "1"}]})",
      R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"ghost": {"rotate": []}}}}})",
      R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"rotate": [{"time": 1}, {"time": 0}]}}}}})",
      R"({"bones": [{"name": "a"}], "animations": {"x": {"bones": {"a": {"rotate": [{"time": 0, "curve": "bezier"}]}}}}})",
  };
  for (const char* text : bad) EXPECT_THROW(SkeletonData::Parse(text, "bad"), Engine::FormatError) << text;
}

TEST_F(SkeletonTest, WorldTransformsFollowTheParentChain) {
  Skeleton skeleton(data);
  // Changes the pose of this skeleton only; the shared data is constant and keeps its set-up
  // values.
  skeleton.FindBone("arm")->rotation = 90.0f;
  // The arguments shift the whole skeleton. The arm sits at (0, 10) and is turned by 90 degrees,
  // so the hand's offset (5, 0) becomes (0, 5) and lands on (0, 15); the shift of 1 in x makes it
  // (1, 15).
  skeleton.UpdateWorldTransform(1.0f, 0.0f);
  const Bone& hand = *skeleton.FindBone("hand");
  EXPECT_NEAR(hand.worldX, 1.0f, 1e-4f);
  EXPECT_NEAR(hand.worldY, 15.0f, 1e-4f);
  EXPECT_NEAR(hand.WorldRotation(), 90.0f, 1e-3f);
  EXPECT_NEAR(hand.WorldScaleX(), 2.0f, 1e-4f);
  EXPECT_EQ(skeleton.FindBone("missing"), nullptr);
}

TEST_F(SkeletonTest, KeysInterpolateLinearlyOrHoldWhenStepped) {
  Skeleton skeleton(data);
  AnimationState state(data);
  state.SetAnimation(0, "wave", false);
  struct Case { float advance; float rotation; };
  // The advances add up to the times 0.25, 0.5, 0.9, 1.0 and 2.0. Halfway to the key at 0.5 the
  // angle is 45; the stepped key then holds 90 until the key at 1 sets 0. Past its end an
  // animation that does not loop keeps its last value.
  const Case cases[] = {{0.25f, 45.0f}, {0.25f, 90.0f}, {0.4f, 90.0f}, {0.1f, 0.0f}, {1.0f, 0.0f}};
  for (const Case& c : cases) {
    state.Update(c.advance);
    state.Apply(skeleton);
    EXPECT_NEAR(skeleton.FindBone("arm")->rotation, c.rotation, 1e-3f);
  }
}

TEST_F(SkeletonTest, EventsAndCompletionsFireEachLoop) {
  AnimationState state(data);
  std::vector<std::string> seen;
  state.OnEvent([&](const TrackEntry& e, const EventData& ev) {
    seen.push_back(e.animation->name + ":" + ev.name + ":" + std::to_string(ev.intValue));
  });
  state.OnComplete([&](const TrackEntry& e) { seen.push_back(e.animation->name + ":complete"); });
  state.SetAnimation(0, "wave", true);
  // Goes from 0 to 0.3 and so passes the event at 0.25. The next advance reaches 1.3, which passes
  // the end at 1 and the event of the second loop at 1.25. Nothing is applied to a skeleton:
  // Update alone raises both.
  state.Update(0.3f);
  state.Update(1.0f);  // passes the end and the next event
  EXPECT_EQ(seen, (std::vector<std::string>{"wave:hit:3", "wave:complete", "wave:hit:3"}));
}

TEST_F(SkeletonTest, MixingFadesTheNewAnimationInAndTracksLayer) {
  Skeleton skeleton(data);
  AnimationState state(data);
  // The fade belongs to this pair in this direction, from walk to wave, and must be set before
  // wave starts.
  state.SetMix("walk", "wave", 0.5f);
  state.SetAnimation(0, "walk", true);
  state.Update(0.5f);
  state.SetAnimation(0, "wave", true);
  state.Update(0.25f);
  state.Apply(skeleton);
  // Walk has run for 0.75 s, giving x = 4 * 0.75 = 3. Wave has run for 0.25 s, giving 45 degrees,
  // and the fade is half done, so 22.5 reaches the arm.
  EXPECT_NEAR(skeleton.FindBone("root")->x, 3.0f, 1e-4f) << "walk still plays under the fade";
  EXPECT_NEAR(skeleton.FindBone("arm")->rotation, 22.5f, 1e-3f) << "wave at half weight";
  // Wave is now 0.75 s old and the fade of 0.5 s is over. Walk is let go, and since wave has no
  // keys for the root, the root returns to its set-up position.
  state.Update(0.5f);
  state.Apply(skeleton);
  EXPECT_EQ(skeleton.FindBone("root")->x, 0.0f);
  EXPECT_EQ(state.GetCurrent(0)->mixingFrom, nullptr);
  state.SetAnimation(1, "grow", false);
  state.Update(1.0f);
  state.Apply(skeleton);
  // Halfway through its 2 s the key value is 2, and the hand's set-up scale is 2 as well, which
  // makes 4.
  EXPECT_NEAR(skeleton.FindBone("hand")->scaleX, 4.0f, 1e-4f) << "scale keys multiply the set-up scale";
}

TEST_F(SkeletonTest, AnUnknownNameIsReportedAndLeavesTheTrack) {
  AnimationState state(data);
  auto walk = state.SetAnimation(0, "walk", true);
  EXPECT_EQ(state.SetAnimation(0, "fly", true), nullptr);
  EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Warning, "[Skeleton] Animation not found: fly"));
  // The failed call returned null but left the entry that was playing, the very same one and not a
  // restarted copy.
  EXPECT_EQ(state.GetCurrent(0), walk);
  EXPECT_THROW(state.SetAnimation(-1, "walk", true), Engine::ArgumentOutOfRangeError);
}

TEST_F(SkeletonTest, RenderersOwnAStateAdvanceItEachFrameAndComeFromDocuments) {
  auto asset = SkeletonDataAsset::FromJson(kTestSkeleton, "Hero");
  auto go = Engine::GameObject::Create("Hero");
  auto renderer = go->AddComponent<SkeletonRenderer>();
  EXPECT_EQ(renderer->GetAnimationState(), nullptr) << "not set up without data";
  renderer->SetSkeletonData(asset);
  ASSERT_NE(renderer->GetAnimationState(), nullptr);
  renderer->GetAnimationState()->SetAnimation(0, "walk", true);
  Step(1, 0.5f);
  // One frame of half a second moves the root to x = 2, and the hand lies 5 further along the
  // unturned arm.
  EXPECT_NEAR(renderer->GetSkeleton()->FindBone("hand")->worldX, 7.0f, 1e-4f);
  auto ui = Engine::GameObject::CreateUI("HeroUI")->AddComponent<SkeletonUIRenderer>();
  ui->animationName = "walk";
  ui->loop = true;
  // The name and the loop flag are set before the data, because setting the data creates the state
  // and starts the named animation.
  ui->SetSkeletonData(asset);
  EXPECT_EQ(ui->GetAnimationState()->GetCurrent(0)->animation->name, "walk");

  auto loader = Platform::Packages::AssetLoaders::Find(Platform::Packages::AssetKind::SkeletonData);
  ASSERT_NE(loader, nullptr) << "skeleton data is an asset kind of the packages";
  auto loaded = loader->Load("Hero", kTestSkeleton);
  ASSERT_EQ(loaded.size(), 1u);
  EXPECT_TRUE(loaded[0].As<SkeletonDataAsset>());
  // An object without bones is refused by the parser, and the loader lets that error through
  // instead of returning an empty list.
  EXPECT_THROW(loader->Load("Bad", "{}"), Engine::FormatError);
  EXPECT_EQ(Platform::Packages::AssetKindOfExtension(".skeleton"), Platform::Packages::AssetKind::SkeletonData);

  // The result is not examined: the step passes when the component's type name and its three
  // fields load from a scene without an exception.
  Engine::Documents::LoadSceneFromText(R"({"document":"scene","objects":[{"id":1,"name":"S","components":[
      {"id":2,"type":"Platform.Skeleton.SkeletonRenderer","fields":{"animationName":"wave","loop":true,"timeScale":2}}]}]})",
                                       "Game");
}

// One renderer per case, playing "wave" looping on track 0 (an event "hit"
// at 0.25 of each 1 s loop) and "grow" once on track 1 (2 s). The first
// raise of the case's kind (event or completion) makes the change; one frame
// of 2.3 s would raise hit, complete, hit, complete, hit on track 0 and the
// completion of track 1.
TEST_F(SkeletonTest, EveryChangeAHandlerMakesTakesEffectAsTheHeaderSays) {
  struct World {
    Engine::Ref<Engine::GameObject> go;
    Engine::Ref<SkeletonRenderer> renderer;
    // A shared pointer here would keep the state alive when a handler makes the renderer drop it,
    // and the cases that replace or clear the data would no longer try that.
    AnimationState* state = nullptr;  // the renderer alone keeps it
    Engine::Ref<SkeletonDataAsset> other;
    std::vector<std::string> seen;
  };
  enum class On { Event, Complete };
  struct Case {
    const char* name;
    On on;
    std::function<void(World&)> change;
    std::vector<std::string> seen;
    size_t errors;
    std::function<void(World&)> check = nullptr;
  };
  // In 2.3 s wave passes 0.25, 1, 1.25, 2 and 2.25. Grow ends at 2, before the last hit, but its
  // completion comes last because track 0 is worked through before track 1.
  const std::vector<std::string> all = {"wave:hit", "wave:complete", "wave:hit", "wave:complete", "wave:hit",
                                        "grow:complete"};
  // Changing or clearing the data, or clearing all tracks, drops every raise still to come.
  // Replacing one animation or clearing one track drops only the raises of that track. Destroying
  // the object lets the frame finish its raises, and an exception is logged as one error without
  // stopping the others.
  const Case cases[] = {
      {"nothing", On::Event, [](World&) {}, all, 0,
       [](World& w) { EXPECT_EQ(w.renderer->GetAnimationState().get(), w.state); }},
      {"throw", On::Event, [](World&) { throw std::runtime_error("thrown by game code"); }, all, 1},
      {"throw on completion", On::Complete, [](World&) { throw std::runtime_error("thrown by game code"); }, all, 1},
      {"set other data", On::Event, [](World& w) { w.renderer->SetSkeletonData(w.other); }, {"wave:hit"}, 0,
       [](World& w) {
         ASSERT_NE(w.renderer->GetAnimationState().get(), w.state);
         EXPECT_EQ(&w.renderer->GetSkeleton()->Data(), w.other->Data().get());
         EXPECT_EQ(w.renderer->GetSkeleton()->FindBone("arm")->rotation, 0.0f) << "the new data in its set-up pose";
       }},
      {"set other data on completion", On::Complete, [](World& w) { w.renderer->SetSkeletonData(w.other); },
       {"wave:hit", "wave:complete"}, 0},
      {"clear the data", On::Event, [](World& w) { w.renderer->SetSkeletonData({}); }, {"wave:hit"}, 0,
       [](World& w) { EXPECT_EQ(w.renderer->GetAnimationState(), nullptr); }},
      {"destroy the renderer's object at once", On::Event, [](World& w) { Engine::DestroyImmediate(w.go); },
       all, 0, [](World& w) { EXPECT_FALSE(w.renderer); }},
      {"replace the animation", On::Event, [](World& w) { w.state->SetAnimation(0, "walk", true); },
       {"wave:hit", "grow:complete"}, 0,
       [](World& w) { EXPECT_EQ(w.state->GetCurrent(0)->animation->name, "walk"); }},
      {"clear every track", On::Event, [](World& w) { w.state->ClearTracks(); }, {"wave:hit"}, 0},
      {"clear the other track", On::Event, [](World& w) { w.state->ClearTrack(1); },
       {"wave:hit", "wave:complete", "wave:hit", "wave:complete", "wave:hit"}, 0},
      {"replace the handler", On::Event,
       [](World& w) {
         // Takes effect from the next event on. The running handler has already noted its own hit,
         // and the completion handler is not replaced, so wave:complete still appears under the
         // old name.
         w.state->OnEvent([&w](const TrackEntry&, const EventData& e) { w.seen.push_back("new:" + e.name); });
       },
       {"wave:hit", "wave:complete", "new:hit", "wave:complete", "new:hit", "grow:complete"}, 0},
      {"update again", On::Event, [](World& w) { w.state->Update(0.5f); },
       {"wave:hit", "wave:complete", "wave:hit", "wave:complete", "wave:hit", "grow:complete"}, 0},
      {"stop the time", On::Event, [](World& w) { w.state->SetTimeScale(0.0f); }, all, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The number of errors is compared for each case, so messages of the case before must not
    // count.
    Logs().Clear();
    World w;
    w.other = SkeletonDataAsset::FromJson(kTestSkeleton, "Other");
    w.go = Engine::GameObject::Create("Hero");
    w.renderer = w.go->AddComponent<SkeletonRenderer>();
    w.renderer->SetSkeletonData(SkeletonDataAsset::FromJson(kTestSkeleton, "Hero"));
    w.state = w.renderer->GetAnimationState().get();
    w.state->SetAnimation(0, "wave", true);
    w.state->SetAnimation(1, "grow", false);
    bool changed = false;
    auto once = [&](On on) {
      // The flag is set before the change runs, so a raise caused by the change itself cannot
      // start it again, and a change that throws does so once, which is why one error is expected.
      // A raise of the other kind leaves the flag alone.
      if (on == c.on && !std::exchange(changed, true)) c.change(w);
    };
    w.state->OnEvent([&](const TrackEntry& e, const EventData& ev) {
      // Noted before the change runs, so the raise that triggers it is on the list even when the
      // change throws.
      w.seen.push_back(e.animation->name + ":" + ev.name);
      once(On::Event);
    });
    w.state->OnComplete([&](const TrackEntry& e) {
      w.seen.push_back(e.animation->name + ":complete");
      once(On::Complete);
    });
    // A single long frame, so that several raises are still due when the handler makes its change.
    Step(1, 2.3f);
    EXPECT_EQ(w.seen, c.seen);
    EXPECT_EQ(Logs().Count(Engine::LogLevel::Error), c.errors);
    if (c.check) c.check(w);
    Step(1, 0.1f);  // the next frame runs with whatever the change left
    // One case has destroyed the object already and leaves the reference empty. In the others it
    // must go here, or it would be stepped along with the next case.
    if (w.go) Engine::DestroyImmediate(w.go);
  }
}

}  // namespace
