#include "Platform/Packages/VerifiedCache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>

#include "Engine/Core/Errors.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/Sha256.h"

namespace Platform::Packages {
namespace {

// What a file looked like when its hash matched: any change to these means
// the bytes may have changed and the file is hashed again.
// The change time is in it because the modification time can be put back
// (`touch -r`, a restore that keeps times) and the change time cannot.
struct Stamp {
  int64_t size = -1;
  int64_t mtimeNs = 0;
  int64_t ctimeNs = 0;
  uint64_t inode = 0;
  uint64_t device = 0;
  bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> StampOf(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return Stamp{static_cast<int64_t>(st.st_size), int64_t{st.st_mtim.tv_sec} * 1000000000 + st.st_mtim.tv_nsec,
               int64_t{st.st_ctim.tv_sec} * 1000000000 + st.st_ctim.tv_nsec, static_cast<uint64_t>(st.st_ino),
               static_cast<uint64_t>(st.st_dev)};
}

struct Verification {
  std::string sha256;
  Stamp stamp;
};

// Verifications per cache folder: absolute path -> what matched. Loaded
// from the folder's index once, written back (atomically) after a change.
struct Index {
  bool loaded = false;
  std::map<std::string, Verification> files;
  // Matches recorded since the index was last written. They are written at
  // most every kIndexWriteInterval (and by FlushIndex), since each write is
  // the whole index: writing it per file made a download of n files write
  // n^2 lines. A match lost at a crash only costs a hash on the next run.
  bool unsaved = false;
  std::chrono::steady_clock::time_point savedAt{};
};
constexpr auto kIndexWriteInterval = std::chrono::milliseconds(250);
std::mutex s_VerifiedMutex;
// Never destroyed: caches held by static objects (a package kept by the
// asset manager) flush their index from their destructors at exit, after
// function-local statics would already be gone.
std::map<std::string, Index>& Indexes() {
  static auto* indexes = new std::map<std::string, Index>;
  return *indexes;
}

constexpr const char* kIndexName = ".verified";

// Files whose bytes this process hashed (or committed) and found matching,
// by absolute path, with the stamp they had then: a later read of such a
// file with the same stamp is not hashed again. Never written to disk: a
// new process hashes each file at its first read, since bit rot keeps the
// stamp. Guarded by s_VerifiedMutex; never destroyed, like the indexes.
std::map<std::string, Verification>& HashedHere() {
  static auto* hashed = new std::map<std::string, Verification>;
  return *hashed;
}

bool IsHashedHere(const std::string& key, const Stamp& stamp, const std::string& sha256) {
  auto it = HashedHere().find(key);
  return it != HashedHere().end() && it->second.stamp == stamp && it->second.sha256 == sha256;
}

// The whole file when it has `size` bytes; nullopt when it cannot be read.
std::optional<std::string> ReadSized(const std::filesystem::path& path, int64_t size) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<size_t>(size), '\0');
  if (size > 0 && !in.read(bytes.data(), size)) return std::nullopt;
  if (in.peek() != std::char_traits<char>::eof()) return std::nullopt;  // grew since its stamp was taken
  return bytes;
}

// One line per file: sha256 size mtime-ns ctime-ns inode device path. A line
// of another form (one written before the change time was kept) is skipped:
// its file is hashed once more.
Index& LoadIndex(const std::filesystem::path& root) {
  Index& index = Indexes()[root.string()];
  if (index.loaded) return index;
  index.loaded = true;
  std::ifstream in(root / kIndexName);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    Verification v;
    std::string path;
    if (!(fields >> v.sha256 >> v.stamp.size >> v.stamp.mtimeNs >> v.stamp.ctimeNs >> v.stamp.inode >> v.stamp.device))
      continue;
    if (fields.get() != ' ') continue;
    std::getline(fields, path);
    if (v.sha256.size() == 64 && !path.empty() && path.front() == '/') index.files[path] = v;
  }
  return index;
}

// Best effort: a lost index only costs a hash on the next run.
void SaveIndex(const std::filesystem::path& root, Index& index) {
  index.unsaved = false;
  index.savedAt = std::chrono::steady_clock::now();
  const std::filesystem::path target = root / kIndexName;
  const std::filesystem::path temp = root / (std::string(kIndexName) + ".tmp" + std::to_string(::getpid()));
  {
    std::ofstream out(temp, std::ios::trunc);
    for (const auto& [path, v] : index.files) {
      out << v.sha256 << ' ' << v.stamp.size << ' ' << v.stamp.mtimeNs << ' ' << v.stamp.ctimeNs << ' ' << v.stamp.inode
          << ' ' << v.stamp.device << ' ' << path << '\n';
    }
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(temp, ec);
      return;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, target, ec);
  if (ec) std::filesystem::remove(temp, ec);
}

