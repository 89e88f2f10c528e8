// What the cache keeps once a version is complete: the current and the
// previous version's files, and what the pruning walk never touches.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Platform/Packages/CachePruning.h"
#include "Platform/Packages/ContentLayout.h"
#include "Tests/Platform/Packages/PackageTestHelpers.h"

using namespace Platform::Packages;
using namespace PackagesTest;
namespace fs = std::filesystem;

namespace {

class CachePruningTest : public ::testing::Test {
 protected:
  // A version holding `names` (each file's bytes are its name), with its
  // manifest and hash file accepted into the cache; its content files are
  // cached too unless `cached` is false. The manifest's stamp is set a
  // second apart per call, in call order.
  PackageManifest Version(const std::string& version, const std::vector<std::string>& names, bool cached = true) {
    PackageManifest m;
    m.package = "P";
    m.version = version;
    for (const auto& name : names) {
      m.files.push_back(FileEntry(name, "bytes of " + name));
      if (cached) WriteFile(cache.PathOf(name), "bytes of " + name);
    }
    const fs::path manifest = cache.PathOf(ContentLayout::ManifestFileName("P", version));
    WriteFile(manifest, m.Serialize());
    WriteFile(cache.PathOf(ContentLayout::HashFileName("P", version)), "hash of " + version);
    fs::last_write_time(manifest, fs::file_time_type::clock::now() - std::chrono::hours(1) +
                                      std::chrono::seconds(++stamps));
    return m;
  }
  CachePruning::Result Prune(const PackageManifest& current) {
    return CachePruning::KeepCurrentAndPrevious(cache, folder / "builtin", current);
  }
  std::set<std::string> Cached() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(cache.Root()))
      if (entry.is_regular_file() && entry.path().filename() != ".verified")
        names.insert(entry.path().filename().string());
    return names;
  }
  static std::set<std::string> Files(const std::vector<std::string>& versions,
                                     const std::vector<std::string>& content) {
    std::set<std::string> names(content.begin(), content.end());
    for (const auto& v : versions) {
      names.insert(ContentLayout::ManifestFileName("P", v));
      names.insert(ContentLayout::HashFileName("P", v));
    }
    return names;
  }

  TempFolder folder;
  VerifiedCache cache{folder / "cache"};
  int stamps = 0;
};

}  // namespace

TEST_F(CachePruningTest, KeepsTheCurrentAndPreviousVersionsAndNothingTheWalkMustNotTouch) {
  Version("v1", {"a.bin", "old.bin"});
  Version("v2", {"a.bin", "b.bin"});
  // The current version's "c.bin" is built in only; the built-in folder
  // also holds a file no manifest names.
  WriteFile(folder / "builtin" / "c.bin", "bytes of c.bin");
  WriteFile(folder / "builtin" / "stray.bin", "not named");
  PackageManifest v3;
  v3.package = "P";
  v3.version = "v3";
  v3.files = {FileEntry("b.bin", "bytes of b.bin"), FileEntry("c.bin", "bytes of c.bin"), FileEntry("d.bin", "bytes of d.bin")};
  WriteFile(cache.PathOf("d.bin"), "bytes of d.bin");
  WriteFile(cache.PathOf(ContentLayout::ManifestFileName("P", "v3")), v3.Serialize());
  WriteFile(cache.PathOf(ContentLayout::HashFileName("P", "v3")), "hash of v3");
  // Left alone: the partial download of a transfer, an atomic write in
  // flight, a dot file, a folder, and the index lines of kept files.
  WriteFile(cache.PartialPathOf("e.bin"), "partial");
  WriteFile(cache.Root() / "P_v4.manifest.tmp1234", "write in flight");
  WriteFile(cache.Root() / ".hidden", "dot file");
  fs::create_directories(cache.Root() / "folder.bin");
  WriteFile(cache.Root() / "folder.bin" / "inner.bin", "inside a folder");

  const int64_t freed = static_cast<int64_t>(fs::file_size(cache.PathOf("old.bin")) +
                                             fs::file_size(cache.PathOf("P_v1.manifest")) +
                                             fs::file_size(cache.PathOf("P_v1.hash")));
  for (const char* name : {"a.bin", "old.bin"}) ASSERT_TRUE(cache.Verify(FileEntry(name, std::string("bytes of ") + name)));
  auto r = Prune(v3);
  ASSERT_TRUE(r.pruned) << r.skipped;
  EXPECT_EQ(r.keptVersions, (std::vector<std::string>{"v3", "v2"}));
  EXPECT_EQ(r.removedFiles, 3);
  EXPECT_EQ(r.removedBytes, freed);
  cache.FlushIndex();
  std::set<std::string> expected = Files({"v2", "v3"}, {"a.bin", "b.bin", "d.bin"});
  expected.insert({"P_v4.manifest.tmp1234", ".hidden"});
  EXPECT_EQ(Cached(), expected);
  EXPECT_TRUE(fs::exists(cache.PartialPathOf("e.bin")));
  EXPECT_TRUE(fs::exists(cache.Root() / "folder.bin" / "inner.bin"));
  EXPECT_EQ(ReadFile(folder / "builtin" / "stray.bin"), "not named");
  EXPECT_EQ(ReadFile(folder / "builtin" / "c.bin"), "bytes of c.bin");
  // The index keeps the lines of the kept files (built-in ones too), and
  // drops the removed file's.
  const std::string index = ReadFile(cache.Root() / ".verified");
  for (const char* name : {"a.bin", "b.bin", "d.bin"})
    EXPECT_NE(index.find(fs::absolute(cache.PathOf(name)).string()), std::string::npos) << name;
  EXPECT_NE(index.find(fs::absolute(folder / "builtin" / "c.bin").string()), std::string::npos);
  EXPECT_EQ(index.find("old.bin"), std::string::npos);
}

