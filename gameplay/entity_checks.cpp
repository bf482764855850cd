// Checks of entity states and command records from gameplay code.
#include "gameplay/entity_checks.h"

#include <cmath>

#include "core/math/range_checks.h"

namespace zerel {

// Checks body states and command records from gameplay code, rejecting non-finite numbers and
// values out of range. Body states are checked as a whole batch before any is copied, so a failure
// leaves the caller's bodies untouched. The command checks take one record at a time, change
// nothing and do not look up whether the entity exists.
bool body_state_valid(const BodyState& state, uint32_t id) {
    if (state.id != id || state.dynamic > 1) return false;
    if (!all_finite(state.position) || !all_finite(state.rotation) || !all_finite(state.velocity))
        return false;
    // The minimum also rules out zero and negative scales; infinity would pass it, hence the
    // finite test.
    for (float s : state.scale)
        if (!std::isfinite(s) || !(s >= 0.001f)) return false;
    return true;
}

Result<bool> check_body_states(std::span<const BodyState> returned, std::span<BodyState> bodies) {
    if (returned.size() != bodies.size()) return Error("Script state count changed");
    for (size_t i = 0; i < returned.size(); ++i)
        if (!body_state_valid(returned[i], bodies[i].id))
            return make_error("Script produced invalid state for entity {}", bodies[i].id);
    bool changed = false;
    for (size_t i = 0; i < returned.size(); ++i) {
        // Exact comparison: -0 against +0 counts as unchanged, as for the scene's own floats.
        const BodyState& a = returned[i];
        const BodyState& b = bodies[i];
        // `id` is left out because the first loop has already proved it equal.
        bool same = a.dynamic == b.dynamic && a.position == b.position && a.rotation == b.rotation &&
                    a.scale == b.scale && a.velocity == b.velocity;
        if (!same) {
            bodies[i] = a;
            changed = true;
        }
    }
    return changed;
}

Status check_animation_command(const AnimationCommand& command) {
    // Entity 0 is invalid, and flags below 4 means that just the two lowest bits may be set.
    if (command.entity == 0 || command.flags >= 4) return Error("Invalid animation command");
    // Negative speeds are allowed, down to and including -100.
    if (!std::isfinite(command.time) || !std::isfinite(command.speed) || std::fabs(command.speed) > 100.0f)
        return Error("Invalid animation state");
    return {};
}

Status check_audio_command(const AudioCommand& command) {
    // NaN fails both comparisons, so volume and pitch need no separate finite test.
    auto in_range = [](float v, float low, float high) { return v >= low && v <= high; };
    bool valid = false;
    // A kind that matches no case leaves `valid` false and is rejected.
    switch (static_cast<AudioCommandKind>(command.kind)) {
        case AudioCommandKind::PlaySound:
            valid = command.entity != 0 && std::isfinite(command.position[0]) &&
                    std::isfinite(command.position[1]) && std::isfinite(command.position[2]) &&
                    in_range(command.volume, 0.0f, 4.0f) && in_range(command.pitch, 0.25f, 4.0f);
            break;
        case AudioCommandKind::StopSounds:
            valid = command.entity != 0;
            break;
        case AudioCommandKind::RestartSceneSounds:
            valid = true;
            break;
        case AudioCommandKind::SetMasterVolume:
            valid = in_range(command.volume, 0.0f, 1.0f);
            break;
    }
    if (!valid) return Error("Invalid audio command");
    return {};
}

}  // namespace zerel
