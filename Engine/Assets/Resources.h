// Engine::Resources: the built-in resources: a folder shipped beside the
// program ("Resources" next to the executable unless SetFolder says
// otherwise) plus assets registered in memory.
//
// Paths are relative, "/"-separated and without the file extension:
// "Sprites/hero" names "Sprites/hero.png" in the folder. What a file becomes
// depends on its extension:
//   .asset     a data asset document (Engine/Assets/DOCUMENTS.md)
//   .template  an object template document
//   .png       a Texture2D, or a Sprite over the whole texture when a sprite
//              is asked for
//   .wav .ogg .flac  an AudioClip
// A path "A/B" that names no file names the part "B" of the asset at "A"
// when that asset has named parts (SubAssets: a mixer's groups).
//   any other  a TextAsset with the file's bytes (".txt", ".json", ".bytes"...)
// An asset registered in memory under a path hides the folder's file.
//
// Load gives the asset at a path that is of the asked type, or a null Ref
// when there is none (missing, another type, or a document that does not
// read: that one is written to the log at error level). Loaded assets are
// kept: the next Load of the same path and type gives the same object until
// it is destroyed. A path with ".." or a leading "/" never leaves the folder:
// it names nothing.
//
// Threads: main thread.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Engine/Core/Object.h"
#include "Engine/Reflection/TypeInfo.h"

namespace Engine {

class Resources {
 public:
  static void SetFolder(const std::filesystem::path& folder);
  static std::filesystem::path Folder();

  // Registers `asset` under `path` (replacing what was there) and names it
  // after the path's last part when it has no name. Throws ArgumentNullError
  // for a null asset and ArgumentError for an invalid path.
  static void Register(const std::string& path, const Ref<Object>& asset);
  static bool Unregister(const std::string& path);
  // Forgets every registered and loaded asset (the folder stays).
  static void Clear();

  template <class T>
  static Ref<T> Load(std::string_view path) {
    return Load(path, &Accepts<T>).template As<T>();
  }
  // Any asset at `path`.
  static Ref<Object> Load(std::string_view path) { return Load(path, &Accepts<Object>); }
  // An asset of the registered type `type` (or a type derived from it).
  static Ref<Object> Load(std::string_view path, const TypeInfo& type);

  // Every asset of type T under `folder` (its subfolders included), in path
  // order. An empty folder path means the whole resources.
  template <class T>
  static std::vector<Ref<T>> LoadAll(std::string_view folder) {
    std::vector<Ref<T>> out;
    for (auto& a : LoadAll(folder, &Accepts<T>)) out.push_back(a.template As<T>());
    return out;
  }
  static std::vector<Ref<Object>> LoadAll(std::string_view folder, const TypeInfo& type);

  // The path an asset was loaded from or registered under, if any.
  static std::optional<std::string> PathOf(const Object& asset);

  // The forms behind Load and LoadAll: `accepts` decides the type.
  static Ref<Object> Load(std::string_view path, const std::function<bool(const Object&)>& accepts);
  static std::vector<Ref<Object>> LoadAll(std::string_view folder, const std::function<bool(const Object&)>& accepts);

 private:
  template <class T>
  static bool Accepts(const Object& o) {
    return dynamic_cast<const T*>(&o) != nullptr;
  }
};

}  // namespace Engine
