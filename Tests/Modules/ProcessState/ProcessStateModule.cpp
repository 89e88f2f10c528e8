// A code module that reports what it sees of the process-wide managers and
// singletons. Being a code module, it is built with hidden visibility: any
// process state written in a header would give it a private copy, and its
// answers would differ from the program's. The test
// (Tests/Scripts/Core/Common/ProcessStateTests.cpp) loads it from bytes
// through the code runtime and compares both sides.
//
// The probe is the behaviour ProcessStateModule.Probe: Ask(name) runs the
// entry `name` of kProbes and leaves its result, as text, in the field
// "answer" ("unknown probe" for a name not in the table).
//
// Adding a manager (a call queue, a timer manager, a registry...):
//   1. here, one line in kProbes: {"Timers.Instance", [] { return AddressOf(TimerManager::Instance().Get()); }},
//   2. in the test, one line with the same name in kSameObjects, computing
//      the same text in the program.
// Entries that read give an address (AddressOf) or a value as text; entries
// that change something are named by what they do ("...Set...", "...Add...").
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "Engine/Core/Event.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/UI/Button.h"
#include "Scripts/Core/Assets/AssetManager.h"
#include "Scripts/Core/Assets/AssetSettings.h"
#include "Scripts/Core/Assets/Pooling/AssetPoolObjects.h"
#include "Scripts/Core/Audios/AudioManager.h"
#include "Scripts/Core/Common/Singleton.h"
#include "Scripts/Core/Common/SingletonObject.h"
#include "Scripts/Core/Common/SingletonScriptableObject.h"
#include "Scripts/Core/Common/StaticCoroutine.h"
#include "Scripts/Core/Common/SyncContext.h"
#include "Scripts/Core/Timer/Timer.h"
#include "Scripts/Core/Events/EventManager.h"
#include "Scripts/NativeSdk/SdkManager.h"
#include "Tests/Modules/ProcessState/ProcessStateShared.h"

namespace ProcessStateModule {

using Game::Core::AssetManager;
using ProcessStateShared::AddressOf;
using ProcessStateShared::Ping;
using ProcessStateShared::Tally;

class Probe : public Engine::Behaviour {
 public:
  std::string answer;
  void Ask(const std::string& name);

 private:
  // What the module registered, so that it can take back its own.
  std::shared_ptr<Game::Core::Events::EventManager::ManualHandlerDisposable> m_PingHandle;
  Engine::EventHandle m_ClickHandle;
  int m_Clicks = 0;

