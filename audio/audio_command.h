// The 28-byte audio command record that gameplay code hands to the audio engine.
// Its layout is shared with native gameplay libraries and must not change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zerel {

enum class AudioCommandKind : uint32_t {
    PlaySound = 0,
    StopSounds = 1,
    RestartSceneSounds = 2,
    SetMasterVolume = 3,
};

struct AudioCommand {
    uint32_t kind = 0;                // AudioCommandKind; other values are refused
    uint32_t entity = 0;              // PlaySound: template entity; StopSounds: owner entity
    std::array<float, 3> position{};  // PlaySound: world position
    float volume = 0;                 // PlaySound: 0..=4; SetMasterVolume: 0..=1
    float pitch = 0;                  // PlaySound: 0.25..=4
};

static_assert(sizeof(AudioCommand) == 28);
static_assert(alignof(AudioCommand) == 4);
static_assert(offsetof(AudioCommand, kind) == 0);
static_assert(offsetof(AudioCommand, entity) == 4);
static_assert(offsetof(AudioCommand, position) == 8);
static_assert(offsetof(AudioCommand, volume) == 20);
static_assert(offsetof(AudioCommand, pitch) == 24);

// The most commands one drain may hand over, and the most sounds playing at once.
inline constexpr size_t kMaxAudioCommands = 128;
inline constexpr size_t kMaxVoices = 128;

}  // namespace zerel