// Records a match; writes the index when the last write is old enough.
void Record(const std::filesystem::path& root, Index& index, const std::string& key, Verification v) {
  index.files[key] = std::move(v);
  const auto now = std::chrono::steady_clock::now();
  if (now - index.savedAt >= kIndexWriteInterval) {
    SaveIndex(root, index);
  } else {
    index.unsaved = true;
  }
}

void CheckName(std::string_view name) {
  if (!ContentLayout::IsPlainName(name))
    throw Engine::ArgumentError("The cache file name '" + std::string(name) + "' is not a plain file name.");
}

}  // namespace

VerifiedCache::VerifiedCache(std::filesystem::path root) : m_Root(std::filesystem::absolute(std::move(root))) {
  std::filesystem::create_directories(m_Root / ".partial");
  // An index write that a killed process left half done is of no use.
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(m_Root, ec)) {
    if (entry.path().filename().string().rfind(std::string(kIndexName) + ".tmp", 0) == 0) std::filesystem::remove(entry.path(), ec);
  }
}

std::filesystem::path VerifiedCache::PathOf(std::string_view name) const {
  CheckName(name);
  return m_Root / std::string(name);
}

std::filesystem::path VerifiedCache::PartialPathOf(std::string_view name) const {
  CheckName(name);
  return m_Root / ".partial" / (std::string(name) + ".part");
}

bool VerifiedCache::HasFile(const PackageManifest::File& file) const {
  std::error_code ec;
  auto size = std::filesystem::file_size(PathOf(file.name), ec);
  return !ec && static_cast<int64_t>(size) == file.size;
}

bool VerifiedCache::VerifyAt(const std::filesystem::path& path, const PackageManifest::File& file) const {
  const std::string key = std::filesystem::absolute(path).string();
  const std::optional<Stamp> stamp = StampOf(path);
  {
    std::lock_guard lock(s_VerifiedMutex);
    Index& index = LoadIndex(m_Root);
    auto it = index.files.find(key);
    if (stamp && stamp->size == file.size && it != index.files.end() && it->second.stamp == *stamp &&
        it->second.sha256 == file.sha256) {
      return true;
    }
    HashedHere().erase(key);
    if (it != index.files.end()) {
      index.files.erase(it);
      SaveIndex(m_Root, index);
    }
  }
  if (!stamp || stamp->size != file.size) return false;
  auto hash = Sha256::HexOfFile(path);
  if (!hash || *hash != file.sha256) return false;
  // The stamp taken before hashing: a change made while hashing shows next time.
  std::lock_guard lock(s_VerifiedMutex);
  Index& index = LoadIndex(m_Root);
  HashedHere()[key] = Verification{file.sha256, *stamp};
  Record(m_Root, index, key, Verification{file.sha256, *stamp});
  return true;
}

void VerifiedCache::Forget(const std::filesystem::path& path) const {
  const std::string key = std::filesystem::absolute(path).string();
  std::lock_guard lock(s_VerifiedMutex);
  HashedHere().erase(key);
  Index& index = LoadIndex(m_Root);
  if (index.files.erase(key) > 0) SaveIndex(m_Root, index);
}

std::optional<std::filesystem::path> VerifiedCache::Locate(const std::filesystem::path& builtInFolder,
                                                           const PackageManifest::File& file) const {
  if (!builtInFolder.empty()) {
    std::filesystem::path builtIn = builtInFolder / file.name;
    if (VerifyAt(builtIn, file)) return builtIn;
  }
  std::filesystem::path cached = PathOf(file.name);
  if (VerifyAt(cached, file)) return cached;
  std::error_code ec;
  std::filesystem::remove(cached, ec);
  return std::nullopt;
}

bool VerifiedCache::Verify(const PackageManifest::File& file) const { return Locate({}, file).has_value(); }

