// NativeSdk::NativeSdkEvents: the ten events of the platform contract and
// their Add/Remove pairs, shared by every platform component. A platform
// derives from it, implements the requests, and raises the events from its
// answers.
//
// Threads: as SdkEvent (any).
#pragma once

#include "Scripts/NativeSdk/INativeSdk.h"
#include "Scripts/NativeSdk/SdkEvent.h"

namespace NativeSdk {

// Implements only the subscription half of INativeSdk: requests such as Pay stay pure virtual, so
// a platform class must supply them before it can be created. The Add and Remove overrides are
// final, which ties every subscription to the event members below, the same ones the platform
// raises. These members belong to the instance, so handlers added to one platform object hear
// nothing raised on another.
class NativeSdkEvents : public INativeSdk {
 public:
  Engine::EventHandle AddOnInitSucEvent(TextHandler handler) final;
  void RemoveOnInitSucEvent(Engine::EventHandle handle) final;
  Engine::EventHandle AddOnInitFailedEvent(TextHandler handler) final;
  void RemoveOnInitFailedEvent(Engine::EventHandle handle) final;
  Engine::EventHandle AddOnLoginSucEvent(TextHandler handler) final;
  void RemoveOnLoginSucEvent(Engine::EventHandle handle) final;
  Engine::EventHandle AddOnLoginFailedEvent(TextHandler handler) final;
  void RemoveOnLoginFailedEvent(Engine::EventHandle handle) final;
  Engine::EventHandle AddOnLogoutEvent(VoidHandler handler) final;
  void RemoveOnLogoutEvent(Engine::EventHandle handle) final;
  Engine::EventHandle AddOnPaySucEvent(TextHandler handler) final;
  void RemoveOnPaySucEvent(Engine::EventHandle handle) final;
  Engine::EventHandle AddOnPayFailedEvent(TextHandler handler) final;
  void RemoveOnPayFailedEvent(Engine::EventHandle handle) final;
  Engine::EventHandle AddOnExitEvent(VoidHandler handler) final;
  void RemoveOnExitEvent(Engine::EventHandle handle) final;
  Engine::EventHandle AddOnResultEvent(TextHandler handler) final;
  void RemoveOnResultEvent(Engine::EventHandle handle) final;
  Engine::EventHandle AddOnGetDistinctIdEvent(TextHandler handler) final;
  void RemoveOnGetDistinctIdEvent(Engine::EventHandle handle) final;

 protected:
  // Protected, so deriving platforms can raise the events while outside code goes through the Add
  // and Remove pairs. The text is passed by reference and may be absent: a handler should test it
  // before use and copy it if it is needed after the handler returns.
  SdkEvent<const OptionalText&> OnInitSucEvent;
  SdkEvent<const OptionalText&> OnInitFailedEvent;
  SdkEvent<const OptionalText&> OnLoginSucEvent;
  SdkEvent<const OptionalText&> OnLoginFailedEvent;
  SdkEvent<> OnLogoutEvent;
  SdkEvent<const OptionalText&> OnPaySucEvent;
  SdkEvent<const OptionalText&> OnPayFailedEvent;
  SdkEvent<> OnExitEvent;
  SdkEvent<const OptionalText&> OnResultEvent;
  SdkEvent<const OptionalText&> OnGetDistinctIdEvent;
};

}  // namespace NativeSdk
