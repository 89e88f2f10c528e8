// The package manager over the engine's frame loop: play modes, version and
// manifest updates, downloads and loads, against contentserver.
#include <gtest/gtest.h>

#include <thread>

#include "Engine/App/Application.h"
#include "Engine/Assets/AudioClip.h"
#include "Engine/Scene/Behaviour.h"
#include "Engine/Scene/GameObject.h"
#include "Engine/Loop/FrameLoop.h"
#include "Engine/Core/Routine.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/Ed25519.h"
#include "Platform/Packages/PackageBuilder.h"
#include "Platform/Packages/PackageManager.h"
#include "Platform/Packages/ResourcePackage.h"
#include "Tests/Platform/Packages/ContentServers.h"
#include "Tests/Support/DamagedFiles.h"
#include "Tests/Support/EngineFixture.h"

using namespace Platform::Packages;
using namespace PackagesTest;

namespace {

// Joins base, slash and file name. Host passes one base for both addresses, so a fallback request
// reaches the same server.
class Remote final : public IRemoteServices {
 public:
  Remote(std::string main, std::string fallback) : m_Main(std::move(main)), m_Fallback(std::move(fallback)) {}
  std::string GetRemoteMainURL(const std::string& f) override { return m_Main + "/" + f; }
  std::string GetRemoteFallbackURL(const std::string& f) override { return m_Fallback + "/" + f; }

