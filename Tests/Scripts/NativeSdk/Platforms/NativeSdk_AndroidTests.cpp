// The Android binding against a real Java VM and the Java double of the
// app's bridge class: the Java arguments of every request, the log line and
// event of every answer, the login answer's failures and the access token,
// failures of the bridge, and the property proxies read from Java threads.
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <string>
#include <vector>

#include "Engine/App/Application.h"
#include "Engine/Core/Errors.h"
#include "Engine/Reflection/JsonRecords.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/Messages.h"
#include "Platform/Java/JavaError.h"
#include "Scripts/NativeSdk/Platforms/NativeSdk_Android.h"
#include "Scripts/NativeSdk/SdkManager.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/JavaTestVm.h"

namespace {

using Engine::LogLevel;
using NativeSdk::OptionalText;
using NativeSdk::SdkManager;
using Platform::Java::Class;

// Starts the Java VM and installs the fake activity, but leaves InitSdk to each test, because the
// facade has no Android binding until then and one test needs exactly that state. Requests go out
// through the facade, and answers come back as messages that a frame delivers.
class SdkAndroid : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    // Bridge() is virtual and SetUp runs on the finished object, so a derived fixture's override
    // picks the double here. A call from a constructor would get this class's version instead. If
    // the VM fails to start, the assertion leaves SetUp before any Java class is looked up.
    ASSERT_TRUE(TestSupport::StartTestVm(Bridge()));
    // The activity has to be in place before any InitSdk, since that request hands the activity to
    // the bridge first.
    Class::Find("testdoubles.FakeActivity").CallStatic("install");
    sdk = SdkManager::Instance();
  }
  virtual TestSupport::BridgeDouble Bridge() const { return TestSupport::BridgeDouble::Full; }

  static Class SdkBridge() { return Class::Find("com.tavo.native_sdk.SdkBridge"); }
  // Returns the bridge's recorded requests, one per line of its text, and empties the record, so a
  // second call shows only what came in between. Empty text gives an empty vector, because the
  // first getline already fails.
  static std::vector<std::string> TakeCalls() {
    std::vector<std::string> out;
    std::istringstream in(std::get<std::string>(SdkBridge().CallStatic("takeCalls")));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }
  // The double answers `method` with `answerMethod` and `text`, during the
  // call or later from a Java thread of its own.
  static void Answer(const std::string& method, const std::string& answerMethod, const std::string& text, bool later = false) {
    SdkBridge().CallStatic("answer", {method, answerMethod, text, later});
  }
  // Delivers an answer the way the native side does.
  void Deliver(const std::string& method, const std::string& text) {
    Engine::Messages::Post("NativeSdk", method, text);
    Step();
  }
  Engine::Ref<NativeSdk::NativeSdk_Android> Binding() {
    return sdk->GetGameObject()->GetComponentInChildren<NativeSdk::NativeSdk_Android>();
  }
  // True when no log entry holds `secret`.
  bool LogsHide(const std::string& secret) {
    for (const auto& e : Logs().Entries()) {
      if (e.message.find(secret) != std::string::npos) return false;
    }
    return true;
  }

  Engine::Ref<SdkManager> sdk;
};

TEST_F(SdkAndroid, InitSdkHandsOverTheActivityThenInitialises) {
  std::vector<std::string> got;
  // The reply is set up before the request because the double gives it while InitSdk is still
  // running. The handler still waits for the next Step, which is what the empty check below shows.
  Answer("InitSdk", "OnInitSuc", "{\"message\":\"ready\"}");
  sdk->InitSdk([&](const OptionalText& t) { got.push_back(t.value_or("?")); });
  // In a recorded call the bar separates the two Java arguments. Here they are the name of the
  // object that receives the answers and an empty text.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{"RecieveActivity(FakeActivity)", "InitSdk(NativeSdk|)"}));
  EXPECT_TRUE(got.empty()) << "the answer arrives through the message delivery";
  Step();
  EXPECT_EQ(got, (std::vector<std::string>{"{\"message\":\"ready\"}"}));
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "[SdkManager] 初始化成功消息内容: ready"));
}

