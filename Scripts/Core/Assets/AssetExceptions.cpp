/*
 * Builds the asset manager's message texts by filling private templates with at most two
 * arguments. The key operations pass their text straight to Format, while those that also name a
 * type first turn its type_info into a full name through FullNameOf. Nothing here logs or throws
 * on its own; the finished string goes back to the caller.
 */
#include "Scripts/Core/Assets/AssetExceptions.h"

namespace Game::Core {

// Copies the template in one pass and does not rescan inserted text. A marker needs three
// characters, so an unfinished "{0" at the end, or an index such as "{2}", is copied literally.
std::string AssetExceptions::Format(std::string_view format, std::string_view arg0, std::string_view arg1) {
  std::string out;
  out.reserve(format.size() + arg0.size() + arg1.size());
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '{' && i + 2 < format.size() && format[i + 2] == '}' && (format[i + 1] == '0' || format[i + 1] == '1')) {
      out += format[i + 1] == '0' ? arg0 : arg1;
      // Together with the loop's ++i this steps over all three characters of the marker.
      i += 2;
    } else {
      out += format[i];
    }
  }
  return out;
}

std::string AssetExceptions::FullNameOf(const std::type_info& type) {
  if (const Engine::TypeInfo* info = Engine::TypeRegistry::Find(type)) return info->FullName();
  return Engine::TypeRegistry::FullNameFromCpp(Engine::TypeRegistry::Demangle(type));
}

std::string AssetExceptions::CannotFindAssetByKey(std::string_view key) { return Format(kCannotFindAssetByKey, key); }
std::string AssetExceptions::NoInstanceKeyInitialized(std::string_view key) { return Format(kNoInstanceKeyInitialized, key); }
std::string AssetExceptions::NoInstanceReferenceInitialized(std::string_view key) {
  return Format(kNoInstanceReferenceInitialized, key);
}
std::string AssetExceptions::NoSceneKeyLoaded(std::string_view key) { return Format(kNoSceneKeyLoaded, key); }
std::string AssetExceptions::NoSceneReferenceLoaded(std::string_view key) { return Format(kNoSceneReferenceLoaded, key); }
std::string AssetExceptions::AssetKeyExist(const std::type_info& type, std::string_view key) {
  return Format(kAssetKeyExist, FullNameOf(type), key);
}
std::string AssetExceptions::AssetReferenceExist(const std::type_info& type, std::string_view key) {
  return Format(kAssetReferenceExist, FullNameOf(type), key);
}
std::string AssetExceptions::CannotInstantiateKey(std::string_view key) { return Format(kCannotInstantiateKey, key); }
std::string AssetExceptions::CannotInstantiateReference(std::string_view key) {
  return Format(kCannotInstantiateReference, key);
}

}  // namespace Game::Core