 private:
  std::string m_Main, m_Fallback;
};

// Makes a mono 16-bit PCM sound at 8000 Hz. A frame takes 2 bytes, so 800 frames give a data size
// of 1600 and a RIFF size of 1636, which counts everything after the first 8 bytes.
std::string Wav(int frames) {
  // Appends the low n bytes of v, lowest first, whatever the machine's byte order: 8000 in 4 bytes
  // becomes 40 1f 00 00.
  auto le = [](std::string& s, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  std::string w = "RIFF";
  le(w, static_cast<uint32_t>(36 + frames * 2), 4);
  w += "WAVEfmt ";
  // The format chunk: 16 bytes long, PCM, one channel, 8000 frames a second, 16000 bytes a second,
  // 2 bytes a frame, 16 bits a sample. The fields depend on one another, so a change of rate or
  // width must be carried through all of them and the two sizes.
  le(w, 16, 4), le(w, 1, 2), le(w, 1, 2), le(w, 8000, 4), le(w, 16000, 4), le(w, 2, 2), le(w, 16, 2);
  w += "data";
  le(w, static_cast<uint32_t>(frames * 2), 4);
  // The ramp outgrows 16 bits and wraps, as le keeps the low two bytes: frame 656 is 65600 and is
  // stored as 64. The tests look at length and rate, not at the samples.
  for (int i = 0; i < frames; ++i) le(w, static_cast<uint32_t>(i * 100), 2);
  return w;
}

// Gives each test a running package manager and a signed package "Main", version v1, with one text
// and one sound. `content` is the source, `out` is what a server serves, and `builtIn` and `cache`
// start empty, so a Host package has to fetch both files unless the test installs them first.
class PackageManagerTest : public TestSupport::EngineFixture {
 protected:
  void SetUp() override {
    EngineFixture::SetUp();
    WriteFile(content / "Greeting.txt", "hello");
    WriteFile(content / "Sounds" / "Beep.wav", Wav(800));
    // The keys must exist before publishing: the private half signs the manifest here, and Host
    // hands the public half to the package, which then demands that signature.
    keys = Ed25519::Generate();
    auto build = PackageBuilder::Scan(content.Path(), "Main", "v1");
    PackageBuilder::Publish(build, out / "Android/1.0.0", keys.privatePem);
    PackageManager::Initialize();
  }
  void TearDown() override {
    // Undoes SetUp in reverse: the manager has its step in the engine's frame loop, so it goes
    // before the engine does.
    PackageManager::Shutdown();
    EngineFixture::TearDown();
  }
  InitializeParameters Host(const std::string& base) {
    InitializeParameters p;
    p.playMode = PlayMode::Host;
    p.builtInRoot = builtIn.Path();
    p.cacheRoot = cache.Path();
    p.remoteServices = std::make_shared<Remote>(base, base);
    p.trustedPublicKey = keys.publicPem;
    return p;
  }

  TempFolder content, out, builtIn, cache;
  Ed25519::KeyPair keys;
};

}  // namespace

TEST_F(PackageManagerTest, TheStepIsTheFirstChildOfEarlyUpdateOnce) {
  // The second call, after the one in SetUp; the count of 1 below shows that it adds no second
  // step to the loop.
  PackageManager::Initialize();
  auto tree = Engine::FrameLoop::Current();
  auto* early = Engine::FrameLoop::Find(tree, Engine::FrameSystemId::Of<Engine::FrameSteps::EarlyUpdate>());
  ASSERT_NE(early, nullptr);
  ASSERT_FALSE(early->children.empty());
  EXPECT_EQ(early->children.front().id.name, PackageManager::kFrameSystemName);
  EXPECT_EQ(std::count_if(early->children.begin(), early->children.end(),
                          [](const auto& c) { return c.id.name == PackageManager::kFrameSystemName; }),
            1);
}

TEST_F(PackageManagerTest, HostModeDownloadsTheContentAndLoadsItByKey) {
  ContentServerProcess server(out.Path());
  auto package = PackageManager::CreatePackage("Main");
  EXPECT_EQ(PackageManager::GetPackage("Main"), package);
  EXPECT_EQ(PackageManager::GetPackage("Other"), nullptr);
  ASSERT_EQ(Pump(package->InitializeAsync(Host(server.BaseUrl() + "/Android/1.0.0"))).Status(), OperationStatus::Succeeded);

  auto version = package->RequestPackageVersionAsync(true, 60);
  ASSERT_EQ(Pump(version).Status(), OperationStatus::Succeeded) << version->Error();
  EXPECT_EQ(version->PackageVersion(), "v1");
  EXPECT_NE(server.WaitForLog("GET /Android/1.0.0/Main.version 200").find("GET /Android/1.0.0/Main.version 200"),
            std::string::npos);

  auto update = package->UpdatePackageManifestAsync("v1", 60);
  ASSERT_EQ(Pump(update).Status(), OperationStatus::Succeeded) << update->Error();
  EXPECT_EQ(package->GetPackageVersion(), "v1");

  auto downloader = package->CreateResourceDownloader(10, 3, 60);
  // Creating a downloader only plans. It counts the listed files with no good local copy, here the
  // text and the sound, and stays at None until BeginDownload.
  EXPECT_EQ(downloader->Status(), OperationStatus::None);
  EXPECT_EQ(downloader->TotalDownloadCount(), 2);
  std::vector<DownloadProgress> progress;
  auto mainThread = std::this_thread::get_id();
  // `progress` is filled without a lock, which works only because the callback runs on the thread
  // that steps the frames; the id check holds the downloader to that.
  downloader->SetDownloadUpdateCallback([&](const DownloadProgress& p) {
    EXPECT_EQ(std::this_thread::get_id(), mainThread);
    progress.push_back(p);
  });
  downloader->BeginDownload();
  ASSERT_EQ(Pump(downloader).Status(), OperationStatus::Succeeded) << downloader->Error();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().currentDownloadCount, 2);
  // A new plan finds both files in the cache and has nothing left to fetch.
  EXPECT_EQ(package->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);

  auto raw = package->LoadRawFileAsync("Greeting");
  ASSERT_EQ(Pump(raw).Status(), OperationStatus::Succeeded) << raw->Error();
  EXPECT_EQ(raw->GetRawFileText(), "hello");

  auto clip = package->LoadAssetAsync<Engine::AudioClip>("Beep");
  ASSERT_EQ(Pump(clip).Status(), OperationStatus::Succeeded) << clip->Error();
  auto audio = clip->AssetObjectAs<Engine::AudioClip>();
  ASSERT_TRUE(audio);
  EXPECT_EQ(audio->Frames(), 800);
  EXPECT_EQ(audio->Frequency(), 8000);

