// NativeSdk::INativeSdk: the platform contract of the channel-SDK bridge.
// SdkManager sends every request to the platform component that implements
// it (the Android binding or the simulation); no operation returns anything,
// every outcome arrives as one of the ten events. Texts that the native side
// may leave out are std::optional.
//
// Threads: requests on the main thread; events are raised where the
// platform component answers (the main thread, through the engine's message
// delivery or routines).
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>

#include "Engine/Core/Event.h"

namespace NativeSdk {

using OptionalText = std::optional<std::string>;
using TextHandler = std::function<void(const OptionalText&)>;
using VoidHandler = std::function<void()>;
// A dynamic analytics property's value getter.
using ValueGetter = std::function<std::string()>;
// Property key to value getter, enumerated in key order.
using GetFuncMap = std::map<std::string, ValueGetter>;
// Analytics properties, enumerated in key order.
using PropertyMap = std::map<std::string, std::string>;
// The properties as one compact JSON object of texts, in key order: the form
// in which a data report crosses to the native side.
std::string PropertiesToJson(const PropertyMap& data);

class INativeSdk {
 public:
  virtual ~INativeSdk() = default;

  virtual void InitSdk() = 0;
  virtual void Login() = 0;
  virtual void Logout() = 0;
  // `data`: the JSON of a PaymentInfo.
  virtual void Pay(const std::string& data) = 0;
  // `data`: the JSON of a SubmitEventData.
  virtual void ReportRoleEvent(const std::string& data) = 0;
  virtual void GetDistinctId() = 0;
  virtual void RegisterDynamicSuperProperties(const GetFuncMap& getFuncMap) = 0;
  virtual void ReportData(const std::string& eventName, const PropertyMap& data) = 0;

  // The events: each Add returns the handle that its Remove takes.
  virtual Engine::EventHandle AddOnInitSucEvent(TextHandler handler) = 0;
  virtual void RemoveOnInitSucEvent(Engine::EventHandle handle) = 0;
  virtual Engine::EventHandle AddOnInitFailedEvent(TextHandler handler) = 0;
  virtual void RemoveOnInitFailedEvent(Engine::EventHandle handle) = 0;
  virtual Engine::EventHandle AddOnLoginSucEvent(TextHandler handler) = 0;
  virtual void RemoveOnLoginSucEvent(Engine::EventHandle handle) = 0;
  virtual Engine::EventHandle AddOnLoginFailedEvent(TextHandler handler) = 0;
  virtual void RemoveOnLoginFailedEvent(Engine::EventHandle handle) = 0;
  virtual Engine::EventHandle AddOnLogoutEvent(VoidHandler handler) = 0;
  virtual void RemoveOnLogoutEvent(Engine::EventHandle handle) = 0;
  virtual Engine::EventHandle AddOnPaySucEvent(TextHandler handler) = 0;
  virtual void RemoveOnPaySucEvent(Engine::EventHandle handle) = 0;
  virtual Engine::EventHandle AddOnPayFailedEvent(TextHandler handler) = 0;
  virtual void RemoveOnPayFailedEvent(Engine::EventHandle handle) = 0;
  virtual Engine::EventHandle AddOnExitEvent(VoidHandler handler) = 0;
  virtual void RemoveOnExitEvent(Engine::EventHandle handle) = 0;
  virtual Engine::EventHandle AddOnResultEvent(TextHandler handler) = 0;
  virtual void RemoveOnResultEvent(Engine::EventHandle handle) = 0;
  virtual Engine::EventHandle AddOnGetDistinctIdEvent(TextHandler handler) = 0;
  virtual void RemoveOnGetDistinctIdEvent(Engine::EventHandle handle) = 0;
};

}  // namespace NativeSdk
