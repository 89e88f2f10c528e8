// The facade with the simulation: lookup, calling order, one-shot handlers,
// the platform choice, and the records' JSON forms.
#include <gtest/gtest.h>

#include <functional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "Engine/Assets/Preferences.h"
#include "Engine/Core/Errors.h"
#include "Engine/Reflection/JsonRecords.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/Transform.h"
#include "Scripts/NativeSdk/Platforms/NativeSdk_Android.h"
#include "Scripts/NativeSdk/Platforms/NativeSdk_Editor.h"
#include "Scripts/NativeSdk/SdkManager.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/JavaTestVm.h"
#include "Tests/Support/TempDir.h"

namespace {

using NativeSdk::OptionalText;
using NativeSdk::SdkManager;
using Engine::LogLevel;

// Starts no Java VM, so InitSdk picks the simulation unless a test starts a VM with the bridge
// class itself.
class SdkManagerTest : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // Preferences go to a temporary folder, so the user id stored by one test reaches neither the
    // other tests nor the real settings.
    Engine::Preferences::SetFolder(m_Dir.Path());
  }
  // Steps frames of 1/60 s for `seconds` of game time.
  void StepSeconds(float seconds) { Step(static_cast<int>(seconds * 60.0f + 0.5f)); }

  TestSupport::TempDir m_Dir;
};

TEST_F(SdkManagerTest, InstanceIsCreatedOnceAndFoundAfterwards) {
  auto a = SdkManager::Instance();
  auto b = SdkManager::Instance();
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->GetGameObject()->GetName(), "SdkManager");
  // A destroyed facade counts as nothing: the next call makes a new one.
  Engine::DestroyImmediate(a->GetGameObject().Get());
  auto c = SdkManager::Instance();
  EXPECT_TRUE(static_cast<bool>(c));
  EXPECT_FALSE(c == a);
}

// The lookup goes by component and not by object name, so a facade placed in a scene is used
// whatever its object is called.
TEST_F(SdkManagerTest, AFacadeInTheSceneIsFound) {
  auto placed = Engine::GameObject::Create("Placed")->AddComponent<SdkManager>();
  EXPECT_EQ(SdkManager::Instance(), placed);
}

// Until InitSdk there is no component to pass requests or subscriptions to, so these calls throw.
// ReportData and RegisterDynamicSuperProperties catch the error and log it, so a report sent too
// early does not interrupt its caller.
TEST_F(SdkManagerTest, BeforeInitSdkRequestsFailAndReportsLog) {
  auto sdk = SdkManager::Instance();
  EXPECT_THROW(sdk->Login(), Engine::MissingObjectError);
  EXPECT_THROW(sdk->Logout(), Engine::MissingObjectError);
  EXPECT_THROW(sdk->Pay(NativeSdk::PaymentInfo{}), Engine::MissingObjectError);
  EXPECT_THROW(sdk->ReportEvent(NativeSdk::SubmitEventData{}), Engine::MissingObjectError);
  EXPECT_THROW(sdk->GetDistinctId([](const OptionalText&) {}), Engine::MissingObjectError);
  EXPECT_THROW(sdk->AddOnExitEvent([] {}), Engine::MissingObjectError);
  EXPECT_THROW(sdk->RemoveOnResultEvent(Engine::EventHandle{}), Engine::MissingObjectError);
  EXPECT_NO_THROW(sdk->ReportData("ev", NativeSdk::PropertyMap{{"k", "v"}}));
  EXPECT_NO_THROW(sdk->RegisterDynamicSuperProperties({}));
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[SdkManager] ReportData error: "));
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[SdkManager] RegisterDynamicSuperProperties error: "));
}

TEST_F(SdkManagerTest, WithoutAJavaVmInitSdkUsesTheSimulationOnAChildNativeSdk) {
  auto sdk = SdkManager::Instance();
  sdk->InitSdk();
  // The child's name matters: the Android answers are addressed to an object called NativeSdk.
  auto child = sdk->GetGameObject()->GetTransform()->Find("NativeSdk");
  ASSERT_TRUE(child.IsPresent());
  EXPECT_TRUE(child->GetGameObject()->GetComponent<NativeSdk::NativeSdk_Editor>().IsPresent());
  EXPECT_FALSE(child->GetGameObject()->GetComponent<NativeSdk::NativeSdk_Android>().IsPresent());
}

