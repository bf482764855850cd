// The snap steps of the viewport's handles, which the toolbar's Snap menu edits; Arrange's snap to grid
// takes the same move step.
#pragma once

namespace zerel::editor {

struct SnapSettings {
    float move_step = 0.25f;    // metres
    float rotate_step = 15.0f;  // degrees
    float scale_step = 0.1f;
    bool surface_placement = false;
    bool operator==(const SnapSettings&) const = default;
};

}  // namespace zerel::editor