TEST_F(SdkAndroid, EveryRequestSendsItsJavaArguments) {
  sdk->InitSdk();
  // Drops the two calls of InitSdk, so that the list compared below starts with Login.
  TakeCalls();
  NativeSdk::PaymentInfo pay;
  pay.orderId = "o-9";
  pay.price = 100;
  NativeSdk::SubmitEventData role;
  // The Chinese role name, like the item value further down, checks that text outside ASCII
  // survives the way into Java and back.
  role.roleName = "名字";
  sdk->Login();
  sdk->Logout();
  sdk->GetDistinctId({});
  sdk->Pay(pay);
  sdk->ReportEvent(role);
  // The entries are given as item, count but are expected as count, item: the JSON lists the keys
  // in sorted order, so the text does not depend on how the caller built the map.
  sdk->ReportData("shop", NativeSdk::PropertyMap{{"item", "剑"}, {"count", "2"}});
  sdk->ReportData("empty", NativeSdk::PropertyMap{});
  Binding()->ExitGame();
  // The expected Pay and ReportRoleEvent texts come from the same ToJson, so this checks that the
  // JSON arrives unchanged, not how it looks. The SdkRecords tests pin the exact form.
  EXPECT_EQ(TakeCalls(), (std::vector<std::string>{
                             "Login(NativeSdk|)",
                             "Logout(NativeSdk|)",
                             "GetDistinctId(NativeSdk|)",
                             "Pay(NativeSdk|" + Engine::JsonRecords::ToJson(pay) + ")",
                             "ReportRoleEvent(NativeSdk|" + Engine::JsonRecords::ToJson(role) + ")",
                             "ReportData(shop|{\"count\":\"2\",\"item\":\"剑\"})",
                             "ReportData(empty|{})",
                             "ExitGame(NativeSdk|)",
                         }));
  // The log is not cleared after InitSdk and the whole list is compared, so this also shows that
  // InitSdk itself writes no Info line. Pay and ReportEvent write one line before the bridge call
  // and one after it.
  const auto info = Logs().Messages(LogLevel::Info);
  const std::vector<std::string> expected = {
      "[SdkManager] 请求调用 SDK 支付... 支付信息: " + Engine::JsonRecords::ToJson(pay),
      "[SdkManager] 已调用 Android 端的 callSdkPay 方法。",
      "[SdkManager] 请求上报角色事件... 事件数据: " + Engine::JsonRecords::ToJson(role),
      "[SdkManager] 已调用 Android 端的 ReportRoleEvent 方法。",
      "[SdkManager] 请求退出游戏",
  };
  EXPECT_EQ(info, expected) << "Login, Logout, GetDistinctId and ReportData log nothing";
}

