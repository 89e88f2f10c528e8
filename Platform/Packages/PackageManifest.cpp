/*
 * Turns manifest text into a checked PackageManifest and back, and ties the manifest's bytes to
 * the small hash file kept beside it. Parse checks JSON shape and field types while copying
 * entries, then hands the finished model to Validate, which holds the rules on names, limits and
 * cross-references; Serialize runs the same Validate before writing. The seal works on raw bytes
 * and knows nothing of the JSON, so a caller can check it before parsing. Nothing here keeps
 * shared state, and every refusal is thrown as Engine::FormatError.
 */
#include "Platform/Packages/PackageManifest.h"

#include <nlohmann/json.hpp>

#include <set>

#include "Engine/Core/Errors.h"
#include "Platform/Packages/ContentLayout.h"
#include "Platform/Packages/Ed25519.h"
#include "Platform/Packages/Sha256.h"

namespace Platform::Packages {
namespace {

using Json = nlohmann::json;

[[noreturn]] void Fail(const std::string& what) { throw Engine::FormatError("Invalid manifest: " + what + "."); }

// Returns a reference into `object`, so the parsed JSON must outlive it. `where` only words the
// error.
const Json& Field(const Json& object, const char* name, Json::value_t type, const std::string& where) {
  auto it = object.find(name);
  if (it == object.end()) Fail(where + " has no field '" + name + "'");
  // The JSON library tells signed from unsigned integers, so a request for an unsigned number also
  // takes a signed one that is not negative: a signed 5 passes, -5 and 5.0 do not.
  bool ok = it->type() == type ||
            (type == Json::value_t::number_unsigned && it->type() == Json::value_t::number_integer && it->get<int64_t>() >= 0);
  if (!ok) Fail(where + " field '" + name + "' has the wrong type");
  return *it;
}

void CheckName(const std::string& name, const std::string& what) {
  if (!ContentLayout::IsPlainName(name)) Fail(what + " '" + name + "' is not a plain file name");
}

}  // namespace

void PackageManifest::Validate() const {
  if (!ContentLayout::IsPlainName(package)) Fail("package name '" + package + "' is not a plain name");
  if (!ContentLayout::IsPlainName(version)) Fail("version '" + version + "' is not a plain name");
  // An empty platform passes here because a manifest of the older form names none.
  if (!platform.empty() && !ContentLayout::IsPlainName(platform)) Fail("platform '" + platform + "' is not a plain name");
  if (assets.size() > kMaxEntries || files.size() > kMaxEntries) Fail("too many entries");
  // The set holds views into the strings of `files`, valid because the model does not change
  // during the check. It finds duplicates now and resolves the assets' file references below, so
  // files must be checked before assets.
  std::set<std::string_view> names;
  for (const File& f : files) {
    CheckName(f.name, "file name");
    if (!names.insert(f.name).second) Fail("file '" + f.name + "' is listed twice");
    if (f.size < 0 || f.size > kMaxFileSize) Fail("file '" + f.name + "' has an invalid size");
    if (!Sha256::IsHexDigest(f.sha256)) Fail("file '" + f.name + "' has an invalid sha256");
    if (f.tags.size() > kMaxTags) Fail("file '" + f.name + "' has too many tags");
    for (const std::string& tag : f.tags)
      if (!ContentLayout::IsPlainName(tag)) Fail("file '" + f.name + "' has an invalid tag '" + tag + "'");
  }
  std::set<std::string_view> keys;
  for (const Asset& a : assets) {
    // A key only needs 1 to 256 bytes and may hold any characters, unlike a file name, which must
    // be plain. Several assets may name the same file; only keys must be unique.
    if (a.key.empty() || a.key.size() > kMaxKeyLength) Fail("an asset has an empty or overlong key");
    if (!keys.insert(a.key).second) Fail("asset key '" + a.key + "' is listed twice");
    CheckName(a.file, "asset file");
    if (!names.count(a.file)) Fail("asset '" + a.key + "' names the unlisted file '" + a.file + "'");
  }
}

PackageManifest PackageManifest::Parse(std::string_view text) {
  // Tested before parsing, so an oversized text costs no parse.
  if (text.size() > kMaxBytes) Fail("larger than the limit");
  // With exceptions turned off, a syntax error yields a discarded value instead of the library's
  // own exception, so callers see only FormatError for it.
  Json root = Json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded()) Fail("not valid JSON (truncated or corrupt)");
  if (!root.is_object()) Fail("the top level is not an object");
  // Read before the other fields, so a manifest of another format is reported as such and not as
  // one with missing fields.
  const Json& format = Field(root, "format", Json::value_t::number_unsigned, "the manifest");
  if (format.get<int64_t>() != kFormat) Fail("unsupported format " + format.dump());
  PackageManifest m;
  m.package = Field(root, "package", Json::value_t::string, "the manifest").get<std::string>();
  m.version = Field(root, "version", Json::value_t::string, "the manifest").get<std::string>();
  if (root.contains("platform")) {
    m.platform = Field(root, "platform", Json::value_t::string, "the manifest").get<std::string>();
    // In the model an empty platform means that none was named, so a field that is present but
    // empty must be refused here; Validate could not tell the two apart.
    if (m.platform.empty()) Fail("the platform is empty");
  }
  const Json& files = Field(root, "files", Json::value_t::array, "the manifest");
  const Json& assets = Field(root, "assets", Json::value_t::array, "the manifest");
  // Validate repeats this limit, but testing it here avoids building entries for a list that will
  // be refused.
  if (files.size() > kMaxEntries || assets.size() > kMaxEntries) Fail("too many entries");
  for (const Json& f : files) {
    if (!f.is_object()) Fail("a file entry is not an object");
    File file;
    file.name = Field(f, "name", Json::value_t::string, "a file entry").get<std::string>();
    // A size above the int64_t range turns negative in this conversion, for example 2^63 becomes
    // -2^63, and Validate then refuses it as below zero.
    file.size = Field(f, "size", Json::value_t::number_unsigned, "file '" + file.name + "'").get<int64_t>();
    file.sha256 = Field(f, "sha256", Json::value_t::string, "file '" + file.name + "'").get<std::string>();
    const Json& tags = Field(f, "tags", Json::value_t::array, "file '" + file.name + "'");
    for (const Json& t : tags) {
      if (!t.is_string()) Fail("file '" + file.name + "' has a tag that is not a text");
      file.tags.push_back(t.get<std::string>());
    }
    m.files.push_back(std::move(file));
  }
  for (const Json& a : assets) {
    if (!a.is_object()) Fail("an asset entry is not an object");
    Asset asset;
    asset.key = Field(a, "key", Json::value_t::string, "an asset entry").get<std::string>();
    std::string kind = Field(a, "kind", Json::value_t::string, "asset '" + asset.key + "'").get<std::string>();
    auto parsed = ParseAssetKind(kind);
    if (!parsed) Fail("asset '" + asset.key + "' has the unknown kind '" + kind + "'");
    asset.kind = *parsed;
    asset.file = Field(a, "file", Json::value_t::string, "asset '" + asset.key + "'").get<std::string>();
    m.assets.push_back(std::move(asset));
  }
  // Must come last: an asset may name any listed file, so references can be resolved only when
  // both lists are complete.
  m.Validate();
  return m;
}