  // Already loaded: the second handle is final at once, and so is a
  // subscription to it.
  auto again = package->LoadAssetAsync<Engine::AudioClip>("Beep");
  EXPECT_TRUE(again->IsDone());
  bool ran = false;
  again->Completed([&](AssetHandle& h) { ran = h.AssetObject() == audio; });
  EXPECT_TRUE(ran);
  again->Release();
  EXPECT_THROW(again->Completed([](AssetHandle&) {}), Engine::InvalidOperationError);

  // An unknown key does not throw from the call: the handle comes back as usual, ends as Failed
  // and names the key in its error.
  auto missing = package->LoadAssetAsync("Nope");
  EXPECT_EQ(Pump(missing).Status(), OperationStatus::Failed);
  EXPECT_NE(missing->Error().find("'Nope'"), std::string::npos);
}

namespace {
// Records whether its routine got past co_await. The field holds no frame number: it is -1 until
// the routine resumes, then 1 if the operation was done by that time, or 0 if the routine was
// woken too early.
struct Waiter : Engine::Behaviour {
  int resumedAtFrame = -1;
  // `op` is taken by value so that the suspended coroutine owns a share of the operation; a
  // reference parameter would not keep it alive.
  Engine::Routine Wait(std::shared_ptr<PackageVersionOperation> op) {
    co_await op;
    resumedAtFrame = op->IsDone() ? 1 : 0;
  }
};
}  // namespace

TEST_F(PackageManagerTest, ARoutineResumesOnceTheOperationIsDone) {
  ContentServerProcess server(out.Path());
  auto package = PackageManager::CreatePackage("Main");
  Pump(package->InitializeAsync(Host(server.BaseUrl() + "/Android/1.0.0")));
  auto op = package->RequestPackageVersionAsync(false, 60);
  auto waiter = Engine::GameObject::Create("Waiter")->AddComponent<Waiter>();
  waiter->StartCoroutine(waiter->Wait(op));
  // The routine has run up to co_await and is suspended there, as no frame has been stepped since
  // the request. Pump stops as soon as the operation is done, so the two further steps give the
  // routine a frame to resume in.
  EXPECT_EQ(waiter->resumedAtFrame, -1);
  Pump(op);
  Step(2);
  EXPECT_EQ(waiter->resumedAtFrame, 1);
}

