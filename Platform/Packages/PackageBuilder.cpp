/*
 * Turns a content folder into a manifest with a map of source files (Scan), writes both into a
 * published folder (Publish), issues a new answer for a published version (PointAt) and copies a
 * version into a program's built-in files (Install). Publish copies from the source paths that
 * Scan recorded, so those files must still be in place. Files go out in the order a reader depends
 * on them: content, manifest, hash file, and the version file last. What must outlast a run lives
 * on disk, in the sequence file and the current answer.
 */
#include "Platform/Packages/PackageBuilder.h"
#include "Platform/Packages/VersionFile.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Engine/Core/Errors.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/Ed25519.h"
#include "Platform/Packages/SequenceFile.h"
#include "Platform/Packages/Sha256.h"

namespace fs = std::filesystem;

namespace Platform::Packages {

std::string PackageBuilder::ReadFile(const fs::path& path) {
  // Cleared because a stream keeps no error code of its own: a value left by an earlier call would
  // otherwise be reported as the reason. If the open sets none, EIO stands in.
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  // The system's reason ("No such file or directory"), not a made-up one.
  if (!in) throw fs::filesystem_error("cannot read file", path, std::error_code(errno != 0 ? errno : EIO, std::generic_category()));
  std::ostringstream out;
  // For an empty file this insertion marks `out` as failed, which does no harm: str() still gives
  // the empty string.
  out << in.rdbuf();
  return out.str();
}

void PackageBuilder::WriteFileAtomically(const fs::path& path, const std::string& bytes) {
  fs::path temp = path;
  // The temporary file lies beside the target, so the rename stays within one file system and
  // replaces the target in one step. The process id keeps two publishing processes from writing
  // the same temporary file.
  temp += ".tmp" + std::to_string(::getpid());
  // Written with the system's calls so that a failure carries its reason
  // (a full disk: "No space left on device"); a failed write leaves no
  // temporary file behind.
  auto fail = [&](const char* what, int error, bool removeTemp) {
    // The error code arrives as an argument, read before this unlink can change errno.
    if (removeTemp) ::unlink(temp.c_str());
    throw fs::filesystem_error(what, temp, std::error_code(error, std::generic_category()));
  };
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) fail("cannot write file", errno, false);
  // One write may take fewer bytes than offered: if 4096 of 10000 are taken, the next call starts
  // at offset 4096 with 5904 left. Empty input skips the loop and gives an empty file.
  for (size_t done = 0; done < bytes.size();) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // Interrupted by a signal before anything was written, so the same range is tried again.
    if (n < 0 && errno == EINTR) continue;
    // A result of zero counts as an error too; otherwise the loop could repeat forever without
    // progress.
    if (n <= 0) {
      int error = n < 0 ? errno : EIO;
      ::close(fd);
      fail("cannot write file", error, true);
    }
    done += static_cast<size_t>(n);
  }
  // Some file systems report a failed write only at close, so the target is not replaced until
  // close has succeeded.
  if (::close(fd) != 0) fail("cannot write file", errno, true);
  std::error_code ec;
  fs::rename(temp, path, ec);
  if (ec) {
    ::unlink(temp.c_str());
    throw fs::filesystem_error("cannot replace file", temp, path, ec);
  }
}

