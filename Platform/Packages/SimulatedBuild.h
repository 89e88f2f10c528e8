// SimulatedBuild: where the editor simulation finds a package's content.
// A simulated build of a package is its content folder
// `<content root>/<package name>/`, read in place (InitializeParameters::
// contentFolder in PlayMode::EditorSimulate). The content root is the folder
// "Content" beside the program unless SetContentRoot says otherwise.
//
// Threads: set the root on the main thread before packages are initialised.
#pragma once

#include <filesystem>
#include <string>

namespace Platform::Packages {

class SimulatedBuild {
 public:
  SimulatedBuild() = delete;  // a static class

  static void SetContentRoot(const std::filesystem::path& root);
  static std::filesystem::path ContentRoot();
  // The package root directory of the simulated build of `packageName`.
  // Throws Engine::ArgumentError for a name that is not a plain name (it
  // could otherwise leave the content root).
  static std::filesystem::path PackageRootDirectory(const std::string& packageName);
};

}  // namespace Platform::Packages