TEST_F(SdkAndroid, EveryAnswerLogsItsLineAndRaisesItsEvent) {
  sdk->InitSdk();
  std::vector<std::string> events;
  auto text = [&](const std::string& name) {
    return [&events, name](const OptionalText& t) { events.push_back(name + ":" + t.value_or("<none>")); };
  };
  sdk->AddOnInitSucEvent(text("initSuc"));
  sdk->AddOnInitFailedEvent(text("initFailed"));
  sdk->AddOnLoginFailedEvent(text("loginFailed"));
  sdk->AddOnLogoutEvent([&] { events.push_back("logout"); });
  sdk->AddOnGetSucEvent(text("paySuc"));
  sdk->AddOnPayFailedEvent(text("payFailed"));
  sdk->AddOnExitEvent([&] { events.push_back("exit"); });
  sdk->AddOnResultEvent(text("result"));
  sdk->AddOnGetDistinctIdEvent(text("distinct"));

  // One delivered answer with what it must cause: a piece of a log line at the given level, and
  // the single event raised, written as the handler's name and the text it received.
  struct Case {
    std::string method, text;
    LogLevel level;
    std::string log;
    std::string event;
  };
  // Success and payment answers pass on their whole JSON, while OnInitFailed passes just the
  // message. When that message is empty, absent or unreadable, its handlers get a fixed text
  // instead, so a failed initialisation is reported even if its JSON is bad.
  const Case cases[] = {
      {"OnInitSuc", "{\"message\":\"m1\"}", LogLevel::Info, "[SdkManager] 初始化成功消息内容: m1", "initSuc:{\"message\":\"m1\"}"},
      {"OnInitSuc", "", LogLevel::Info, "[SdkManager] 初始化成功消息内容: ", "initSuc:"},
      {"OnInitFailed", "{\"message\":\"no network\"}", LogLevel::Error,
       "[SdkManager] <<-- 收到 Android 回调：OnInitFail, 消息: {\"message\":\"no network\"}", "initFailed:no network"},
      {"OnInitFailed", "{\"message\":\"\"}", LogLevel::Error, "[SdkManager] <<-- 收到 Android 回调：OnInitFail, 消息: {\"message\":\"\"}",
       "initFailed:未知的初始化错误"},
      {"OnInitFailed", "{}", LogLevel::Error, "[SdkManager] <<-- 收到 Android 回调：OnInitFail, 消息: {}", "initFailed:未知的初始化错误"},
      {"OnInitFailed", "not json", LogLevel::Error, "[SdkManager] 解析 OnInitFail 的 JSON 时出错: ", "initFailed:未知的初始化错误"},
      {"OnLoginFailed", "cancelled", LogLevel::Error, "[SdkManager] <<-- 收到 Android 回调：OnLoginFailed, 原始消息: cancelled",
       "loginFailed:cancelled"},
      {"OnLogout", "true", LogLevel::Info, "[SdkManager] <<-- 收到 Android 回调：OnLogout, 是否重新登录: true", "logout"},
      {"OnPaySuc", "{\"message\":\"paid\"}", LogLevel::Info, "[SdkManager] 支付成功消息内容: paid", "paySuc:{\"message\":\"paid\"}"},
      {"OnPayFail", "{\"message\":\"declined\"}", LogLevel::Error, "[SdkManager] 支付失败消息内容: declined",
       "payFailed:{\"message\":\"declined\"}"},
      {"OnExit", "", LogLevel::Info, "[SdkManager] 退出游戏", "exit"},
      {"OnResult", "anything", LogLevel::Info, "[SdkManager] 收到其他回调: anything", "result:anything"},
      {"OnGetDistinctId", "d-42", LogLevel::Info, "[SdkManager] 收到DistinctId回调: d-42", "distinct:d-42"},
  };
  for (const Case& c : cases) {
    events.clear();
    // Contains looks for a piece of a line. Without clearing, the second row would pass on the
    // first row's line, because "初始化成功消息内容: " is the beginning of "初始化成功消息内容: m1".
    Logs().Clear();
    Deliver(c.method, c.text);
    EXPECT_EQ(events, (std::vector<std::string>{c.event})) << c.method << " " << c.text;
    EXPECT_TRUE(Logs().Contains(c.level, c.log)) << c.method << " " << c.text;
  }
}

// OnInitSuc, OnPaySuc and OnPayFail let a JSON error escape, unlike OnInitFailed. The three texts
// fail in different ways: broken syntax, an array where an object is expected, and a number where
// the message should be a string. Parsing comes before the log line and the raise, so neither
// happens.
TEST_F(SdkAndroid, UnreadableJsonEndsTheAnswerInTheMessageDelivery) {
  sdk->InitSdk();
  int raised = 0;
  sdk->AddOnInitSucEvent([&](const OptionalText&) { ++raised; });
  sdk->AddOnGetSucEvent([&](const OptionalText&) { ++raised; });
  sdk->AddOnPayFailedEvent([&](const OptionalText&) { ++raised; });
  Logs().Clear();
  Deliver("OnInitSuc", "{broken");
  Deliver("OnPaySuc", "[1]");
  Deliver("OnPayFail", "{\"message\":5}");
  EXPECT_EQ(raised, 0);
  EXPECT_EQ(Logs().Count(LogLevel::Info), 0u) << "no answer line before a rejected text";
  EXPECT_EQ(Logs().Count(LogLevel::Error), 3u) << "the delivery logs each failure";
  // A failed answer must not stop the delivery of later messages.
  Deliver("OnResult", "still delivered");
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "still delivered"));
}

