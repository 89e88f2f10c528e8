// The asset manager's loads, queries and policies over real packages (editor
// simulation and host mode from contentserver).
#include <gtest/gtest.h>

#include <functional>

#include "Engine/Assets/Resources.h"
#include "Engine/Assets/TextAsset.h"
#include "Engine/Assets/Texture2D.h"
#include "Platform/Packages/PackageManager.h"
#include "Platform/Packages/SimulatedBuild.h"
#include "Scripts/Core/Assets/AssetManager.h"
#include "Tests/Scripts/Core/Assets/AssetTestFixture.h"
#include "Tests/Scripts/Core/Assets/AssetTestTypes.h"

using namespace AssetTests;
using Game::Core::AssetManager;
using Policy = AssetManager::ExceptionHandleType;
using Engine::LogLevel;

namespace {

// Records what a load reported.
template <class T>
struct Outcome {
  // Counters instead of flags, so a callback that runs twice shows up as 2 in the checks.
  int succeeded = 0;
  int failed = 0;
  std::string key;
  Engine::Ref<T> asset;
  std::vector<Engine::Ref<T>> list;

  // The returned callbacks hold a pointer to this object, so it must stay alive and in place until
  // the load has reported.
  AssetManager::AssetCallback<T> OnSucceeded() {
    return [this](const std::string& k, const Engine::Ref<T>& a) {
      ++succeeded;
      key = k;
      asset = a;
    };
  }
  AssetManager::AssetListCallback<T> OnList() {
    return [this](const std::string& k, const std::vector<Engine::Ref<T>>& l) {
      ++succeeded;
      key = k;
      list = l;
    };
  }
  AssetManager::FailedCallback OnFailed() {
    return [this](const std::string& k) {
      ++failed;
      key = k;
    };
  }
  // True after either outcome, so a wait on it also ends when the load fails; the test then has to
  // check which one it was.
  bool Done() const { return succeeded + failed > 0; }
};

}  // namespace

// Runs once for each package mode. Every first load needs pumping, while a repeated one is
// answered from the manager's table.
TEST_P(AssetModeTest, LoadsEachKindByKeyAndAnswersALoadedKeyAtOnce) {
  Outcome<Engine::TextAsset> text;
  AssetManager::LoadAssetAsync<Engine::TextAsset>("Greeting", text.OnSucceeded(), text.OnFailed());
  PumpUntil([&] { return text.Done(); });
  ASSERT_EQ(text.succeeded, 1);
  EXPECT_EQ(text.key, "Greeting");
  EXPECT_EQ(text.asset->Text(), "hello");
  EXPECT_TRUE(AssetManager::ContainsHandle("Greeting"));
  EXPECT_TRUE(AssetManager::ContainsAsset("Greeting"));

  // A loaded key is answered inside the call, with the stored asset.
  Outcome<Engine::TextAsset> again;
  AssetManager::LoadAssetAsync<Engine::TextAsset>("Greeting", again.OnSucceeded(), again.OnFailed());
  EXPECT_EQ(again.succeeded, 1);
  EXPECT_EQ(again.asset, text.asset);
  // The type asked for may be a base of the stored one: the same object comes back as a plain
  // Object.
  EXPECT_EQ(AssetManager::GetAsset<Engine::Object>("Greeting"), text.asset);

  // A data asset of a derived type satisfies a load of its base type.
  Outcome<GameConfig> config;
  AssetManager::LoadAssetAsync<GameConfig>("Config", config.OnSucceeded(), config.OnFailed());
  PumpUntil([&] { return config.Done(); });
  ASSERT_EQ(config.succeeded, 1);
  EXPECT_EQ(config.asset->lives, 3);
  // The load asked for GameConfig, but the stored object keeps its real type and can be fetched as
  // BossConfig as well.
  EXPECT_EQ(AssetManager::GetAsset<BossConfig>("Config")->phases, 2);
  EXPECT_TRUE(AssetManager::GetAsset<Engine::DataAsset>("Config"));

  Outcome<Engine::Texture2D> texture;
  // The routine form reports through the same callbacks as the callback form, so the same recorder
  // serves for both.
  Run(AssetManager::LoadAssetCoroutine<Engine::Texture2D>("Red", texture.OnSucceeded(), texture.OnFailed()));
  PumpUntil([&] { return texture.Done(); });
  ASSERT_EQ(texture.succeeded, 1);
  EXPECT_EQ(texture.asset->Width(), 2);
  EXPECT_EQ(texture.asset->GetPixel(1, 0), (std::array<uint8_t, 4>{0, 255, 0, 255}));

  Outcome<Engine::ObjectTemplate> tmpl;
  AssetManager::LoadAssetAsync<Engine::ObjectTemplate>("Cube", tmpl.OnSucceeded(), tmpl.OnFailed());
  PumpUntil([&] { return tmpl.Done(); });
  ASSERT_EQ(tmpl.succeeded, 1);
  EXPECT_EQ(tmpl.asset->RootName(), "Cube");
  EXPECT_EQ(Logs().Count(LogLevel::Warning) + Logs().Count(LogLevel::Error), 0u);
}