TEST_F(PackageManagerTest, ManifestUpdatesRefuseBadManifestsAndWriteNothing) {
  ContentServerProcess server(out.Path());
  auto folder = out / "Android/1.0.0";
  std::string good = ReadFile(folder / "Main_v1.manifest");
  // v2: an unsafe file name with a valid hash and signature.
  std::string unsafe = good;
  std::string name = PackageManifest::Parse(good).files.at(0).name;
  // Changes the name in the file list and in the asset, so the reference still resolves and the
  // name is all that is wrong. The loop ends because "..evil" does not contain the old name.
  for (size_t at; (at = unsafe.find(name)) != std::string::npos;) unsafe.replace(at, name.size(), "..evil");
  for (size_t at; (at = unsafe.find("\"v1\"")) != std::string::npos;) unsafe.replace(at, 4, "\"v2\"");
  WriteFile(folder / "Main_v2.manifest", unsafe);
  // Hash and signature are made from the altered bytes with the trusted key, so the seal holds and
  // the refusal has to come from parsing the manifest.
  WriteFile(folder / "Main_v2.hash", ManifestSeal{Sha256::HexOf(unsafe), Ed25519::Sign(keys.privatePem, unsafe)}.Serialize());
  // v3: truncated after hashing.
  std::string v3 = good;
  for (size_t at; (at = v3.find("\"v1\"")) != std::string::npos;) v3.replace(at, 4, "\"v3\"");
  // The seal covers the whole text while the file holds its first half. The expected reason is the
  // hash mismatch and not broken JSON, so the bytes must be checked before they are parsed.
  WriteFile(folder / "Main_v3.hash", ManifestSeal{Sha256::HexOf(v3), Ed25519::Sign(keys.privatePem, v3)}.Serialize());
  WriteFile(folder / "Main_v3.manifest", v3.substr(0, v3.size() / 2));
  // v4: signed by another key.
  std::string v4 = good;
  for (size_t at; (at = v4.find("\"v1\"")) != std::string::npos;) v4.replace(at, 4, "\"v4\"");
  WriteFile(folder / "Main_v4.manifest", v4);
  // The hash fits and the signature is well formed, but it comes from a key pair made on the spot,
  // so only the check against the trusted key can refuse it.
  WriteFile(folder / "Main_v4.hash",
            ManifestSeal{Sha256::HexOf(v4), Ed25519::Sign(Ed25519::Generate().privatePem, v4)}.Serialize());

  auto package = PackageManager::CreatePackage("Main");
  Pump(package->InitializeAsync(Host(server.BaseUrl() + "/Android/1.0.0")));
  // The last two cases have no files prepared: v9 was not published, and "../v1" is refused as a
  // version before it can become part of a path or address.
  struct Case {
    std::string version, reason;
  } cases[] = {{"v2", "not a plain file name"}, {"v3", "hash mismatch"}, {"v4", "signature invalid"}, {"v9", "does not exist"},
               {"../v1", "not a valid version"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.version);
    auto op = package->UpdatePackageManifestAsync(c.version, 5);
    ASSERT_EQ(Pump(op).Status(), OperationStatus::Failed);
    EXPECT_NE(op->Error().find(c.reason), std::string::npos) << op->Error();
  }
  EXPECT_EQ(package->GetPackageVersion(), "");
  // Directories may have been created, but no file: a refused manifest left in the cache could be
  // taken for an accepted one later.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cache.Path()))
    EXPECT_TRUE(entry.is_directory()) << "written: " << entry.path();
}

// Planning trusts no file it has not hashed: a cached or built-in file of the
// right size but wrong bytes is fetched again, and the game then reads the
// good copy. A file already verified is not hashed again until it changes.
TEST_F(PackageManagerTest, FilesOfTheRightSizeButWrongBytesAreFetchedAgain) {
  ContentServerProcess server(out.Path());
  // With both files installed as built-in copies the first plan is empty, so any count after that
  // comes from the damage done below.
  PackageBuilder::Install(out / "Android/1.0.0", "Main", "", builtIn.Path());
  auto package = PackageManager::CreatePackage("Main");
  ASSERT_EQ(Pump(package->InitializeAsync(Host(server.BaseUrl() + "/Android/1.0.0"))).Status(), OperationStatus::Succeeded);
  ASSERT_EQ(Pump(package->UpdatePackageManifestAsync("v1", 60)).Status(), OperationStatus::Succeeded);
  EXPECT_EQ(package->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);

  // Damage the built-in greeting in place, keeping its size.
  std::filesystem::path greeting;
  // Finds the copy by its content, as the name on disk is the manifest's and not "Greeting.txt".
  for (const auto& entry : std::filesystem::recursive_directory_iterator(builtIn.Path())) {
    if (entry.is_regular_file() && ReadFile(entry.path()) == "hello") greeting = entry.path();
  }
  ASSERT_FALSE(greeting.empty());
  // "jello" has five bytes like "hello", so comparing sizes shows nothing and only a hash can tell
  // them apart.
  WriteFile(greeting, "jello");
  auto repair = package->CreateResourceDownloader(10, 3, 60);
  EXPECT_EQ(repair->TotalDownloadCount(), 1);
  repair->BeginDownload();
  ASSERT_EQ(Pump(repair).Status(), OperationStatus::Succeeded) << repair->Error();
  // The damaged built-in file is still in place, so reading "hello" shows that the load takes the
  // fetched copy from the cache.
  auto raw = package->LoadRawFileAsync("Greeting");
  ASSERT_EQ(Pump(raw).Status(), OperationStatus::Succeeded) << raw->Error();
  EXPECT_EQ(raw->GetRawFileText(), "hello");

  // Now damage the downloaded copy: it is removed and planned again.
  std::filesystem::path cached;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(cache.Path())) {
    // Both copies carry the file name given in the manifest, so the built-in one's name finds the
    // cached one.
    if (entry.path().filename() == greeting.filename()) cached = entry.path();
  }
  ASSERT_FALSE(cached.empty());
  EXPECT_EQ(package->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);
  WriteFile(cached, "jelly");
  // BeginDownload is not called here: making the plan is itself what deletes the damaged copy.
  EXPECT_EQ(package->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 1);
  EXPECT_FALSE(std::filesystem::exists(cached));
}