namespace {

std::string PlatformOf(const fs::path& folder, const PackageBuilder::PublishOptions& options) {
  std::string platform = options.platform;
  // Without a given platform, the parent folder's name is used: "out/linux/1.2" gives "linux". The
  // path is made absolute first, so that a bare "1.2" also finds its parent.
  if (platform.empty()) platform = fs::absolute(folder).lexically_normal().parent_path().filename().string();
  if (!ContentLayout::IsPlainName(platform))
    throw Engine::ArgumentError("The platform '" + platform + "' is not a plain name.");
  return platform;
}

// Writes the next version answer of `package` for `version` into `folder`.
// The sequence goes to the sequence file first, durably: an answer is never
// written with a number that could be given out again. It also stays above
// the answer already in the folder, should the sequence file be lost.
uint64_t WriteAnswer(const fs::path& folder, const std::string& package, const std::string& version,
                     const std::string& platform, const std::optional<std::string>& privateKeyPem,
                     const PackageBuilder::PublishOptions& options) {
  if (options.validFor.count() <= 0) throw Engine::ArgumentError("The answer's validity must be positive.");
  fs::path sequenceFile = options.sequenceFile.empty() ? folder / (package + ".sequence") : options.sequenceFile;
  SequenceFile::Content last = SequenceFile::Read(sequenceFile);
  // A missing file is a fresh start, but one that exists without a readable number stops here:
  // counting again from 0 could repeat sequences already published.
  if (last.present && !last.value)
    throw Engine::ArgumentError("The sequence file '" + sequenceFile.string() + "' is unreadable (" + last.problem +
                                "); mend it with a number above every one published, or nothing is published.");
  uint64_t sequence = last.value.value_or(0);
  fs::path answerPath = folder / ContentLayout::VersionFileName(package);
  if (fs::exists(answerPath)) {
    try {
      // The higher number wins: with 7 in the sequence file and 9 in the answer, the new answer
      // gets 10. An answer without a sequence changes nothing.
      if (auto current = VersionFile::Parse(PackageBuilder::ReadFile(answerPath)).sequence)
        sequence = std::max(sequence, *current);
    } catch (const std::exception&) {
      // An answer that does not read is replaced; the sequence file rules.
    }
  }
  ++sequence;
  if (!sequenceFile.parent_path().empty()) fs::create_directories(sequenceFile.parent_path());
  // From here on the number is spent. If a later step fails, the next run skips it: 10 is lost and
  // the next answer carries 11.
  SequenceFile::Write(sequenceFile, sequence);

  VersionFile answer;
  answer.version = version;
  answer.sequence = sequence;
  answer.platform = platform;
  answer.issued = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  // Both times are in seconds: with the default of 30 days, an answer issued at 1000 expires at
  // 2593000.
  answer.expires = *answer.issued + options.validFor.count();
  // Signed last, once the fields above have their values.
  if (privateKeyPem) answer.Sign(package, *privateKeyPem);
  PackageBuilder::WriteFileAtomically(answerPath, answer.Serialize());
  return sequence;
}

}  // namespace

PackageBuilder::Build PackageBuilder::Scan(const fs::path& contentFolder, const std::string& package,
                                           const std::string& version) {
  // Package and version become parts of file names, so both are checked before any path is made
  // from them.
  if (!ContentLayout::IsPlainName(package)) throw Engine::ArgumentError("The package name '" + package + "' is not a plain name.");
  if (!ContentLayout::IsPlainName(version)) throw Engine::ArgumentError("The version '" + version + "' is not a plain name.");
  if (!fs::is_directory(contentFolder))
    throw Engine::ArgumentError("The content folder '" + contentFolder.string() + "' does not exist.");

  std::vector<fs::path> relative;
  for (auto it = fs::recursive_directory_iterator(contentFolder); it != fs::recursive_directory_iterator(); ++it) {
    std::string name = it->path().filename().string();
    if (!name.empty() && name.front() == '.') {
      // Without this the walk would still enter a dot folder and pick up the files in it; skipping
      // the entry alone does not stop that.
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file()) relative.push_back(fs::relative(it->path(), contentFolder));
  }
  // Directory order is unspecified, so the list is sorted to give equal content equal manifest
  // bytes, which Publish compares. Comparing strings, not paths, puts "a.txt" before "a/z.txt", as
  // '.' sorts below '/'.
  std::sort(relative.begin(), relative.end(), [](const fs::path& a, const fs::path& b) { return a.string() < b.string(); });

  Build build;
  build.manifest.package = package;
  build.manifest.version = version;
  std::map<std::string, fs::path> keyToPath;
  std::map<std::string, size_t> fileIndex;
  for (const fs::path& rel : relative) {
    std::string extension = rel.extension().string();
    // "Logo.PNG" and "logo.png" thus get the same kind and the same published extension. The
    // unsigned char matters: tolower is undefined for negative values.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    auto kind = AssetKindOfExtension(extension);
    if (!kind) throw Engine::ArgumentError("The content file '" + rel.string() + "' has an unknown extension.");
    // The folder is no part of the key, nor is the extension: "ui/ok.png" and "menu/ok.txt" both
    // give "ok" and collide below.
    std::string key = rel.stem().string();
    if (key.empty() || key.size() > PackageManifest::kMaxKeyLength)
      throw Engine::ArgumentError("The content file '" + rel.string() + "' gives an empty or overlong location key.");
    // On a duplicate, emplace keeps the earlier entry, which lets the message name both files.
    auto [it, inserted] = keyToPath.emplace(key, rel);
    if (!inserted)
      throw Engine::ArgumentError("Duplicate location key '" + key + "': '" + it->second.string() + "' and '" +
                                  rel.string() + "'.");
    std::vector<std::string> tags;
    // "ui/icons/ok.png" gets the tags "ui" and "icons"; a file directly in the content folder gets
    // none.
    for (const fs::path& part : rel.parent_path()) {
      std::string tag = part.string();
      if (!ContentLayout::IsPlainName(tag))
        throw Engine::ArgumentError("The folder '" + tag + "' of '" + rel.string() + "' is not a plain name (tags must be).");
      tags.push_back(tag);
    }
    fs::path source = contentFolder / rel;
    auto hash = Sha256::HexOfFile(source);
    if (!hash) throw fs::filesystem_error("cannot read file", source, std::make_error_code(std::errc::io_error));
    std::string fileName = ContentLayout::ContentFileName(*hash, extension);
    // Files with equal bytes and extension share one published file. If "menu/a.png" and
    // "ui/b.png" are identical, there is one file entry with the tags "menu" and "ui", but two
    // assets, "a" and "b". The map holds indexes because the vector may move its elements as it
    // grows.
    auto found = fileIndex.find(fileName);
    if (found == fileIndex.end()) {
      fileIndex.emplace(fileName, build.manifest.files.size());
      build.manifest.files.push_back({fileName, static_cast<int64_t>(fs::file_size(source)), *hash, tags});
      build.sources.emplace(fileName, source);
    } else {
      auto& existing = build.manifest.files[found->second].tags;
      for (auto& tag : tags)
        if (std::find(existing.begin(), existing.end(), tag) == existing.end()) existing.push_back(tag);
    }
    build.manifest.assets.push_back({key, *kind, fileName});
  }
  build.manifest.Validate();
  return build;
}

