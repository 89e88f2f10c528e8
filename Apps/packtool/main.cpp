// packtool: builds and publishes versions of resource packages.
//
//   packtool build --content DIR --package NAME --version VER --platform NAME
//                  --out DIR [--resource-version VER] [--sign PRIVATE.pem]
//                  [--valid-days N]
//       Writes content files, manifest, hash file and version file into
//       OUT/<platform>/<resource version>/ (resource version 1.0.0 unless
//       given), the layout the content server serves. Scenes, templates and
//       data documents that do not read as their kind are refused. The version file is a
//       new answer: the package's next sequence, the platform, and an expiry
//       N days (30 unless given) from now.
//   packtool rollback --package NAME --version VER --platform NAME --out DIR
//                  [--resource-version VER] [--sign PRIVATE.pem] [--valid-days N]
//       Writes a new answer (the next sequence) that points at VER, a version
//       published before: clients go back to it. Pointed at the current
//       version it renews the answer before it expires.
//
//   The last sequence given out for a package is kept in OUT/<package>.sequence
//   (for every platform and resource version under OUT); keep it with the
//   published folder: a number is never given out twice.
//   packtool keygen --private FILE --public FILE
//       Makes an Ed25519 key pair (the private file is readable by its owner
//       only; existing files are never overwritten).
//   packtool install --from DIR --package NAME [--version VER] --to DIR
//                    [--platform NAME] [--resource-version VER]
//       Copies a published version (the folder's current one by default)
//       into a program's built-in files, under DIR/<package>/. DIR is the
//       folder `build --out` wrote, or one of its <platform>/<resource
//       version>/ folders.
//
// Exit code 0 on success, 1 on failure (the reason on stderr), 2 on misuse.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "Apps/packtool/ContentCheck.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/Ed25519.h"
#include "Platform/Packages/PackageBuilder.h"

namespace fs = std::filesystem;
using namespace Platform::Packages;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage:\n"
               "  packtool build --content DIR --package NAME --version VER --platform NAME --out DIR\n"
               "                 [--resource-version VER] [--sign PRIVATE.pem] [--valid-days N]\n"
               "  packtool rollback --package NAME --version VER --platform NAME --out DIR\n"
               "                 [--resource-version VER] [--sign PRIVATE.pem] [--valid-days N]\n"
               "  packtool keygen --private FILE --public FILE\n"
               "  packtool install --from DIR --package NAME [--version VER] --to DIR\n"
               "                   [--platform NAME] [--resource-version VER]\n");
  return 2;
}

void WriteNew(const fs::path& path, const std::string& text, mode_t mode) {
  if (fs::exists(path)) throw std::runtime_error("'" + path.string() + "' exists already; it is not overwritten.");
  Packtool::MustExist(fs::absolute(path).parent_path(), "the folder");
  FILE* file = std::fopen(path.c_str(), "wx");
  if (!file) throw std::runtime_error("cannot create '" + path.string() + "': " + std::strerror(errno) + ".");
  ::chmod(path.c_str(), mode);
  std::fwrite(text.data(), 1, text.size(), file);
  if (std::fclose(file) != 0) throw std::runtime_error("cannot write '" + path.string() + "'.");
}

int Run(const std::string& command, std::map<std::string, std::string>& o) {
  auto need = [&](const char* name) -> const std::string& {
    auto it = o.find(name);
    if (it == o.end() || it->second.empty()) throw std::invalid_argument(std::string("missing --") + name);
    return it->second;
  };
  if (command == "build" || command == "rollback") {
    std::string platform = need("platform");
    std::string resourceVersion = o.count("resource-version") ? o["resource-version"] : "1.0.0";
    if (!ContentLayout::IsPlainName(platform) || !ContentLayout::IsPlainName(resourceVersion))
      throw std::runtime_error("platform and resource version must be plain names.");
    const std::string& package = need("package");
    if (!ContentLayout::IsPlainName(package)) throw std::runtime_error("the package name must be a plain name.");
    PublishOptions options;
    options.platform = platform;
    options.sequenceFile = fs::path(need("out")) / (package + ".sequence");
    if (o.count("valid-days")) {
      const std::string& days = o["valid-days"];
      size_t end = 0;
      long value = 0;
      try {
        value = std::stol(days, &end);
      } catch (const std::exception&) {
        end = 0;
      }
      if (end != days.size() || value < 1 || value > 3650)
        throw std::invalid_argument("--valid-days takes a whole number of days from 1 to 3650");
      options.validFor = std::chrono::hours(24 * value);
    }
    std::optional<std::string> key;
    if (o.count("sign")) Packtool::MustExist(need("sign"), "the key file");
    if (o.count("sign")) key = PackageBuilder::ReadFile(o["sign"]);
    fs::path folder = fs::path(need("out")) / platform / resourceVersion;
    if (command == "rollback") {
      uint64_t sequence = PackageBuilder::PointAt(folder, package, need("version"), key, options);
      std::printf("packtool: %s in %s now points at %s (sequence %llu)%s\n", package.c_str(), folder.c_str(),
                  o["version"].c_str(), static_cast<unsigned long long>(sequence), key ? ", signed" : "");
      return 0;
    }
    auto build = PackageBuilder::Scan(need("content"), package, need("version"));
    Packtool::CheckDocuments(build, need("content"));
    auto report = PackageBuilder::Publish(build, folder, key, options);
    std::printf("packtool: built %s %s into %s: %zu assets, %zu files (%zu new), sequence %llu%s\n",
                build.manifest.package.c_str(), build.manifest.version.c_str(), folder.c_str(),
                build.manifest.assets.size(), build.manifest.files.size(), report.newFiles,
                static_cast<unsigned long long>(report.sequence), key ? ", signed" : "");
    return 0;
  }
  if (command == "keygen") {
    auto pair = Ed25519::Generate();
    WriteNew(need("private"), pair.privatePem, 0600);
    WriteNew(need("public"), pair.publicPem, 0644);
    std::printf("packtool: wrote key pair %s and %s\n", o["private"].c_str(), o["public"].c_str());
    return 0;
  }
  if (command == "install") {
    std::string version = o.count("version") ? o["version"] : "";
    fs::path from = Packtool::PublishedFolder(need("from"), need("package"), version, o["platform"], o["resource-version"]);
    std::string installed = PackageBuilder::Install(from, need("package"), version, need("to"));
    std::printf("packtool: installed %s %s into %s\n", o["package"].c_str(), installed.c_str(),
                (fs::path(o["to"]) / o["package"]).c_str());
    return 0;
  }
  return Usage();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  std::string command = argv[1];
  std::map<std::string, std::string> options;
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg.rfind("--", 0) != 0 || i + 1 >= argc) return Usage();
    options[arg.substr(2)] = argv[++i];
  }
  try {
    return Run(command, options);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "packtool: %s\n", e.what());
    return 1;
  }
}
