// The game's graphics request: allowed fields, once-only application and the
// switch bits published back.
#include "editor/worker/game_requests.h"

namespace zerel::editor::worker {

uint32_t allowed_graphics_fields(bool ray_reconstruction, bool hardware_rt) {
    // Every field bit except 5 starts set, so ray reconstruction adds its bit while missing
    // hardware ray tracing takes bit 6 away: 0x1FF with both, 0x19F with neither.
    uint32_t mask = 0x1DF;
    if (ray_reconstruction) mask |= kFieldNvidiaDenoise;
    if (!hardware_rt) mask &= ~uint32_t(kFieldHardwareRt);
    return mask;
}

// The mask picks the fields to change and the switches carry their on or off values, so a switch
// bit without its mask bit does nothing. Mask 0x88 with switches 0x80 turns denoise off and vsync
// on.
WindowChanges apply_game_graphics_request(GameGraphicsTarget& target, const GameGraphicsRequest& request,
                                          uint32_t allowed) {
    WindowChanges changes;
    FrameRenderSettings& s = target.settings;
    const auto on = [&](uint32_t bit) { return (request.switches & bit) != 0; };
    if (request.mask & kFieldRenderScale) s.render_scale = request.render_scale;
    if (request.mask & kFieldSamples) s.samples_per_frame = request.samples_per_frame;
    if (request.mask & kFieldPathTrace)
        s.mode = on(kFieldPathTrace) ? RenderMode::PathTrace : RenderMode::Raster;
    if (request.mask & kFieldDenoise) s.denoise = on(kFieldDenoise);
    if (request.mask & kFieldTemporalDenoise) s.temporal_denoise = on(kFieldTemporalDenoise);
    // Only this field and the next are tested against the allowed bits; a refused one keeps its
    // current setting.
    if (request.mask & allowed & kFieldNvidiaDenoise) s.nvidia_denoise = on(kFieldNvidiaDenoise);
    if (request.mask & allowed & kFieldHardwareRt) s.hardware_rt = on(kFieldHardwareRt);
    // The optional stays empty unless the field is masked, which keeps "no change" apart from
    // "off".
    if (request.mask & kFieldVsync) changes.vsync = target.vsync = on(kFieldVsync);
    if (request.mask & kFieldFullscreen) changes.fullscreen = target.fullscreen = on(kFieldFullscreen);
    return changes;
}

bool take_new_graphics_request(const GameGraphicsRequest& request, bool playing, uint64_t play_epoch,
                               std::optional<std::pair<uint64_t, uint32_t>>& last_applied) {
    // Returns before the key is stored, so a request seen while not playing can still be taken
    // later.
    if (request.number == 0 || !playing) return false;
    const auto key = std::make_pair(play_epoch, request.number);
    // Compared for equality, not order: after (1, 3), both (2, 3) and (1, 2) count as new.
    if (last_applied == key) return false;
    last_applied = key;
    return true;
}

// Uses the bit positions of a request's switches: path tracing with only vsync on gives 0x84.
uint32_t current_switch_bits(const GameGraphicsTarget& target) {
    const FrameRenderSettings& s = target.settings;
    uint32_t bits = 0;
    const std::pair<bool, uint32_t> fields[] = {{s.mode == RenderMode::PathTrace, kFieldPathTrace},
                                                {s.denoise, kFieldDenoise},
                                                {s.temporal_denoise, kFieldTemporalDenoise},
                                                {s.nvidia_denoise, kFieldNvidiaDenoise},
                                                {s.hardware_rt, kFieldHardwareRt},
                                                {target.vsync, kFieldVsync},
                                                {target.fullscreen, kFieldFullscreen}};
    for (auto [set, bit] : fields)
        if (set) bits |= bit;
    return bits;
}

}  // namespace zerel::editor::worker