PackageBuilder::PublishReport PackageBuilder::Publish(const Build& build, const fs::path& folder,
                                                      const std::optional<std::string>& privateKeyPem,
                                                      const PublishOptions& options) {
  PackageManifest m = build.manifest;
  // Set on a copy, so one Build can be published for several platforms. It must come before
  // Serialize, since those bytes are compared, hashed, signed and written below.
  m.platform = PlatformOf(folder, options);
  PublishReport report;
  report.folder = folder;
  report.manifestBytes = m.Serialize();
  fs::create_directories(folder);

  fs::path manifestPath = folder / ContentLayout::ManifestFileName(m.package, m.version);
  // Identical bytes pass, so publishing the same content again restores missing content files and
  // issues a new answer.
  if (fs::exists(manifestPath) && ReadFile(manifestPath) != report.manifestBytes)
    throw Engine::ArgumentError("Version '" + m.version + "' of package '" + m.package +
                                "' is already published with other content; publish a new version.");

  for (const PackageManifest::File& f : m.files) {
    fs::path target = folder / f.name;
    std::error_code ec;
    // For a missing file, file_size gives the largest value and sets `ec`, so the target counts as
    // absent. The size is compared first to spare hashing a file that cannot match.
    if (fs::file_size(target, ec) == static_cast<uintmax_t>(f.size) && !ec && Sha256::HexOfFile(target) == f.sha256)
      continue;
    fs::path temp = target;
    temp += ".tmp" + std::to_string(::getpid());
    // Copied under a temporary name, so a copy cut short leaves no partial file under the
    // published name; a leftover temporary is overwritten.
    fs::copy_file(build.sources.at(f.name), temp, fs::copy_options::overwrite_existing);
    fs::rename(temp, target);
    ++report.newFiles;
  }
  ManifestSeal seal{Sha256::HexOf(report.manifestBytes), std::nullopt};
  if (privateKeyPem) seal.signature = Ed25519::Sign(*privateKeyPem, report.manifestBytes);
  // The content files are in place by now. A run that stops before the answer is written leaves
  // the earlier answer, and the version it names, current.
  WriteFileAtomically(manifestPath, report.manifestBytes);
  WriteFileAtomically(folder / ContentLayout::HashFileName(m.package, m.version), seal.Serialize());
  report.sequence = WriteAnswer(folder, m.package, m.version, m.platform, privateKeyPem, options);
  return report;
}