TEST_F(SdkAndroid, LoginAnswerStoresTheAccountBeforeHandlersAndPassesThePrefix) {
  const std::string answer = "AuthSuccess#{\"user_id\":\"u-1\",\"cp_ext\":\"ext\",\"new_sign\":\"SECRET-TOKEN\"}";
  Answer("Login", "OnLoginSuc", answer);
  sdk->InitSdk();
  std::vector<std::string> got;
  // ASSERT_TRUE returns from this lambda only, not from the test. If the account were not stored
  // yet, nothing would be recorded and the comparison of got after the Step would fail as well.
  sdk->Login([&](const OptionalText& t) {
    ASSERT_TRUE(sdk->UserData().has_value());
    EXPECT_EQ(sdk->UserData()->user_id, "u-1");
    EXPECT_EQ(sdk->UserData()->token(), "SECRET-TOKEN");
    got.push_back(t.value_or(""));
  });
  Step();
  // Handlers receive the raw text, with the prefix and the token in it. Masking applies to the log
  // lines alone, so a handler that logs its argument would write the token out.
  EXPECT_EQ(got, (std::vector<std::string>{answer}));
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "[SdkManager] 登录成功！Account: u-1..., Ext: ext"));
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "[SdkManager] <<-- 收到 Android 回调：OnLoginSuccess, 原始消息: AuthSuccess#{"));
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "[SdkManager] 解析出的登录成功 JSON: {\"user_id\":\"u-1\""));
  EXPECT_TRUE(LogsHide("SECRET-TOKEN"));
}

TEST_F(SdkAndroid, TheAccessTokenAppearsInNoLogLine) {
  sdk->InitSdk();
  const std::string cases[] = {
      "AuthSuccess#{\"new_sign\":\"SECRET1\",\"user_id\":\"a\"}",                       // first member
      "AuthSuccess#{\"user_id\":\"a\",\"new_sign\":\"SECRET2\",\"age\":\"9\"}",         // in the middle
      "AuthSuccess#{\"user_id\":\"a\",\"new_sign\" : \"SECRET3\"}",                     // last, spaced
      "AuthSuccess#{\"new_sign\":\"SECRET4\",\"new_sign\":\"SECRET5\"}",                // repeated
      "AuthSuccess#{\"new\\u005fsign\":\"SECRET6\"}",                                   // an escaped name
      "AuthSuccess#{\"new_sign\":\"SEC\\\"RET7\"}",                                     // an escaped quote in it
      "AuthSuccess#{\"new_sign\":SECRET8}",                                             // not JSON: parse error line
      "AuthSuccess#{\"new_sign\":\"SECRET9\",\"age\":5}",                              // rejected record: error line
      "authSuccess#{\"new_sign\":\"SECRETA\"}",                                         // wrong prefix
      "AuthSuccess#{\"new_sign\":\"SECRETB\"",                                          // cut off
      "AuthSuccess#{\"new_sign\":\"SECRETC\x01TAIL\"}",                                // a control character
      "AuthSuccess#{\"new_sign\":\"SECRETD\\qTAIL\"}",                                // a bad escape
      "AuthSuccess#{\"new_sign\":\"SECRETE\\u12TAIL\"}",                              // a short \\u escape
      "AuthSuccess#{\"user_id\":\"a\",\"new_sign\":\"SECRETF\xff\"}",                   // ill-formed UTF-8
  };
  for (const std::string& answer : cases) Deliver("OnLoginSuc", answer);
  for (const char* secret : {"SECRET1", "SECRET2", "SECRET3", "SECRET4", "SECRET5", "SECRET6", "RET7", "SECRET8",
                             "SECRET9", "SECRETA", "SECRETB", "SECRETC", "SECRETD", "SECRETE", "SECRETF", "TAIL"}) {
    EXPECT_TRUE(LogsHide(secret)) << secret;
  }
  // An empty token is masked the same way; the lines themselves remain.
  Deliver("OnLoginSuc", "AuthSuccess#{\"new_sign\":\"\"}");
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "原始消息: AuthSuccess#{\"new_sign\":\"***\"}"));
  EXPECT_TRUE(Logs().Contains(LogLevel::Info, "解析出的登录成功 JSON: {\"new_sign\":\"***\"}"));
}