// The choice depends on finding the bridge class, not on a running VM alone.
TEST_F(SdkManagerTest, AJavaVmWithoutTheBridgeClassStillUsesTheSimulation) {
  ASSERT_NO_THROW(Platform::Java::Vm::Start());  // the engine's classes only
  auto sdk = SdkManager::Instance();
  sdk->InitSdk();
  EXPECT_TRUE(sdk->GetGameObject()->GetComponentInChildren<NativeSdk::NativeSdk_Editor>().IsPresent());
}

TEST_F(SdkManagerTest, AJavaVmWithTheBridgeClassUsesTheAndroidBinding) {
  ASSERT_TRUE(TestSupport::StartTestVm());
  // InitSdk of the Android binding hands the activity to the bridge, so one has to be installed
  // first.
  Platform::Java::Class::Find("testdoubles.FakeActivity").CallStatic("install");
  auto sdk = SdkManager::Instance();
  sdk->InitSdk();
  EXPECT_TRUE(sdk->GetGameObject()->GetComponentInChildren<NativeSdk::NativeSdk_Android>().IsPresent());
  EXPECT_FALSE(sdk->GetGameObject()->GetComponentInChildren<NativeSdk::NativeSdk_Editor>().IsPresent());
}

TEST_F(SdkManagerTest, SimulatedAnswersComeAfterATenthOfASecondWithNothing) {
  auto sdk = SdkManager::Instance();
  std::vector<std::string> got;
  // Adds "=" and the text only when there is one, so a bare "init" in the list proves that the
  // simulation passed nothing.
  auto record = [&](const std::string& what) {
    return [&got, what](const OptionalText& text) { got.push_back(what + (text ? "=" + *text : "")); };
  };
  sdk->InitSdk(record("init"), record("init-failed"));
  sdk->Login(record("login"), record("login-failed"));
  sdk->Pay(NativeSdk::PaymentInfo{}, record("pay"), record("pay-failed"));
  sdk->Logout([&] { got.push_back("logout"); });
  // Three frames are 0.05 s, less than the delay of a tenth of a second. The 12 frames of the next
  // step bring the total to 0.25 s, past it, and the answers come in the order of the requests.
  Step(3);
  EXPECT_TRUE(got.empty());
  StepSeconds(0.2f);
  EXPECT_EQ(got, (std::vector<std::string>{"init", "login", "pay", "logout"}));
  StepSeconds(0.5f);
  EXPECT_EQ(got.size(), 4u) << "each answers once; failures never come";
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "[SdkManager] 初始化成功消息"));
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "[SdkManager] 登录成功消息"));
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "[SdkManager] 支付成功消息"));
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "[SdkManager] 注销成功消息"));
}

TEST_F(SdkManagerTest, SimulatedLoginSetsTheAccountBeforeHandlersRun) {
  auto sdk = SdkManager::Instance();
  sdk->InitSdk();
  std::vector<std::string> ids;
  // Unlike a callback given to Login, this subscription stays attached, so it sees the answers of
  // all three logins.
  sdk->AddOnLoginSucEvent([&](const OptionalText& text) {
    EXPECT_FALSE(text.has_value());
    ASSERT_TRUE(sdk->UserData().has_value());
    EXPECT_EQ(sdk->UserData()->token(), "5307");
    EXPECT_EQ(sdk->UserData()->channelName, "editor_channel");
    ids.push_back(sdk->UserData()->user_id.value_or(""));
  });
  sdk->Login();
  sdk->Login();
  StepSeconds(0.2f);
  // Stops the test here if an answer is missing, because the ids are read by index below.
  ASSERT_EQ(ids.size(), 2u);
  // Without a stored id the simulation makes up "User" and a six-digit number that does not start
  // with zero, from User100000 to User999999.
  const std::regex pattern("User[1-9][0-9]{5}");
  EXPECT_TRUE(std::regex_match(ids[0], pattern)) << ids[0];
  EXPECT_TRUE(std::regex_match(ids[1], pattern)) << ids[1];

  // The stored id is picked up by a login after InitSdk, so it is not read once at the start.
  Engine::Preferences::SetString("G_UID", "stored-id");
  sdk->Login();
  StepSeconds(0.2f);
  ASSERT_EQ(ids.size(), 3u);
  EXPECT_EQ(ids[2], "stored-id");
  // A logout leaves the account in place.
  sdk->Logout();
  StepSeconds(0.2f);
  EXPECT_EQ(sdk->UserData()->user_id, "stored-id");
}

