// One loaded gameplay host, native (a Rust library) or managed (.NET), behind
// the scene-level calls the simulation and the smoke tests make: load and
// reload, bind, tick, frame, UI, look settings, reset and the command drains.
#pragma once

#include <filesystem>
#include <memory>
#include <variant>
#include <vector>

#include "core/scene/scene.h"
#include "gameplay/native_game_module.h"
#include "script/managed_game_host.h"

namespace zerel {

enum class HostBackend { Native, Managed };

// What to load: the native library, or the managed bridge and the game assembly.
struct HostRequest {
    HostBackend backend = HostBackend::Native;
    std::filesystem::path bridge_assembly{};  // managed only
    std::filesystem::path library{};          // the native library or the game assembly
};

class GameplayHost {
public:
    static Result<GameplayHost> load(const HostRequest& request);
    // Managed to managed loads only the new game assembly into the running
    // host; otherwise the new host is loaded first and replaces this one only
    // when that succeeded.
    Status reload(const HostRequest& request);

    HostBackend backend() const;

    Status bind_scene(const Scene& scene);
    Status rebind_scene(const Scene& scene);
    // The game's fixed update; checked states are written into the scene.
    Result<bool> tick(Scene& scene, float step, double time, uint32_t keys);
    // The game's frame call with the scene's collision boxes; the view takes
    // back the camera only when everything passed.
    Result<bool> frame(Scene& scene, ViewState& view, float step, double time);
    Result<GameUiFrame> ui(const ViewState& view, std::span<const GameUiEvent> events, float step,
                           double ui_time);
    Result<LookSettings> look_settings();
    Status reset();

    Result<CommandBatch<AnimationCommand>> drain_animations();
    // A managed host queues no audio: always an empty batch.
    Result<CommandBatch<AudioCommand>> drain_audio();
    Result<CommandBatch<EffectCommand>> drain_effects();

private:
    using Host = std::variant<std::unique_ptr<NativeGameModule>, std::unique_ptr<ManagedGameHost>>;
    explicit GameplayHost(Host host) : host_(std::move(host)) {}

    Host host_;
};

}  // namespace zerel
