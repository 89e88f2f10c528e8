/*
 * Builds package paths under one process-wide root; while none is set, the default is worked out
 * anew on each call.
 */
#include "Platform/Packages/SimulatedBuild.h"

#include <optional>
#include <system_error>

#include "Engine/Core/Errors.h"
#include "Platform/Packages/ContentLayout.h"

namespace Platform::Packages {
namespace {
std::optional<std::filesystem::path>& Root() {
  static std::optional<std::filesystem::path> root;
  return root;
}
}  // namespace

void SimulatedBuild::SetContentRoot(const std::filesystem::path& root) { Root() = root; }

std::filesystem::path SimulatedBuild::ContentRoot() {
  if (Root()) return *Root();
  std::error_code ec;
  // The link names the running executable; if it cannot be read, the working directory stands in
  // for the program's folder.
  std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (ec ? std::filesystem::current_path() : program.parent_path()) / "Content";
}

std::filesystem::path SimulatedBuild::PackageRootDirectory(const std::string& packageName) {
  // Checked before joining, because an absolute name would replace the root in operator/.
  if (!ContentLayout::IsPlainName(packageName))
    throw Engine::ArgumentError("The package name '" + packageName + "' is not a plain name.");
  return ContentRoot() / packageName;
}

}  // namespace Platform::Packages