TEST_P(AssetModeTest, OverlappingLoadsOfOneKeyBothSucceedAndOneReleaseEmptiesTheKey) {
  Outcome<Engine::TextAsset> first, second;
  AssetManager::LoadAssetAsync<Engine::TextAsset>("Greeting", first.OnSucceeded(), first.OnFailed());
  // Started before the first load has finished, so the table can't answer it and both requests are
  // in flight together.
  AssetManager::LoadAssetAsync<Engine::TextAsset>("Greeting", second.OnSucceeded(), second.OnFailed());
  EXPECT_FALSE(first.Done());
  EXPECT_FALSE(second.Done());
  PumpUntil([&] { return first.Done() && second.Done(); });
  EXPECT_EQ(first.succeeded, 1);
  EXPECT_EQ(second.succeeded, 1);
  EXPECT_EQ(second.asset->Text(), "hello");
  EXPECT_TRUE(AssetManager::ContainsHandle("Greeting"));

  // Loads of a key aren't counted: two succeeded, and this single release removes both the handle
  // and the asset.
  AssetManager::ReleaseAsset("Greeting");
  EXPECT_FALSE(AssetManager::ContainsHandle("Greeting"));
  EXPECT_FALSE(AssetManager::ContainsAsset("Greeting"));
  AssetManager::ReleaseAsset("Greeting");  // not loaded: nothing, no log
  AssetManager::ReleaseAsset("Nope");
  EXPECT_EQ(Logs().Count(LogLevel::Warning) + Logs().Count(LogLevel::Error), 0u);

  // The next load of a released key asks the package again and is stored again.
  Outcome<Engine::TextAsset> third;
  AssetManager::LoadAssetAsync<Engine::TextAsset>("Greeting", third.OnSucceeded(), third.OnFailed());
  PumpUntil([&] { return third.Done(); });
  EXPECT_EQ(third.succeeded, 1);
  EXPECT_TRUE(AssetManager::ContainsHandle("Greeting"));
}