TEST_F(SdkManagerTest, AReaderErrorOnTheSimulatedLoginLogsNoPartOfTheToken) {
  // Game code that reads a login answer whose token holds a control
  // character lets the reader's error out of its handler; the simulated
  // answer's routine logs it.
  auto sdk = SdkManager::Instance();
  sdk->InitSdk();
  sdk->Login([](const OptionalText&) {
    Engine::JsonRecords::FromJson<NativeSdk::UserData>("{\"new_sign\":\"SECRET\x01TAIL\"}");
  });
  StepSeconds(0.2f);
  ASSERT_GT(Logs().Count(LogLevel::Error), 0u) << "the failure is logged";
  for (const auto& e : Logs().Entries()) {
    EXPECT_EQ(e.message.find("SECRET"), std::string::npos) << e.message;
    EXPECT_EQ(e.message.find("TAIL"), std::string::npos) << e.message;
  }
}

// No frame is stepped: the simulation answers inside the call. The callback therefore has to be
// attached before the request is made, and the facade has to store the id before the callback
// runs.
TEST_F(SdkManagerTest, DistinctIdIsStoredBeforeTheCallbackAndBeforeTheCallReturns) {
  auto sdk = SdkManager::Instance();
  sdk->InitSdk();
  bool called = false;
  sdk->GetDistinctId([&](const OptionalText& id) {
    called = true;
    EXPECT_EQ(id, "test_distinctId");
    EXPECT_EQ(sdk->distinct_id(), "test_distinctId");
  });
  EXPECT_TRUE(called);
  EXPECT_EQ(sdk->distinct_id(), "test_distinctId");
  EXPECT_TRUE(Logs().Entries().empty()) << "the simulated distinct id logs nothing";
}

TEST_F(SdkManagerTest, SimulatedReportsOnlyLogAndGettersStayUncalled) {
  auto sdk = SdkManager::Instance();
  sdk->InitSdk();
  // Lets the delayed init answer write its line first. Otherwise it would turn up among the lines
  // compared at the end.
  StepSeconds(0.2f);  // the init answer
  Logs().Clear();
  int reads = 0;
  sdk->RegisterDynamicSuperProperties({{"level", [&] { ++reads; return std::string("3"); }}});
  // A report without data writes two lines, a note that the data is empty and then the report
  // itself with {}.
  sdk->ReportData("open_shop");
  sdk->ReportData("buy", NativeSdk::PropertyMap{{"b", "2"}, {"a", "1"}});
  NativeSdk::SubmitEventData role;
  role.eventType = 2;
  sdk->ReportEvent(role);
  StepSeconds(0.5f);
  EXPECT_EQ(reads, 0);
  const auto info = Logs().Messages(LogLevel::Info);
  const std::vector<std::string> expected = {
      "ReportData event data is empty:\nopen_shop",
      "[SdkManager] 模拟数据上报\nopen_shop\n{}",
      "[SdkManager] 模拟数据上报\nbuy\n{\"a\":\"1\",\"b\":\"2\"}",
      "[SdkManager] 数据上报\n" + Engine::JsonRecords::ToJson(role),
  };
  EXPECT_EQ(info, expected);
}

TEST_F(SdkManagerTest, AnswerNeverComesWhenTheSimulationIsDestroyedFirst) {
  auto sdk = SdkManager::Instance();
  int answers = 0;
  sdk->InitSdk([&](const OptionalText&) { ++answers; });
  // The waiting answer belongs to the simulation component and goes away with it, so callers
  // cannot count on a callback once that object is destroyed.
  Engine::DestroyImmediate(sdk->GetGameObject()->GetComponentInChildren<NativeSdk::NativeSdk_Editor>()->GetGameObject().Get());
  StepSeconds(0.3f);
  EXPECT_EQ(answers, 0);
}

