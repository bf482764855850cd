// The project switch's reset of the panel state.
#include "editor/ui/project/panel_state.h"

namespace zerel::editor {

void reset_for_project_switch(ProjectPanelState& state) {
    ProjectPanelState fresh;
    fresh.tile_size = state.tile_size;
    // The channels go, so the old workers end; the window's texture registry stays.
    fresh.thumbnails.textures = state.thumbnails.textures;
    state = std::move(fresh);
}

}  // namespace zerel::editor