// The library's default object type sorts its keys, so the order of the assignments below does not
// affect the text. The order of assets, files and tags does, as arrays keep it.
std::string PackageManifest::Serialize() const {
  Validate();
  Json root = Json::object();
  root["format"] = kFormat;
  root["package"] = package;
  root["version"] = version;
  // Left out when empty, because Parse refuses an empty platform field.
  if (!platform.empty()) root["platform"] = platform;
  Json a = Json::array();
  for (const Asset& asset : assets)
    a.push_back(Json{{"key", asset.key}, {"kind", std::string(ToString(asset.kind))}, {"file", asset.file}});
  root["assets"] = std::move(a);
  Json f = Json::array();
  for (const File& file : files)
    f.push_back(Json{{"name", file.name}, {"size", file.size}, {"sha256", file.sha256}, {"tags", file.tags}});
  root["files"] = std::move(f);
  return root.dump();
}

// A linear scan; keys are unique in a validated manifest, so the first match is the only one. The
// pointer leads into `assets` and is lost when that vector changes or the manifest is destroyed.
const PackageManifest::Asset* PackageManifest::FindAsset(std::string_view key) const {
  for (const Asset& a : assets)
    if (a.key == key) return &a;
  return nullptr;
}

const PackageManifest::File* PackageManifest::FindFile(std::string_view name) const {
  for (const File& f : files)
    if (f.name == name) return &f;
  return nullptr;
}

// Cannot overflow for a validated manifest: 100000 files of 2^40 bytes make about 1.1e17, well
// below the int64_t limit of about 9.2e18.
int64_t PackageManifest::TotalSize() const {
  int64_t total = 0;
  for (const File& f : files) total += f.size;
  return total;
}

// ---------------------------------------------------------------------------

ManifestSeal ManifestSeal::Parse(std::string_view text) {
  if (text.size() > 4096) throw Engine::FormatError("Invalid manifest hash file: larger than the limit.");
  ManifestSeal seal;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // For a last line without a newline this is one past the end, which ends the loop.
    pos = end + 1;
    if (line.empty()) continue;
    size_t space = line.find(' ');
    if (space == std::string_view::npos) throw Engine::FormatError("Invalid manifest hash file: a line has no value.");
    std::string_view field = line.substr(0, space), value = line.substr(space + 1);
    // A second signature line, or a second sha256 line after one with a value, falls through to
    // the refusal, as does an unknown field. The two lines may come in either order.
    if (field == "sha256" && seal.sha256.empty()) {
      seal.sha256 = std::string(value);
    } else if (field == "ed25519" && !seal.signature) {
      seal.signature = std::string(value);
    } else {
      throw Engine::FormatError("Invalid manifest hash file: unexpected line '" + std::string(field) + "'.");
    }
  }
  // Also catches a file with no sha256 line. The signature's form is not looked at here; it is
  // first used in Check.
  if (!Sha256::IsHexDigest(seal.sha256)) throw Engine::FormatError("Invalid manifest hash file: no valid sha256 line.");
  return seal;
}

std::string ManifestSeal::Serialize() const {
  std::string text = "sha256 " + sha256 + "\n";
  if (signature) text += "ed25519 " + *signature + "\n";
  return text;
}

// Takes the manifest exactly as received, since hash and signature cover its bytes; text written
// again by Serialize could differ. Without a trusted key only the hash is compared, and a
// signature that is present is ignored.
void ManifestSeal::Check(std::string_view manifestBytes, const std::optional<std::string>& trustedPublicKey) const {
  if (Sha256::HexOf(manifestBytes) != sha256)
    throw Engine::FormatError("Manifest hash mismatch: the manifest does not match its hash file.");
  if (!trustedPublicKey) return;
  if (!signature) throw Engine::FormatError("Manifest signature missing: the package requires a signed manifest.");
  if (!Ed25519::Verify(*trustedPublicKey, manifestBytes, *signature))
    throw Engine::FormatError("Manifest signature invalid: the manifest is not signed by the trusted key.");
}

}  // namespace Platform::Packages
