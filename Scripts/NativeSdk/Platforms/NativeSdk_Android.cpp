// NativeSdk_Android: the requests as static calls on the bridge class, the
// answers with their log lines and events, the access-token mask, and the
// dynamic property proxies.
//
// Index
//   records and types     registration
//   access token          MaskAccessToken
//   proxies               DynamicSuperPropertiesHandler
//   requests              InitSdk ... ReportData, ExitGame, CallAndroidMethod
//   answers               OnInitSuc ... OnGetDistinctId
//   events                Add/Remove
#include "Scripts/NativeSdk/Platforms/NativeSdk_Android.h"

#include <exception>
#include <memory>
#include <vector>

#include "Engine/Core/Errors.h"
#include "Engine/Core/Log.h"
#include "Engine/Reflection/JsonRecords.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/GameObject.h"
#include "Platform/Java/JavaError.h"
#include "Scripts/NativeSdk/SdkManager.h"

ENGINE_TYPE(NativeSdk::SimpleMessage,
  type.NotPublic().Field("message", &Self::message);
)

ENGINE_TYPE(NativeSdk::NativeSdk_Android,
  type.NotPublic()
      .Base<Engine::Behaviour>()
      .Method("OnInitSuc", &Self::OnInitSuc)
      .Method("OnInitFailed", &Self::OnInitFailed)
      .Method("OnLoginSuc", &Self::OnLoginSuc)
      .Method("OnLoginFailed", &Self::OnLoginFailed)
      .Method("OnLogout", &Self::OnLogout)
      .Method("OnPaySuc", &Self::OnPaySuc)
      .Method("OnPayFail", &Self::OnPayFail)
      .Method("OnExit", &Self::OnExit)
      .Method("OnResult", &Self::OnResult)
      .Method("OnGetDistinctId", &Self::OnGetDistinctId);
)

namespace NativeSdk {

namespace {

constexpr const char* kBridgeClass = "com.tavo.native_sdk.SdkBridge";
constexpr const char* kPlayerClass = "com.gamecore.player.GamePlayer";
constexpr const char* kActivityField = "currentActivity";
constexpr const char* kHandlerInterface = "sorvan.vq.channel.util.IHandler";
constexpr std::string_view kAuthPrefix = "AuthSuccess#";
constexpr const char* kUnknownInitError = "未知的初始化错误";
constexpr const char* kMask = "\"***\"";

//----------------------------------------------------------------------------
// Access token
//----------------------------------------------------------------------------

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The end of the JSON string that starts at `i` (one past its closing quote,
// or the end of the text when it is not closed); `decoded` receives its
// ASCII content with simple escapes and \u00XX resolved.
size_t SkipString(std::string_view text, size_t i, std::string* decoded) {
  ++i;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') return i + 1;
    if (c == '\\' && i + 1 < text.size()) {
      const char e = text[i + 1];
      if (e == 'u' && i + 5 < text.size()) {
        const std::string hex(text.substr(i + 2, 4));
        char* end = nullptr;
        const long code = std::strtol(hex.c_str(), &end, 16);
        if (decoded && end == hex.c_str() + 4 && code < 0x80) decoded->push_back(static_cast<char>(code));
        else if (decoded) decoded->push_back('?');
        i += 6;
        continue;
      }
      if (decoded) decoded->push_back(e == 'n' ? '\n' : e == 't' ? '\t' : e);
      i += 2;
      continue;
    }
    if (decoded) decoded->push_back(c);
    ++i;
  }
  return i;
}

// The end of the JSON value that starts at `i`: a string, a balanced object
// or list, or a plain word up to the next delimiter.
size_t SkipValue(std::string_view text, size_t i) {
  if (i >= text.size()) return i;
  if (text[i] == '"') return SkipString(text, i, nullptr);
  if (text[i] == '{' || text[i] == '[') {
    int depth = 0;
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"') { i = SkipString(text, i, nullptr); continue; }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') {
        if (--depth == 0) return i + 1;
      }
      ++i;
    }
    return i;
  }
  while (i < text.size() && text[i] != ',' && text[i] != '}' && text[i] != ']' && !IsSpace(text[i])) ++i;
  return i;
}

// `text` with the value of every member named "new_sign" (escaped spellings
// of the name included) replaced by "***", wherever it sits and however often
// it appears. The raw values that were taken out go to `removed`.
std::string MaskAccessToken(std::string_view text, std::vector<std::string>* removed = nullptr) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out.push_back(text[i++]);
      continue;
    }
    std::string name;
    const size_t end = SkipString(text, i, &name);
    out.append(text.substr(i, end - i));
    i = end;
    if (name != "new_sign") continue;
    size_t k = i;
    while (k < text.size() && IsSpace(text[k])) ++k;
    if (k >= text.size() || text[k] != ':') continue;
    ++k;
    while (k < text.size() && IsSpace(text[k])) ++k;
    out.append(text.substr(i, k - i));
    const size_t valueEnd = SkipValue(text, k);
    if (removed) {
      std::string raw(text.substr(k, valueEnd - k));
      if (raw.size() >= 2 && raw.front() == '"' && raw.back() == '"') raw = raw.substr(1, raw.size() - 2);
      if (!raw.empty()) removed->push_back(std::move(raw));
    }
    out.append(kMask);
    i = valueEnd;
  }
  return out;
}

