// AssetKind: what a manifest entry holds, and so which loader reads it.
#pragma once

#include <optional>
#include <string_view>

namespace Platform::Packages {

enum class AssetKind {
  TextAsset,       // "text": text and raw bytes
  ObjectTemplate,  // "template": a scene-object template document
  Scene,           // "scene": a scene document
  DataAsset,       // "data": a data-asset document
  Texture,         // "texture": a PNG image
  AudioClip,       // "audio": a WAV, Ogg Vorbis or FLAC file
  SkeletonData,    // "skeleton": skeleton data (its loader lives in Platform/Skeleton)
};

// The manifest's word for the kind ("text", "template", ...).
std::string_view ToString(AssetKind kind);
std::optional<AssetKind> ParseAssetKind(std::string_view word);
// The kind a content file's extension (lowercase, with its dot) stands for:
// .txt .json .bytes .dll .xml .csv text; .template; .scene; .data; .png; .wav;
// .skeleton.
std::optional<AssetKind> AssetKindOfExtension(std::string_view extension);

}  // namespace Platform::Packages