TEST_P(AssetModeTest, AKeyLoadedAsAnotherTypeFailsWithTheTypesFullName) {
  Outcome<Engine::TextAsset> text;
  AssetManager::LoadAssetAsync<Engine::TextAsset>("Greeting", text.OnSucceeded(), text.OnFailed());
  PumpUntil([&] { return text.Done(); });
  const std::string warning = "The asset with key=Greeting is not an instance of Engine.Texture2D.";

  Outcome<Engine::Texture2D> wrong;
  AssetManager::LoadAssetAsync<Engine::Texture2D>("Greeting", wrong.OnSucceeded(), wrong.OnFailed());
  // The key is already in the table, so the mismatch is found without asking the package and
  // onFailed has run by the time the call returns.
  EXPECT_EQ(wrong.failed, 1);  // inside the call, from the table
  EXPECT_EQ(wrong.key, "Greeting");
  EXPECT_FALSE(AssetManager::GetAsset<Engine::Texture2D>("Greeting").IsPresent());
  // Starts out holding a live texture, so the check below proves that a failed query clears the
  // output instead of leaving the old value.
  Engine::Ref<Engine::Texture2D> out = Engine::MakeObject<Engine::Texture2D>(1, 1);
  EXPECT_FALSE(AssetManager::TryGetAsset<Engine::Texture2D>("Greeting", out));
  EXPECT_FALSE(out.IsPresent());
  Outcome<Engine::Texture2D> routine;
  Run(AssetManager::LoadAssetCoroutine<Engine::Texture2D>("Greeting", routine.OnSucceeded(), routine.OnFailed()));
  PumpUntil([&] { return routine.Done(); });
  EXPECT_EQ(routine.failed, 1);
  // One warning each from the callback load, GetAsset, TryGetAsset and the routine load, which
  // makes 4.
  EXPECT_EQ(Logs().Count(LogLevel::Warning, warning), 4u);

  // Muting covers both kinds of warning, wrong type and unknown key, so the total stays at 4 while
  // the queries still return nothing.
  AssetManager::SetSuppressWarningLogs(true);
  EXPECT_FALSE(AssetManager::GetAsset<Engine::Texture2D>("Greeting").IsPresent());
  EXPECT_FALSE(AssetManager::GetAsset<Engine::TextAsset>("NotLoaded").IsPresent());
  EXPECT_EQ(Logs().Count(LogLevel::Warning), 4u);
  AssetManager::SetSuppressWarningLogs(false);
  EXPECT_FALSE(AssetManager::GetAsset<Engine::TextAsset>("NotLoaded").IsPresent());
  EXPECT_TRUE(Logs().Contains(LogLevel::Warning, "Cannot find any asset by key=NotLoaded."));

  // A fresh load whose package object is not a T: an error, and the tables stay as they were.
  Outcome<Engine::Texture2D> fresh;
  // Here the key isn't in the table, so the type is only found to be wrong after the package has
  // answered. That is reported as an error, not a warning, and no handle is kept.
  AssetManager::LoadAssetAsync<Engine::Texture2D>("Cube", fresh.OnSucceeded(), fresh.OnFailed());
  PumpUntil([&] { return fresh.Done(); });
  EXPECT_EQ(fresh.failed, 1);
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "Cannot load any asset of type=Engine.Texture2D by key=Cube."));
  EXPECT_FALSE(AssetManager::ContainsHandle("Cube"));
  // Muting affects the log alone: the load still reports its failure, and the error count stays at
  // the 1 from the load before.
  AssetManager::SetSuppressErrorLogs(true);
  Outcome<Engine::Texture2D> muted;
  AssetManager::LoadAssetAsync<Engine::Texture2D>("Cube", muted.OnSucceeded(), muted.OnFailed());
  PumpUntil([&] { return muted.Done(); });
  EXPECT_EQ(muted.failed, 1);
  EXPECT_EQ(Logs().Count(LogLevel::Error), 1u);
}

TEST_P(AssetModeTest, ContainsAssetIsFalseOnceTheAssetIsDestroyedWhileGetAssetStillHandsItOut) {
  Outcome<Engine::TextAsset> text;
  AssetManager::LoadAssetAsync<Engine::TextAsset>("Greeting", text.OnSucceeded(), text.OnFailed());
  PumpUntil([&] { return text.Done(); });
  // Destroys the object while the table still refers to it, which separates the three queries:
  // ContainsAsset looks at whether the asset is alive, ContainsHandle and GetAsset only at what is
  // stored.
  Engine::DestroyImmediate(text.asset);
  EXPECT_FALSE(AssetManager::ContainsAsset("Greeting"));
  EXPECT_TRUE(AssetManager::ContainsHandle("Greeting"));
  Engine::Ref<Engine::TextAsset> stale = AssetManager::GetAsset<Engine::TextAsset>("Greeting");
  // IsPresent tells that the reference points at something, while its conversion to bool also asks
  // whether that object is still alive. A destroyed asset is present but false.
  EXPECT_TRUE(stale.IsPresent());
  EXPECT_FALSE(stale);
}