// `text` with every occurrence of the given token values replaced by ***.
std::string RemoveValues(std::string text, const std::vector<std::string>& values) {
  for (const std::string& v : values) {
    for (size_t at = text.find(v); at != std::string::npos; at = text.find(v, at + 3)) text.replace(at, v.size(), "***");
  }
  return text;
}

std::string MessageOf(const std::optional<SimpleMessage>& m) { return m && m->message ? *m->message : std::string(); }

std::string StackTraceOf(const std::exception& e) {
  if (const auto* java = dynamic_cast<const Platform::Java::JavaError*>(&e)) return java->StackTrace();
  return std::string();
}

}  // namespace

//----------------------------------------------------------------------------
// Proxies
//----------------------------------------------------------------------------

DynamicSuperPropertiesHandler::DynamicSuperPropertiesHandler(std::string key, ValueGetter getFunc)
    : Platform::Java::Proxy(kHandlerInterface), _key(std::move(key)), _getFunc(std::move(getFunc)) {}

Platform::Java::Value DynamicSuperPropertiesHandler::Invoke(const std::string& method,
                                                             const std::vector<Platform::Java::Value>&) {
  if (method == "getKey") return _key;
  if (method == "getValue") return _getFunc ? _getFunc() : std::string();
  throw Engine::NotImplementedError("DynamicSuperPropertiesHandler has no method " + method);
}

//----------------------------------------------------------------------------
// Requests
//----------------------------------------------------------------------------

const Platform::Java::Class& NativeSdk_Android::Bridge() const {
  if (!_sdkBridge) throw Engine::MissingObjectError("[SdkManager] The Android bridge class is not loaded: call InitSdk first.");
  return _sdkBridge;
}

void NativeSdk_Android::CallAndroidMethod(const std::string& method, const std::string& args) {
  Bridge().CallStatic(method, {GetGameObject()->GetName(), args});
}

void NativeSdk_Android::InitSdk() {
  const Platform::Java::Value activity = Platform::Java::Class::Find(kPlayerClass).GetStatic(kActivityField);
  _sdkBridge = Platform::Java::Class::Find(kBridgeClass);
  _sdkBridge.CallStatic("RecieveActivity", {activity});
  CallAndroidMethod("InitSdk", "");
}

void NativeSdk_Android::Login() { CallAndroidMethod("Login", ""); }

void NativeSdk_Android::Logout() { CallAndroidMethod("Logout", ""); }

void NativeSdk_Android::GetDistinctId() { CallAndroidMethod("GetDistinctId", ""); }

void NativeSdk_Android::Pay(const std::string& data) {
  Engine::Log::Info("[SdkManager] 请求调用 SDK 支付... 支付信息: " + data, this);
  try {
    CallAndroidMethod("Pay", data);
    Engine::Log::Info("[SdkManager] 已调用 Android 端的 callSdkPay 方法。", this);
  } catch (const std::exception& e) {
    Engine::Log::Error(std::string("[SdkManager] 调用 Android callSdkPay 方法时出错: ") + e.what() + "\n" + StackTraceOf(e), this);
  }
}

void NativeSdk_Android::ReportRoleEvent(const std::string& data) {
  Engine::Log::Info("[SdkManager] 请求上报角色事件... 事件数据: " + data, this);
  try {
    CallAndroidMethod("ReportRoleEvent", data);
    Engine::Log::Info("[SdkManager] 已调用 Android 端的 ReportRoleEvent 方法。", this);
  } catch (const std::exception& e) {
    Engine::Log::Error(std::string("[SdkManager] 调用 Android ReportRoleEvent 方法时出错: ") + e.what() + "\n" + StackTraceOf(e), this);
  }
}

void NativeSdk_Android::ExitGame() {
  Engine::Log::Info("[SdkManager] 请求退出游戏", this);
  CallAndroidMethod("ExitGame", "");
}

void NativeSdk_Android::RegisterDynamicSuperProperties(const GetFuncMap& getFuncMap) {
  const Platform::Java::Class& bridge = Bridge();
  Platform::Java::Object list = Platform::Java::Class::Find("java.util.ArrayList").New();
  for (const auto& [key, getter] : getFuncMap) {
    auto handler = std::make_shared<DynamicSuperPropertiesHandler>(key, getter);
    list.Call("add", {handler->JavaObject()});
  }
  bridge.CallStatic("RegisterDynamicSuperProperties", {list});
}