TEST_F(PackageManagerTest, OfflineAndSimulatedPackagesNeedNoServer) {
  // Offline mode goes through the same calls as Host mode, but version, manifest and files all
  // come from this installed folder, and no remote services are set.
  PackageBuilder::Install(out / "Android/1.0.0", "Main", "", builtIn.Path());
  auto offline = PackageManager::CreatePackage("Main");
  InitializeParameters p;
  p.playMode = PlayMode::Offline;
  p.builtInRoot = builtIn.Path();
  Pump(offline->InitializeAsync(p));
  auto version = offline->RequestPackageVersionAsync();
  ASSERT_EQ(Pump(version).Status(), OperationStatus::Succeeded) << version->Error();
  ASSERT_EQ(Pump(offline->UpdatePackageManifestAsync(version->PackageVersion())).Status(), OperationStatus::Succeeded);
  EXPECT_EQ(offline->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);
  auto raw = offline->LoadRawFileAsync("Greeting");
  ASSERT_EQ(Pump(raw).Status(), OperationStatus::Succeeded) << raw->Error();
  EXPECT_EQ(raw->GetRawFileData(), "hello");

  // Needs a name of its own, since CreatePackage refuses one that is in use.
  auto simulated = PackageManager::CreatePackage("Sim");
  InitializeParameters s;
  s.playMode = PlayMode::EditorSimulate;
  s.contentFolder = content.Path();
  ASSERT_EQ(Pump(simulated->InitializeAsync(s)).Status(), OperationStatus::Succeeded);
  // The simulated package reads the content folder itself and can load right after initialising,
  // with no version or manifest request.
  auto text = simulated->LoadRawFileAsync("Greeting");
  ASSERT_EQ(Pump(text).Status(), OperationStatus::Succeeded) << text->Error();
  EXPECT_EQ(text->GetRawFileText(), "hello");
}

TEST_F(PackageManagerTest, AnUnsupportedPlayModeIsRefusedAndTheDefaultPackageIsKept) {
  auto package = PackageManager::CreatePackage("Main");
  // Creating a package does not make it the default; until SetDefaultPackage is called, asking for
  // the default throws.
  EXPECT_THROW(PackageManager::DefaultPackage(), Engine::InvalidOperationError);
  PackageManager::SetDefaultPackage(package);
  EXPECT_EQ(PackageManager::DefaultPackage(), package);
  EXPECT_THROW(PackageManager::CreatePackage("Main"), Engine::ArgumentError);
  InitializeParameters p;
  p.playMode = PlayMode::Custom;
  auto op = package->InitializeAsync(p);
  ASSERT_EQ(Pump(op).Status(), OperationStatus::Failed);
  EXPECT_NE(op->Error().find("Custom"), std::string::npos) << op->Error();
  // A value without a name is reported by its number, where Custom is reported by name. The same
  // package is used again, so a failed initialisation does not block another attempt.
  p.playMode = static_cast<PlayMode>(9);
  auto other = package->InitializeAsync(p);
  Pump(other);
  EXPECT_NE(other->Error().find("9 is not supported"), std::string::npos) << other->Error();
}

namespace {
// The greeting's file in the published folder, and its manifest entry.
PackageManifest::File GreetingFile(const std::filesystem::path& published) {
  auto manifest = PackageManifest::Parse(ReadFile(published / "Main_v1.manifest"));
  // Returns a copy, because FindFile points into the manifest, which ends with this function. The
  // greeting must be listed, as neither lookup is checked for null.
  return *manifest.FindFile(manifest.FindAsset("Greeting")->file);
}
}  // namespace

