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
//
// Beside the identity checks, the module uses every service as game code
// does (posts from a thread of its own, timers, the registry, the type lookup,
// the bus, a tween, a sound, a skeleton animation); the test then runs frames
// and reads the effects, on the program's side where it can.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include "Engine/Assets/AudioClip.h"
#include "Engine/Core/Event.h"
#include "Engine/Core/MainThread.h"
#include "Engine/Core/ThreadId.h"
#include "Engine/Math/Vector3.h"
#include "Engine/Reflection/TypeBuilder.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/Transform.h"
#include "Engine/UI/Button.h"
#include "Platform/Skeleton/SkeletonDataAsset.h"
#include "Platform/Skeleton/SkeletonRenderer.h"
#include "Platform/Tween/Tweener.h"
#include "Scripts/Core/Assets/AssetManager.h"
#include "Scripts/Core/Assets/AssetSettings.h"
#include "Scripts/Core/Assets/Pooling/AssetPoolObjects.h"
#include "Scripts/Core/Audios/AudioManager.h"
#include "Scripts/Core/Common/Singleton.h"
#include "Scripts/Core/Common/SingletonObject.h"
#include "Scripts/Core/Common/SingletonScriptableObject.h"
#include "Scripts/Core/Common/StaticCoroutine.h"
#include "Scripts/Core/Common/SyncContext.h"
#include "Scripts/Core/Events/EventManager.h"
#include "Scripts/Core/Timer/Timer.h"
#include "Scripts/Core/Timer/TimerExtensions.h"
#include "Scripts/Core/Utilities/UtilityReflections.h"
#include "Scripts/NativeSdk/SdkManager.h"
#include "Tests/Modules/ProcessState/ProcessStateShared.h"
#include "Tests/Platform/Skeleton/SkeletonTestData.h"

namespace {

// The module's own classes of the names the test program also uses in its
// unnamed namespace: other classes, which the registry keeps apart.
class LocalModel : public Game::Core::IModel {
 public:
  std::string owner = "module";
};
class LocalSystem : public Game::Core::ISystem {
 public:
  std::string owner = "module";
};

// Where a posted call ran: "main" on the main thread, else "thread".
std::string WhereAmI() {
  return Engine::CurrentThreadId() == Game::Core::SyncContext::MainThreadId() ? "main" : "thread";
}

// The owner of the model or system of class T that the module's lookup
// finds: "null" for no model, "missing" for no system.
template <class T>
std::string OwnerOfModel() {
  auto model = ProcessStateShared::Registry::Instance().GetModel<T>();
  return model ? model->owner : "null";
}
template <class T>
std::string OwnerOfSystem() {
  try {
    return ProcessStateShared::Registry::Instance().GetSystem<T>()->owner;
  } catch (const std::runtime_error&) {
    return "missing";
  }
}

}  // namespace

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
  // What the module's posted calls, timers and ticker did, in order.
  std::string m_Posted;
  std::string m_Timer;
  std::string m_Ticker;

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
    {"MainThread.Id", [](Probe&) { return std::to_string(Engine::MainThread::Id()); }},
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

    // --- Services used from the module ---
    // The call queue: made by the module on the main thread, then posted to
    // from a thread of the module's (a plain call and one with an argument).
    // The answer is what ran before the thread ended: nothing, as both wait
    // for the next frame.
    {"SyncContext.PostFromThread",
     [](Probe& self) {
       Game::Core::SingletonObject<Game::Core::SyncContext>::Instance();
       std::thread([&self] {
         Game::Core::SyncContext::Call([&self] { self.m_Posted += "plain@" + WhereAmI() + " "; });
         Game::Core::SyncContext::Call<int>(
             [&self](int n) { self.m_Posted += std::to_string(n) + "@" + WhereAmI(); }, 7);
       }).join();
       return self.m_Posted;
     }},
    {"SyncContext.Posted", [](Probe& self) { return self.m_Posted; }},
    // A 0.5 s timer and a ticker of three 0.25 s ticks, both owned by the
    // probe's object.
    {"Timer.Register",
     [](Probe& self) {
       TimerExtensions::RegisterTimer(self.GetGameObject(), 0.5f, [&self] { self.m_Timer += "fired"; });
       TimerExtensions::RegisterTimer(
           self.GetGameObject(), 0.25f, 3, [&self](int left) { self.m_Ticker += std::to_string(left) + " "; },
           [&self] { self.m_Ticker += "done"; });
       return std::string("done");
     }},
    {"Timer.Fired", [](Probe& self) { return self.m_Timer; }},
    {"Timer.Ticks", [](Probe& self) { return self.m_Ticker; }},
    // The registry: the module registers the shared system and its own
    // same-named model and system; the program registers the shared model
    // and its own.
    {"Registry.RegisterModuleObjects",
     [](Probe&) {
       auto& registry = ProcessStateShared::Registry::Instance();
       registry.RegisterSystem(std::make_shared<ProcessStateShared::SharedSystem>("module"));
       registry.RegisterModel(std::make_shared<LocalModel>());
       registry.RegisterSystem(std::make_shared<LocalSystem>());
       return std::string("done");
     }},
    {"Registry.Lookups",
     [](Probe&) {
       return OwnerOfModel<ProcessStateShared::SharedModel>() + ", " + OwnerOfModel<LocalModel>() + ", " +
              OwnerOfSystem<ProcessStateShared::SharedSystem>() + ", " + OwnerOfSystem<LocalSystem>();
     }},
    // The one-argument type lookup: the calling code's module is this one.
    {"Reflections.GetTypeByName.Probe",
     [](Probe&) {
       const Engine::TypeInfo* type = Game::Core::Utility::Reflections::GetTypeByName(std::string("Probe"));
       return type ? type->FullName() : std::string("null");
     }},
    // A one-second linear tween of the probe object's position to x = 10.
    {"Tween.MoveRight",
     [](Probe& self) {
       Engine::Ref<Engine::Transform> transform = self.GetTransform();
       Platform::Tween::To<Engine::Vector3>([transform] { return transform->Position(); },
                                            [transform](const Engine::Vector3& p) { transform->SetPosition(p); },
                                            Engine::Vector3(10.0f, 0.0f, 0.0f), 1.0f)
           ->SetEase(Platform::Tween::Ease::Linear)
           .SetLink(self.GetGameObject());
       return std::string("done");
     }},
    // A one-shot sound through the audio manager: a clip of half a second
    // whose every sample is 0.5. The answer is the source's volume.
    {"Audio.PlayOneShot",
     [](Probe&) {
       auto clip = Engine::MakeObject<Engine::AudioClip>("probe-blip", std::vector<float>(24000, 0.5f), 1, 48000);
       auto source = Game::Core::Audios::AudioManager::Instance()->PlayOneShot(clip);
       return source ? std::to_string(source->Volume()) : std::string("null");
     }},
    // "walk" (the root moves 4 along x per second, looping) on a skeleton
    // renderer of a child object "ProbeSkeleton".
    {"Skeleton.PlayWalk",
     [](Probe& self) {
       auto child = Engine::GameObject::Create("ProbeSkeleton");
       child->GetTransform()->SetParent(self.GetTransform(), false);
       auto renderer = child->AddComponent<Platform::Skeleton::SkeletonRenderer>();
       renderer->SetSkeletonData(Platform::Skeleton::SkeletonDataAsset::FromJson(kTestSkeleton, "ProbeHero"));
       auto entry = renderer->GetAnimationState()->SetAnimation(0, "walk", true);
       return entry ? entry->animation->name : std::string("null");
     }},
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
