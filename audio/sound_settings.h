// What the audio engine needs to know of a scene: each entity's id, name,
// position and audio settings, and the listener (the ear) the gains follow.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zerel {

// An entity's audio settings as the engine plays them. A playing sound keeps
// its own copy, so later edits of the entity do not change it.
struct SoundSettings {
    std::optional<std::string> clip;  // project-relative WAV, Ogg, MP3 or FLAC path
    bool enabled = true;
    bool play_on_start = true;
    bool pause_with_world = true;
    bool looping = false;
    float volume = 1.0f;        // 0..=4
    float pitch = 1.0f;         // 0.25..=4, played as speed
    float min_distance = 1.0f;  // 0.01 <= min_distance < max_distance <= 100000
    float max_distance = 50.0f;
};

// One scene entity as the engine sees it; `audio` points into the caller's
// scene and is null when the entity has no audio component.
struct AudioEntity {
    uint32_t id = 0;
    std::string_view name;
    std::array<float, 3> position{};
    const SoundSettings* audio = nullptr;
};

// The ear: world position and right direction (any length; normalised when used).
struct AudioListener {
    std::array<float, 3> position{};
    std::array<float, 3> right{1.0f, 0.0f, 0.0f};
};

// The rules a sound's settings must meet before it plays.
Status validate_sound_settings(const SoundSettings& settings);

}  // namespace zerel