TEST_P(AssetModeTest, ListLoadsKeepOnlyObjectsOfTheTypeAndStoreNothing) {
  Outcome<Engine::TextAsset> texts;
  AssetManager::LoadAssetListAsync<Engine::TextAsset>("Greeting", texts.OnList(), texts.OnFailed());
  PumpUntil([&] { return texts.Done(); });
  ASSERT_EQ(texts.succeeded, 1);
  ASSERT_EQ(texts.list.size(), 1u);
  EXPECT_EQ(texts.list[0]->Text(), "hello");

  Outcome<Engine::Texture2D> none;
  // The key exists but holds no texture. A list load filters by type, so this is a success with an
  // empty list and not a failure.
  AssetManager::LoadAssetListAsync<Engine::Texture2D>("Greeting", none.OnList(), none.OnFailed());
  PumpUntil([&] { return none.Done(); });
  EXPECT_EQ(none.succeeded, 1);
  EXPECT_TRUE(none.list.empty());

  Outcome<Engine::Texture2D> routine;
  Run(AssetManager::LoadAssetListCoroutine<Engine::Texture2D>("Greeting", routine.OnList(), routine.OnFailed()));
  PumpUntil([&] { return routine.Done(); });
  EXPECT_EQ(routine.succeeded, 1);
  EXPECT_TRUE(routine.list.empty());

  Outcome<Engine::Object> missing;
  // Only a key that the package doesn't know makes a list load fail; compare the empty but
  // successful lists above.
  Run(AssetManager::LoadAssetListCoroutine<Engine::Object>("Nope", missing.OnList(), missing.OnFailed()));
  PumpUntil([&] { return missing.Done(); });
  EXPECT_EQ(missing.failed, 1);
  EXPECT_EQ(missing.key, "Nope");
  // Several list loads of this key have succeeded by now, and none of them has put it in the
  // table.
  EXPECT_FALSE(AssetManager::ContainsHandle("Greeting"));
}

TEST_P(AssetModeTest, AKeyThePackageLacksFailsInBothForms) {
  Outcome<Engine::Object> callback, routine;
  // Both forms run side by side on the same missing key, and neither may leave a handle behind or
  // log an error; onFailed is the only report.
  AssetManager::LoadAssetAsync<Engine::Object>("Nope", callback.OnSucceeded(), callback.OnFailed());
  Run(AssetManager::LoadAssetCoroutine<Engine::Object>("Nope", routine.OnSucceeded(), routine.OnFailed()));
  PumpUntil([&] { return callback.Done() && routine.Done(); });
  EXPECT_EQ(callback.failed, 1);
  EXPECT_EQ(routine.failed, 1);
  EXPECT_EQ(routine.key, "Nope");
  EXPECT_FALSE(AssetManager::ContainsHandle("Nope"));
  EXPECT_EQ(Logs().Count(LogLevel::Error), 0u);
}

