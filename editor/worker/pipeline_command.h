// What the UI thread and the simulation thread tell the frame-preparation
// worker, what the worker tells the simulation thread, and what the
// simulation thread publishes for the worker to draw.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/effects/effect_snapshot.h"
#include "core/scene/scene.h"
#include "editor/worker/worker_records.h"

namespace zerel::editor::worker {

struct PipelineCommand {
    enum class Kind : uint8_t {
        Wake = 0,
        PlaySceneSeen = 1,      // play_epoch, value = step
        Play = 2,               // scene (flattened), path, play_epoch
        LoadSwitchedScene = 3,  // scene, play_epoch, value = step
        Stop = 4,               // scene (the restored edit scene), play_epoch
        Pause = 5,              // paused
        Step = 6,
        ResetAccumulation = 7,
        SceneChanged = 8,   // scene
        EffectPreview = 9,  // path, value = seed, position, action
        ReloadLibrary = 10,
        Shutdown = 11,
    };
    // Effect preview actions; any other value starts a preview.
    static constexpr uint8_t kTogglePause = 1, kStepPreview = 2, kClearPreview = 3;

    Kind kind = Kind::Wake;
    std::shared_ptr<const Scene> scene;
    std::string path;
    uint64_t play_epoch = 0;
    uint32_t value = 0;
    bool paused = false;
    std::array<float, 3> position{};
    uint8_t action = 0;
};

struct SimulationCommand {
    enum class Kind : uint8_t { Play, SceneSwitched, Stop, Pause, Step, Reload, Shutdown };
    Kind kind = Kind::Play;
    std::shared_ptr<const Scene> scene;
    std::string path;
    std::optional<std::string> error;  // SceneSwitched
    uint64_t play_epoch = 0;
    uint32_t step = 0;
    bool paused = false;
};

// One entity's state as the simulation stepped it.
struct BodyState {
    uint64_t entity_index = 0;
    std::optional<AnimationState> animation;
    uint32_t entity_id = 0;
    Transform transform;
    Vec3 velocity{0.0f, 0.0f, 0.0f};
    bool dynamic = false;
};

// The play camera and view the simulation hands the worker.
struct ViewState {
    Vec3 position{0.0f, 0.0f, 0.0f};
    float yaw = 0.0f, pitch = 0.0f;
    float fov_degrees = 75.0f;
    bool camera_control = false;
    uint32_t step = 0;  // the simulation step number
};

// Published by the simulation thread; immutable once shared.
struct SimulationOutput {
    uint64_t sequence = 0;
    uint64_t play_epoch = 0;
    std::shared_ptr<const Scene> play_scene;
    std::vector<BodyState> bodies;
    EffectSnapshot effects;
    uint64_t input_session = 0;
    uint64_t last_consumed_input = 0;
    float look_sensitivity = 0.0025f;
    float pitch_limit = 1.45f;
    std::vector<std::array<float, 2>> look_deltas;  // due look input while playing
    ViewState view;
    std::array<uint32_t, 4> game_ui_counts{};
    bool play_active = false, play_paused = false;
};

using SimulationOutputSlot = Guarded<std::shared_ptr<const SimulationOutput>>;

// The UI's gameplay input waiting for the worker, and what the simulation consumed.
struct InputMailbox {
    std::vector<InputEvent> due;
    uint64_t session = 0;
    uint64_t acknowledged = 0;
};

}  // namespace zerel::editor::worker
