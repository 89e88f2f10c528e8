// Game::Core::PackageFileSystems: where the launcher's resource package finds
// its files in each play mode, and the key its manifests must be signed with.
// The program sets them before the launcher's first frame; the defaults are
//   built-in files   <built-in resources folder>/Packages   (offline, host)
//   cache            <preferences folder>/Cache            (host)
//   simulated build  <built-in resources folder>/Simulate  (editor simulation;
//                    the package's content folder is <root>/<package>)
//   trusted key      none: manifests are then checked by their hash only.
//   package state    <preferences folder>/PackageState: the highest sequence
//                    of the version answers accepted, per package (kept
//                    apart from the cache, so clearing the cache does not
//                    forget it)
// With a trusted key (an Ed25519 public key in PEM form) the package refuses
// every manifest that does not carry a valid signature by it, so no file of
// an unsigned or tampered version is ever loaded.
//
// Threads: main thread only.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace Game::Core {

class PackageFileSystems {
 public:
  static std::filesystem::path BuiltInRoot();
  static void SetBuiltInRoot(std::filesystem::path root);
  static std::filesystem::path CacheRoot();
  static void SetCacheRoot(std::filesystem::path root);
  static std::filesystem::path SimulationRoot();
  static void SetSimulationRoot(std::filesystem::path root);

  static std::filesystem::path StateRoot();
  static void SetStateRoot(std::filesystem::path root);

  static const std::optional<std::string>& TrustedPublicKey();
  static void SetTrustedPublicKey(std::optional<std::string> publicKeyPem);
};

}  // namespace Game::Core
