// The project switch's reset of the panel state.
#include "editor/app/panel_state.h"

namespace zerel::editor {

AssetViewMemo& view_memo(ProjectPanelState& state, uint64_t generation) {
    if (state.view_memo.generation != generation) {
        state.view_memo = AssetViewMemo{};
        state.view_memo.generation = generation;
    }
    return state.view_memo;
}

void reset_for_project_switch(ProjectPanelState& state) {
    ProjectPanelState fresh;
    fresh.tile_size = state.tile_size;
    // The channels go, so the old workers end; the window's texture registry stays.
    fresh.thumbnails.textures = state.thumbnails.textures;
    state = std::move(fresh);
}

}  // namespace zerel::editor
