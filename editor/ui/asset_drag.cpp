// Writing and reading the asset drag payload.
#include "editor/ui/asset_drag.h"

namespace zerel::editor {

// Packs a dragged asset into one ImGui payload and unpacks it again; a reader must take the path
// first, because that call checks type and size while the kind reader indexes byte 0 directly.
void set_asset_drag_payload(std::string_view path, AssetKind kind) {
    std::string data(1, static_cast<char>(kind));
    data.append(path);
    ImGui::SetDragDropPayload(kAssetPayloadType, data.data(), data.size());
}

std::optional<std::string> asset_payload_path(const ImGuiPayload* payload) {
    if (!payload || !payload->IsDataType(kAssetPayloadType) || payload->DataSize < 1) return std::nullopt;
    const char* data = static_cast<const char*>(payload->Data);
    // DataSize 1 gives an empty path, not nullopt.
    return std::string(data + 1, static_cast<size_t>(payload->DataSize) - 1);
}

AssetKind asset_payload_kind(const ImGuiPayload& payload) {
    return static_cast<AssetKind>(static_cast<const char*>(payload.Data)[0]);
}

}  // namespace zerel::editor
