// A downloader process killed in mid-transfer leaves a cache that the next
// run completes without fetching verified files again. The test runs its
// own binary as the downloader process (the Child test, which does nothing
// unless the parent's environment asks it to).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "Platform/Packages/ContentDownloader.h"
#include "Tests/Platform/Packages/PackageTestHelpers.h"
#include "Tests/Support/ChildProcess.h"
#include "Tests/Support/ScriptedHttpServer.h"

using namespace Platform::Packages;
using namespace PackagesTest;
using Reply = TestSupport::ScriptedHttpServer::Reply;

namespace {

// Runs one download over the cache folder until it leaves the Running state and returns that final
// state. The child process and the parent's second run share it, so both plan and fetch in the
// same way and differ only in how many transfers may run at once.
ContentDownloader::State Download(const PackageManifest& manifest, const std::filesystem::path& cacheRoot,
                                  const std::string& base, int maxConcurrent) {
  auto cache = std::make_shared<VerifiedCache>(cacheRoot);
  // Files the cache already has are left out of the plan. This is what lets a second run skip the
  // finished ones.
  auto files = ContentDownloader::Plan(manifest, {}, [&](const auto& f) { return cache->HasFile(f); });
  ContentDownloader::Options options;
  options.maxConcurrent = maxConcurrent;
  ContentDownloader d(manifest.package, files, cache, [&](const std::string& n) { return std::pair{base + n, std::string()}; },
                      options);
  d.Begin();
  // The download moves on through Poll, so the loop has to keep calling it; the short sleep stops
  // it from spinning.
  while (d.GetState() == ContentDownloader::State::Running) {
    d.Poll({}, {});
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return d.GetState();
}

}  // namespace

TEST(KilledDownloader, Child) {
  // In a normal run of the suite the variable is not set and the test skips itself. Only the
  // parent test sets it.
  const char* manifestPath = std::getenv("PACKAGES_CHILD_MANIFEST");
  if (!manifestPath) GTEST_SKIP() << "runs only as the child of TheNextRunCompletesTheCache";
  auto manifest = PackageManifest::Parse(ReadFile(manifestPath));
  // One transfer at a time, with big.bin last in the manifest: the parent counts on the small
  // files being finished while the big one is still under way.
  Download(manifest, std::getenv("PACKAGES_CHILD_CACHE"), std::getenv("PACKAGES_CHILD_BASE"), 1);
}

TEST(KilledDownloader, TheNextRunCompletesTheCache) {
  TempFolder temp;
  TestSupport::ScriptedHttpServer server;
  PackageManifest manifest;
  manifest.package = "Main";
  manifest.version = "v1";
  // 2 << 20 is 2,097,152 bytes. At the 400,000 bytes per second set below, the transfer takes
  // about five seconds, which leaves time to kill the child in the middle of it.
  std::string big = RandomBytes(2 << 20, 99);
  for (int i = 0; i < 4; ++i) {
    std::string bytes = RandomBytes(5000, static_cast<unsigned>(i));
    manifest.files.push_back(FileEntry("small" + std::to_string(i) + ".bin", bytes));
    server.Serve("/small" + std::to_string(i) + ".bin", bytes);
  }
  manifest.files.push_back(FileEntry("big.bin", big));
  Reply slow{200, big};
  slow.bytesPerSecond = 400000;
  // The first request for big.bin gets the slow reply, the second the full-speed one, so only the
  // child's transfer is slowed down.
  server.Script("/big.bin", {slow, Reply{200, big}});
  WriteFile(temp / "manifest", manifest.Serialize());

  auto cacheRoot = temp / "cache";
  // Used here only for paths and checks. The child opens its own cache over the same folder, so
  // what the two share is the files on disk.
  VerifiedCache cache(cacheRoot);
  {
    TestSupport::ChildProcess::Options options;
    options.environment = {{"PACKAGES_CHILD_MANIFEST", (temp / "manifest").string()},
                           {"PACKAGES_CHILD_CACHE", cacheRoot.string()},
                           {"PACKAGES_CHILD_BASE", server.Url("/")}};
    // /proc/self/exe is Linux's link to the running binary, so the child is this same test
    // program, filtered down to the Child test.
    TestSupport::ChildProcess child(std::filesystem::read_symlink("/proc/self/exe").string(),
                                    {"--gtest_filter=KilledDownloader.Child"}, options);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Gives 0 while the partial file does not exist yet, so the wait below goes on instead of
    // throwing.
    auto partialSize = [&] {
      std::error_code ec;
      auto size = std::filesystem::file_size(cache.PartialPathOf("big.bin"), ec);
      return ec ? 0 : size;
    };
    while (std::chrono::steady_clock::now() < deadline && partialSize() < 200000)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // SIGKILL cannot be caught, so the child gets no chance to flush or tidy up.
    child.Signal(SIGKILL);
    // 128 + 9 = 137 shows that the signal ended the child; had it finished by itself, the code
    // would differ.
    EXPECT_EQ(child.Wait(std::chrono::seconds(10)), 128 + SIGKILL);
  }
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(cache.Verify(manifest.files[static_cast<size_t>(i)]));
  EXPECT_FALSE(cache.HasFile(manifest.files[4]));
  std::error_code ec;
  auto partial = std::filesystem::file_size(cache.PartialPathOf("big.bin"), ec);
  ASSERT_FALSE(ec);
  // Both bounds matter: some bytes must have been kept and some must be missing, or the second run
  // would have nothing to resume.
  ASSERT_GT(partial, 0u);
  ASSERT_LT(partial, big.size());

  ASSERT_EQ(Download(manifest, cacheRoot, server.Url("/"), 10), ContentDownloader::State::Succeeded);
  // One request each, all from the child, so the second run did not ask for these files again.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(server.CountFor("/small" + std::to_string(i) + ".bin"), 1u);
  auto requests = server.Requests();
  ASSERT_EQ(server.CountFor("/big.bin"), 2u);
  EXPECT_EQ(requests.back().path, "/big.bin");
  // The second request for big.bin carries a range that does not start at 0, so it continues from
  // the partial file. Verifying the file afterwards shows that the old and new bytes fit together.
  EXPECT_EQ(requests.back().range.rfind("bytes=", 0), 0u);
  EXPECT_NE(requests.back().range, "bytes=0-");
  EXPECT_TRUE(cache.Verify(manifest.files[4]));
}
