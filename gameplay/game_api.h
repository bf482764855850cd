// The records that cross the gameplay boundary, byte for byte: entity states,
// collision boxes, view and look settings, the UI frame with its widgets and
// points, UI events and the animation command; the layout block and the
// function table a native gameplay library exports; the key table (gameplay/game_keys.h).
// Audio and effect commands live with their runtimes (AudioCommand,
// EffectCommand). Offsets and sizes are an ABI: never reorder a field.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "audio/audio_command.h"
#include "core/effects/effect_command.h"
#include "gameplay/game_keys.h"

namespace zerel {

inline constexpr uint32_t kGameAbiVersion = 7;

// A 128-bit key set: bit k (word k / 32, bit k % 32) is key k of the key table.
using KeySet = std::array<uint32_t, 4>;

struct BodyState {
    uint32_t id = 0;
    uint32_t dynamic = 0;  // 0 or 1
    std::array<float, 3> position{};
    std::array<float, 3> rotation{};  // Euler degrees
    std::array<float, 3> scale{};
    std::array<float, 3> velocity{};

    bool operator==(const BodyState&) const = default;
};
static_assert(sizeof(BodyState) == 56);
static_assert(offsetof(BodyState, id) == 0);
static_assert(offsetof(BodyState, dynamic) == 4);
static_assert(offsetof(BodyState, position) == 8);
static_assert(offsetof(BodyState, rotation) == 20);
static_assert(offsetof(BodyState, scale) == 32);
static_assert(offsetof(BodyState, velocity) == 44);

struct CollisionBounds {
    std::array<float, 3> min{};
    std::array<float, 3> max{};
    uint32_t id = 0;
};
static_assert(sizeof(CollisionBounds) == 28);
static_assert(offsetof(CollisionBounds, min) == 0);
static_assert(offsetof(CollisionBounds, max) == 12);
static_assert(offsetof(CollisionBounds, id) == 24);

struct LookSettings {
    float sensitivity = 0.0025f;  // valid 0..=1
    float max_pitch = 1.45f;      // radians, valid 0..=1.45
};
static_assert(sizeof(LookSettings) == 8);
static_assert(offsetof(LookSettings, max_pitch) == 4);

inline constexpr size_t kMaxScenePathBytes = 240;

// The scene part of the view (offsets 160 to 419): a normalized scene path
// with its hash, the scene generation and the state of the last scene request.
struct ScenePath {
    uint32_t scene_id = 0;  // FNV-1a 32 of the path; never 0 for a usable path
    uint32_t scene_generation = 0;
    uint32_t scene_request = 0;  // 0 = none
    uint32_t scene_state = 0;    // 0 none, 2 loading, 3 switched, 4 failed
    uint32_t path_length = 0;
    std::array<uint8_t, kMaxScenePathBytes> path{};  // zero past the length

