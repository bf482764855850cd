// The kind of a project file, from its extension alone.
#pragma once

#include <cstdint>
#include <string_view>

namespace zerel::editor {

// 0 to 5 are the project's assets, 6 to 8 other files.
enum class AssetKind : uint8_t {
    Image = 0,
    ModelAsset = 1,
    SourceModel = 2,
    Audio = 3,
    Effect = 4,
    Prefab = 5,
    Scene = 6,
    Script = 7,
    Other = 8,
};

// Classifies a bare file name, a "/"-separated project path or an absolute
// path by its last extension, ignoring ASCII case. Never touches the disk.
AssetKind asset_kind_of(std::string_view path);

}  // namespace zerel::editor
