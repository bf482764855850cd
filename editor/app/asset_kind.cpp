// File kinds by extension.
#include "editor/app/asset_kind.h"

#include <string>

#include "core/scene/project_paths.h"
#include "core/utf8.h"

namespace zerel::editor {

namespace {

// Maps a path to an asset kind by comparing its lower-cased extension with a fixed table. The
// comparison is exact, so table entries must be written in lower case and without a dot; whatever
// the table lacks is Other.
struct KindExtension {
    std::string_view extension;
    AssetKind kind;
};

constexpr KindExtension kExtensions[] = {
    {"png", AssetKind::Image},          {"jpg", AssetKind::Image},
    {"jpeg", AssetKind::Image},         {"tga", AssetKind::Image},
    {"bmp", AssetKind::Image},          {"hdr", AssetKind::Image},
    {"webp", AssetKind::Image},         {"zerelasset", AssetKind::ModelAsset},
    {"glb", AssetKind::SourceModel},    {"gltf", AssetKind::SourceModel},
    {"obj", AssetKind::SourceModel},    {"wav", AssetKind::Audio},
    {"ogg", AssetKind::Audio},          {"mp3", AssetKind::Audio},
    {"flac", AssetKind::Audio},         {"zerelfx", AssetKind::Effect},
    {"zerelprefab", AssetKind::Prefab}, {"zerel", AssetKind::Scene},
    {"prail", AssetKind::Scene},        {"cs", AssetKind::Script},
    {"rs", AssetKind::Script},
};

}  // namespace

AssetKind asset_kind_of(std::string_view path) {
    std::optional<std::string_view> extension = path_extension(path);
    if (!extension || !is_valid_utf8(*extension)) return AssetKind::Other;
    std::string lower(*extension);
    // Changes ASCII letters only and does not depend on the locale: "PNG" becomes "png" and gives
    // Image, while bytes of other characters stay as they are.
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // The first match wins, so a second entry for the same extension would have no effect.
    for (const KindExtension& entry : kExtensions)
        if (entry.extension == lower) return entry.kind;
    return AssetKind::Other;
}

}  // namespace zerel::editor