std::optional<std::string> VerifiedCache::Read(const std::filesystem::path& builtInFolder, const PackageManifest::File& file,
                                               std::vector<std::filesystem::path>* refused) const {
  struct Copy {
    std::filesystem::path path;
    std::string key;  // the absolute path
    bool cached;
    std::optional<Stamp> stamp;
    bool remembered = false;
    bool hashedHere = false;
  };
  std::vector<Copy> copies;
  if (!builtInFolder.empty()) copies.push_back({builtInFolder / file.name, {}, false, {}});
  copies.push_back({PathOf(file.name), {}, true, {}});
  {
    std::lock_guard lock(s_VerifiedMutex);
    Index& index = LoadIndex(m_Root);
    for (Copy& c : copies) {
      c.key = std::filesystem::absolute(c.path).string();
      c.stamp = StampOf(c.path);
      auto it = index.files.find(c.key);
      c.remembered = c.stamp && it != index.files.end() && it->second.stamp == *c.stamp && it->second.sha256 == file.sha256;
      c.hashedHere = c.stamp && IsHashedHere(c.key, *c.stamp, file.sha256);
    }
  }
  // A copy remembered as good is read before one that is not (a built-in
  // copy refused earlier is then not read again while a good cached one is there).
  std::stable_partition(copies.begin(), copies.end(), [](const Copy& c) { return c.remembered || c.hashedHere; });
  for (const Copy& c : copies) {
    if (!c.stamp) continue;  // missing (or not a regular file)
    std::optional<std::string> bytes;
    if (c.stamp->size == file.size) bytes = ReadSized(c.path, file.size);
    // Hashed once per process per file: a copy this process has hashed and
    // whose stamp has not moved since is read without hashing.
    if (bytes && c.hashedHere) return bytes;
    if (bytes && Sha256::HexOf(*bytes) == file.sha256) {
      // The stamp taken before reading: a change made while reading shows next time.
      std::lock_guard lock(s_VerifiedMutex);
      HashedHere()[c.key] = Verification{file.sha256, *c.stamp};
      if (c.remembered) return bytes;
      Index& index = LoadIndex(m_Root);
      Record(m_Root, index, c.key, Verification{file.sha256, *c.stamp});
      return bytes;
    }
    if (c.cached) {
      std::error_code ec;
      std::filesystem::remove(c.path, ec);
    }
    Forget(c.path);
    if (refused) refused->push_back(c.path);
  }
  return std::nullopt;
}

std::optional<std::string> VerifiedCache::ReadMatching(const std::filesystem::path& path, const PackageManifest::File& file) {
  const std::string key = std::filesystem::absolute(path).string();
  const std::optional<Stamp> stamp = StampOf(path);
  if (!stamp || stamp->size != file.size) return std::nullopt;
  bool hashedHere;
  {
    std::lock_guard lock(s_VerifiedMutex);
    hashedHere = IsHashedHere(key, *stamp, file.sha256);
  }
  std::optional<std::string> bytes = ReadSized(path, file.size);
  if (!bytes || hashedHere) return bytes;
  const bool matches = Sha256::HexOf(*bytes) == file.sha256;
  std::lock_guard lock(s_VerifiedMutex);
  if (!matches) {
    HashedHere().erase(key);
    return std::nullopt;
  }
  HashedHere()[key] = Verification{file.sha256, *stamp};
  return bytes;
}

void VerifiedCache::Commit(const std::filesystem::path& partial, const PackageManifest::File& file) const {
  std::filesystem::path path = PathOf(file.name);
  std::filesystem::rename(partial, path);  // atomic within one file system
  // The caller checked the bytes: remember them as verified as they now lie.
  // The root is absolute, so the path is its key as it is.
  if (std::optional<Stamp> stamp = StampOf(path)) {
    std::string key = path.string();
    std::lock_guard lock(s_VerifiedMutex);
    Index& index = LoadIndex(m_Root);
    HashedHere()[key] = Verification{file.sha256, *stamp};
    Record(m_Root, index, std::move(key), Verification{file.sha256, *stamp});
  }
}

void VerifiedCache::FlushIndex() const {
  std::lock_guard lock(s_VerifiedMutex);
  auto it = Indexes().find(m_Root.string());
  if (it != Indexes().end() && it->second.unsaved) SaveIndex(m_Root, it->second);
}

VerifiedCache::~VerifiedCache() {
  try {
    FlushIndex();
  } catch (...) {
    // Best effort, as every write of the index.
  }
}

void VerifiedCache::Remove(std::string_view name) const {
  std::error_code ec;
  std::filesystem::remove(PathOf(name), ec);
  std::filesystem::remove(PartialPathOf(name), ec);
  std::lock_guard lock(s_VerifiedMutex);
  HashedHere().erase(PathOf(name).string());
  Index& index = LoadIndex(m_Root);
  if (index.files.erase(PathOf(name).string()) > 0) SaveIndex(m_Root, index);
}

}  // namespace Platform::Packages
