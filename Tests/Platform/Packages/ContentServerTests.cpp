// Publishing with packtool and downloading into the verified cache from
// the real servers: contentserver and nginx.
#include <gtest/gtest.h>

#include <csignal>

#include "Platform/Packages/ContentDownloader.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/PackageManifest.h"
#include "Tests/Platform/Packages/ContentServers.h"
#include "Tests/Support/ChildProcess.h"

using namespace Platform::Packages;
using namespace PackagesTest;

namespace {

int RunTool(const std::vector<std::string>& args, std::string* output = nullptr) {
  TestSupport::ChildProcess tool(PACKTOOL_PATH, args);
  std::string text;
  while (auto line = tool.ReadLine(std::chrono::seconds(30))) text += *line + "\n";
  if (output) *output = text;
  return tool.Wait(std::chrono::seconds(30)).value_or(-1);
}

// Runs a download to its end, polling like a frame loop.
ContentDownloader::State RunDownload(ContentDownloader& d, std::vector<DownloadError>* errors = nullptr,
                                     std::vector<DownloadProgress>* progress = nullptr) {
  d.Begin();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (d.GetState() == ContentDownloader::State::Running && std::chrono::steady_clock::now() < deadline) {
    d.Poll([&](const DownloadProgress& p) { if (progress) progress->push_back(p); },
           [&](const DownloadError& e) { if (errors) errors->push_back(e); });
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return d.GetState();
}

class ServedPackage : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    WriteFile(content / "Greeting.txt", "hello");
    WriteFile(content / "Level" / "Big.bytes", RandomBytes(3 << 20, 7));
    WriteFile(content / "Level" / "Small.bytes", RandomBytes(1000, 8));
    ASSERT_EQ(RunTool({"build", "--content", content.Path().string(), "--package", "Main", "--version", "v1",
                       "--platform", "Android", "--out", out.Path().string()}),
              0);
    folder = out / "Android/1.0.0";
    manifest = PackageManifest::Parse(ReadFile(folder / ContentLayout::ManifestFileName("Main", "v1")));
    if (GetParam() == "contentserver")
      server = std::make_unique<ContentServerProcess>(out.Path());
    else
      server = std::make_unique<NginxProcess>(out.Path());
    base = server->BaseUrl() + "/Android/1.0.0/";
  }

  TempFolder content, out, cacheRoot;
  std::filesystem::path folder;
  PackageManifest manifest;
  std::unique_ptr<ServedFolder> server;
  std::string base;
};

}  // namespace

TEST_P(ServedPackage, DownloadsEveryFileIntoTheVerifiedCache) {
  auto cache = std::make_shared<VerifiedCache>(cacheRoot.Path());
  auto files = ContentDownloader::Plan(manifest, {}, [&](const auto& f) { return cache->HasFile(f); });
  ASSERT_EQ(files.size(), 3u);
  ContentDownloader d("Main", files, cache, [&](const std::string& n) { return std::pair{base + n, base + n}; }, {});
  EXPECT_EQ(d.TotalDownloadBytes(), manifest.TotalSize());
  std::vector<DownloadProgress> progress;
  ASSERT_EQ(RunDownload(d, nullptr, &progress), ContentDownloader::State::Succeeded) << d.Error();
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().currentDownloadCount, 3);
  EXPECT_EQ(progress.back().currentDownloadBytes, manifest.TotalSize());
  EXPECT_FLOAT_EQ(progress.back().progress, 1.0f);
  EXPECT_EQ(progress.back().packageName, "Main");
  for (const auto& f : manifest.files) EXPECT_TRUE(cache->Verify(f));
  EXPECT_TRUE(ContentDownloader::Plan(manifest, {}, [&](const auto& f) { return cache->HasFile(f); }).empty());
}

TEST_P(ServedPackage, APartialFileIsCompletedWithARangeRequest) {
  auto cache = std::make_shared<VerifiedCache>(cacheRoot.Path());
  const auto* big = manifest.FindFile(manifest.FindAsset("Big")->file);
  std::string bytes = ReadFile(folder / big->name);
  WriteFile(cache->PartialPathOf(big->name), bytes.substr(0, 1000000));
  ContentDownloader d("Main", {*big}, cache, [&](const std::string& n) { return std::pair{base + n, std::string()}; }, {});
  ASSERT_EQ(RunDownload(d), ContentDownloader::State::Succeeded) << d.Error();
  EXPECT_TRUE(cache->Verify(*big));
  EXPECT_NE(server->Log().find("bytes=1000000-"), std::string::npos) << server->Log();
}

