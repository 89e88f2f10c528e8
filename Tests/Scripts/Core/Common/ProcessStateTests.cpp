// One process state for the program and its code modules: the test code
// module ProcessStateModule (Tests/Modules/ProcessState) is loaded from bytes
// and asked, through its probe, what it sees of every process-wide manager
// and singleton; the program checks it against what it sees itself, and
// changes made on either side are read on the other. The module also uses
// each service as game code does, and the program runs the frames and reads
// what came of it.
#include <gtest/gtest.h>

#include <any>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "Engine/Assets/Preferences.h"
#include "Engine/Audio/AudioSource.h"
#include "Engine/Audio/AudioSystem.h"
#include "Engine/Core/MainThread.h"
#include "Engine/Core/Object.h"
#include "Engine/Reflection/TypeRegistry.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Scene/SceneManager.h"
#include "Engine/Scene/Transform.h"
#include "Engine/UI/Button.h"
#include "Platform/CodeRuntime/CodeModuleLoader.h"
#include "Platform/Skeleton/SkeletonRenderer.h"
#include "Platform/Tween/Tween.h"
#include "Scripts/Core/Assets/AssetManager.h"
#include "Scripts/Core/Assets/AssetSettings.h"
#include "Scripts/Core/Assets/Pooling/AssetPoolObjects.h"
#include "Scripts/Core/Audios/AudioManager.h"
#include "Scripts/Core/Common/Singleton.h"
#include "Scripts/Core/Common/SingletonObject.h"
#include "Scripts/Core/Common/StaticCoroutine.h"
#include "Scripts/Core/Common/SyncContext.h"
#include "Scripts/Core/Timer/Timer.h"
#include "Scripts/Core/Events/EventManager.h"
#include "Scripts/Core/Utilities/UtilityReflections.h"
#include "Scripts/NativeSdk/SdkManager.h"
#include "Tests/Modules/ProcessState/ProcessStateShared.h"
#include "Tests/Support/EngineFixture.h"
#include "Tests/Support/TempDir.h"

using Game::Core::AssetManager;
using ProcessStateShared::AddressOf;

namespace {

// The module's probe, on an object of its own (with a button for the
// event-handle checks).
class ModuleProbe {
 public:
  // The image is read and loaded once per process, when the static is first initialised; later
  // probes reuse the registered type and make only their own object, button and component. Should
  // the load throw, the static stays uninitialised and the next probe tries again.
  ModuleProbe() {
    static const Engine::CodeModule& module = [] {
      std::ifstream in(PROCESS_STATE_MODULE, std::ios::binary);
      std::vector<uint8_t> image{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
      // std::cref keeps the module a reference on its way out of the lambda: with a plain return
      // the deduced type would be a value, and the static would bind to a copy instead of the
      // loader's own module.
      return std::cref(Platform::CodeRuntime::CodeModuleLoader::LoadFromBytes(image, "ProcessStateModule.dll"));
    }();
    (void)module;
    const Engine::TypeInfo* type = Engine::TypeRegistry::FindByFullName("ProcessStateModule.Probe");
    if (!type) throw std::runtime_error("the probe type is not registered");
    m_Type = type;
    m_Object = Engine::GameObject::Create("probe");
    m_Button = m_Object->AddComponent<Engine::UI::Button>();
    m_Probe = type->AddComponentTo(*m_Object);
  }

  // The module's answer to the probe `name`.
  std::string Ask(const std::string& name) {
    // The program does not know the probe's class, so both ways go through reflection: the name is
    // passed to Ask by address, and the answer is read from the component's field right after the
    // call. The text returned when the call cannot be made then shows up in the failing
    // comparison.
    if (!Engine::TypeRegistry::Invoke(*m_Probe, "Ask", &name)) return "no Ask method";
    return std::any_cast<std::string>(m_Type->FindField("answer")->get(m_Type->CastFromObject(m_Probe.Get())));
  }

  const Engine::Ref<Engine::UI::Button>& Button() const { return m_Button; }
  const Engine::Ref<Engine::GameObject>& Object() const { return m_Object; }

 private:
  const Engine::TypeInfo* m_Type = nullptr;
  Engine::Ref<Engine::GameObject> m_Object;
  Engine::Ref<Engine::UI::Button> m_Button;
  Engine::Ref<Engine::Component> m_Probe;
};

// The program's classes of the names the module also uses in its unnamed
// namespace.
class LocalModel : public Game::Core::IModel {
 public:
  std::string owner = "program";
};
class LocalSystem : public Game::Core::ISystem {
 public:
  std::string owner = "program";
};

class ProcessStateTest : public TestSupport::EngineFixture {
 protected:
  // The audio manager reads and saves its settings: in a folder of the test's.
  void SetUp() override {
    EngineFixture::SetUp();
    Engine::Preferences::SetFolder(m_Work.Path());
  }
  void TearDown() override {
    // The policy and both switches are static state that would carry over into the next test. They
    // are put back here, not at the end of a test's body, because TearDown also runs after a
    // failed ASSERT has left the body early.
    AssetManager::SetExceptionHandle(AssetManager::ExceptionHandleType::Log);
    AssetManager::SetSuppressWarningLogs(false);
    AssetManager::SetSuppressErrorLogs(false);
    EngineFixture::TearDown();
  }

