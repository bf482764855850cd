// The payload of an asset dragged out of the project panel, shared by every drop target (inspector slots,
// the viewport): the asset's kind byte, then its project-relative path.
#pragma once

#include <imgui.h>

#include <optional>
#include <string>
#include <string_view>

#include "editor/app/asset_kind.h"

namespace zerel::editor {

inline constexpr const char* kAssetPayloadType = "ZEREL_ASSET";

void set_asset_drag_payload(std::string_view path, AssetKind kind);
// The dragged asset's path, or nothing when the payload is not an asset's.
std::optional<std::string> asset_payload_path(const ImGuiPayload* payload);
// The dragged asset's kind; only for a payload `asset_payload_path` accepts.
AssetKind asset_payload_kind(const ImGuiPayload& payload);

}  // namespace zerel::editor
