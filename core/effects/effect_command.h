// The 56-byte effect command record that gameplay code leaves for the effect
// runtime. Its layout crosses the native gameplay interface and the managed
// bridge unchanged and must not change.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace zerel {

enum class EffectCommandKind : uint32_t {
    Spawn = 0,
    Relocate = 1,
    Stop = 2,
    Kill = 3,
    Clear = 4,
};

// Default-constructed, it is the neutral record drain buffers are prefilled with.
struct EffectCommand {
    uint32_t kind = 0;                // EffectCommandKind; other values are invalid
    uint32_t template_id = 0;         // effect template of the scene (Spawn)
    uint32_t key = 0;                 // the game's name for the instance; 0 is no key
    uint32_t seed = 0;                // handed to the particle simulation (Spawn)
    uint32_t entity = 0;              // entity to attach to; 0 = world (Spawn, Relocate)
    std::array<float, 3> position{};  // relative to the entity, or world
    std::array<float, 3> rotation{};  // Euler degrees
    std::array<float, 3> scale{1.0f, 1.0f, 1.0f};

    // The record rules every buffered command must pass before any applies.
    bool is_valid() const;
};

static_assert(sizeof(EffectCommand) == 56);
static_assert(alignof(EffectCommand) == 4);
static_assert(offsetof(EffectCommand, kind) == 0);
static_assert(offsetof(EffectCommand, template_id) == 4);
static_assert(offsetof(EffectCommand, key) == 8);
static_assert(offsetof(EffectCommand, seed) == 12);
static_assert(offsetof(EffectCommand, entity) == 16);
static_assert(offsetof(EffectCommand, position) == 20);
static_assert(offsetof(EffectCommand, rotation) == 32);
static_assert(offsetof(EffectCommand, scale) == 44);

// The most records one command buffer may hold.
inline constexpr size_t kMaxEffectCommands = 128;
// The largest magnitude of a spawned or relocated instance's position and rotation components.
inline constexpr float kEffectPlacementLimit = 1e7f;

}  // namespace zerel
