/*
 * Keeps one optional override for each root and for the key in file-level variables. Each root
 * getter returns its override when one is set and otherwise builds the default from the engine's
 * folder at that moment, so a setter affects later reads only and a path taken earlier stays as it
 * was.
 */
#include "Scripts/Core/Assets/Update/PackageFileSystems.h"

#include <utility>

#include "Engine/Assets/Preferences.h"
#include "Engine/Assets/Resources.h"

namespace Game::Core {

namespace {
// Without a value the default applies. An empty path that was set still counts as an override,
// because only the optional's presence is tested.
std::optional<std::filesystem::path> s_BuiltInRoot;
std::optional<std::filesystem::path> s_CacheRoot;
std::optional<std::filesystem::path> s_SimulationRoot;
std::optional<std::filesystem::path> s_StateRoot;
std::optional<std::string> s_TrustedPublicKey;
}  // namespace

std::filesystem::path PackageFileSystems::BuiltInRoot() {
  return s_BuiltInRoot ? *s_BuiltInRoot : Engine::Resources::Folder() / "Packages";
}
void PackageFileSystems::SetBuiltInRoot(std::filesystem::path root) { s_BuiltInRoot = std::move(root); }

std::filesystem::path PackageFileSystems::CacheRoot() {
  return s_CacheRoot ? *s_CacheRoot : Engine::Preferences::Folder() / "Cache";
}
void PackageFileSystems::SetCacheRoot(std::filesystem::path root) { s_CacheRoot = std::move(root); }

std::filesystem::path PackageFileSystems::SimulationRoot() {
  return s_SimulationRoot ? *s_SimulationRoot : Engine::Resources::Folder() / "Simulate";
}
void PackageFileSystems::SetSimulationRoot(std::filesystem::path root) { s_SimulationRoot = std::move(root); }

std::filesystem::path PackageFileSystems::StateRoot() {
  return s_StateRoot ? *s_StateRoot : Engine::Preferences::Folder() / "PackageState";
}
void PackageFileSystems::SetStateRoot(std::filesystem::path root) { s_StateRoot = std::move(root); }

const std::optional<std::string>& PackageFileSystems::TrustedPublicKey() { return s_TrustedPublicKey; }
// Passing nullopt takes the key away again.
void PackageFileSystems::SetTrustedPublicKey(std::optional<std::string> publicKeyPem) {
  s_TrustedPublicKey = std::move(publicKeyPem);
}

}  // namespace Game::Core
