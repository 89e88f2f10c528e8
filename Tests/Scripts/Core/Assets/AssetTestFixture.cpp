/*
 * Writes the test content and brings up a real resource package over it. SetUp() prepares the
 * folder and the package manager; BindPackage() then initializes the package, requests its
 * version, updates its manifest and, in host mode, downloads its files. Each operation is pumped
 * to success before the next starts, and the asset manager is bound last. The PNG among the
 * content is assembled byte by byte, with its checksums computed here.
 */
#include "Tests/Scripts/Core/Assets/AssetTestFixture.h"

#include <cstdint>

#include "Platform/Packages/PackageManager.h"
#include "Scripts/Core/Assets/AssetManager.h"
#include "Tests/Support/ChildProcess.h"

namespace AssetTests {

using namespace Platform::Packages;

// The result also ends the names of parameterized tests, so it must stay distinct per mode and
// free of spaces and punctuation.
std::string ToString(PackageMode mode) { return mode == PackageMode::Simulation ? "Simulation" : "Host"; }

namespace {

// The CRC-32 that PNG chunks carry, computed bit by bit without a table. The register starts as
// all ones and is inverted at the end, so empty input gives 0.
uint32_t Crc32(const std::string& bytes) {
  uint32_t crc = 0xffffffffu;
  for (char byte : bytes) {
    // A plain char may be signed. Without the cast, a byte such as 0xff would be sign-extended and
    // disturb the upper 24 bits.
    crc ^= static_cast<unsigned char>(byte);
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // is applied only when the bit shifted out is 1.
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// PNG stores its numbers with the high byte first: 2 is appended as 00 00 00 02.
void Be32(std::string& out, uint32_t v) {
  for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// The length counts the data alone, while the checksum covers the type and the data but not the
// length.
void Chunk(std::string& png, const std::string& type, const std::string& data) {
  Be32(png, static_cast<uint32_t>(data.size()));
  std::string body = type + data;
  png += body;
  Be32(png, Crc32(body));
}

// Main and fallback requests go to the same server. The base must come without a trailing slash,
// since one is added before the file name.
class Remote final : public IRemoteServices {
 public:
  explicit Remote(std::string base) : m_Base(std::move(base)) {}
  std::string GetRemoteMainURL(const std::string& f) override { return m_Base + "/" + f; }
  std::string GetRemoteFallbackURL(const std::string& f) override { return m_Base + "/" + f; }

 private:
  std::string m_Base;
};

}  // namespace

std::string TwoPixelPng() {
  std::string png = "\x89PNG\r\n\x1a\n";
  std::string header;
  Be32(header, 2);
  Be32(header, 1);
  // The length is given because the literal contains zero bytes; without it the string would end
  // after 08 06.
  header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA, deflate, no filter, no interlace
  Chunk(png, "IHDR", header);
  const std::string raw = std::string("\x00\xff\x00\x00\xff\x00\xff\x00\xff", 9);  // filter 0, red, green
  std::string z = "\x78\x01";
  z += '\x01';  // one final stored block
  // A stored block gives its length low byte first, then the complement of that length. For the 9
  // bytes here that is 09 00 f6 ff.
  z.push_back(static_cast<char>(raw.size() & 0xff));
  z.push_back(static_cast<char>(raw.size() >> 8));
  z.push_back(static_cast<char>(~raw.size() & 0xff));
  z.push_back(static_cast<char>((~raw.size() >> 8) & 0xff));
  z += raw;
  // The Adler-32 checksum that closes a zlib stream, taken over the uncompressed bytes. For these
  // nine, a ends at 1021 and b at 4344.
  uint32_t a = 1, b = 0;
  for (char byte : raw) {
    a = (a + static_cast<unsigned char>(byte)) % 65521;
    b = (b + a) % 65521;
  }
  Be32(z, (b << 16) | a);
  Chunk(png, "IDAT", z);
  Chunk(png, "IEND", "");
  return png;
}

void WriteContent(const std::filesystem::path& folder) {
  using PackagesTest::WriteFile;
  WriteFile(folder / "Greeting.txt", "hello");
  WriteFile(folder / "Cube.template",
            R"({"document":"template","objects":[{"id":1,"name":"Cube","transform":{"position":{"x":1,"y":2,"z":3}},)"
            R"("components":[{"id":2,"type":"AssetTests.Spinner","fields":{"speed":2.5}}]}]})");
  WriteFile(folder / "Pooled.template",
            R"({"document":"template","objects":[{"id":1,"name":"Pooled","transform":{"position":{"x":4,"y":5,"z":6}},)"
            R"("components":[{"id":2,"type":"AssetTests.ResettablePart"},{"id":3,"type":"AssetTests.Spinner"}]}]})");
  WriteFile(folder / "Config.data",
            R"({"document":"asset","type":"AssetTests.BossConfig","fields":{"lives":3,"phases":2}})");
  WriteFile(folder / "Red.png", TwoPixelPng());
  // "LevelChild" names id 1 as its parent, which places it under "LevelRoot".
  WriteFile(folder / "Level.scene",
            R"({"document":"scene","objects":[{"id":1,"name":"LevelRoot","components":[{"id":2,"type":"AssetTests.Spinner"}]},)"
            R"({"id":3,"name":"LevelChild","parent":1}]})");
  WriteFile(folder / "Arena.scene", R"({"document":"scene","objects":[{"id":1,"name":"ArenaRoot"}]})");
  // Well formed, so packtool publishes it, but of a type no code registers.
  WriteFile(folder / "Broken.template",
            R"({"document":"template","objects":[{"id":1,"components":[{"id":2,"type":"AssetTests.Unregistered"}]}]})");
}

void AssetFixture::SetUp() {
  EngineFixture::SetUp();
  WriteContent(content.Path());
  PackageManager::Initialize();
}

// Undoes SetUp() in reverse: the package manager shuts down while the server still runs. In
// simulation mode there is no server and the reset does nothing.
void AssetFixture::TearDown() {
  PackageManager::Shutdown();
  m_Server.reset();
  EngineFixture::TearDown();
}

Engine::Coroutine AssetFixture::Run(Engine::Routine routine) {
  // The host is made on first use and shared by later calls. It is kept across scene loads so that
  // a routine which loads a scene does not lose the object it runs on.
  if (!m_Host) {
    auto go = Engine::GameObject::Create("RoutineHost");
    Engine::SceneManager::KeepAcrossSceneLoads(go);
    m_Host = go->AddComponent<RoutineHost>();
  }
  return m_Host->StartCoroutine(std::move(routine));
}

// A failed ASSERT leaves only this method, before the asset manager is bound. When called from
// SetUp(), gtest then skips the test body.
void AssetFixture::BindPackage(PackageMode mode) {
  package = PackageManager::CreatePackage("GameArt");
  InitializeParameters parameters;
  if (mode == PackageMode::Simulation) {
    parameters.playMode = PlayMode::EditorSimulate;
    parameters.contentFolder = content.Path();
  } else {
    std::filesystem::path served = work / "served";
    TestSupport::ChildProcess packtool(PACKTOOL_PATH, {"build", "--content", content.Path().string(), "--package",
                                                       "GameArt", "--version", "v1", "--platform", "Android", "--out",
                                                       served.string()});
    // The comparison is with an optional, so a wait that yields no exit code fails just as a
    // nonzero code does.
    ASSERT_EQ(packtool.Wait(std::chrono::seconds(30)), std::optional<int>(0)) << "packtool failed";
    m_Server = std::make_unique<PackagesTest::ContentServerProcess>(served);
    // Nothing is written into the built-in folder; the content is fetched by the downloader
    // further down.
    std::filesystem::create_directories(work / "builtin");
    parameters.playMode = PlayMode::Host;
    parameters.builtInRoot = work / "builtin";
    parameters.cacheRoot = work / "cache";
    parameters.remoteServices = std::make_shared<Remote>(m_Server->BaseUrl() + "/Android/1.0.0");
  }
  auto init = package->InitializeAsync(parameters);
  ASSERT_EQ(Pump(init).Status(), OperationStatus::Succeeded) << init->Error();
  auto version = package->RequestPackageVersionAsync(true, 60);
  ASSERT_EQ(Pump(version).Status(), OperationStatus::Succeeded) << version->Error();
  auto manifest = package->UpdatePackageManifestAsync(version->PackageVersion(), 60);
  ASSERT_EQ(Pump(manifest).Status(), OperationStatus::Succeeded) << manifest->Error();
  if (mode == PackageMode::Host) {
    auto downloader = package->CreateResourceDownloader(4, 2, 30);
    downloader->BeginDownload();
    ASSERT_EQ(Pump(downloader).Status(), OperationStatus::Succeeded) << downloader->Error();
  }
  Game::Core::AssetManager::Initialize();
}

}  // namespace AssetTests
