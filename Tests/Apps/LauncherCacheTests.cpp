// The real launcher against a real contentserver, with three versions
// published by packtool one after another: once a version is complete, the
// cache keeps its files and the previous version's, and frees the rest.
#include "Tests/Apps/LauncherEndToEnd.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Platform/Packages/ContentLayout.h"

using namespace AppTests;
using Platform::Packages::ContentLayout;
using Platform::Packages::PackageBuilder;

namespace {

// The plain-named files of a cache folder (not the index or the partial folder).
std::set<std::string> CachedNames(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && ContentLayout::IsPlainName(entry.path().filename().string()))
      names.insert(entry.path().filename().string());
  return names;
}

}  // namespace

TEST_F(LauncherEndToEnd, AfterThreePublishesTheCacheHoldsOnlyTheLastTwoVersions) {
  temp.Write("private.pem", keys.privatePem);
  // v3: v2's content with another greeting.
  fs::copy(fs::path(DEMO_CONTENT_DIR) / "v2", temp / "content-v3", fs::copy_options::recursive);
  temp.Write("content-v3/Greeting.txt", "Welcome to the third version.");
  auto publish = [&](const fs::path& content, const std::string& version) {
    TestSupport::ChildProcess tool(PACKTOOL_PATH, {"build", "--content", content.string(), "--package", "DemoGame",
                                                   "--version", version, "--platform", "PC", "--out",
                                                   (temp / "published").string(), "--sign",
                                                   (temp / "private.pem").string()});
    ASSERT_EQ(tool.Wait(30s), 0) << version;
  };
  auto launch = [&] {
    auto launcher = Launch({"--yes"});
    launcher->CloseInput();
    EXPECT_EQ(launcher->Wait(60s), 0) << Log();
  };
  const fs::path cache = temp / "data/Cache/DemoGame";
  const fs::path published = temp / "published/PC/1.0.0";
  auto names = [&](const fs::path& content, const std::string& version) {
    std::set<std::string> set;
    for (const auto& f : PackageBuilder::Scan(content, "DemoGame", version).manifest.files) set.insert(f.name);
    set.insert(ContentLayout::ManifestFileName("DemoGame", version));
    set.insert(ContentLayout::HashFileName("DemoGame", version));
    return set;
  };

  publish(fs::path(DEMO_CONTENT_DIR) / "v1", "v1");
  StartServer();
  launch();
  EXPECT_EQ(Log().find("that no kept version names"), std::string::npos);
  publish(fs::path(DEMO_CONTENT_DIR) / "v2", "v2");
  launch();
  // v1 is the previous version: nothing goes.
  EXPECT_EQ(Log().find("that no kept version names"), std::string::npos) << Log();
  const std::set<std::string> v1 = names(fs::path(DEMO_CONTENT_DIR) / "v1", "v1");
  const std::set<std::string> v2 = names(fs::path(DEMO_CONTENT_DIR) / "v2", "v2");
  const std::set<std::string> v3 = names(temp / "content-v3", "v3");
  std::set<std::string> v1v2 = v1;
  v1v2.insert(v2.begin(), v2.end());
  EXPECT_EQ(CachedNames(cache), v1v2);

  publish(temp / "content-v3", "v3");
  launch();
  std::set<std::string> kept = v2;
  kept.insert(v3.begin(), v3.end());
  EXPECT_EQ(CachedNames(cache), kept);
  int64_t freed = 0;
  int freedFiles = 0;
  for (const auto& name : v1)
    if (!kept.count(name)) {
      freed += static_cast<int64_t>(fs::file_size(published / name));
      ++freedFiles;
    }
  ASSERT_GE(freedFiles, 4);  // v1's code, greeting, manifest and hash file
  std::string log = Log();
  EXPECT_NE(log.find("[Packages] Removed " + std::to_string(freedFiles) + " files (" + std::to_string(freed) +
                     " bytes) of 'DemoGame' that no kept version names (kept: v3, v2)."),
            std::string::npos)
      << log;
  // Freed before the game started, and the game of v3 runs.
  const size_t removedAt = log.find("that no kept version names");
  const size_t runsAt = log.find("[DemoGame] The game runs: content version v3, code version 2.");
  ASSERT_NE(runsAt, std::string::npos) << log;
  EXPECT_LT(removedAt, runsAt);
  EXPECT_NE(log.find("[DemoGame] Greeting: Welcome to the third version."), std::string::npos);
  // What the cache must never lose.
  EXPECT_TRUE(fs::exists(cache / ".verified"));
  EXPECT_TRUE(fs::is_directory(cache / ".partial"));
  EXPECT_TRUE(fs::exists(temp / "data/PackageState/DemoGame.sequence"));

  // A later launch downloads nothing and frees nothing.
  const int downloads = ContentDownloads();
  launch();
  log = Log();
  EXPECT_NE(log.find("[Asset] Not found any download files !"), std::string::npos) << log;
  EXPECT_EQ(log.find("that no kept version names"), std::string::npos);
  EXPECT_NE(log.find("[DemoGame] The game runs: content version v3, code version 2."), std::string::npos);
  EXPECT_EQ(ContentDownloads(), downloads);
  EXPECT_EQ(CachedNames(cache), kept);
}