uint64_t PackageBuilder::PointAt(const fs::path& folder, const std::string& package, const std::string& version,
                                 const std::optional<std::string>& privateKeyPem, const PublishOptions& options) {
  if (!ContentLayout::IsPlainName(package)) throw Engine::ArgumentError("The package name '" + package + "' is not a plain name.");
  if (!ContentLayout::IsPlainName(version)) throw Engine::ArgumentError("The version '" + version + "' is not a plain name.");
  const std::string platform = PlatformOf(folder, options);
  fs::path manifestPath = folder / ContentLayout::ManifestFileName(package, version);
  if (!fs::exists(manifestPath))
    throw Engine::ArgumentError("Version '" + version + "' of package '" + package + "' is not published in '" +
                                folder.string() + "'.");
  std::string manifestBytes = ReadFile(manifestPath);
  ManifestSeal seal = ManifestSeal::Parse(ReadFile(folder / ContentLayout::HashFileName(package, version)));
  // The key that signs the answer must have signed the manifest: a client
  // refuses the manifest otherwise, after it accepted the answer.
  std::optional<std::string> publicKey;
  if (privateKeyPem) publicKey = Ed25519::PublicKeyOf(*privateKeyPem);
  seal.Check(manifestBytes, publicKey);
  PackageManifest m = PackageManifest::Parse(manifestBytes);
  // The file name merely locates the manifest; its own fields must agree, which catches a manifest
  // stored under another version's name.
  if (m.package != package || m.version != version)
    throw Engine::FormatError("The manifest names package '" + m.package + "' version '" + m.version + "'.");
  if (m.platform != platform)
    throw Engine::ArgumentError("The manifest of version '" + version + "' names the platform '" + m.platform +
                                "', not '" + platform + "' (a manifest of the older form names none): publish it again "
                                "under a new version.");
  return WriteAnswer(folder, package, version, platform, privateKeyPem, options);
}

std::string PackageBuilder::Install(const fs::path& publishedFolder, const std::string& package, const std::string& version,
                                    const fs::path& builtInRoot) {
  if (!ContentLayout::IsPlainName(package)) throw Engine::ArgumentError("The package name '" + package + "' is not a plain name.");
  std::string chosen = version;
  if (chosen.empty()) {
    chosen = VersionFile::Parse(ReadFile(publishedFolder / ContentLayout::VersionFileName(package))).version;
  }
  // Checked after the choice, because the version may come from a file and is about to become part
  // of paths.
  if (!ContentLayout::IsPlainName(chosen)) throw Engine::ArgumentError("The version '" + chosen + "' is not a plain name.");
  std::string manifestBytes = ReadFile(publishedFolder / ContentLayout::ManifestFileName(package, chosen));
  std::string hashText = ReadFile(publishedFolder / ContentLayout::HashFileName(package, chosen));
  // No key is given here, so none is passed to the check; the hash text is later copied unchanged,
  // along with any signature in it.
  ManifestSeal::Parse(hashText).Check(manifestBytes, std::nullopt);
  PackageManifest m = PackageManifest::Parse(manifestBytes);
  if (m.package != package || m.version != chosen)
    throw Engine::FormatError("The manifest names package '" + m.package + "' version '" + m.version + "'.");
  fs::path target = builtInRoot / package;
  fs::create_directories(target);
  for (const PackageManifest::File& f : m.files) {
    fs::path source = publishedFolder / f.name;
    std::error_code ec;
    // Each source is checked before its copy. A mismatch throws before the manifest and version
    // file are written, though files copied earlier stay in the target.
    if (fs::file_size(source, ec) != static_cast<uintmax_t>(f.size) || ec || Sha256::HexOfFile(source) != f.sha256)
      throw Engine::FormatError("The published file '" + f.name + "' does not match the manifest.");
    fs::path temp = target / (f.name + ".tmp");
    fs::copy_file(source, temp, fs::copy_options::overwrite_existing);
    fs::rename(temp, target / f.name);
  }
  WriteFileAtomically(target / ContentLayout::ManifestFileName(package, chosen), manifestBytes);
  WriteFileAtomically(target / ContentLayout::HashFileName(package, chosen), hashText);
  // The built-in version file holds just the name and a newline, such as "1.4\n", not the
  // published answer with its sequence and expiry. It goes last, once the files it leads to exist.
  WriteFileAtomically(target / ContentLayout::VersionFileName(package), chosen + "\n");
  return chosen;
}

}  // namespace Platform::Packages