// Damage in place that keeps the size and the modification time (a write
// followed by `touch -r`) moves the change time, which the remembered stamp
// holds: planning hashes the copy again and fetches the file.
TEST_F(PackageManagerTest, ACopyDamagedWithItsSizeAndTimesKeptIsHashedAgainWhenPlanning) {
  ContentServerProcess server(out.Path());
  const auto published = out / "Android/1.0.0";
  const PackageManifest::File greeting = GreetingFile(published);
  PackageBuilder::Install(published, "Main", "", builtIn.Path());
  auto package = PackageManager::CreatePackage("Main");
  ASSERT_EQ(Pump(package->InitializeAsync(Host(server.BaseUrl() + "/Android/1.0.0"))).Status(), OperationStatus::Succeeded);
  ASSERT_EQ(Pump(package->UpdatePackageManifestAsync("v1", 60)).Status(), OperationStatus::Succeeded);
  // This empty plan matters: it leaves the built-in copies verified with their stamps remembered.
  // Without it the damage would meet a first hashing, and the test would say nothing about the
  // stamp. The empty plan after the repair does the same for the cached copy.
  ASSERT_EQ(package->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);

  // The built-in copy: fetched into the cache.
  TestSupport::DamageKeepingSizeAndTimes(builtIn / ("Main/" + greeting.name));
  auto repair = package->CreateResourceDownloader(10, 3, 60);
  ASSERT_EQ(repair->TotalDownloadCount(), 1);
  repair->BeginDownload();
  ASSERT_EQ(Pump(repair).Status(), OperationStatus::Succeeded) << repair->Error();
  ASSERT_EQ(package->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);

  // The cached copy: deleted and planned again.
  const auto cached = cache / ("Main/" + greeting.name);
  TestSupport::DamageKeepingSizeAndTimes(cached);
  EXPECT_EQ(package->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 1);
  EXPECT_FALSE(std::filesystem::exists(cached));
}