// Every change a completion callback that runs later (from the package's
// frame step) can make; a second load of the same key waits behind it. Each
// case loads a key of its own, so that its completions run later.
TEST_P(AssetModeTest, ALaterCompletionMayChangeTheManagerAndTheOtherCompletionsStillRun) {
  using Asset = Engine::Ref<Engine::Object>;
  struct Case {
    // The key must differ from case to case, since a key the package already holds could complete
    // inside the call.
    const char* key;
    const char* name;
    std::function<void(const std::string& key, const Asset&)> change;
    bool instantiate = false;  // InstantiateAsync rather than LoadAssetAsync
  };
  const Case cases[] = {
      {"Greeting", "throw", [](const std::string&, const Asset&) { throw std::runtime_error("completion failed"); }},
      {"Config", "release the key", [](const std::string& key, const Asset&) { AssetManager::ReleaseAsset(key); }},
      {"Red", "load the key again",
       [](const std::string& key, const Asset& asset) {
         Asset again;
         // Capturing `again` by reference works only because the answer arrives before this call
         // returns; a later callback would write to a dead local.
         AssetManager::LoadAssetAsync<Engine::Object>(key, [&](const std::string&, const Asset& a) { again = a; });
         EXPECT_EQ(again, asset);  // stored before the callback: answered at once
       }},
      {"Cube", "instantiate, throw", [](const std::string&, const Asset&) { throw std::runtime_error("completion failed"); },
       true},
      {"Pooled", "instantiate, destroy the instance", [](const std::string&, const Asset& go) { Engine::DestroyImmediate(go); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The log is emptied for each case so that an error thrown in one can't satisfy the check of
    // the next.
    Logs().Clear();
    bool changed = false;
    Asset secondAsset;
    bool secondDone = false;
    auto first = [&](const std::string& key, const Asset& asset) {
      // Set before the change runs, because a change that throws leaves this callback at once and
      // the wait below would otherwise not end. In those cases the check after it is skipped.
      changed = true;
      c.change(key, asset);
      EXPECT_TRUE(asset.IsPresent());  // what it was handed stays readable
    };
    auto second = [&](const std::string&, const Asset& asset) {
      secondAsset = asset;
      secondDone = true;
    };
    if (c.instantiate) {
      AssetManager::InstantiateAsync(c.key, nullptr, first);
      AssetManager::InstantiateAsync(c.key, nullptr, second);
    } else {
      AssetManager::LoadAssetAsync<Engine::Object>(c.key, first);
      AssetManager::LoadAssetAsync<Engine::Object>(c.key, second);
    }
    // If the callback had already run inside the call, the case would not be testing a completion
    // from the package's frame step, so it stops here.
    ASSERT_FALSE(changed) << "the completion must run later";
    PumpUntil([&] { return changed && secondDone; });
    // Whatever the first callback did, the second must still receive a live object. For the
    // instantiate cases this is an instance of its own, which destroying the first one doesn't
    // touch.
    EXPECT_TRUE(secondAsset);
    // The expected log follows from the case's name: an error is required if the name contains
    // "throw" and forbidden otherwise. Renaming a case can therefore change what is checked.
    EXPECT_EQ(Logs().Contains(LogLevel::Error, "completion failed"), std::string(c.name).find("throw") != std::string::npos);
  }
}

TEST_P(AssetModeTest, AnExceptionFromACompletionThatRunsAtOnceFollowsThePolicy) {
  Outcome<Engine::TextAsset> text;
  AssetManager::LoadAssetAsync<Engine::TextAsset>("Greeting", text.OnSucceeded(), text.OnFailed());
  PumpUntil([&] { return text.Done(); });
  AssetManager::ReleaseAsset("Greeting");  // the package still holds it: the next handle is final at once

  int failed = 0;
  auto throwing = [](const std::string&, const Engine::Ref<Engine::TextAsset>&) { throw std::runtime_error("boom"); };
  auto onFailed = [&](const std::string&) { ++failed; };
  // No policy has been set yet, so this shows the default one: the exception is logged and doesn't
  // reach the caller.
  AssetManager::LoadAssetAsync<Engine::TextAsset>("Greeting", throwing, onFailed);
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "boom"));
  // The asset was stored before its callback threw, so it has to be released again; otherwise the
  // next load would be answered from the table and not go through the policy.
  AssetManager::ReleaseAsset("Greeting");
  AssetManager::SetExceptionHandle(Policy::Throw);
  EXPECT_THROW(AssetManager::LoadAssetAsync<Engine::TextAsset>("Greeting", throwing, onFailed), std::runtime_error);
  // An exception from the success callback isn't turned into a failed load: onFailed has not run
  // under either policy.
  EXPECT_EQ(failed, 0);
  // An answer from the table is outside the guarded region under every policy.
  AssetManager::SetExceptionHandle(Policy::Suppress);
  // The key is still stored from the load that threw just before, as nothing released it. That is
  // what makes this an answer from the table.
  EXPECT_THROW(AssetManager::LoadAssetAsync<Engine::TextAsset>("Greeting", throwing, onFailed), std::runtime_error);
}

// Registers every AssetModeTest case once per mode, with the mode's name as the suffix of the test
// name.
INSTANTIATE_TEST_SUITE_P(Packages, AssetModeTest, ::testing::Values(PackageMode::Simulation, PackageMode::Host),
                         [](const auto& test) { return ToString(test.param); });

// --- without a bound package ---------------------------------------------------------

using AssetManagerUnbound = AssetFixture;

// A null char pointer is a missing key in every form: the routine forms
// report it through onFailed like the callback forms, and nothing throws.
TEST_F(AssetManagerUnbound, ANullCharPointerKeyFailsEveryLoadFormTheSameWay) {
  // A typed variable, so that the calls below are made with a character pointer and not with
  // std::nullopt, which another test covers.
  const char* const none = nullptr;
  std::vector<std::string> failedKeys;
  auto onFailed = [&](const std::string& k) { failedKeys.push_back(k); };
  const std::function<void()> forms[] = {
      [&] { AssetManager::LoadAssetAsync<Engine::Object>(none, {}, onFailed); },
      [&] { AssetManager::InstantiateAsync(none, nullptr, {}, onFailed); },
      [&] { AssetManager::LoadSceneAsync(none, {}, onFailed); },
      [&] { Run(AssetManager::LoadAssetCoroutine<Engine::Object>(none, {}, onFailed)); },
      [&] { Run(AssetManager::LoadAssetListCoroutine<Engine::Object>(none, {}, onFailed)); },
      [&] { Run(AssetManager::InstantiateCoroutine(none, nullptr, {}, onFailed)); },
      [&] { Run(AssetManager::InstantiateCoroutine(none, Engine::Vector3{}, Engine::Quaternion{}, nullptr, {}, onFailed)); },
      [&] { Run(AssetManager::LoadSceneCoroutine(none, {}, onFailed)); },
      [&] { Run(AssetManager::UnloadSceneCoroutine(none, {}, onFailed)); },
  };
  for (size_t i = 0; i < std::size(forms); ++i) {
    SCOPED_TRACE(i);
    failedKeys.clear();
    EXPECT_NO_THROW(forms[i]());
    // Exactly one report per form, inside the call and without pumping; the null key arrives at
    // the callback as an empty string.
    EXPECT_EQ(failedKeys, std::vector<std::string>{""});
  }
  // An exception in a routine would be logged by its host and not thrown to the caller, so this
  // check covers the routine forms where EXPECT_NO_THROW can't.
  EXPECT_EQ(Logs().Count(LogLevel::Error) + Logs().Count(LogLevel::Warning), 0u);
}