TEST_F(SdkAndroid, LoginAnswerFailuresRaiseNothingAndKeepTheAccount) {
  sdk->InitSdk();
  // Stores an account first, so that the failures below have something they could wrongly
  // overwrite.
  Deliver("OnLoginSuc", "AuthSuccess#{\"user_id\":\"first\"}");
  int successes = 0;
  sdk->Login([&](const OptionalText&) { ++successes; });
  Logs().Clear();
  // Nothing follows the prefix, so parsing gives no record and a line of its own is logged. The
  // next two answers differ from the prefix only in the case of one or two letters, which is
  // enough to reject them. The last one is cut off and ends in the parse error line with the JSON
  // attached.
  Deliver("OnLoginSuc", "AuthSuccess#");
  Deliver("OnLoginSuc", "authsuccess#{\"user_id\":\"x\"}");
  Deliver("OnLoginSuc", "AuthSuccesS#{\"user_id\":\"x\"}");
  Deliver("OnLoginSuc", "AuthSuccess#{\"user_id\":");
  EXPECT_EQ(successes, 0);
  EXPECT_EQ(sdk->UserData()->user_id, "first");
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[SdkManager] OnLoginSuccess JSON 解析结果为空！"));
  EXPECT_EQ(Logs().Count(LogLevel::Error, "[SdkManager] OnLoginSuccess 消息格式不正确，预期以 'AuthSuccess#' 开头，实际为: "), 2u);
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[SdkManager] 解析 OnLoginSuccess 的 JSON 时出错: "));
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "\n原始JSON: {\"user_id\":"));
  // The facade's handler is still attached.
  Deliver("OnLoginSuc", "AuthSuccess#{\"user_id\":\"second\"}");
  EXPECT_EQ(successes, 1);
  EXPECT_EQ(sdk->UserData()->user_id, "second");
}

TEST_F(SdkAndroid, AFailingLoginHandlerIsLoggedAfterTheAccountIsStored) {
  sdk->InitSdk();
  int later = 0;
  // Handlers run in the order they were added, so the throwing one comes first and the second is
  // not reached. The exception is logged through the same line as a parse error, with its what()
  // text in the middle.
  sdk->AddOnLoginSucEvent([](const OptionalText&) { throw std::runtime_error("handler broke"); });
  sdk->AddOnLoginSucEvent([&](const OptionalText&) { ++later; });
  Deliver("OnLoginSuc", "AuthSuccess#{\"user_id\":\"u\"}");
  EXPECT_EQ(sdk->UserData()->user_id, "u");
  EXPECT_EQ(later, 0) << "a failing handler ends the raise";
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[SdkManager] 解析 OnLoginSuccess 的 JSON 时出错: handler broke\n原始JSON: "));
}

// A success detaches the success callback alone. After the first answer fail1 is still waiting, so
// the failure "no" runs fail1 and then fail2 from the second Login. Both are then detached, and
// "again" finds nobody.
TEST_F(SdkAndroid, OneShotHandlersOfBothOutcomes) {
  sdk->InitSdk();
  std::vector<std::string> got;
  sdk->Login([&](const OptionalText&) { got.push_back("ok1"); }, [&](const OptionalText&) { got.push_back("fail1"); });
  Deliver("OnLoginSuc", "AuthSuccess#{\"user_id\":\"u\"}");
  sdk->Login({}, [&](const OptionalText&) { got.push_back("fail2"); });
  Deliver("OnLoginFailed", "no");
  Deliver("OnLoginFailed", "again");
  EXPECT_EQ(got, (std::vector<std::string>{"ok1", "fail1", "fail2"}));
  // A logout that the native side starts on its own also answers a waiting Logout.
  int logouts = 0;
  sdk->Logout([&] { ++logouts; });
  Deliver("OnLogout", "false");
  Deliver("OnLogout", "false");
  EXPECT_EQ(logouts, 1);
  // The payment failure callback receives the whole JSON.
  std::string failure;
  // An empty success callback is accepted. The failure callback gets the code member too, whereas
  // an OnInitFailed handler would get just the message.
  sdk->Pay(NativeSdk::PaymentInfo{}, {}, [&](const OptionalText& t) { failure = t.value_or(""); });
  Deliver("OnPayFail", "{\"message\":\"declined\",\"code\":3}");
  EXPECT_EQ(failure, "{\"message\":\"declined\",\"code\":3}");
}

