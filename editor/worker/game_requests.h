// A running game's graphics request applied to the editor's render settings
// on the UI thread, and the graphics state published back to the game.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

#include "editor/app/host_interfaces.h"
#include "editor/worker/worker_records.h"

namespace zerel::editor::worker {

// Field bits of a request's mask and switch bits.
enum GameGraphicsField : uint32_t {
    kFieldRenderScale = 1u << 0,
    kFieldSamples = 1u << 1,
    kFieldPathTrace = 1u << 2,
    kFieldDenoise = 1u << 3,
    kFieldTemporalDenoise = 1u << 4,
    kFieldNvidiaDenoise = 1u << 5,
    kFieldHardwareRt = 1u << 6,
    kFieldVsync = 1u << 7,
    kFieldFullscreen = 1u << 8,
};

struct GameGraphicsRequest {
    uint32_t number = 0;  // 0: no request
    uint32_t mask = 0;
    float render_scale = 1.0f;
    uint32_t samples_per_frame = 1;
    uint32_t switches = 0;
};

// The editor's settings a game may change.
struct GameGraphicsTarget {
    FrameRenderSettings settings;
    bool vsync = true;
    bool fullscreen = false;
};

// Bits 0 to 4, 7 and 8 always; 5 with ray reconstruction, 6 with hardware ray tracing.
uint32_t allowed_graphics_fields(bool ray_reconstruction, bool hardware_rt);

// Applies the masked fields in bit order; the window changes (vsync,
// fullscreen) are returned for the caller to hand to the window.
struct WindowChanges {
    std::optional<bool> vsync, fullscreen;
};
WindowChanges apply_game_graphics_request(GameGraphicsTarget& target, const GameGraphicsRequest& request,
                                          uint32_t allowed);

// A request applies once per (play epoch, request number), only while playing.
bool take_new_graphics_request(const GameGraphicsRequest& request, bool playing, uint64_t play_epoch,
                               std::optional<std::pair<uint64_t, uint32_t>>& last_applied);

// Switch bits 2 to 8 of the current settings.
uint32_t current_switch_bits(const GameGraphicsTarget& target);

}  // namespace zerel::editor::worker