TEST_F(AssetManagerUnbound, InvalidKeysFailLoadsSilentlyAndQueriesReportThemWithoutThrowing) {
  std::vector<std::string> failedKeys;
  auto onFailed = [&](const std::string& k) { failedKeys.push_back(k); };
  // No package is bound here, and yet these calls report through onFailed with nothing logged. The
  // key must therefore be checked before the package is looked up.
  AssetManager::LoadAssetAsync<Engine::Object>(std::nullopt, {}, onFailed);
  AssetManager::LoadAssetAsync<Engine::Object>("", {}, onFailed);
  AssetManager::LoadAssetListAsync<Engine::Object>(std::nullopt, {}, onFailed);
  AssetManager::InstantiateAsync(std::nullopt, nullptr, {}, onFailed);
  AssetManager::InstantiateAsync("", Engine::Vector3{}, Engine::Quaternion{}, nullptr, {}, onFailed);
  AssetManager::LoadSceneAsync(std::nullopt, {}, onFailed);
  AssetManager::UnloadSceneAsync("", {}, onFailed);
  Run(AssetManager::LoadAssetCoroutine<Engine::Object>(std::nullopt, {}, onFailed));
  Run(AssetManager::LoadAssetListCoroutine<Engine::Object>("", {}, onFailed));
  Run(AssetManager::InstantiateCoroutine(std::nullopt, nullptr, {}, onFailed));
  Run(AssetManager::InstantiateCoroutine("", Engine::Vector3{}, Engine::Quaternion{}, nullptr, {}, onFailed));
  Run(AssetManager::LoadSceneCoroutine(std::nullopt, {}, onFailed));
  Run(AssetManager::UnloadSceneCoroutine("", {}, onFailed));
  // Seven callback calls and six routine calls give 13 reports, each with an empty key, whether
  // the key was missing or empty.
  EXPECT_EQ(failedKeys, std::vector<std::string>(13, ""));
  EXPECT_EQ(Logs().Count(LogLevel::Error) + Logs().Count(LogLevel::Warning), 0u);

  // Queries: the error under Log and Throw (never an exception), nothing under Suppress.
  const std::string report = "Cannot find any asset by key=.";
  AssetManager::SetExceptionHandle(Policy::Throw);
  // Set along with the Throw policy to show that neither changes this report: it is still logged
  // and still not thrown.
  AssetManager::SetSuppressErrorLogs(true);  // does not mute the report
  EXPECT_FALSE(AssetManager::GetAsset<Engine::Object>("").IsPresent());
  Engine::Ref<Engine::Object> out;
  EXPECT_FALSE(AssetManager::TryGetAsset<Engine::Object>(std::nullopt, out));
  AssetManager::ReleaseAsset("");
  AssetManager::ReleaseInstance(std::nullopt, Engine::GameObject::Create("X"));
  std::shared_ptr<Platform::Packages::SceneHandle> scene;
  EXPECT_FALSE(AssetManager::TryGetScene("", scene));
  // One error each from GetAsset, TryGetAsset, ReleaseAsset, ReleaseInstance and TryGetScene,
  // which makes 5.
  EXPECT_EQ(Logs().Count(LogLevel::Error, report), 5u);
  AssetManager::SetExceptionHandle(Policy::Suppress);
  EXPECT_FALSE(AssetManager::GetAsset<Engine::Object>("").IsPresent());
  EXPECT_EQ(Logs().Count(LogLevel::Error), 5u);

  // The table queries refuse a missing key and simply miss an empty one.
  EXPECT_THROW(AssetManager::ContainsHandle(std::nullopt), Engine::ArgumentNullError);
  EXPECT_THROW(AssetManager::ContainsAsset(std::nullopt), Engine::ArgumentNullError);
  EXPECT_THROW(AssetManager::GetInstances(std::nullopt), Engine::ArgumentNullError);
  EXPECT_THROW(AssetManager::ReleaseInstances(std::nullopt), Engine::ArgumentNullError);
  EXPECT_FALSE(AssetManager::ContainsHandle(""));
  EXPECT_FALSE(AssetManager::ContainsAsset(""));
  // A key of blanks is a valid key.
  AssetManager::SetExceptionHandle(Policy::Log);
  // Blanks are neither trimmed nor treated as empty: the lookup simply misses, which gives a
  // warning containing both blanks instead of the error for an invalid key.
  EXPECT_FALSE(AssetManager::GetAsset<Engine::Object>("  ").IsPresent());
  EXPECT_TRUE(Logs().Contains(LogLevel::Warning, "Cannot find any asset by key=  ."));
}