TEST_P(ServedPackage, DownloadsOnlyTheSelectedTags) {
  auto cache = std::make_shared<VerifiedCache>(cacheRoot.Path());
  auto files = ContentDownloader::Plan(manifest, {"Level"}, nullptr);
  ASSERT_EQ(files.size(), 2u);
  ContentDownloader d("Main", files, cache, [&](const std::string& n) { return std::pair{base + n, std::string()}; }, {});
  ASSERT_EQ(RunDownload(d), ContentDownloader::State::Succeeded) << d.Error();
  EXPECT_FALSE(cache->HasFile(*manifest.FindFile(manifest.FindAsset("Greeting")->file)));
}

TEST_P(ServedPackage, AMissingFileFailsWithOneErrorRecordAndNoCacheFile) {
  auto cache = std::make_shared<VerifiedCache>(cacheRoot.Path());
  PackageManifest::File ghost{std::string(64, 'a') + ".bytes", 10, std::string(64, 'a'), {}};
  ContentDownloader::Options options;
  options.retries = 1;
  ContentDownloader d("Main", {ghost}, cache, [&](const std::string& n) { return std::pair{base + n, base + n}; }, options);
  std::vector<DownloadError> errors;
  ASSERT_EQ(RunDownload(d, &errors), ContentDownloader::State::Failed);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].fileName, ghost.name);
  EXPECT_EQ(errors[0].packageName, "Main");
  EXPECT_NE(errors[0].errorInfo.find("404"), std::string::npos) << errors[0].errorInfo;
  EXPECT_FALSE(std::filesystem::exists(cache->PathOf(ghost.name)));
}

INSTANTIATE_TEST_SUITE_P(Servers, ServedPackage, ::testing::Values("contentserver", "nginx"));

TEST(ContentServer, ServesExactSizesRangesAndNothingOutsideItsFolder) {
  TempFolder root;
  WriteFile(root / "a.bin", std::string(1000, 'a'));
  WriteFile(root.Path().parent_path() / (root.Path().filename().string() + "-secret"), "secret");
  ContentServerProcess server(root.Path());
  TransferWorker worker;
  TransferRequest r;
  r.mainUrl = server.BaseUrl() + "/a.bin";
  auto whole = RunTransfer(worker, r);
  ASSERT_TRUE(whole.Ok()) << whole.message;
  EXPECT_EQ(whole.body.size(), 1000u);
  r.mainUrl = server.BaseUrl() + "/../" + root.Path().filename().string() + "-secret";
  EXPECT_EQ(RunTransfer(worker, r).httpStatus, 404);
  r.mainUrl = server.BaseUrl() + "/missing.bin";
  EXPECT_EQ(RunTransfer(worker, r).httpStatus, 404);
  EXPECT_NE(server.Log().find("GET /a.bin 200 1000"), std::string::npos) << server.Log();
  std::filesystem::remove(root.Path().parent_path() / (root.Path().filename().string() + "-secret"));
}

TEST(Packtool, SignsWithAGeneratedKeyAndInstallsIntoBuiltInFiles) {
  TempFolder content, out, keys, builtIn;
  WriteFile(content / "Greeting.txt", "hello");
  std::string priv = (keys / "private.pem").string(), pub = (keys / "public.pem").string();
  ASSERT_EQ(RunTool({"keygen", "--private", priv, "--public", pub}), 0);
  EXPECT_EQ(std::filesystem::status(priv).permissions() & std::filesystem::perms::others_read, std::filesystem::perms::none);
  EXPECT_EQ(RunTool({"keygen", "--private", priv, "--public", pub}), 1);  // never overwrites a key
  ASSERT_EQ(RunTool({"build", "--content", content.Path().string(), "--package", "Main", "--version", "v1", "--platform",
                     "Android", "--out", out.Path().string(), "--sign", priv}),
            0);
  auto folder = out / "Android/1.0.0";
  std::string manifest = ReadFile(folder / "Main_v1.manifest");
  auto seal = ManifestSeal::Parse(ReadFile(folder / "Main_v1.hash"));
  EXPECT_NO_THROW(seal.Check(manifest, ReadFile(pub)));
  ASSERT_EQ(RunTool({"install", "--from", folder.string(), "--package", "Main", "--to", builtIn.Path().string()}), 0);
  EXPECT_EQ(ReadFile(builtIn / "Main/Main.version"), "v1\n");
  auto parsed = PackageManifest::Parse(ReadFile(builtIn / "Main/Main_v1.manifest"));
  EXPECT_EQ(ReadFile(builtIn / ("Main/" + parsed.files.at(0).name)), "hello");
}