// Both children are named NativeSdk, the name that answers are addressed to, and the message
// reaches the newer one. Subscriptions stay with the component they were made on, so callers must
// subscribe again after another InitSdk.
TEST_F(SdkAndroid, AfterASecondInitSdkAnswersReachTheNewComponent) {
  sdk->InitSdk();
  std::vector<std::string> got;
  sdk->AddOnResultEvent([&](const OptionalText& t) { got.push_back("old:" + t.value_or("")); });
  sdk->InitSdk();
  // No calls were taken before this, so the four are two from each InitSdk.
  EXPECT_EQ(TakeCalls().size(), 4u) << "activity and init sent again";
  sdk->AddOnResultEvent([&](const OptionalText& t) { got.push_back("new:" + t.value_or("")); });
  Deliver("OnResult", "x");
  EXPECT_EQ(got, (std::vector<std::string>{"new:x"}));
}

TEST_F(SdkAndroid, ABridgeFailureOfPayOrReportIsLoggedWithItsStackTrace) {
  sdk->InitSdk();
  SdkBridge().CallStatic("failOn", {std::string("Pay")});
  int answers = 0;
  // Both callbacks are attached although the bridge refuses the call. The frames stepped at the
  // end show that a refused payment gets no answer at all, not even a failure, so the caller
  // learns of it from the log alone.
  sdk->Pay(NativeSdk::PaymentInfo{}, [&](const OptionalText&) { ++answers; }, [&](const OptionalText&) { ++answers; });
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[SdkManager] 调用 Android callSdkPay 方法时出错: java.lang.IllegalStateException: bridge refused Pay\n"));
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "at com.tavo.native_sdk.SdkBridge.request"));
  // The exception skips the line that reports the call as made, so that line can be relied on to
  // mean the bridge method returned.
  EXPECT_FALSE(Logs().Contains(LogLevel::Info, "已调用 Android 端的 callSdkPay 方法"));
  SdkBridge().CallStatic("failOn", {std::string("ReportRoleEvent")});
  sdk->ReportEvent(NativeSdk::SubmitEventData{});
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[SdkManager] 调用 Android ReportRoleEvent 方法时出错: java.lang.IllegalStateException"));
  // The other requests pass the failure on.
  SdkBridge().CallStatic("failOn", {std::string("Login")});
  EXPECT_THROW(sdk->Login(), Platform::Java::JavaError);
  Step(3);
  EXPECT_EQ(answers, 0);
}

// Uses a binding made by hand, without the facade. The VM and the bridge double are already
// running, so what is missing is the binding's own initialisation. Pay catches the error and logs
// it, while the other three requests let it through.
TEST_F(SdkAndroid, BeforeInitSdkTheBindingRefusesRequests) {
  auto binding = Engine::GameObject::Create("NativeSdk")->AddComponent<NativeSdk::NativeSdk_Android>();
  EXPECT_THROW(binding->Login(), Engine::MissingObjectError);
  EXPECT_THROW(binding->ReportData("e", {}), Engine::MissingObjectError);
  EXPECT_THROW(binding->RegisterDynamicSuperProperties({}), Engine::MissingObjectError);
  EXPECT_NO_THROW(binding->Pay("{}"));
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[SdkManager] 调用 Android callSdkPay 方法时出错: "));
  EXPECT_TRUE(TakeCalls().empty());
}

class SdkAndroidWithoutPay : public SdkAndroid {
 protected:
  // Changes nothing but the double that SetUp starts, so the rest of the fixture works as in
  // SdkAndroid.
  TestSupport::BridgeDouble Bridge() const override { return TestSupport::BridgeDouble::WithoutPay; }
};