TEST_F(AssetManagerUnbound, CallbackFormsBeforeAPackageIsBoundFollowThePolicyAndNeverCallBack) {
  // All five callbacks, for success as well as failure, add to this one counter, so the final zero
  // covers every form under every policy.
  int calls = 0;
  auto onFailed = [&](const std::string&) { ++calls; };
  auto onAsset = [&](const std::string&, const Engine::Ref<Engine::Object>&) { ++calls; };
  auto onList = [&](const std::string&, const std::vector<Engine::Ref<Engine::Object>>&) { ++calls; };
  auto onInstance = [&](const std::string&, const Engine::Ref<Engine::GameObject>&) { ++calls; };
  auto onScene = [&](const Engine::Ref<Engine::Scene>&) { ++calls; };
  std::vector<std::function<void()>> forms = {
      [&] { AssetManager::LoadAssetAsync<Engine::Object>("Greeting", onAsset, onFailed); },
      [&] { AssetManager::LoadAssetListAsync<Engine::Object>("Greeting", onList, onFailed); },
      [&] { AssetManager::InstantiateAsync("Cube", nullptr, onInstance, onFailed); },
      [&] { AssetManager::InstantiateAsync("Cube", Engine::Vector3{}, Engine::Quaternion{}, nullptr, onInstance, onFailed); },
      [&] { AssetManager::LoadSceneAsync("Level", onScene, onFailed); },
  };
  for (size_t i = 0; i < forms.size(); ++i) {
    SCOPED_TRACE(i);
    // Each form goes through all three policies in turn with the log emptied only once, so the 1
    // logged under Log must still be the total at the end.
    Logs().Clear();
    AssetManager::SetExceptionHandle(Policy::Log);
    EXPECT_NO_THROW(forms[i]());
    EXPECT_EQ(Logs().Count(LogLevel::Error), 1u);
    EXPECT_TRUE(Logs().Contains(LogLevel::Error, "no resource package"));
    AssetManager::SetExceptionHandle(Policy::Throw);
    EXPECT_THROW(forms[i](), Engine::MissingObjectError);
    AssetManager::SetExceptionHandle(Policy::Suppress);
    // Makes sure errors aren't muted by the separate switch, so the silence of the next call can
    // only come from the policy.
    AssetManager::SetSuppressErrorLogs(false);
    EXPECT_NO_THROW(forms[i]());
    EXPECT_EQ(Logs().Count(LogLevel::Error), 1u);
  }
  EXPECT_EQ(calls, 0);

  // The routine form ends with the exception, which its host logs; no callback.
  Logs().Clear();
  // The first step already throws, so the routine is finished when Run returns and needs no
  // pumping.
  Engine::Coroutine routine = Run(AssetManager::LoadAssetCoroutine<Engine::Object>("Greeting", onAsset, onFailed));
  EXPECT_TRUE(routine.IsFinished());
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "no resource package"));
  EXPECT_EQ(calls, 0);
  // These two have no callback to report through and throw directly, although the policy left by
  // the loop is Suppress.
  EXPECT_THROW(AssetManager::PackageVersion(), Engine::MissingObjectError);
  EXPECT_THROW(AssetManager::UnloadUnusedAssets(), Engine::MissingObjectError);
}