void NativeSdk_Android::ReportData(const std::string& eventName, const PropertyMap& data) {
  const Platform::Java::Class& bridge = Bridge();
  bridge.CallStatic("ReportData", {eventName, PropertiesToJson(data)});
}

//----------------------------------------------------------------------------
// Answers
//----------------------------------------------------------------------------

void NativeSdk_Android::OnInitSuc(const std::string& messageJson) {
  const auto message = Engine::JsonRecords::FromJson<SimpleMessage>(messageJson);
  Engine::Log::Info("[SdkManager] 初始化成功消息内容: " + MessageOf(message), this);
  OnInitSucEvent.Invoke(messageJson);
}

void NativeSdk_Android::OnInitFailed(const std::string& messageJson) {
  Engine::Log::Error("[SdkManager] <<-- 收到 Android 回调：OnInitFail, 消息: " + messageJson, this);
  std::string failure = kUnknownInitError;
  try {
    const auto message = Engine::JsonRecords::FromJson<SimpleMessage>(messageJson);
    if (message && message->message && !message->message->empty()) failure = *message->message;
  } catch (const std::exception& e) {
    Engine::Log::Error(std::string("[SdkManager] 解析 OnInitFail 的 JSON 时出错: ") + e.what(), this);
  }
  OnInitFailedEvent.Invoke(failure);
}

void NativeSdk_Android::OnLoginSuc(const std::string& resultString) {
  std::vector<std::string> tokens;
  const std::string quoted = MaskAccessToken(resultString, &tokens);
  Engine::Log::Info("[SdkManager] <<-- 收到 Android 回调：OnLoginSuccess, 原始消息: " + quoted, this);
  if (!std::string_view(resultString).starts_with(kAuthPrefix)) {
    Engine::Log::Error("[SdkManager] OnLoginSuccess 消息格式不正确，预期以 '" + std::string(kAuthPrefix) + "' 开头，实际为: " + quoted, this);
    return;
  }
  const std::string jsonPart = resultString.substr(kAuthPrefix.size());
  const std::string quotedJson = MaskAccessToken(jsonPart);
  Engine::Log::Info("[SdkManager] 解析出的登录成功 JSON: " + quotedJson, this);
  try {
    std::optional<UserData> user = Engine::JsonRecords::FromJson<UserData>(jsonPart);
    if (!user) {
      Engine::Log::Error("[SdkManager] OnLoginSuccess JSON 解析结果为空！", this);
      return;
    }
    Engine::Log::Info("[SdkManager] 登录成功！Account: " + user->user_id.value_or("") + "..., Ext: " + user->cp_ext, this);
    if (!user->new_sign.empty()) tokens.push_back(user->new_sign);
    SdkManager::Instance()->SetUserData(std::move(*user));
    OnLoginSucEvent.Invoke(resultString);
  } catch (const std::exception& e) {
    // A reader's or a handler's message may quote the token itself.
    Engine::Log::Error(RemoveValues(std::string("[SdkManager] 解析 OnLoginSuccess 的 JSON 时出错: ") + e.what(), tokens) +
                           "\n原始JSON: " + quotedJson,
                       this);
  }
}

void NativeSdk_Android::OnLoginFailed(const std::string& message) {
  Engine::Log::Error("[SdkManager] <<-- 收到 Android 回调：OnLoginFailed, 原始消息: " + message, this);
  OnLoginFailedEvent.Invoke(message);
}

void NativeSdk_Android::OnLogout(const std::string& message) {
  Engine::Log::Info("[SdkManager] <<-- 收到 Android 回调：OnLogout, 是否重新登录: " + message, this);
  OnLogoutEvent.Invoke();
}

void NativeSdk_Android::OnPaySuc(const std::string& messageJson) {
  const auto message = Engine::JsonRecords::FromJson<SimpleMessage>(messageJson);
  Engine::Log::Info("[SdkManager] 支付成功消息内容: " + MessageOf(message), this);
  OnPaySucEvent.Invoke(messageJson);
}

void NativeSdk_Android::OnPayFail(const std::string& messageJson) {
  const auto message = Engine::JsonRecords::FromJson<SimpleMessage>(messageJson);
  Engine::Log::Error("[SdkManager] 支付失败消息内容: " + MessageOf(message), this);
  OnPayFailedEvent.Invoke(messageJson);
}

void NativeSdk_Android::OnExit() {
  Engine::Log::Info("[SdkManager] 退出游戏", this);
  OnExitEvent.Invoke();
}

void NativeSdk_Android::OnResult(const std::string& message) {
  Engine::Log::Info("[SdkManager] 收到其他回调: " + message, this);
  OnResultEvent.Invoke(message);
}

void NativeSdk_Android::OnGetDistinctId(const std::string& distinctId) {
  Engine::Log::Info("[SdkManager] 收到DistinctId回调: " + distinctId, this);
  OnGetDistinctIdEvent.Invoke(distinctId);
}

}  // namespace NativeSdk