// The missing Java method shows up when Pay is called, not earlier: InitSdk on the same bridge
// goes through. Pay treats it like any other bridge failure, and the success callback is never
// run.
TEST_F(SdkAndroidWithoutPay, PayOnABridgeWithoutTheMethodLogsAndTheCallerGoesOn) {
  sdk->InitSdk();
  int answers = 0;
  EXPECT_NO_THROW(sdk->Pay(NativeSdk::PaymentInfo{}, [&](const OptionalText&) { ++answers; }));
  EXPECT_TRUE(Logs().Contains(LogLevel::Error, "[SdkManager] 调用 Android callSdkPay 方法时出错: java.lang.NoSuchMethodError: no public static method Pay"));
  Step(3);
  EXPECT_EQ(answers, 0);
}

TEST(SdkAndroidThreads, AnswersFromAJavaThreadOfTheBridgeArriveOnTheNextFrames) {
  ASSERT_TRUE(TestSupport::StartTestVm());
  Class::Find("testdoubles.FakeActivity").CallStatic("install");
  const Class bridge = Class::Find("com.tavo.native_sdk.SdkBridge");
  // The last argument makes the double answer from a Java thread of its own. The replies are
  // registered before the requests that trigger them.
  bridge.CallStatic("answer", {std::string("InitSdk"), std::string("OnInitSuc"), std::string("{\"message\":\"a\"}"), true});
  bridge.CallStatic("answer", {std::string("Login"), std::string("OnLoginSuc"), std::string("AuthSuccess#{\"user_id\":\"t\"}"), true});
  bridge.CallStatic("answer", {std::string("GetDistinctId"), std::string("OnGetDistinctId"), std::string("did"), true});
  auto sdk = SdkManager::Instance();
  std::vector<std::string> got;
  sdk->InitSdk([&](const OptionalText&) { got.push_back("init"); });
  sdk->Login([&](const OptionalText&) { got.push_back("login:" + sdk->UserData()->user_id.value_or("")); });
  sdk->GetDistinctId([&](const OptionalText& id) { got.push_back("id:" + id.value_or("")); });
  // Waits until the answering threads are done, so that all three messages are posted before the
  // frame runs. Without it the frame could come too early and deliver fewer.
  bridge.CallStatic("joinAnswers");
  Engine::Application::RunFrame(1.0f / 60);
  // Only the number is checked, since the three threads may post in any order.
  EXPECT_EQ(got.size(), 3u);
  EXPECT_EQ(sdk->distinct_id(), "did");
  Engine::Application::Shutdown();
}

TEST(SdkAndroidThreads, PropertyProxiesAreReadFromJavaThreadsAsOftenAsJavaLikes) {
  ASSERT_TRUE(TestSupport::StartTestVm());
  Class::Find("testdoubles.FakeActivity").CallStatic("install");
  auto sdk = SdkManager::Instance();
  sdk->InitSdk();
  // The getters run on several Java threads at once, so the counters are atomic. They are captured
  // by reference and must outlive every read.
  std::atomic<int> level{0}, gold{0}, vip{0};
  sdk->RegisterDynamicSuperProperties({
      {"level", [&] { ++level; return std::string("12"); }},
      {"gold", [&] { ++gold; return std::string("金币"); }},
      {"vip", [&] { ++vip; return std::string("3"); }},
  });
  const Class bridge = Class::Find("com.tavo.native_sdk.SdkBridge");
  const std::string calls = std::get<std::string>(bridge.CallStatic("takeCalls"));
  // The proxies are passed in key order, gold, level, vip, although level was registered first.
  // The 3 is their number.
  EXPECT_NE(calls.find("RegisterDynamicSuperProperties(3:gold,level,vip)"), std::string::npos) << calls;
  EXPECT_EQ(level.load() + gold.load() + vip.load(), 0) << "registering reads no value";
  // Eight threads read 250 times each, so every getter must run 8 * 250 = 2000 times. A cached
  // value would give a smaller count.
  const std::string values = std::get<std::string>(bridge.CallStatic("readFromThreads", {int32_t{8}, int32_t{250}}));
  EXPECT_EQ(level.load(), 2000);
  EXPECT_EQ(gold.load(), 2000);
  EXPECT_EQ(vip.load(), 2000);
  const std::string first = "gold=金币";
  // size() and substr both count bytes, so the Chinese characters are compared whole.
  EXPECT_EQ(values.substr(0, first.size()), first);
  Engine::Application::Shutdown();
}

}  // namespace
