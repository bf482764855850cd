// The editor's look: the colours laid over the UI toolkit's dark visuals and
// the text sizes and spacing, as data for the UI host to install.
#pragma once

#include <cstdint>

namespace zerel::editor {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 255;  // premultiplied
    bool operator==(const Rgba&) const = default;
};

struct Stroke {
    float width = 1.0f;
    Rgba colour;
    bool operator==(const Stroke&) const = default;
};

struct EditorTheme {
    Rgba text{0xDE, 0xE1, 0xEB};
    Rgba panel_fill{0x17, 0x19, 0x20};
    Rgba window_fill{0x1D, 0x1F, 0x28};
    Rgba faint_background{0x20, 0x23, 0x2C};
    Rgba extreme_background{0x10, 0x12, 0x18};
    Rgba selection_fill{0x43, 0x35, 0x64};
    Stroke selection_stroke{1.0f, {0xA6, 0x8B, 0xFA}};
    Stroke noninteractive_outline{1.0f, {0x2C, 0x2F, 0x3C}};
    Rgba inactive_fill{0x22, 0x25, 0x30};
    Stroke inactive_outline{1.0f, {0x2F, 0x33, 0x41}};
    Rgba hovered_fill{0x30, 0x2B, 0x41};
    Stroke hovered_outline{1.0f, {100, 83, 150, 153}};
    Rgba active_fill{0x42, 0x33, 0x5E};

    // Points; body and buttons, headings (proportional), monospace.
    float body_size = 13.0f;
    float heading_size = 18.0f;
    float monospace_size = 12.0f;
    float item_spacing[2] = {8.0f, 8.0f};
    float button_padding[2] = {11.0f, 7.0f};
};

}  // namespace zerel::editor
