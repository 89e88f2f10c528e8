/*
 * Forwards each Add and Remove of the platform contract to the matching event member, which issues
 * the handle and later takes it back. No handler is called here; raising the events is left to the
 * deriving platform.
 */
#include "Scripts/NativeSdk/NativeSdkEvents.h"

#include <utility>

namespace NativeSdk {

// The handler arrives by value and is moved on, which spares a second copy of the std::function
// and whatever it captured.
Engine::EventHandle NativeSdkEvents::AddOnInitSucEvent(TextHandler handler) { return OnInitSucEvent.Add(std::move(handler)); }
// All ten events share one handle type, so the compiler cannot catch a handle passed to another
// event's Remove. Keep each handle together with the event it came from.
void NativeSdkEvents::RemoveOnInitSucEvent(Engine::EventHandle handle) { OnInitSucEvent.Remove(handle); }
Engine::EventHandle NativeSdkEvents::AddOnInitFailedEvent(TextHandler handler) { return OnInitFailedEvent.Add(std::move(handler)); }
void NativeSdkEvents::RemoveOnInitFailedEvent(Engine::EventHandle handle) { OnInitFailedEvent.Remove(handle); }
Engine::EventHandle NativeSdkEvents::AddOnLoginSucEvent(TextHandler handler) { return OnLoginSucEvent.Add(std::move(handler)); }
void NativeSdkEvents::RemoveOnLoginSucEvent(Engine::EventHandle handle) { OnLoginSucEvent.Remove(handle); }
Engine::EventHandle NativeSdkEvents::AddOnLoginFailedEvent(TextHandler handler) { return OnLoginFailedEvent.Add(std::move(handler)); }
void NativeSdkEvents::RemoveOnLoginFailedEvent(Engine::EventHandle handle) { OnLoginFailedEvent.Remove(handle); }
// Logout takes a handler without arguments, as exit does; the other eight pass an optional text.
Engine::EventHandle NativeSdkEvents::AddOnLogoutEvent(VoidHandler handler) { return OnLogoutEvent.Add(std::move(handler)); }
void NativeSdkEvents::RemoveOnLogoutEvent(Engine::EventHandle handle) { OnLogoutEvent.Remove(handle); }
Engine::EventHandle NativeSdkEvents::AddOnPaySucEvent(TextHandler handler) { return OnPaySucEvent.Add(std::move(handler)); }
void NativeSdkEvents::RemoveOnPaySucEvent(Engine::EventHandle handle) { OnPaySucEvent.Remove(handle); }
Engine::EventHandle NativeSdkEvents::AddOnPayFailedEvent(TextHandler handler) { return OnPayFailedEvent.Add(std::move(handler)); }
void NativeSdkEvents::RemoveOnPayFailedEvent(Engine::EventHandle handle) { OnPayFailedEvent.Remove(handle); }
Engine::EventHandle NativeSdkEvents::AddOnExitEvent(VoidHandler handler) { return OnExitEvent.Add(std::move(handler)); }
void NativeSdkEvents::RemoveOnExitEvent(Engine::EventHandle handle) { OnExitEvent.Remove(handle); }
Engine::EventHandle NativeSdkEvents::AddOnResultEvent(TextHandler handler) { return OnResultEvent.Add(std::move(handler)); }
void NativeSdkEvents::RemoveOnResultEvent(Engine::EventHandle handle) { OnResultEvent.Remove(handle); }
// GetDistinctId returns nothing, so a caller that wants the answer should subscribe here before
// making the request.
Engine::EventHandle NativeSdkEvents::AddOnGetDistinctIdEvent(TextHandler handler) { return OnGetDistinctIdEvent.Add(std::move(handler)); }
void NativeSdkEvents::RemoveOnGetDistinctIdEvent(Engine::EventHandle handle) { OnGetDistinctIdEvent.Remove(handle); }

}  // namespace NativeSdk