  using Entry = std::pair<std::string_view, std::function<std::string(Probe&)>>;
  static const Entry kProbes[];
};

const Probe::Entry Probe::kProbes[] = {
    // The asset manager's exception policy and log switches.
    {"AssetManager.ExceptionHandle", [](Probe&) { return std::to_string(static_cast<int>(AssetManager::ExceptionHandle())); }},
    {"AssetManager.SetExceptionHandle.Suppress",
     [](Probe&) {
       AssetManager::SetExceptionHandle(AssetManager::ExceptionHandleType::Suppress);
       return std::string("done");
     }},
    {"AssetManager.SuppressWarningLogs", [](Probe&) { return std::to_string(AssetManager::SuppressWarningLogs()); }},
    {"AssetManager.SetSuppressErrorLogs",
     [](Probe&) {
       AssetManager::SetSuppressErrorLogs(true);
       return std::string("done");
     }},
    // The settings asset (a data-asset singleton).
    {"AssetSettings.Instance",
     [](Probe&) { return AddressOf(Game::Core::SingletonScriptableObject<Game::Core::AssetSettings>::Instance().Get()); }},
    // Scene singletons: the static routine host and the pool registry.
    {"StaticCoroutine.Instance", [](Probe&) { return AddressOf(Game::Core::StaticCoroutine::Instance().Get()); }},
    {"AssetPoolObjects.Instance",
     [](Probe&) { return AddressOf(Game::Core::SingletonObject<Game::Core::AssetPoolObjects>::Instance().Get()); }},
    // A pool the program made, found through the registry.
    {"AssetPoolObjects.Find.ProbePool",
     [](Probe&) {
       auto registry = Game::Core::SingletonObject<Game::Core::AssetPoolObjects>::Instance();
       return registry ? AddressOf(registry->Find("ProbePool").Get()) : std::string("no registry");
     }},
    // The main-thread call queue and the timer manager (scene singletons).
    {"SyncContext.Instance", [](Probe&) { return AddressOf(Game::Core::SingletonObject<Game::Core::SyncContext>::Instance().Get()); }},
    {"SyncContext.MainThreadId", [](Probe&) { return std::to_string(Game::Core::SyncContext::MainThreadId()); }},
    {"TimerManager.Instance",
     [](Probe&) { return AddressOf(Game::Core::SingletonObject<Game::Core::Timer::TimerManager>::Instance().Get()); }},
    // The audio manager (a scene singleton) and its process-wide music state.
    {"AudioManager.Instance", [](Probe&) { return AddressOf(Game::Core::Audios::AudioManager::Instance().Get()); }},
    {"AudioManager.CurrentMusicClip",
     [](Probe&) { return AddressOf(Game::Core::Audios::AudioManager::Instance()->CurrentMusicClip().Get()); }},
    {"AudioManager.SetMusicVolume.0.25",
     [](Probe&) {
       Game::Core::Audios::AudioManager::Instance()->SetMusicVolume(0.25f);
       return std::string("done");
     }},
    // The channel-SDK facade.
    {"SdkManager.Instance", [](Probe&) { return AddressOf(NativeSdk::SdkManager::Instance().Get()); }},
    // A registry of models and systems.
    {"Registry.Instance", [](Probe&) { return AddressOf(&ProcessStateShared::Registry::Instance()); }},
    // A plain singleton.
    {"Singleton.Tally", [](Probe&) { return AddressOf(&Game::Core::Singleton<Tally>::Instance()); }},
    {"Singleton.Tally.AddOne", [](Probe&) { return std::to_string(++Game::Core::Singleton<Tally>::Instance().value); }},
    // The message bus: a registration of the module, raised from either side.
    {"Bus.ListenPing",
     [](Probe& self) {
       self.m_PingHandle = Game::Core::Events::EventManager::ListenManual<Ping>(
           [](const Ping& ping) { Game::Core::Singleton<Tally>::Instance().value += ping.value; });
       return std::string("done");
     }},
    {"Bus.RaisePing.100", [](Probe&) { return std::to_string(Game::Core::Events::EventManager::Raise(Ping{100})); }},
    {"Bus.UnlistenPing",
     [](Probe& self) {
       if (self.m_PingHandle) self.m_PingHandle->Dispose();
       self.m_PingHandle.reset();
       return std::string("done");
     }},
    // Event handles: a handler of the module on the button of the probe's object.
    {"Button.AddHandler",
     [](Probe& self) {
       auto button = self.GetGameObject()->GetComponent<Engine::UI::Button>();
       self.m_ClickHandle = button->Clicked().Add([&self] { ++self.m_Clicks; });
       return std::to_string(self.m_ClickHandle.id);
     }},
    {"Button.RemoveOwnHandler",
     [](Probe& self) {
       auto button = self.GetGameObject()->GetComponent<Engine::UI::Button>();
       return std::to_string(button->Clicked().Remove(self.m_ClickHandle));
     }},
    {"Button.Clicks", [](Probe& self) { return std::to_string(self.m_Clicks); }},
};

void Probe::Ask(const std::string& name) {
  for (const Entry& entry : kProbes) {
    if (entry.first == name) {
      answer = entry.second(*this);
      return;
    }
  }
  answer = "unknown probe";
}

}  // namespace ProcessStateModule

ENGINE_TYPE(ProcessStateModule::Probe, type.Field("answer", &Self::answer).Method("Ask", &Self::Ask);)
