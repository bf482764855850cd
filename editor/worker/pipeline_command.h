// What the UI thread and the simulation thread tell the frame-preparation
// worker; the simulation's own records are in editor/play/simulation.h.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/scene/scene.h"
#include "editor/worker/worker_records.h"
#include "script/gameplay_host.h"

namespace zerel::editor::worker {

struct PipelineCommand {
    enum class Kind : uint8_t {
        Wake = 0,
        PlaySceneSeen = 1,  // play_epoch, value = scene generation
        Play = 2,           // scene (flattened), path, play_epoch
        SceneSnapshot = 3,  // from the simulation: scene, play_epoch = session, value = generation
        Stop = 4,           // scene (the restored edit scene), play_epoch
        Pause = 5,          // paused
        Step = 6,
        ResetAccumulation = 7,
        SceneChanged = 8,    // scene, opened (another scene, not an edit)
        EffectPreview = 9,   // path, value = seed, position, action
        ReloadLibrary = 10,  // host, path = label
        Shutdown = 11,
        FrameReady = 12,           // from the simulation: a new PlayFrame is in the slot
        ViewSettingsChanged = 13,  // the next frame request carries new settings or a new camera
    };
    // Effect preview actions; any other value starts a preview.
    static constexpr uint8_t kTogglePause = 1, kStepPreview = 2, kClearPreview = 3;

    // The kinds the worker forwards to the simulation thread.
    static constexpr bool simulation_bound(Kind kind) {
        return kind == Kind::Play || kind == Kind::Stop || kind == Kind::Pause || kind == Kind::Step ||
               kind == Kind::ReloadLibrary;
    }

    Kind kind = Kind::Wake;
    std::shared_ptr<const Scene> scene;
    std::string path;
    uint64_t play_epoch = 0;
    uint32_t value = 0;
    bool paused = false;
    bool opened = false;
    std::array<float, 3> position{};
    uint8_t action = 0;
    std::optional<HostRequest> host;
};

// The UI's gameplay input waiting for the worker.
struct InputMailbox {
    std::vector<InputEvent> due;
};

}  // namespace zerel::editor::worker
