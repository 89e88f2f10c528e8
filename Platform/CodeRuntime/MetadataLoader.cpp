/*
 * Keeps two collections behind one mutex: the names of the declared modules and the images loaded
 * for them, keyed by name. A module must be declared before Load accepts its image, and nothing
 * removes an entry from either collection. The queries take the same lock and return copies or
 * flags, so no reference into the store leaves it.
 */
#include "Platform/CodeRuntime/MetadataLoader.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "Engine/Core/Errors.h"

namespace Platform::CodeRuntime {

namespace {

struct Store {
  std::mutex mutex;
  std::vector<std::string> compiled;
  // The transparent comparator lets find take a string_view without building a string.
  std::map<std::string, MetadataImage, std::less<>> loaded;
};

Store& TheStore() {
  static Store* store = new Store();  // never destroyed: may be read during static destruction
  return *store;
}

// The caller must hold the store's mutex; it is not recursive, so this function cannot lock it
// itself.
bool Declared(const Store& s, std::string_view name) {
  return std::find(s.compiled.begin(), s.compiled.end(), name) != s.compiled.end();
}

}  // namespace

void MetadataLoader::DeclareCompiledModule(const std::string& moduleName) {
  if (moduleName.empty()) throw Engine::ArgumentError("A compiled module needs a name.");
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Declared(s, moduleName)) s.compiled.push_back(moduleName);
}

bool MetadataLoader::IsCompiledModule(std::string_view moduleName) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  return Declared(s, moduleName);
}

std::vector<std::string> MetadataLoader::CompiledModules() {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.compiled;
}

MetadataLoadResult MetadataLoader::Load(std::span<const uint8_t> image, MetadataMode mode) {
  if (mode != MetadataMode::Exact && mode != MetadataMode::Superset) return MetadataLoadResult::InvalidMode;
  MetadataImage read;
  // Parsing runs before the lock is taken, so a large image does not hold up other threads.
  if (MetadataLoadResult r = MetadataImage::Read(image, read); r != MetadataLoadResult::Success) return r;
  if (read.kind != mode) return MetadataLoadResult::ModeRejectsImage;
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!Declared(s, read.moduleName)) return MetadataLoadResult::CompiledModuleNotFound;
  // The test and the insertion share one lock: of two threads loading the same module, one gets
  // Success and the other AlreadyLoaded.
  if (s.loaded.count(read.moduleName)) return MetadataLoadResult::AlreadyLoaded;
  // The key is a separate copy, so the stored image keeps its own moduleName.
  std::string name = read.moduleName;
  s.loaded.emplace(std::move(name), std::move(read));
  return MetadataLoadResult::Success;
}

bool MetadataLoader::IsLoaded(std::string_view moduleName) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.loaded.find(moduleName) != s.loaded.end();
}

std::optional<MetadataImage> MetadataLoader::Loaded(std::string_view moduleName) {
  Store& s = TheStore();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.loaded.find(moduleName);
  if (it == s.loaded.end()) return std::nullopt;
  return it->second;
}

}  // namespace Platform::CodeRuntime