// Bit rot keeps the whole stamp, so planning trusts the copy; the load reads
// and hashes the bytes, refuses them, takes the copy's verification away
// (a built-in copy's too) and fetches the file into the cache in the same
// run, and the load succeeds; so does a second load of the file at once.
TEST_F(PackageManagerTest, ACopyRefusedAtLoadLosesItsTrustAndIsFetchedInTheSameRun) {
  const auto published = out / "Android/1.0.0";
  const PackageManifest::File greeting = GreetingFile(published);
  for (const bool builtInCopy : {true, false}) {
    SCOPED_TRACE(builtInCopy ? "built-in" : "cached");
    // Folders of their own: the index of a cache folder is read once per process.
    TempFolder builtInRoot, cacheRoot;
    std::filesystem::path damaged;
    if (builtInCopy) {
      PackageBuilder::Install(published, "Main", "", builtInRoot.Path());
      damaged = builtInRoot / ("Main/" + greeting.name);
    } else {
      damaged = cacheRoot / ("Main/" + greeting.name);
      // In the cached case the built-in folder stays empty and a good greeting is put into the
      // cache by hand, so the copy under test is the only local one.
      WriteFile(damaged, ReadFile(published / greeting.name));
    }
    TestSupport::DamageKeepingSizeAndTimes(damaged);
    // Records the damaged file's present stamp together with the manifest's hash, so planning sees
    // a verified copy. It has to come after the damage, which would otherwise change the stamp,
    // and before the package first reads the index of this cache folder.
    TestSupport::RememberAsVerified(cacheRoot / "Main/.verified", damaged, greeting.sha256);

    ContentServerProcess server(out.Path());
    auto package = PackageManager::CreatePackage("Main");
    InitializeParameters p = Host(server.BaseUrl() + "/Android/1.0.0");
    p.builtInRoot = builtInRoot.Path();
    p.cacheRoot = cacheRoot.Path();
    ASSERT_EQ(Pump(package->InitializeAsync(p)).Status(), OperationStatus::Succeeded);
    ASSERT_EQ(Pump(package->UpdatePackageManifestAsync("v1", 60)).Status(), OperationStatus::Succeeded);
    // Only the greeting was placed in the cache, so the sound is fetched first to let the next
    // plan come out empty; an installed package has both files already.
    if (!builtInCopy) {
      auto rest = package->CreateResourceDownloader(10, 3, 60);  // the sound
      rest->BeginDownload();
      ASSERT_EQ(Pump(rest).Status(), OperationStatus::Succeeded) << rest->Error();
    }
    ASSERT_EQ(package->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0) << "the damage shows in the stamp";

    // Both loads start before another frame is stepped, so the second has to succeed as well,
    // although the first may already have refused the copy they share.
    auto first = package->LoadRawFileAsync("Greeting");
    auto second = package->LoadRawFileAsync("Greeting");
    ASSERT_EQ(Pump(first).Status(), OperationStatus::Succeeded) << first->Error();
    ASSERT_EQ(Pump(second).Status(), OperationStatus::Succeeded) << second->Error();
    EXPECT_EQ(first->GetRawFileText(), "hello");
    EXPECT_EQ(second->GetRawFileText(), "hello");
    EXPECT_TRUE(Logs().Contains(Engine::LogLevel::Warning,
                                std::string(builtInCopy ? "The built-in file '" : "The cached file '") + greeting.name +
                                    "' does not match the manifest; it is fetched again."));
    EXPECT_NE(server.WaitForLog("GET /Android/1.0.0/" + greeting.name + " 200").find(greeting.name), std::string::npos);
    // Whichever copy was damaged, the good one lands in the cache.
    EXPECT_EQ(ReadFile(cacheRoot / ("Main/" + greeting.name)), "hello");
    // The damaged copy is trusted no more: the next plan and load use the good one.
    EXPECT_EQ(package->CreateResourceDownloader(10, 3, 60)->TotalDownloadCount(), 0);
    auto again = package->LoadRawFileAsync("Greeting");
    ASSERT_EQ(Pump(again).Status(), OperationStatus::Succeeded) << again->Error();
    EXPECT_EQ(again->GetRawFileText(), "hello");
    // Frees the name "Main" for the next round and leaves the manager running for TearDown. The
    // log is cleared so that each round is judged by its own warnings.
    PackageManager::Shutdown();
    PackageManager::Initialize();
    Logs().Clear();
  }
}

TEST_F(PackageManagerTest, TheCacheIsPrunedOnlyWithNoLoadInFlight) {
  ContentServerProcess server(out.Path());
  auto package = PackageManager::CreatePackage("Main");
  ASSERT_EQ(Pump(package->InitializeAsync(Host(server.BaseUrl() + "/Android/1.0.0"))).Status(), OperationStatus::Succeeded);
  ASSERT_EQ(Pump(package->UpdatePackageManifestAsync("v1", 60)).Status(), OperationStatus::Succeeded);
  auto downloader = package->CreateResourceDownloader(10, 3, 60);
  downloader->BeginDownload();
  ASSERT_EQ(Pump(downloader).Status(), OperationStatus::Succeeded) << downloader->Error();
  // Has the form of a content file's name, 64 hash digits and an extension, but the active
  // manifest does not list it, which makes it a file to prune.
  const auto stale = cache / "Main/0000000000000000000000000000000000000000000000000000000000000000.txt";
  WriteFile(stale, "no kept version names this");

  // Not pumped yet, so the load is still in flight at the first prune, which then spares even
  // files this load does not need.
  auto raw = package->LoadRawFileAsync("Greeting");
  package->RemoveUnusedCacheFiles();  // the load has not ended: nothing goes
  EXPECT_TRUE(std::filesystem::exists(stale));
  ASSERT_EQ(Pump(raw).Status(), OperationStatus::Succeeded) << raw->Error();
  package->RemoveUnusedCacheFiles();
  EXPECT_FALSE(std::filesystem::exists(stale));
  auto again = package->LoadRawFileAsync("Greeting");  // the kept file still loads
  EXPECT_EQ(Pump(again).Status(), OperationStatus::Succeeded) << again->Error();
}
