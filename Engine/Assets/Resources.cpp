/*
 * Finds assets by a path inside a resource folder, first among those registered from code, then
 * among files, whose extension decides the forms they are read as. Load and LoadAll normalize the
 * path, gather files and pass each through LoadForm, which decodes it or answers from the cache;
 * the caller's predicate then picks what fits. Reading a document can lead back here for the
 * assets it refers to, and the `loading` set stops cycles. The shared State has no lock, so calls
 * must not overlap between threads.
 */
#include "Engine/Assets/Resources.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "Engine/Assets/AudioClip.h"
#include "Engine/Assets/DataAsset.h"
#include "Engine/Assets/SubAssets.h"
#include "Engine/Assets/Documents.h"
#include "Engine/Core/Errors.h"
#include "Engine/Core/Log.h"
#include "Engine/Assets/ObjectTemplate.h"
#include "Engine/Assets/Sprite.h"
#include "Engine/Assets/TextAsset.h"
#include "Engine/Assets/Texture2D.h"
#include "Engine/Reflection/TypeRegistry.h"

namespace Engine {

namespace {

namespace fs = std::filesystem;

// Part of the cache key, because one file can yield several assets: a .png is both a texture and a
// sprite.
enum class Form { Text, Texture, Sprite, DataAsset, Template, Audio };

// Keys of `registered` are normalized paths. `pathOf` is the reverse index for PathOf; its raw
// pointers serve only as keys.
struct State {
  std::optional<fs::path> folder;
  std::map<std::string, Ref<Object>> registered;
  std::map<std::pair<std::string, Form>, Ref<Object>> cache;  // by file path and form
  std::unordered_map<const Object*, std::string> pathOf;
  std::set<std::string> loading;  // files being read (cycles between documents)
};

State& S() {
  static State s;
  return s;
}

// Beside the executable, so the result does not depend on the working directory, which is only the
// fallback.
fs::path DefaultFolder() {
  char buf[4096];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return fs::current_path() / "Resources";
  return fs::path(std::string(buf, static_cast<size_t>(n))).parent_path() / "Resources";
}

fs::path FolderOf(State& s) { return s.folder ? *s.folder : DefaultFolder(); }

// A clean relative path, or nullopt for one that could leave the folder.
std::optional<std::string> Normalize(std::string_view path, bool allowEmpty) {
  // "a//./b/" becomes "a/b": empty and "." parts are dropped. "a/../b" is refused even though it
  // would stay inside.
  std::string out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    std::string_view part = path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") {
      // A NUL would cut the path short in system calls, and a backslash is a separator on some
      // platforms.
      if (part.find('\\') != std::string_view::npos || part.find('\0') != std::string_view::npos) return std::nullopt;
      if (!out.empty()) out += '/';
      out += part;
    } else if (start == 0 && slash == 0) {
      return std::nullopt;  // absolute
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // "" and "." end up empty; LoadAll accepts that as the whole folder, while the other callers
  // need a name.
  if (out.empty() && !allowEmpty) return std::nullopt;
  return out;
}

// The order counts: callers take the first form their predicate accepts, so one that accepts both
// gets the texture of a .png. The comparisons with literals are case-sensitive, and an extension
// matched by no test is read as text.
std::vector<Form> FormsOf(const fs::path& file) {
  const std::string ext = file.extension().string();
  if (ext == ".png") return {Form::Texture, Form::Sprite};
  if (ext == ".asset") return {Form::DataAsset};
  if (ext == ".template") return {Form::Template};
  if (AudioClip::IsAudioExtension(ext)) return {Form::Audio};
  return {Form::Text};
}

// Throws FormatError so that LoadForm handles an unreadable file like a malformed one. Binary mode
// keeps the bytes unchanged.
std::string ReadFile(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw FormatError("cannot read '" + file.string() + "'");
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

// A failure is not cached, so the next request reads the file again. Outside any document it is
// logged and gives an empty Ref; inside one it is thrown on.
Ref<Object> LoadForm(State& s, const fs::path& file, const std::string& resourcePath, Form form) {
  auto key = std::make_pair(file.string(), form);
  // A cached asset that has since been destroyed is loaded anew, and its entry replaced below.
  if (auto it = s.cache.find(key); it != s.cache.end() && IsAlive(it->second)) return it->second;
  const std::string name = fs::path(resourcePath).filename().string();
  Ref<Object> asset;
  try {
    switch (form) {
      case Form::Text:
        asset = MakeObject<TextAsset>(ReadFile(file), name);
        break;
      case Form::Texture: {
        std::string bytes = ReadFile(file);
        auto texture = MakeObject<Texture2D>(0, 0);
        std::string why;
        if (!texture->LoadImage({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}, &why)) {
          throw FormatError("'" + file.string() + "' cannot be loaded as a texture: " + why);
        }
        texture->SetName(name);
        asset = texture;
        break;
      }
      case Form::Sprite: {
        // Goes through the texture form, so the sprite shares the cached texture with direct
        // texture loads.
        Ref<Texture2D> texture = LoadForm(s, file, resourcePath, Form::Texture).As<Texture2D>();
        if (!texture) return {};
        // Covers the whole image: 64 by 32 pixels give Rect(0, 0, 64, 32).
        asset = Sprite::Create(texture, Rect(0, 0, static_cast<float>(texture->Width()), static_cast<float>(texture->Height())));
        break;
      }
      case Form::Audio:
        asset = AudioClip::Decode(name, ReadFile(file));
        break;
      case Form::DataAsset:
      case Form::Template: {
        // If A refers to B and B to A, the set holds both when A comes up again, and the insertion
        // fails. The throw happens before `done` exists, so the outer load's entry stays.
        if (!s.loading.insert(file.string()).second) {
          throw FormatError("'" + file.string() + "' refers to itself through its asset references");
        }
        // Erases the entry on exceptions too; a leftover would make the next load of this file
        // look like a cycle.
        struct Done {
          State& s;
          std::string f;
          ~Done() { s.loading.erase(f); }
        } done{s, file.string()};
        std::string text = ReadFile(file);
        if (form == Form::DataAsset) asset = Documents::ReadDataAsset(text, name, file.string());
        else asset = Documents::ReadTemplate(text, name, file.string());
        break;
      }
    }
  } catch (const FormatError& e) {
    // Unwinding has already removed this file's own entry, so what remains are the documents
    // around it.
    if (!s.loading.empty()) throw;  // inside another document: that one fails as a whole
    Log::Error(std::string("Resources: ") + e.what());
    return {};
  }
  s.cache[key] = asset;
  s.pathOf[asset.Get()] = resourcePath;
  return asset;
}

// The files of the folder whose name without its last extension is `stem`.
std::vector<fs::path> Candidates(const fs::path& dir, const std::string& stem) {
  std::vector<fs::path> out;
  std::error_code ec;
  // A missing folder is no error: it has no candidates.
  if (!fs::is_directory(dir, ec)) return out;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (!entry.is_regular_file(ec)) continue;
    const fs::path& p = entry.path();
    // Stem "hero" matches "hero.png" and "hero.txt"; "a.b.txt" matches only "a.b".
    if (p.stem().string() == stem || (p.extension().empty() && p.filename().string() == stem)) out.push_back(p);
  }
  // Directory order is unspecified; sorting fixes which file is tried first, here "hero.png"
  // before "hero.txt".
  std::sort(out.begin(), out.end());
  return out;
}

// Tests for life first, so the predicate is not handed a destroyed object.
bool Accepted(const Ref<Object>& asset, const std::function<bool(const Object&)>& accepts) {
  return IsAlive(asset) && accepts(*asset);
}

}  // namespace

// Cached assets came from the old folder; registered ones do not depend on it and stay.
void Resources::SetFolder(const std::filesystem::path& folder) {
  S().folder = folder;
  S().cache.clear();
}

std::filesystem::path Resources::Folder() { return FolderOf(S()); }

void Resources::Register(const std::string& path, const Ref<Object>& asset) {
  if (!asset.IsPresent()) throw ArgumentNullError("asset");
  std::optional<std::string> clean = Normalize(path, false);
  if (!clean) throw ArgumentError("The resource path '" + path + "' is not a relative path inside the resources.");
  // An unnamed asset registered as "ui/ok" is named "ok"; an existing name is kept.
  if (asset->GetName().empty()) asset->SetName(fs::path(*clean).filename().string());
  S().registered[*clean] = asset;
  S().pathOf[asset.Get()] = *clean;
}

bool Resources::Unregister(const std::string& path) {
  std::optional<std::string> clean = Normalize(path, false);
  if (!clean) return false;
  auto it = S().registered.find(*clean);
  if (it == S().registered.end()) return false;
  // Must precede the erase below, which invalidates `it`.
  S().pathOf.erase(it->second.Get());
  S().registered.erase(it);
  return true;
}

void Resources::Clear() {
  S().registered.clear();
  S().cache.clear();
  S().pathOf.clear();
}

// Capturing `type` by reference is enough, as the predicate is used only during this call. An
// object whose type is not registered is refused.
Ref<Object> Resources::Load(std::string_view path, const TypeInfo& type) {
  return Load(path, [&type](const Object& o) {
    const TypeInfo* t = TypeRegistry::TypeOf(o);
    return t && type.IsAssignableFrom(*t);
  });
}

Ref<Object> Resources::Load(std::string_view path, const std::function<bool(const Object&)>& accepts) {
  State& s = S();
  std::optional<std::string> clean = Normalize(path, false);
  if (!clean) return {};
  // A registered asset the predicate refuses does not end the search: files of the same path are
  // still tried.
  if (auto it = s.registered.find(*clean); it != s.registered.end() && Accepted(it->second, accepts)) return it->second;
  const fs::path rel(*clean);
  for (const fs::path& file : Candidates(FolderOf(s) / rel.parent_path(), rel.filename().string())) {
    for (Form form : FormsOf(file)) {
      // Forms tried before the fitting one are loaded and cached too: asking for the sprite of a
      // .png loads its texture first.
      Ref<Object> asset = LoadForm(s, file, *clean, form);
      if (Accepted(asset, accepts)) return asset;
    }
  }
  // "Parent/Name": a part of the asset at "Parent" (a mixer's group...).
  if (const size_t slash = clean->rfind('/'); slash != std::string::npos) {
    // Each recursion drops the last part of the path, so it ends. For "a/b/c" the owner "a/b" may
    // itself be a part of "a".
    Ref<SubAssets> owner = Load(std::string_view(*clean).substr(0, slash), &Accepts<SubAssets>).As<SubAssets>();
    if (owner) {
      Ref<Object> part = owner->FindSubAsset(std::string_view(*clean).substr(slash + 1));
      if (Accepted(part, accepts)) return part;
    }
  }
  return {};
}

std::vector<Ref<Object>> Resources::LoadAll(std::string_view folder, const TypeInfo& type) {
  return LoadAll(folder, [&type](const Object& o) {
    const TypeInfo* t = TypeRegistry::TypeOf(o);
    return t && type.IsAssignableFrom(*t);
  });
}

std::vector<Ref<Object>> Resources::LoadAll(std::string_view folder, const std::function<bool(const Object&)>& accepts) {
  State& s = S();
  std::optional<std::string> clean = Normalize(folder, true);
  if (!clean) return {};
  // The trailing slash keeps "ui" from matching "uikit/x"; an empty prefix matches every
  // registered path.
  const std::string prefix = clean->empty() ? std::string() : *clean + "/";
  std::vector<std::pair<std::string, Ref<Object>>> found;
  for (const auto& [path, asset] : s.registered) {
    if (path.rfind(prefix, 0) == 0 && Accepted(asset, accepts)) found.emplace_back(path, asset);
  }
  const fs::path root = FolderOf(s);
  const fs::path dir = root / *clean;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) {
    std::vector<fs::path> files;
    // An error ends the walk but keeps the files found so far.
    for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      // Relative to the root rather than to `dir`, so the path is the one Load takes:
      // "ui/hero.png" gives "ui/hero".
      fs::path rel = fs::relative(file, root, ec);
      std::string resourcePath = (rel.parent_path() / rel.stem()).generic_string();
      // Holds even when the predicate refused the registered asset, unlike in Load.
      if (s.registered.count(resourcePath)) continue;  // hidden by a registered asset
      for (Form form : FormsOf(file)) {
        Ref<Object> asset = LoadForm(s, file, resourcePath, form);
        if (Accepted(asset, accepts)) {
          found.emplace_back(resourcePath, asset);
          // One asset per file at most, the first form accepted.
          break;
        }
      }
    }
  }
  // Merges registered assets and files into path order; being stable, it leaves files that share a
  // path in their sorted order.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Ref<Object>> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

// Looks up by address alone, so an equal copy of an asset is not found.
std::optional<std::string> Resources::PathOf(const Object& asset) {
  auto it = S().pathOf.find(&asset);
  if (it == S().pathOf.end()) return std::nullopt;
  return it->second;
}

}  // namespace Engine
