// packtool: builds and publishes versions of resource packages.
//
//   packtool build     publish a version of a content folder
//   packtool rollback  point the package's answer at a version published before
//   packtool keygen    make an Ed25519 key pair to sign with
//   packtool install   copy a published version into a program's built-in files
//
// Every build and rollback writes a new version answer: the package's next
// sequence, the platform, and an expiry N days (30 unless given) from now.
// The last sequence given out for a package is kept in OUT/<package>.sequence
// (for every platform and resource version under OUT); keep it with the
// published folder: a number is never given out twice.
//
// `packtool --help` and `packtool COMMAND --help` describe every option.
// Exit code 0 on success, 1 on failure (the reason on stderr), 2 on misuse.
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Apps/Common/CommandLine.h"
#include "Apps/packtool/ContentCheck.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/Ed25519.h"
#include "Platform/Packages/PackageBuilder.h"

namespace fs = std::filesystem;
using namespace Platform::Packages;

namespace {

void WriteNew(const fs::path& path, const std::string& text, mode_t mode) {
  if (fs::exists(path)) throw std::runtime_error("'" + path.string() + "' exists already; it is not overwritten.");
  Packtool::MustExist(fs::absolute(path).parent_path(), "the folder");
  FILE* file = std::fopen(path.c_str(), "wx");
  if (!file) throw std::runtime_error("cannot create '" + path.string() + "': " + std::strerror(errno) + ".");
  ::chmod(path.c_str(), mode);
  std::fwrite(text.data(), 1, text.size(), file);
  if (std::fclose(file) != 0) throw std::runtime_error("cannot write '" + path.string() + "'.");
}

// What the command line gave; the options of a command are set only when
// that command runs.
struct Options {
  std::string content, package, version, platform, out, resourceVersion = "1.0.0", sign;  // build (and install)
  int validDays = 30;                                                                     // build, rollback
  std::string privateKey, publicKey;                                                      // keygen
  std::string from, to;                                                                   // install
};

// Where a build or rollback writes, with its sequence file and validity.
struct Target {
  fs::path folder;
  PublishOptions options;
  std::optional<std::string> key;
};

Target TargetOf(const Options& o, bool sign) {
  if (!ContentLayout::IsPlainName(o.platform) || !ContentLayout::IsPlainName(o.resourceVersion))
    throw std::runtime_error("platform and resource version must be plain names.");
  if (!ContentLayout::IsPlainName(o.package)) throw std::runtime_error("the package name must be a plain name.");
  Target target;
  target.options.platform = o.platform;
  target.options.sequenceFile = fs::path(o.out) / (o.package + ".sequence");
  target.options.validFor = std::chrono::hours(24 * o.validDays);
  if (sign) {
    Packtool::MustExist(o.sign, "the key file");
    target.key = PackageBuilder::ReadFile(o.sign);
  }
  target.folder = fs::path(o.out) / o.platform / o.resourceVersion;
  return target;
}

int Build(const Options& o, bool sign) {
  Target target = TargetOf(o, sign);
  auto build = PackageBuilder::Scan(o.content, o.package, o.version);
  Packtool::CheckDocuments(build, o.content);
  auto report = PackageBuilder::Publish(build, target.folder, target.key, target.options);
  std::printf("packtool: built %s %s into %s: %zu assets, %zu files (%zu new), sequence %llu%s\n",
              build.manifest.package.c_str(), build.manifest.version.c_str(), target.folder.c_str(),
              build.manifest.assets.size(), build.manifest.files.size(), report.newFiles,
              static_cast<unsigned long long>(report.sequence), target.key ? ", signed" : "");
  return 0;
}

int Rollback(const Options& o, bool sign) {
  Target target = TargetOf(o, sign);
  uint64_t sequence = PackageBuilder::PointAt(target.folder, o.package, o.version, target.key, target.options);
  std::printf("packtool: %s in %s now points at %s (sequence %llu)%s\n", o.package.c_str(), target.folder.c_str(),
              o.version.c_str(), static_cast<unsigned long long>(sequence), target.key ? ", signed" : "");
  return 0;
}

int Keygen(const Options& o) {
  auto pair = Ed25519::Generate();
  WriteNew(o.privateKey, pair.privatePem, 0600);
  WriteNew(o.publicKey, pair.publicPem, 0644);
  std::printf("packtool: wrote key pair %s and %s\n", o.privateKey.c_str(), o.publicKey.c_str());
  return 0;
}

int Install(const Options& o, bool resourceVersionGiven) {
  fs::path from = Packtool::PublishedFolder(o.from, o.package, o.version, o.platform,
                                            resourceVersionGiven ? o.resourceVersion : std::string());
  std::string installed = PackageBuilder::Install(from, o.package, o.version, o.to);
  std::printf("packtool: installed %s %s into %s\n", o.package.c_str(), installed.c_str(),
              (fs::path(o.to) / o.package).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  CLI::App app{"Builds, signs and installs versions of resource packages.", "packtool"};
  app.set_version_flag("--version", std::string("packtool ") + CORE_PROJECT_VERSION,
                       "Print the program's version (the core's) and exit");
  app.require_subcommand(1);
  app.footer("Exit code: 0 on success, 1 on failure (the reason on stderr), 2 on misuse.");
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // A value that is empty names nothing: refused as the option missing.
  const CLI::Validator given([](std::string& value) { return value.empty() ? std::string("empty") : std::string(); },
                             "", "given");

  // What build and rollback both take after their own options: where the
  // answer goes, its signing key (the option, to tell whether it was given)
  // and its validity.
  auto addTarget = [&](CLI::App* command, const char* signWhat) {
    command->add_option("--platform", o.platform, "The platform folder (PC, Android...)")
        ->type_name("NAME")->required()->check(given);
    command->add_option("--out", o.out, "The published folder")->type_name("DIR")->required()->check(given);
    command->add_option("--resource-version", o.resourceVersion, "The resource version folder (default 1.0.0)")
        ->type_name("VER")->check(given);
    CLI::Option* signOption = command->add_option("--sign", o.sign, signWhat)->type_name("PRIVATE.pem")->check(given);
    command->add_option("--valid-days", o.validDays, "Days the version answer stays valid (1 to 3650, default 30)")
        ->type_name("N")->check(CLI::Range(1, 3650));
    return signOption;
  };

  CLI::App* build = app.add_subcommand(
      "build",
      "Write content files, manifest, hash file and version file into OUT/<platform>/<resource version>/, the "
      "layout the content server serves. Scenes, templates and data documents that do not read as their kind are "
      "refused.");
  build->add_option("--content", o.content, "The content folder")->type_name("DIR")->required()->check(given);
  build->add_option("--package", o.package, "The package's name")->type_name("NAME")->required()->check(given);
  build->add_option("--version", o.version, "The package version to publish")->type_name("VER")->required()->check(given);
  CLI::Option* sign = addTarget(build, "Sign the manifest and the version answer with this private key");

  CLI::App* rollback = app.add_subcommand(
      "rollback",
      "Write a new version answer (the package's next sequence) that points at VER, a version published before in "
      "OUT/<platform>/<resource version>/: clients go back to it. Pointed at the current version it renews the "
      "answer before it expires.");
  rollback->add_option("--package", o.package, "The package's name")->type_name("NAME")->required()->check(given);
  rollback->add_option("--version", o.version, "The published version to point at")
      ->type_name("VER")->required()->check(given);
  CLI::Option* rollbackSign = addTarget(rollback, "Sign the version answer with this private key");

  CLI::App* keygen = app.add_subcommand(
      "keygen", "Make an Ed25519 key pair (the private file is readable by its owner only; existing files are never "
                "overwritten).");
  keygen->add_option("--private", o.privateKey, "The private key file to write")->type_name("FILE")->required()->check(given);
  keygen->add_option("--public", o.publicKey, "The public key file to write")->type_name("FILE")->required()->check(given);

  CLI::App* install = app.add_subcommand(
      "install",
      "Copy a published version (the folder's current one by default) into a program's built-in files, under "
      "TO/<package>/. FROM is the folder `build --out` wrote, or one of its <platform>/<resource version>/ folders.");
  install->add_option("--from", o.from, "The published folder")->type_name("DIR")->required()->check(given);
  install->add_option("--package", o.package, "The package's name")->type_name("NAME")->required()->check(given);
  install->add_option("--version", o.version, "The package version (default: the folder's current one)")
      ->type_name("VER");
  install->add_option("--to", o.to, "The built-in packages folder")->type_name("DIR")->required()->check(given);
  install->add_option("--platform", o.platform, "The platform, when FROM holds more than one")->type_name("NAME");
  auto* installResourceVersion =
      install->add_option("--resource-version", o.resourceVersion, "The resource version, when FROM holds more than one")
          ->type_name("VER");

  if (auto done = Apps::ParseCommandLine(app, argc, argv)) return *done;
  try {
    if (build->parsed()) return Build(o, sign->count() > 0);
    if (rollback->parsed()) return Rollback(o, rollbackSign->count() > 0);
    if (keygen->parsed()) return Keygen(o);
    return Install(o, installResourceVersion->count() > 0);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "packtool: %s\n", e.what());
    return 1;
  }
}