 private:
  // Made with the fixture and destroyed after TearDown, so the folder is there for the whole of a
  // test.
  TestSupport::TempDir m_Work;
};

// Every process-wide object, as the program sees it; the module's probe of
// the same name must give the same text. A manager added later adds one line
// here and one in the module's table.
struct SameObject {
  const char* probe;
  // A function, not a ready text: the address is asked for when the test runs, after the fixture's
  // set-up. A value in the table would be computed during static initialisation.
  std::function<std::string()> program;
};
// The ProbePool entry counts on the pool having been asked for with Get beforehand, as the test
// does before its loop.
const SameObject kSameObjects[] = {
    {"AssetSettings.Instance",
     [] { return AddressOf(Game::Core::SingletonScriptableObject<Game::Core::AssetSettings>::Instance().Get()); }},
    {"StaticCoroutine.Instance", [] { return AddressOf(Game::Core::StaticCoroutine::Instance().Get()); }},
    {"AssetPoolObjects.Instance",
     [] { return AddressOf(Game::Core::SingletonObject<Game::Core::AssetPoolObjects>::Instance().Get()); }},
    {"AssetPoolObjects.Find.ProbePool",
     [] { return AddressOf(Game::Core::SingletonObject<Game::Core::AssetPoolObjects>::Instance()->Find("ProbePool").Get()); }},
    {"Singleton.Tally", [] { return AddressOf(&Game::Core::Singleton<ProcessStateShared::Tally>::Instance()); }},
    {"SyncContext.Instance", [] { return AddressOf(Game::Core::SingletonObject<Game::Core::SyncContext>::Instance().Get()); }},
    {"SyncContext.MainThreadId", [] { return std::to_string(Game::Core::SyncContext::MainThreadId()); }},
    {"MainThread.Id", [] { return std::to_string(Engine::MainThread::Id()); }},
    {"TimerManager.Instance",
     [] { return AddressOf(Game::Core::SingletonObject<Game::Core::Timer::TimerManager>::Instance().Get()); }},
    {"SdkManager.Instance", [] { return AddressOf(NativeSdk::SdkManager::Instance().Get()); }},
    {"Registry.Instance", [] { return AddressOf(&ProcessStateShared::Registry::Instance()); }},
    {"AudioManager.Instance", [] { return AddressOf(Game::Core::Audios::AudioManager::Instance().Get()); }},
};

TEST_F(ProcessStateTest, ModuleAndProgramSeeTheSameObjects) {
  ModuleProbe module;
  // A pool the registry holds (its template never loads here: no package).
  AssetManager::SetSuppressErrorLogs(true);
  Game::Core::SingletonObject<Game::Core::AssetPoolObjects>::Instance()->Get("ProbePool");
  // Asked first by the module, then by the program, and the other way round.
  EXPECT_NE(module.Ask("AssetSettings.Instance"), "null");
  for (const SameObject& entry : kSameObjects) {
    const std::string program = entry.program();
    // Two nulls would compare equal below, so a missing object is refused on its own.
    EXPECT_NE(program, "null") << entry.probe;
    EXPECT_EQ(module.Ask(entry.probe), program) << entry.probe;
  }
  EXPECT_EQ(Engine::SceneManager::FindAll<Game::Core::StaticCoroutine>().size(), 1u);
  EXPECT_EQ(Engine::SceneManager::FindAll<Game::Core::AssetPoolObjects>().size(), 1u);
}

TEST_F(ProcessStateTest, ExceptionPolicyAndLogSwitchesAreShared) {
  ModuleProbe module;
  AssetManager::SetExceptionHandle(AssetManager::ExceptionHandleType::Throw);
  EXPECT_EQ(module.Ask("AssetManager.ExceptionHandle"), "1");
  module.Ask("AssetManager.SetExceptionHandle.Suppress");
  EXPECT_EQ(AssetManager::ExceptionHandle(), AssetManager::ExceptionHandleType::Suppress);

  AssetManager::SetSuppressWarningLogs(true);
  EXPECT_EQ(module.Ask("AssetManager.SuppressWarningLogs"), "1");
  module.Ask("AssetManager.SetSuppressErrorLogs");
  EXPECT_TRUE(AssetManager::SuppressErrorLogs());
}

TEST_F(ProcessStateTest, TheAudioManagersMusicStateIsShared) {
  ModuleProbe module;
  using Game::Core::Audios::AudioManager;
  auto clip = Engine::MakeObject<Engine::AudioClip>("theme", std::vector<float>(4800, 0.5f), 1, 48000);
  AudioManager::Instance()->PlayBGM(clip);
  EXPECT_EQ(module.Ask("AudioManager.CurrentMusicClip"), AddressOf(clip.Get()));
  module.Ask("AudioManager.SetMusicVolume.0.25");
  EXPECT_EQ(AudioManager::Instance()->MusicVolume(), 0.25f);
  // The volume set by the module has to reach the source that plays, not only the manager's own
  // value. 0.25 is exact in binary, so no tolerance is needed.
  EXPECT_EQ(AudioManager::Instance()->GetComponent<Engine::AudioSource>()->Volume(), 0.25f);
  EXPECT_EQ(Engine::SceneManager::FindAll<AudioManager>().size(), 1u);
}

TEST_F(ProcessStateTest, PlainSingletonValueIsShared) {
  ModuleProbe module;
  // The reference is taken before the module adds one, so 41 turning into 42 through it shows that
  // the module changed this object and not a later replacement.
  auto& tally = Game::Core::Singleton<ProcessStateShared::Tally>::Instance();
  tally.value = 41;
  EXPECT_EQ(module.Ask("Singleton.Tally.AddOne"), "42");
  EXPECT_EQ(tally.value, 42);
}

TEST_F(ProcessStateTest, ADestroyedSceneSingletonIsNotMadeAgainByTheModule) {
  ModuleProbe module;
  Engine::Ref<Game::Core::StaticCoroutine> host = Game::Core::StaticCoroutine::Instance();
  ASSERT_TRUE(host);
  Engine::DestroyImmediate(host->GetGameObject().Get());
  EXPECT_EQ(module.Ask("StaticCoroutine.Instance"), "null");
  EXPECT_TRUE(Engine::SceneManager::FindAll<Game::Core::StaticCoroutine>().empty());

  // The module destroys the registry it made; the program sees it gone.
  EXPECT_NE(module.Ask("AssetPoolObjects.Instance"), "null");
  // The registry first asked for by the module is fetched and destroyed from this side. The module
  // asks again before the program does, so the last check also covers that its question made no
  // new one.
  auto registry = Game::Core::SingletonObject<Game::Core::AssetPoolObjects>::Instance();
  ASSERT_TRUE(registry);
  Engine::DestroyImmediate(registry->GetGameObject().Get());
  EXPECT_EQ(module.Ask("AssetPoolObjects.Instance"), "null");
  EXPECT_FALSE(Game::Core::SingletonObject<Game::Core::AssetPoolObjects>::Instance());
}

TEST_F(ProcessStateTest, BusRegistrationsReachAcrossTheModuleBoundary) {
  ModuleProbe module;
  using Game::Core::Events::EventManager;
  auto& tally = Game::Core::Singleton<ProcessStateShared::Tally>::Instance();
  // The tally is process-wide, so it is set to zero here and not assumed to be; from then on it
  // counts what the module's handler receives, while programSaw counts for the program's.
  tally.value = 0;
  int programSaw = 0;
  EventManager::Clear();
  // The module meets the type first, while nobody listens.
  EXPECT_EQ(module.Ask("Bus.RaisePing.100"), "0");
  // The lambda refers to the local programSaw, so this registration has to be gone before the test
  // returns; the Dispose calls below see to that.
  auto programHandle =
      EventManager::ListenManual<ProcessStateShared::Ping>([&](const ProcessStateShared::Ping& p) { programSaw += p.value; });

  module.Ask("Bus.ListenPing");
  EXPECT_TRUE(EventManager::Raise(ProcessStateShared::Ping{5}));
  EXPECT_EQ(tally.value, 5);
  EXPECT_EQ(programSaw, 5);
  // The module's raise adds 100 on both sides, 5 to 105; its answer "1" stands for a raise that
  // found a handler, "0" for one that found none.
  EXPECT_EQ(module.Ask("Bus.RaisePing.100"), "1");
  EXPECT_EQ(tally.value, 105);
  EXPECT_EQ(programSaw, 105);

  module.Ask("Bus.UnlistenPing");
  EventManager::Raise(ProcessStateShared::Ping{1});
  EXPECT_EQ(tally.value, 105);
  EXPECT_EQ(programSaw, 106);
  programHandle->Dispose();
  EXPECT_EQ(module.Ask("Bus.RaisePing.100"), "0");

  // A clear from the program takes the module's registration too, and both
  // sides then reach the next registration, whichever side made it.
  module.Ask("Bus.ListenPing");
  EventManager::Clear();
  EXPECT_FALSE(EventManager::Raise(ProcessStateShared::Ping{1}));
  EXPECT_EQ(module.Ask("Bus.RaisePing.100"), "0");
  EXPECT_EQ(tally.value, 105);
  programHandle =
      EventManager::ListenManual<ProcessStateShared::Ping>([&](const ProcessStateShared::Ping& p) { programSaw += p.value; });
  EXPECT_EQ(module.Ask("Bus.RaisePing.100"), "1");
  // 106 from before the clear plus the module's 100. The raises in between reached nobody, or the
  // sum would be higher.
  EXPECT_EQ(programSaw, 206);
  programHandle->Dispose();
  module.Ask("Bus.ListenPing");
  EXPECT_TRUE(EventManager::Raise(ProcessStateShared::Ping{5}));
  // 105 plus 5: the module's new registration runs once per raise, so the one taken by the clear
  // has not come back beside it.
  EXPECT_EQ(tally.value, 110);
  module.Ask("Bus.UnlistenPing");
}

TEST_F(ProcessStateTest, EventHandlesAreUniqueAcrossTheModuleBoundary) {
  ModuleProbe module;
  int programClicks = 0;
  const Engine::EventHandle mine = module.Button()->Clicked().Add([&] { ++programClicks; });
  const std::string theirs = module.Ask("Button.AddHandler");
  // If each side numbered its handlers on its own, both could hold the same id, and a removal by
  // id could take the other side's handler.
  EXPECT_NE(theirs, std::to_string(mine.id));

  // The module takes back its own handler; the program's stays.
  EXPECT_EQ(module.Ask("Button.RemoveOwnHandler"), "1");
  EXPECT_EQ(module.Button()->Clicked().Count(), 1u);
  // Run after the module's removal: the program's count goes to 1 and the module's stays 0, which
  // shows whose handler was taken, where the number of handlers alone would not.
  module.Button()->Clicked().Invoke();
  EXPECT_EQ(programClicks, 1);
  EXPECT_EQ(module.Ask("Button.Clicks"), "0");
  EXPECT_TRUE(module.Button()->Clicked().Remove(mine));
}

// --- Services used from inside the module ---

// A suite of its own, so that the ThreadSanitizer run takes it.
using ProcessStateThreads = ProcessStateTest;

TEST_F(ProcessStateThreads, CallsPostedFromAModuleThreadRunOnTheMainThreadInTheNextFrame) {
  ModuleProbe module;
  EXPECT_EQ(module.Ask("SyncContext.PostFromThread"), "") << "nothing runs before the frame";
  EXPECT_EQ(Engine::SceneManager::FindAll<Game::Core::SyncContext>().size(), 1u);
  Step();
  // Two calls were posted, one without an argument and one with 7; the part after the @ names the
  // thread each ran on.
  EXPECT_EQ(module.Ask("SyncContext.Posted"), "plain@main 7@main");
  Step();
  EXPECT_EQ(module.Ask("SyncContext.Posted"), "plain@main 7@main") << "each call runs once";
}

TEST_F(ProcessStateTest, TheModulesTimerAndTickerFireAsTheProgramRunsFrames) {
  ModuleProbe module;
  module.Ask("Timer.Register");
  // Expected text after each frame of 0.25 s. The timer fires once, in the second frame at 0.5 s,
  // and the later entries stay "fired"; the ticker writes 2, 1 and 0, one a frame, and ends with
  // "done" in the third. The spaces after the numbers are part of the text.
  const char* const timer[] = {"", "fired", "fired", "fired"};
  const char* const ticks[] = {"2 ", "2 1 ", "2 1 0 done", "2 1 0 done"};
  for (int frame = 0; frame < 4; ++frame) {
    Step(1, 0.25f);
    EXPECT_EQ(module.Ask("Timer.Fired"), timer[frame]) << "after frame " << frame + 1;
    EXPECT_EQ(module.Ask("Timer.Ticks"), ticks[frame]) << "after frame " << frame + 1;
  }
}

TEST_F(ProcessStateTest, TheRegistryKeepsSameNamedClassesOfTheModuleAndTheProgramApart) {
  ModuleProbe module;
  auto& registry = ProcessStateShared::Registry::Instance();
  auto sharedModel = std::make_shared<ProcessStateShared::SharedModel>("program");
  registry.RegisterModel(sharedModel);
  registry.RegisterModel(std::make_shared<LocalModel>());
  registry.RegisterSystem(std::make_shared<LocalSystem>());
  // The four lookups are the shared model, the shared system and the module's own model and
  // system. The last two are missing although the program has registered classes of the same
  // names.
  EXPECT_EQ(module.Ask("Registry.Lookups"), "program, null, missing, missing");

  module.Ask("Registry.RegisterModuleObjects");
  // With names as keys the module's classes would collide with the program's here, and the
  // registry would log the duplicate.
  EXPECT_FALSE(Logs().Contains(Engine::LogLevel::Error, "already registered."));
  EXPECT_EQ(module.Ask("Registry.Lookups"), "program, module, module, module");
  EXPECT_EQ(registry.GetModel<ProcessStateShared::SharedModel>(), sharedModel);
  EXPECT_EQ(registry.GetSystem<ProcessStateShared::SharedSystem>()->owner, "module");
  ASSERT_NE(registry.GetModel<LocalModel>(), nullptr);
  EXPECT_EQ(registry.GetModel<LocalModel>()->owner, "program");
  EXPECT_EQ(registry.GetSystem<LocalSystem>()->owner, "program");
}

TEST_F(ProcessStateTest, TheOneArgumentTypeLookupSearchesTheCallersModule) {
  ModuleProbe module;
  const Engine::TypeInfo* probe = Engine::TypeRegistry::FindByFullName("ProcessStateModule.Probe");
  ASSERT_NE(probe, nullptr);
  EXPECT_EQ(module.Ask("Reflections.GetTypeByName.Probe"), "ProcessStateModule.Probe");
  EXPECT_EQ(Game::Core::Utility::Reflections::GetTypeByName(&probe->Module(), std::string("Probe")), probe);
  // The same call with the same name, made from the program, must not find the probe: without a
  // module argument the result depends on who calls.
  EXPECT_NE(Game::Core::Utility::Reflections::GetTypeByName(std::string("Probe")), probe) << "the program's module";
}

TEST_F(ProcessStateTest, TheModulesTweenMovesItsObjectInTheProgramsFrames) {
  ModuleProbe module;
  const Engine::Ref<Engine::Transform> transform = module.Object()->GetTransform();
  module.Ask("Tween.MoveRight");
  EXPECT_EQ(Platform::Tween::ActiveTweenCount(), 1);
  // Starting the tween moves nothing by itself; the first frame does. With 10 units over one
  // second, a frame of 0.5 s gives 5 and the second one 10.
  EXPECT_EQ(transform->Position().x, 0.0f);
  Step(1, 0.5f);
  EXPECT_NEAR(transform->Position().x, 5.0f, 1e-4f);
  Step(1, 0.5f);
  EXPECT_NEAR(transform->Position().x, 10.0f, 1e-4f);
  Step();
  EXPECT_EQ(Platform::Tween::ActiveTweenCount(), 0) << "killed once complete";
}

TEST_F(ProcessStateTest, TheModulesSoundReachesTheMixerOutput) {
  ModuleProbe module;
  const std::string volume = module.Ask("Audio.PlayOneShot");
  ASSERT_NE(volume, "null");
  auto& pool = Game::Core::Audios::AudioManager::Instance()->SoundFxPool();
  ASSERT_EQ(pool.size(), 1u);
  const Engine::Ref<Engine::AudioSource>& source = pool.front()->Source();
  EXPECT_TRUE(source->IsPlaying());
  EXPECT_EQ(std::to_string(source->Volume()), volume);
  // At volume 0 the expected samples below would be 0 too, and a silent mixer would pass.
  EXPECT_GT(source->Volume(), 0.0f);
  // 0.1 s of the output: every sample is the clip's 0.5 at the source's volume.
  std::vector<float> out(static_cast<size_t>(Engine::AudioSystem::SampleRate() / 10) * Engine::AudioSystem::kChannels);
  Engine::AudioSystem::RenderOffline(out);
  // The first and the last sample stand for the whole stretch: at a volume of 0.8, say, both would
  // be 0.4. A clip that ended early would show in the last one.
  EXPECT_NEAR(out.front(), 0.5f * source->Volume(), 1e-5f);
  EXPECT_NEAR(out.back(), 0.5f * source->Volume(), 1e-5f);
}

TEST_F(ProcessStateTest, TheModulesSkeletonAnimationAdvancesInTheProgramsFrames) {
  ModuleProbe module;
  EXPECT_EQ(module.Ask("Skeleton.PlayWalk"), "walk");
  auto renderers = Engine::SceneManager::FindAll<Platform::Skeleton::SkeletonRenderer>();
  ASSERT_EQ(renderers.size(), 1u);
  const Engine::Ref<Platform::Skeleton::SkeletonRenderer> renderer = renderers.front();
  EXPECT_EQ(renderer->GetGameObject()->GetTransform()->GetParent(), module.Object()->GetTransform());
  Step(1, 0.5f);
  EXPECT_NEAR(renderer->GetAnimationState()->GetCurrent(0)->time, 0.5f, 1e-5f);
  // "walk" moves the root 4 along x in a second; the hand sits 5 from it.
  EXPECT_NEAR(renderer->GetSkeleton()->FindBone("hand")->worldX, 7.0f, 1e-4f);
}

}  // namespace
