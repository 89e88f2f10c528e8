// The verified cache's index of matched files, as later runs read it.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Platform/Packages/VerifiedCache.h"
#include "Tests/Platform/Packages/PackageTestHelpers.h"

using namespace Platform::Packages;
using namespace PackagesTest;

namespace {

// Each entry is built from the same bytes that go to the partial path, so what Commit finds on
// disk matches its manifest entry. The loop index seeds the bytes, which keeps them the same on
// each run.
std::vector<PackageManifest::File> CommitFiles(const VerifiedCache& cache, int count) {
  std::vector<PackageManifest::File> files;
  for (int i = 0; i < count; ++i) {
    const std::string bytes = RandomBytes(100, static_cast<unsigned>(i));
    auto file = FileEntry("f" + std::to_string(i) + ".bin", bytes);
    WriteFile(cache.PartialPathOf(file.name), bytes);
    cache.Commit(cache.PartialPathOf(file.name), file);
    files.push_back(file);
  }
  return files;
}

// Hash and name are sought as separate substrings, so the index layout is left open. One name
// can't pass for another: "f1.bin" does not occur in "f11.bin".
void ExpectIndexed(const TempFolder& folder, const std::vector<PackageManifest::File>& files) {
  const std::string index = ReadFile(folder / "cache" / ".verified");
  for (const auto& f : files) {
    EXPECT_NE(index.find(f.sha256), std::string::npos) << f.name;
    EXPECT_NE(index.find(f.name), std::string::npos) << f.name;
  }
}

}  // namespace

TEST(VerifiedCacheIndex, CommitsInQuickSuccessionAreAllWrittenByFlushIndex) {
  TempFolder folder;
  VerifiedCache cache(folder / "cache");
  auto files = CommitFiles(cache, 40);
  // The cache object is still alive when the index is read, so its destructor can't be what wrote
  // the entries.
  cache.FlushIndex();
  ExpectIndexed(folder, files);
}

TEST(VerifiedCacheIndex, TheLastCacheObjectWritesWhatIsStillUnwritten) {
  TempFolder folder;
  std::vector<PackageManifest::File> files;
  {
    // This is the only owner, so the cache is destroyed at the closing brace, before the index is
    // read, and FlushIndex is not called.
    auto cache = std::make_shared<VerifiedCache>(folder / "cache");
    files = CommitFiles(*cache, 40);
  }
  ExpectIndexed(folder, files);
}
