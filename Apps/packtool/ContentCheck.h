// Checks before packtool publishes: that the content's documents read as
// their kind, and that the paths a command is given exist.
#pragma once

#include <filesystem>
#include <string>

#include "Platform/Packages/PackageBuilder.h"

namespace Packtool {

// Reads every scene, template and data document of `build` with the
// engine's document reader, without the game's code modules (packtool
// loads no downloaded code): the JSON text and the document's form are
// checked, not the component and data types, which live in the modules.
// Throws std::runtime_error naming each document that does not read, with
// the reader's reason (a JSON error gives its line and column).
void CheckDocuments(const Platform::Packages::PackageBuilder::Build& build, const std::filesystem::path& contentFolder);

// Throws std::runtime_error "<what> '<path>' does not exist." when nothing
// is at `path`.
void MustExist(const std::filesystem::path& path, const std::string& what);

// The folder holding the published files of `package` below `from`: `from`
// itself when it holds them (`<package>.version`, or the manifest of
// `version` when one is given), else the one folder
// `from/<platform>/<resource version>/` that does, as `build --out` wrote
// it (`platform` and `resourceVersion` narrow the search when not empty).
// Throws std::runtime_error when there is none or more than one.
std::filesystem::path PublishedFolder(const std::filesystem::path& from, const std::string& package,
                                      const std::string& version, const std::string& platform,
                                      const std::string& resourceVersion);

}  // namespace Packtool
