// Game::Core::AssetExceptions: the message texts of the asset manager, one
// formatting operation per template. A type in a message is written as its
// registered full name (namespace parts and name joined by ".").
//
// Threads: any.
#pragma once

#include <string>
#include <string_view>
#include <typeinfo>

#include "Engine/Reflection/TypeRegistry.h"

namespace Game::Core {

class AssetExceptions {
 public:
  AssetExceptions() = default;

  static std::string CannotFindAssetByKey(std::string_view key);
  static std::string NoInstanceKeyInitialized(std::string_view key);
  static std::string NoInstanceReferenceInitialized(std::string_view key);
  template <class T>
  static std::string AssetKeyNotInstanceOf(std::string_view key) {
    return Format(kAssetKeyNotInstanceOf, key, Engine::TypeName<T>());
  }
  template <class T>
  static std::string AssetReferenceNotInstanceOf(std::string_view key) {
    return Format(kAssetReferenceNotInstanceOf, key, Engine::TypeName<T>());
  }
  static std::string NoSceneKeyLoaded(std::string_view key);
  static std::string NoSceneReferenceLoaded(std::string_view key);
  // {0} is T, {1} the key.
  template <class T>
  static std::string CannotLoadAssetKey(std::string_view key) {
    return Format(kCannotLoadAssetKey, Engine::TypeName<T>(), key);
  }
  template <class T>
  static std::string CannotLoadAssetReference(std::string_view key) {
    return Format(kCannotLoadAssetReference, Engine::TypeName<T>(), key);
  }
  // `type` is the type of the asset already registered (its dynamic type).
  static std::string AssetKeyExist(const std::type_info& type, std::string_view key);
  static std::string AssetReferenceExist(const std::type_info& type, std::string_view key);
  static std::string CannotInstantiateKey(std::string_view key);
  static std::string CannotInstantiateReference(std::string_view key);

  // The full name of a C++ type: the registered one, else derived from its
  // C++ spelling.
  static std::string FullNameOf(const std::type_info& type);

 private:
  static constexpr std::string_view kCannotFindAssetByKey = "Cannot find any asset by key={0}.";
  static constexpr std::string_view kNoInstanceKeyInitialized =
      "No instance with key={0} has been instantiated through AssetManager.";
  static constexpr std::string_view kNoInstanceReferenceInitialized =
      "No instance with key={0} has been instantiated through AssetManager.";
  static constexpr std::string_view kAssetKeyNotInstanceOf = "The asset with key={0} is not an instance of {1}.";
  static constexpr std::string_view kAssetReferenceNotInstanceOf =
      "The asset with reference={0} is not an instance of {1}.";
  static constexpr std::string_view kNoSceneKeyLoaded = "No scene with key={0} has been loaded through AssetManager.";
  static constexpr std::string_view kNoSceneReferenceLoaded =
      "No scene with reference={0} has been loaded through AssetManager.";
  static constexpr std::string_view kCannotLoadAssetKey = "Cannot load any asset of type={0} by key={1}.";
  static constexpr std::string_view kCannotLoadAssetReference = "Cannot load any asset of type={0} by reference={1}.";
  static constexpr std::string_view kAssetKeyExist = "An asset of type={0} has been already registered with key={1}.";
  static constexpr std::string_view kAssetReferenceExist =
      "An asset of type={0} has been already registered with reference={1}.";
  static constexpr std::string_view kCannotInstantiateKey = "Cannot instantiate key={0}.";
  static constexpr std::string_view kCannotInstantiateReference = "Cannot instantiate reference={0}.";

  // Replaces each "{0}" and "{1}" of `format`; the arguments are inserted as
  // they are (a "{1}" inside the first argument stays as it is).
  static std::string Format(std::string_view format, std::string_view arg0, std::string_view arg1 = {});
};

}  // namespace Game::Core
