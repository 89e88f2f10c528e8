/*
 * Guards packtool's commands by throwing before they publish or copy anything. One check walks a
 * scanned build's manifest, reads the source of each scene, template and data document, and
 * gathers the failures into a single exception. The folder lookup first requires its starting path
 * to exist, then tests for one marker file there and two levels below. Nothing is written and no
 * state is kept between calls.
 */
#include "Apps/packtool/ContentCheck.h"

#include <set>
#include <stdexcept>
#include <vector>

#include "Engine/Assets/Documents.h"
#include "Engine/Core/Errors.h"
#include "Platform/Packages/ContentLayout.h"

namespace fs = std::filesystem;
using namespace Platform::Packages;

namespace Packtool {

void CheckDocuments(const PackageBuilder::Build& build, const fs::path& contentFolder) {
  std::vector<std::string> faults;
  std::set<std::string> checked;  // content file names: equal documents are read once
  for (const PackageManifest::Asset& asset : build.manifest.assets) {
    Engine::Documents::DocumentKind kind;
    switch (asset.kind) {
      case AssetKind::Scene: kind = Engine::Documents::DocumentKind::Scene; break;
      case AssetKind::ObjectTemplate: kind = Engine::Documents::DocumentKind::Template; break;
      case AssetKind::DataAsset: kind = Engine::Documents::DocumentKind::DataAsset; break;
      // This continues the asset loop, not just the switch, so kind is always set by the time it
      // is used below.
      default: continue;
    }
    if (!checked.insert(asset.file).second) continue;
    // Outside the try: a manifest file with no entry in sources throws std::out_of_range and ends
    // the whole check instead of being listed as a fault.
    const fs::path& source = build.sources.at(asset.file);
    try {
      // JSON and form only (document kind, objects, ids, component entries, field objects, references): types live in code modules.
      Engine::Documents::CheckForm(PackageBuilder::ReadFile(source), kind, source.lexically_relative(contentFolder).string());
    } catch (const std::exception& e) {
      // Collected instead of rethrown, so one run reports all unreadable documents.
      faults.push_back(e.what());
    }
  }
  if (faults.empty()) return;
  std::string text = faults.size() == 1 ? "a document does not read as its kind; nothing was published:"
                                        : std::to_string(faults.size()) + " documents do not read as their kind; nothing was published:";
  for (const std::string& fault : faults) text += "\n  " + fault;
  throw std::runtime_error(text);
}

void MustExist(const fs::path& path, const std::string& what) {
  std::error_code ec;
  // With the error_code overload, a path that cannot be examined yields false and gets this same
  // message, not a filesystem_error.
  if (!fs::exists(path, ec)) throw std::runtime_error(what + " '" + path.string() + "' does not exist.");
}

fs::path PublishedFolder(const fs::path& from, const std::string& package, const std::string& version,
                         const std::string& platform, const std::string& resourceVersion) {
  MustExist(from, "the published folder");
  if (!ContentLayout::IsPlainName(package)) throw Engine::ArgumentError("The package name '" + package + "' is not a plain name.");
  if (!version.empty() && !ContentLayout::IsPlainName(version))
    throw Engine::ArgumentError("The version '" + version + "' is not a plain name.");
  const std::string marker =
      version.empty() ? ContentLayout::VersionFileName(package) : ContentLayout::ManifestFileName(package, version);
  auto holds = [&](const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / marker, ec);
  };
  if (platform.empty() && resourceVersion.empty() && holds(from)) return from;
  std::vector<fs::path> found;
  std::error_code ec;
  for (const auto& p : fs::directory_iterator(from, ec)) {
    if (!p.is_directory() || (!platform.empty() && p.path().filename() != platform)) continue;
    for (const auto& r : fs::directory_iterator(p.path(), ec)) {
      if (!r.is_directory() || (!resourceVersion.empty() && r.path().filename() != resourceVersion)) continue;
      if (holds(r.path())) found.push_back(r.path());
    }
  }
  const std::string what = version.empty() ? "package '" + package + "'" : "version '" + version + "' of package '" + package + "'";
  if (found.empty()) {
    throw std::runtime_error("'" + from.string() + "' holds no published " + what + " (no " + marker + " in it or in " +
                             (from / "<platform>/<resource version>").string() + ").");
  }
  // If out/PC/1.0.0 and out/Android/1.0.0 both hold the marker and no platform is given, both are
  // listed and neither is picked.
  if (found.size() > 1) {
    std::string list;
    // Each entry adds a leading space; substr(1) drops the first.
    for (const auto& f : found) list += " " + f.string();
    throw std::runtime_error("'" + from.string() + "' holds " + what + " for more than one platform or resource version (" +
                             list.substr(1) + "): choose one with --platform and --resource-version.");
  }
  return found.front();
}

}  // namespace Packtool