TEST_F(CachePruningTest, ThePreviousVersionIsTheOneMadeCurrentLast) {
  Version("v1", {"one.bin"});
  auto v2 = Version("v2", {"two.bin"});
  auto v3 = Version("v3", {"three.bin"});
  ASSERT_TRUE(Prune(v3).pruned);  // keeps v3 and v2
  EXPECT_EQ(Cached(), Files({"v2", "v3"}, {"two.bin", "three.bin"}));
  // A rollback to v2 keeps v3, the version started before it.
  auto r = Prune(v2);
  EXPECT_EQ(r.keptVersions, (std::vector<std::string>{"v2", "v3"}));
  EXPECT_EQ(r.removedFiles, 0);
  // v4 after the rollback keeps v2, not v3 (published later, started earlier).
  auto v4 = Version("v4", {"four.bin"});
  fs::last_write_time(cache.PathOf("P_v4.manifest"), fs::file_time_type::clock::now() + std::chrono::hours(1));
  r = Prune(v4);
  EXPECT_EQ(r.keptVersions, (std::vector<std::string>{"v4", "v2"}));
  EXPECT_EQ(Cached(), Files({"v2", "v4"}, {"two.bin", "four.bin"}));
}

TEST_F(CachePruningTest, RemovesNothingWhenTheVersionIsIncompleteOrThePreviousManifestDoesNotRead) {
  Version("v1", {"one.bin"});
  Version("v2", {"two.bin"});
  auto v3 = Version("v3", {"three.bin", "missing.bin"}, /*cached=*/false);
  WriteFile(cache.PathOf("three.bin"), "bytes of three.bin");
  // A cached copy that does not match counts as missing too.
  WriteFile(cache.PathOf("missing.bin"), "other bytes");
  auto r = Prune(v3);
  EXPECT_FALSE(r.pruned);
  EXPECT_NE(r.skipped.find("missing.bin"), std::string::npos) << r.skipped;
  EXPECT_TRUE(fs::exists(cache.PathOf("one.bin")));

  WriteFile(cache.PathOf("missing.bin"), "bytes of missing.bin");
  WriteFile(cache.PathOf("P_v2.manifest"), "{ not a manifest");
  r = Prune(v3);
  EXPECT_FALSE(r.pruned);
  EXPECT_NE(r.skipped.find("'v2'"), std::string::npos) << r.skipped;
  EXPECT_TRUE(fs::exists(cache.PathOf("one.bin")));
  EXPECT_TRUE(fs::exists(cache.PathOf("P_v1.manifest")));
}