TEST_F(SdkManagerTest, OneShotHandlersDetachThemselvesOnly) {
  auto sdk = SdkManager::Instance();
  sdk->InitSdk();
  auto editor = sdk->GetGameObject()->GetComponentInChildren<NativeSdk::NativeSdk_Editor>();
  std::vector<std::string> got;
  sdk->Login([&](const OptionalText&) { got.push_back("ok1"); }, [&](const OptionalText&) { got.push_back("fail1"); });
  sdk->Login([&](const OptionalText&) { got.push_back("ok2"); });
  // Called by hand before the simulated delay has passed. The first call runs ok1 and ok2, each
  // detaching during the raise without making the other be skipped, and the second call finds
  // neither.
  editor->OnLoginSuc(std::string("first"));
  editor->OnLoginSuc(std::string("second"));
  EXPECT_EQ(got, (std::vector<std::string>{"ok1", "ok2"})) << "both callbacks once, in call order";
  StepSeconds(0.3f);  // the simulated answers find no one-shot handler any more
  EXPECT_EQ(got.size(), 2u);
}

// Every change a handler can make while an answer's event is raised (here
// outside a frame, as a direct answer). Handlers: `first` (the actor), a
// Login's one-shot success callback, `last`.
TEST_F(SdkManagerTest, HandlersMayChangeAnythingDuringARaiseAndTheRaiseGoesOn) {
  using Editor = NativeSdk::NativeSdk_Editor;
  struct World {
    Engine::Ref<SdkManager> sdk;
    Engine::Ref<Editor> editor;
    Engine::EventHandle firstHandle, lastHandle;
    std::vector<std::string>* got;
  };
  struct Case {
    const char* name;
    std::function<void(World&)> change;
    std::vector<std::string> expected;      // calls of the raise that changes
    std::vector<std::string> expectedNext;  // calls of the next raise (of the same component)
    bool throws = false;
  };
  const Case cases[] = {
      {"remove itself", [](World& w) { w.sdk->RemoveOnLoginSucEvent(w.firstHandle); }, {"first", "ok", "last"},
       {"last"}},
      {"remove a later one", [](World& w) { w.sdk->RemoveOnLoginSucEvent(w.lastHandle); }, {"first", "ok", "last"},
       {"first"}},
      {"add one", [](World& w) { w.sdk->AddOnLoginSucEvent([got = w.got](const OptionalText&) { got->push_back("added"); }); },
       {"first", "ok", "last"}, {"first", "last", "added"}},
      {"destroy the platform object", [](World& w) { Engine::DestroyImmediate(w.editor->GetGameObject().Get()); },
       {"first", "ok", "last"}, {}},
      // The one-shot handler detaches through the facade, from the new component: it stays on the old one.
      {"a second InitSdk", [](World& w) { w.sdk->InitSdk(); }, {"first", "ok", "last"}, {"first", "ok", "last"}},
      {"throw", [](World&) { throw std::runtime_error("handler broke"); }, {"first"}, {"first", "ok", "last"}, true},
  };
  auto sdk = SdkManager::Instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> got;
    sdk->InitSdk();
    World w{sdk, sdk->GetGameObject()->GetComponentInChildren<Editor>(), {}, {}, &got};
    bool changed = false;
    w.firstHandle = sdk->AddOnLoginSucEvent([&](const OptionalText&) {
      got.push_back("first");
      if (changed) return;
      changed = true;
      c.change(w);
    });
    sdk->Login([&](const OptionalText&) { got.push_back("ok"); });
    w.lastHandle = sdk->AddOnLoginSucEvent([&](const OptionalText&) { got.push_back("last"); });
    bool threw = false;
    try {
      w.editor->OnLoginSuc(std::string("answer"));
    } catch (const std::runtime_error&) {
      threw = true;
    }
    EXPECT_EQ(threw, c.throws);
    EXPECT_EQ(got, c.expected);
    got.clear();
    if (w.editor.Get()) w.editor->OnLoginSuc(std::string("again"));  // a destroyed one's memory is gone now
    EXPECT_EQ(got, c.expectedNext);
    for (const auto& child : sdk->GetGameObject()->GetComponentsInChildren<Editor>())
      Engine::DestroyImmediate(child->GetGameObject().Get());
  }
}