TEST_F(AssetManagerUnbound, InitializeBindsThePackageOfTheSettingsAndMakesItTheDefault) {
  AssetManager::Initialize();  // creates "GameArt", the settings' default name
  auto created = Platform::Packages::PackageManager::GetPackage("GameArt");
  ASSERT_TRUE(created);
  EXPECT_EQ(Platform::Packages::PackageManager::DefaultPackage(), created);
  // An empty version means bound without a manifest; an unbound manager would throw here.
  EXPECT_EQ(AssetManager::PackageVersion(), "");  // bound, no manifest yet
  EXPECT_EQ(Logs().Count(LogLevel::Error), 0u);
}

TEST_F(AssetManagerUnbound, InitializeLogsWhenTheSettingsNameNoPackage) {
  // The settings must be in the resource folder before Initialize reads them. The name "../x"
  // gives no package, so the manager logs the name and stays unbound.
  PackagesTest::WriteFile(work / "res" / "AssetSettings.asset",
                          R"({"document":"asset","type":"Game.Core.AssetSettings","fields":{"m_PackageName":"../x"}})");
  Engine::Resources::SetFolder(work / "res");
  AssetManager::Initialize();
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[InitPackages] Package is null. PackageName: ../x"));
  EXPECT_THROW(AssetManager::PackageVersion(), Engine::MissingObjectError);
}

TEST_F(AssetManagerUnbound, InitializeAsyncRunsTheSimulatedBuildThroughToTheCallback) {
  // The content goes into a folder with the package's name below the root that the simulated build
  // is given, which is where the routine finds it.
  WriteContent(work / "Content" / "GameArt");
  Platform::Packages::SimulatedBuild::SetContentRoot(work / "Content");
  int called = 0;
  Engine::Coroutine routine = Run(AssetManager::InitializeAsync([&] { ++called; }));
  PumpUntil([&] { return routine.IsFinished(); });
  EXPECT_EQ(called, 1);
  // The whole list is compared, so the three steps must each log once and in this order:
  // initialize, request the version, update the manifest.
  EXPECT_EQ(Logs().Messages(LogLevel::Info),
            (std::vector<std::string>{"[Initialize] Initialize Package...", "[Initialize] Request Package Version...",
                                      "[Initialize] Update Package Manifest... Version: Simulate"}));
  EXPECT_EQ(AssetManager::PackageVersion(), "Simulate");
  Outcome<Engine::TextAsset> text;
  // Shows that the package can be used once the callback has run, with no further setup.
  AssetManager::LoadAssetAsync<Engine::TextAsset>("Greeting", text.OnSucceeded(), text.OnFailed());
  PumpUntil([&] { return text.Done(); });
  EXPECT_EQ(text.succeeded, 1);

  // Bound already: only the callback, in the routine's first step.
  Logs().Clear();
  // No pumping follows, so the callback must run within Run itself; the empty info log shows that
  // none of the three steps was repeated.
  Run(AssetManager::InitializeAsync([&] { ++called; }));
  EXPECT_EQ(called, 2);
  EXPECT_EQ(Logs().Count(LogLevel::Info), 0u);
}

TEST_F(AssetManagerUnbound, AFailedInitializeAsyncStepSkipsTheCallbackButLeavesThePackageBound) {
  // This folder isn't created, so the first step fails. The routine still finishes, but logs only
  // its first message and doesn't call back.
  Platform::Packages::SimulatedBuild::SetContentRoot(work / "NoContent");
  int called = 0;
  Engine::Coroutine routine = Run(AssetManager::InitializeAsync([&] { ++called; }));
  PumpUntil([&] { return routine.IsFinished(); });
  EXPECT_EQ(called, 0);
  EXPECT_EQ(Logs().Messages(LogLevel::Info), std::vector<std::string>{"[Initialize] Initialize Package..."});
  // The package was bound before the failing step, so this call takes the path for a bound manager
  // and calls back at once. The callback alone thus tells that a package is bound, not that its
  // manifest was loaded.
  Run(AssetManager::InitializeAsync([&] { ++called; }));
  EXPECT_EQ(called, 1);
}
