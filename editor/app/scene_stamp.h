// What stands for the edit scene and its saved state between comparisons: equal stamps, unchanged
// scenes, so a large scene is compared once and not on every pass or status call.
#pragma once

#include <cstdint>

namespace zerel::editor {

struct SceneStamp {
    uint64_t revision = 0;
    uint64_t changes = 0;  // EditorApp::note_scene_change() calls
    bool playing = false;
    bool operator==(const SceneStamp&) const = default;
};

}  // namespace zerel::editor