TEST_F(SdkManagerTest, ASecondInitSdkMakesASecondChildAndRoutesToIt) {
  auto sdk = SdkManager::Instance();
  sdk->InitSdk();
  int oldCalls = 0, newCalls = 0;
  sdk->AddOnLogoutEvent([&] { ++oldCalls; });
  // Taken before the second InitSdk, because afterwards the same lookup would return the newer
  // child.
  auto first = sdk->GetGameObject()->GetComponentInChildren<NativeSdk::NativeSdk_Editor>();
  sdk->InitSdk();
  sdk->AddOnLogoutEvent([&] { ++newCalls; });
  const auto children = sdk->GetGameObject()->GetComponentsInChildren<NativeSdk::NativeSdk_Editor>();
  ASSERT_EQ(children.size(), 2u);
  EXPECT_EQ(children[1], first) << "the newest child comes first";
  EXPECT_EQ(children[0]->GetGameObject()->GetName(), "NativeSdk");
  EXPECT_EQ(children[1]->GetGameObject()->GetName(), "NativeSdk");
  // The old component keeps working with its own subscribers. A second InitSdk does not move them
  // to the new component or remove them.
  first->OnLogout();
  EXPECT_EQ(oldCalls, 1);
  EXPECT_EQ(newCalls, 0);
  children[0]->OnLogout();
  EXPECT_EQ(newCalls, 1) << "subscriptions after the second InitSdk go to the new component";
}

// Unset texts are written as null and unset numbers as 0, so no member is left out. Note that vip
// is a text in PaymentInfo and a number in SubmitEventData, and that friend_, named so because
// friend is a C++ keyword, is written as "friend".
TEST(SdkRecords, PaymentAndRoleEventAreCompactJsonInFieldOrder) {
  NativeSdk::PaymentInfo pay;
  pay.orderId = "o-1";
  pay.price = 600;
  pay.vip = "3";
  EXPECT_EQ(Engine::JsonRecords::ToJson(pay),
            "{\"callBackUrl\":null,\"extension\":null,\"orderId\":\"o-1\",\"partyName\":null,\"price\":600,"
            "\"productDesc\":null,\"productId\":null,\"productName\":null,\"ratio\":0,\"remainCoinNum\":0,"
            "\"roleId\":null,\"roleLevel\":0,\"roleName\":null,\"serverId\":0,\"serverName\":null,"
            "\"totalPrice\":0,\"vip\":\"3\"}");
  NativeSdk::SubmitEventData role;
  role.serverId = "s1";
  role.vip = 5;
  role.friend_ = "f";
  EXPECT_EQ(Engine::JsonRecords::ToJson(role),
            "{\"eventType\":0,\"serverId\":\"s1\",\"serverName\":null,\"roleId\":null,\"roleName\":null,"
            "\"roleLevel\":0,\"professionId\":null,\"profession\":null,\"power\":null,\"vip\":5,"
            "\"roleGender\":null,\"payTotal\":0,\"remainCoinNum\":0,\"partyId\":null,\"partyName\":null,"
            "\"partyRoleId\":0,\"partyRoleName\":null,\"roleServerDay\":0,\"balance\":null,\"friend\":\"f\"}");
}

TEST(SdkRecords, UserDataReadsMembersAndKeepsDefaultsForMissingOnes) {
  // Unknown members are skipped, and members missing from the JSON keep the defaults of the
  // record, such as "editor_package".
  const auto user = Engine::JsonRecords::FromJson<NativeSdk::UserData>(
      "{\"user_id\":\"u7\",\"new_sign\":\"tok\",\"cp_ext\":\"x\",\"unknown\":\"ignored\"}");
  ASSERT_TRUE(user.has_value());
  EXPECT_EQ(user->user_id, "u7");
  EXPECT_EQ(user->token(), "tok");
  EXPECT_EQ(user->cp_ext, "x");
  EXPECT_EQ(user->packageId, "editor_package");
  EXPECT_EQ(user->age, "0");
  EXPECT_FALSE(NativeSdk::UserData{}.user_id.has_value());
  // Empty text gives no record instead of an error. The login answer relies on this difference to
  // log a separate line when nothing follows its prefix.
  EXPECT_FALSE(Engine::JsonRecords::FromJson<NativeSdk::UserData>("").has_value());
}

}  // namespace