    std::string_view path_text() const {
        return {reinterpret_cast<const char*>(path.data()), path_length <= path.size() ? path_length : 0};
    }
};
static_assert(sizeof(ScenePath) == 260);
static_assert(offsetof(ScenePath, scene_generation) == 4);
static_assert(offsetof(ScenePath, scene_request) == 8);
static_assert(offsetof(ScenePath, scene_state) == 12);
static_assert(offsetof(ScenePath, path_length) == 16);
static_assert(offsetof(ScenePath, path) == 20);

// The last report of the play viewport, copied unchanged.
struct ViewportValues {
    float width = 0;  // pixels
    float height = 0;
    float pixels_per_point = 0;
    float pointer_x = -1.0f;  // fraction of the width, -1 outside
    float pointer_y = -1.0f;
    uint32_t hovered_widget = 0;  // 0 = none
    uint32_t pressed_widget = 0;
};
static_assert(sizeof(ViewportValues) == 28);

struct ViewState {
    std::array<float, 3> position{};
    float yaw = 0;    // radians
    float pitch = 0;  // radians, magnitude at most 1.45
    float fov = 75.0f;
    uint32_t keys = 0;  // legacy key mask held this step
    uint32_t mouse_captured = 0;
    std::array<float, 2> look{};
    uint32_t jump_pressed = 0;
    uint32_t active = 0;
    uint32_t keys_pressed = 0;
    uint32_t keys_released = 0;
    uint32_t supported_settings = 0;
    float render_scale = 0;
    uint32_t samples_per_frame = 0;
    uint32_t switch_bits = 0;
    float frames_per_second = 0;
    float frame_interval_ms = 0;
    float gpu_frame_ms = 0;
    ViewportValues viewport{};
    KeySet held{};
    KeySet pressed{};
    KeySet released{};
    ScenePath scene{};
};
static_assert(sizeof(ViewState) == 420);
static_assert(offsetof(ViewState, yaw) == 12);
static_assert(offsetof(ViewState, pitch) == 16);
static_assert(offsetof(ViewState, fov) == 20);
static_assert(offsetof(ViewState, keys) == 24);
static_assert(offsetof(ViewState, mouse_captured) == 28);
static_assert(offsetof(ViewState, look) == 32);
static_assert(offsetof(ViewState, jump_pressed) == 40);
static_assert(offsetof(ViewState, active) == 44);
static_assert(offsetof(ViewState, keys_pressed) == 48);
static_assert(offsetof(ViewState, keys_released) == 52);
static_assert(offsetof(ViewState, supported_settings) == 56);
static_assert(offsetof(ViewState, render_scale) == 60);
static_assert(offsetof(ViewState, samples_per_frame) == 64);
static_assert(offsetof(ViewState, switch_bits) == 68);
static_assert(offsetof(ViewState, frames_per_second) == 72);
static_assert(offsetof(ViewState, frame_interval_ms) == 76);
static_assert(offsetof(ViewState, gpu_frame_ms) == 80);
static_assert(offsetof(ViewState, viewport) == 84);
static_assert(offsetof(ViewState, held) == 112);
static_assert(offsetof(ViewState, pressed) == 128);
static_assert(offsetof(ViewState, released) == 144);
static_assert(offsetof(ViewState, scene) == 160);
static_assert(offsetof(ViewState, scene) + offsetof(ScenePath, path_length) == 176);
static_assert(offsetof(ViewState, scene) + offsetof(ScenePath, path) == 180);

struct GraphicsRequest {
    uint32_t sequence = 0;  // non-zero whenever flags is
    uint32_t flags = 0;     // bit 0 render_scale set, bit 1 samples_per_frame set, bits 2..8 further settings
    float render_scale = 0;
    uint32_t samples_per_frame = 0;
    uint32_t settings = 0;  // second settings mask, bits 0..8
};
static_assert(sizeof(GraphicsRequest) == 20);
static_assert(offsetof(GraphicsRequest, render_scale) == 8);
static_assert(offsetof(GraphicsRequest, samples_per_frame) == 12);
static_assert(offsetof(GraphicsRequest, settings) == 16);

inline constexpr uint32_t kUiWidgetCapacity = 4096;
inline constexpr uint32_t kUiTextCapacity = 262144;
inline constexpr uint32_t kUiPointCapacity = 16384;

struct UiFrameHeader {
    // Filled by the game.
    GraphicsRequest graphics{};
    uint32_t world_paused = 0;
    uint32_t mouse_mode = 0;
    uint32_t input_blocked = 0;
    uint32_t quit = 0;
    uint32_t widget_count = 0;
    uint32_t text_size = 0;
    uint32_t point_count = 0;
    uint32_t dropped_widgets = 0;
    uint32_t dropped_text = 0;
    uint32_t dropped_points = 0;
    std::array<float, 16> screen_effect{};
    uint32_t scene_request = 0;  // 0 = none
    uint32_t scene_path_offset = 0;
    uint32_t scene_path_length = 0;
    // Filled by the host before every call.
    uint64_t widgets = 0;  // addresses of the host's buffers
    uint64_t text = 0;
    uint64_t points = 0;
    uint32_t widget_capacity = 0;
    uint32_t text_capacity = 0;
    uint32_t point_capacity = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(UiFrameHeader) == 176);
static_assert(offsetof(UiFrameHeader, world_paused) == 20);
static_assert(offsetof(UiFrameHeader, mouse_mode) == 24);
static_assert(offsetof(UiFrameHeader, input_blocked) == 28);
static_assert(offsetof(UiFrameHeader, quit) == 32);
static_assert(offsetof(UiFrameHeader, widget_count) == 36);
static_assert(offsetof(UiFrameHeader, text_size) == 40);
static_assert(offsetof(UiFrameHeader, point_count) == 44);
static_assert(offsetof(UiFrameHeader, dropped_widgets) == 48);
static_assert(offsetof(UiFrameHeader, dropped_text) == 52);
static_assert(offsetof(UiFrameHeader, dropped_points) == 56);
static_assert(offsetof(UiFrameHeader, screen_effect) == 60);
static_assert(offsetof(UiFrameHeader, scene_request) == 124);
static_assert(offsetof(UiFrameHeader, scene_path_offset) == 128);
static_assert(offsetof(UiFrameHeader, scene_path_length) == 132);
static_assert(offsetof(UiFrameHeader, widgets) == 136);
static_assert(offsetof(UiFrameHeader, text) == 144);
static_assert(offsetof(UiFrameHeader, points) == 152);
static_assert(offsetof(UiFrameHeader, widget_capacity) == 160);
static_assert(offsetof(UiFrameHeader, text_capacity) == 164);
static_assert(offsetof(UiFrameHeader, point_capacity) == 168);
static_assert(offsetof(UiFrameHeader, reserved) == 172);

// One painted element. The game-UI painter gives the values their visual
// meaning; the names below say only what the checks admit.
struct UiWidget {
    uint32_t id = 0;                  // unique within the frame
    uint32_t kind = 0;                // 0..=8
    uint32_t flags = 0;               // bits 0..=18
    uint32_t mode = 0;                // 0..=2; 2 needs an image path
    std::array<float, 2> position{};  // each |v| <= 4
    std::array<float, 2> size{};      // each 0..=4
    float value = 0;
    float min = 0;
    float max = 0;
    float value4 = 0;                 // finite
    std::array<float, 28> colors{};   // seven colours, components 0..=1
    std::array<float, 4> signed16{};  // |v| <= 16
    std::array<float, 3> unit3{};     // 0..=1
    std::array<float, 2> angles{};    // |v| <= 64 pi
    std::array<float, 8> colors2{};   // two colours, components 0..=1
    std::array<float, 4> range4{};    // 0..=4
    std::array<float, 4> signed4{};   // |v| <= 4
    float signed1 = 0;                // |v| <= 1
    float unit_a = 0;                 // 0..=1
    float unit_b = 0;                 // 0..=1
    uint32_t anchor = 0;              // 0 or the id of an earlier widget
    uint32_t text_offset = 0;
    uint32_t text_length = 0;
    uint32_t image_path_offset = 0;
    uint32_t image_path_length = 0;  // at most 1024
    uint32_t first_point = 0;
    uint32_t point_count = 0;
};
static_assert(sizeof(UiWidget) == 300);
static_assert(offsetof(UiWidget, kind) == 4);
static_assert(offsetof(UiWidget, flags) == 8);
static_assert(offsetof(UiWidget, mode) == 12);
static_assert(offsetof(UiWidget, position) == 16);
static_assert(offsetof(UiWidget, size) == 24);
static_assert(offsetof(UiWidget, value) == 32);
static_assert(offsetof(UiWidget, min) == 36);
static_assert(offsetof(UiWidget, max) == 40);
static_assert(offsetof(UiWidget, value4) == 44);
static_assert(offsetof(UiWidget, colors) == 48);
static_assert(offsetof(UiWidget, signed16) == 160);
static_assert(offsetof(UiWidget, unit3) == 176);
static_assert(offsetof(UiWidget, angles) == 188);
static_assert(offsetof(UiWidget, colors2) == 196);
static_assert(offsetof(UiWidget, range4) == 228);
static_assert(offsetof(UiWidget, signed4) == 244);
static_assert(offsetof(UiWidget, signed1) == 260);
static_assert(offsetof(UiWidget, unit_a) == 264);
static_assert(offsetof(UiWidget, unit_b) == 268);
static_assert(offsetof(UiWidget, anchor) == 272);
static_assert(offsetof(UiWidget, text_offset) == 276);
static_assert(offsetof(UiWidget, text_length) == 280);
static_assert(offsetof(UiWidget, image_path_offset) == 284);
static_assert(offsetof(UiWidget, image_path_length) == 288);
static_assert(offsetof(UiWidget, first_point) == 292);
static_assert(offsetof(UiWidget, point_count) == 296);

struct UiPoint {
    float x = 0;
    float y = 0;
    bool operator==(const UiPoint&) const = default;
};
static_assert(sizeof(UiPoint) == 8);

struct GameUiEvent {
    uint32_t id = 0;
    float value = 0;
};
static_assert(sizeof(GameUiEvent) == 8);
static_assert(offsetof(GameUiEvent, value) == 4);

struct AnimationCommand {
    uint32_t entity = 0;  // 0 is invalid
    uint32_t clip = 0;
    float time = 0;
    float speed = 0;
    uint32_t flags = 0;  // bit 0 looping, bit 1 playing
};
static_assert(sizeof(AnimationCommand) == 20);
static_assert(offsetof(AnimationCommand, clip) == 4);
static_assert(offsetof(AnimationCommand, time) == 8);
static_assert(offsetof(AnimationCommand, speed) == 12);
static_assert(offsetof(AnimationCommand, flags) == 16);

inline constexpr size_t kMaxAnimationCommands = 128;
inline constexpr size_t kGameErrorCapacity = 16384;

// The function table. `game` is the opaque instance `create` returns; a status
// is 0 on success, else the message comes from `last_error`.
extern "C" {
using GameCreateFn = void* (*)();
using GameDestroyFn = void (*)(void* game);
using GameStatusFn = int32_t (*)(void* game);  // reset, rebind
using GameLookSettingsFn = int32_t (*)(void* game, LookSettings* settings);
using GameBindFn = int32_t (*)(void* game, uint32_t entity, const uint8_t* name, uint64_t name_length);
using GameTickFn = int32_t (*)(void* game, BodyState* states, uint64_t count, float step, double time,
                               uint32_t keys);
using GameFrameFn = int32_t (*)(void* game, BodyState* states, uint64_t count, CollisionBounds* bounds,
                                uint64_t bounds_count, ViewState* view, float step, double time);
using GameLastErrorFn = uint64_t (*)(void* game, uint8_t* buffer, uint64_t capacity);
using GameUiFn = int32_t (*)(void* game, ViewState* view, const GameUiEvent* events, uint64_t event_count,
                             UiFrameHeader* header, float step, double ui_time);
using GameDrainAnimationsFn = uint64_t (*)(void* game, AnimationCommand* commands, uint64_t capacity);
// The exports.
using GameApiExportFn = const struct GameApi* (*)(uint32_t version);
using GameAudioDrainFn = uint64_t (*)(uint32_t record_size, void* game, AudioCommand* commands,
                                      uint64_t capacity);
using GameEffectsDrainFn = uint64_t (*)(uint32_t record_size, void* game, EffectCommand* commands,
                                        uint64_t capacity);
}

inline constexpr const char* kGameApiExport = "zerel_game_api";
inline constexpr const char* kGameAudioExport = "zerel_game_audio_v1";
inline constexpr const char* kGameEffectsExport = "zerel_game_effects_v1";

// The eight words that prove both sides agree on every layout.
using GameApiLayout = std::array<uint32_t, 8>;
inline constexpr GameApiLayout kGameApiLayout = {kGameAbiVersion,   120,
                                                 sizeof(BodyState), sizeof(CollisionBounds),
                                                 sizeof(ViewState), sizeof(UiFrameHeader),
                                                 sizeof(UiPoint),   sizeof(UiWidget)};

struct GameApi {
    GameApiLayout layout{};  // abi_version, block size, then six record sizes
    GameCreateFn create = nullptr;
    GameDestroyFn destroy = nullptr;
    GameStatusFn reset = nullptr;
    GameLookSettingsFn look_settings = nullptr;
    GameBindFn bind = nullptr;
    GameTickFn tick = nullptr;
    GameFrameFn frame = nullptr;
    GameLastErrorFn last_error = nullptr;
    GameUiFn ui = nullptr;
    GameDrainAnimationsFn drain_animations = nullptr;
    GameStatusFn rebind = nullptr;
};
static_assert(sizeof(GameApi) == 120);
static_assert(offsetof(GameApi, create) == 32);
static_assert(offsetof(GameApi, destroy) == 40);
static_assert(offsetof(GameApi, reset) == 48);
static_assert(offsetof(GameApi, look_settings) == 56);
static_assert(offsetof(GameApi, bind) == 64);
static_assert(offsetof(GameApi, tick) == 72);
static_assert(offsetof(GameApi, frame) == 80);
static_assert(offsetof(GameApi, last_error) == 88);
static_assert(offsetof(GameApi, ui) == 96);
static_assert(offsetof(GameApi, drain_animations) == 104);
static_assert(offsetof(GameApi, rebind) == 112);
static_assert(kGameApiLayout == GameApiLayout{7, 120, 56, 28, 420, 176, 8, 300});

static_assert(kKeyNames[51] == "Space" && kKeyNames[63] == "ShiftLeft" && kKeyNames[103] == "MouseForward");

inline constexpr bool key_set_has(const KeySet& set, uint32_t key) {
    return key < 128 && ((set[key / 32] >> (key % 32)) & 1u) != 0;
}
inline constexpr void key_set_add(KeySet& set, uint32_t key) {
    if (key < 128) set[key / 32] |= 1u << (key % 32);
}

}  // namespace zerel
