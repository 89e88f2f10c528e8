/*
 * Two constant tables tie asset kinds to manifest words and to file extensions, and each lookup
 * scans its table from the front and returns the first match. The word table serves both
 * directions, so a kind added there can be written and parsed back.
 */
#include "Platform/Packages/AssetKind.h"

#include <array>
#include <utility>

namespace Platform::Packages {
namespace {
// The declared size must equal the number of rows: a spare slot would become TextAsset with an
// empty word.
constexpr std::array<std::pair<AssetKind, std::string_view>, 7> kWords{{
    {AssetKind::TextAsset, "text"},
    {AssetKind::ObjectTemplate, "template"},
    {AssetKind::Scene, "scene"},
    {AssetKind::DataAsset, "data"},
    {AssetKind::Texture, "texture"},
    {AssetKind::AudioClip, "audio"},
    {AssetKind::SkeletonData, "skeleton"},
}};
constexpr std::array<std::pair<std::string_view, AssetKind>, 14> kExtensions{{
    {".txt", AssetKind::TextAsset},
    {".json", AssetKind::TextAsset},
    {".bytes", AssetKind::TextAsset},
    {".dll", AssetKind::TextAsset},
    {".xml", AssetKind::TextAsset},
    {".csv", AssetKind::TextAsset},
    {".template", AssetKind::ObjectTemplate},
    {".scene", AssetKind::Scene},
    {".data", AssetKind::DataAsset},
    {".png", AssetKind::Texture},
    {".wav", AssetKind::AudioClip},
    {".ogg", AssetKind::AudioClip},
    {".flac", AssetKind::AudioClip},
    {".skeleton", AssetKind::SkeletonData},
}};
}  // namespace

std::string_view ToString(AssetKind kind) {
  for (const auto& [k, word] : kWords)
    if (k == kind) return word;
  return "unknown";
}

std::optional<AssetKind> ParseAssetKind(std::string_view word) {
  for (const auto& [k, w] : kWords)
    if (w == word) return k;
  return std::nullopt;
}

// The match is exact: ".png" gives Texture, while ".PNG" or "png" gives nullopt.
std::optional<AssetKind> AssetKindOfExtension(std::string_view extension) {
  for (const auto& [ext, k] : kExtensions)
    if (ext == extension) return k;
  return std::nullopt;
}

}  // namespace Platform::Packages
