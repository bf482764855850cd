// Checks of everything a game hands back: the view after a frame call, the UI
// frame (decoded into owned data), graphics requests, key names, relative
// game paths and scene paths. Pure functions; none keeps state.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "gameplay/game_api.h"

namespace zerel {

struct DecodedWidget {
    UiWidget widget;  // every field as the game wrote it
    std::string text;
    std::string image_path;
    std::vector<UiPoint> points;
};

// A checked UI frame: owned copies of everything the game wrote.
struct GameUiFrame {
    std::vector<DecodedWidget> widgets;
    uint32_t scene_request = 0;  // 0 = none
    std::string scene_path;      // empty without a request
    GraphicsRequest graphics{};
    uint32_t world_paused = 0;
    uint32_t mouse_mode = 0;
    uint32_t input_blocked = 0;
    uint32_t quit = 0;
    uint32_t dropped_widgets = 0;
    uint32_t dropped_text = 0;
    uint32_t dropped_points = 0;
    std::array<float, 16> screen_effect{};
};

// "Game produced an invalid camera" or "Invalid key or scene state".
Status check_view_state(const ViewState& view);

Status check_graphics_request(const GraphicsRequest& request);

// Reads the game's UI output after a `ui` call. The spans are the host's
// buffers at their full lengths; nothing of a refused frame is kept.
Result<GameUiFrame> decode_game_ui(const UiFrameHeader& header, std::span<const UiWidget> widgets,
                                   std::span<const uint8_t> text, std::span<const UiPoint> points);

// False for a NUL, a leading '/' or '\', any ':' and any ".." component.
bool is_relative_game_path(std::string_view path);

// '\' becomes '/', one leading "./" goes; unusable (empty or over 240 bytes)
// gives hash 0 and length 0.
ScenePath normalize_scene_path(std::string_view path, uint32_t scene_generation);

// Index 0..=103 in the key table, the aliases Shift, Ctrl and Alt for the
// left-hand keys, or kNoKey. Case-sensitive.
uint8_t key_index_by_name(std::string_view name);

}  // namespace zerel
