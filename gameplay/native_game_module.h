// The engine's handle on a native gameplay library: a private, trusted copy of
// the file, loaded and checked against the interface version and record
// layouts; every gameplay operation is a call through its function table with
// the results checked before anything reaches the caller.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "gameplay/command_batch.h"
#include "gameplay/game_api.h"
#include "gameplay/output_checks.h"

namespace zerel {

struct Scene;

// One scripted entity to bind: its id and its script name.
struct ScriptBinding {
    uint32_t entity = 0;
    std::string_view script;
};

// The buffers every `ui` call writes into; allocated once per host.
struct GameUiBuffers {
    std::vector<UiWidget> widgets = std::vector<UiWidget>(kUiWidgetCapacity);
    std::vector<uint8_t> text = std::vector<uint8_t>(kUiTextCapacity);
    std::vector<UiPoint> points = std::vector<UiPoint>(kUiPointCapacity);
    bool in_use = false;  // catches re-entrant use
};

// The game's look settings when both values are in range, else "Invalid look settings".
Result<LookSettings> checked_look_settings(const LookSettings& settings);

// After a checked frame the host takes back only position, yaw, pitch, fov and active.
void take_back_view(ViewState& view, const ViewState& returned);

// Exclusive use of the UI buffers for one `ui` call: a second use while the
// first is in progress is a programming error and stops the program.
class UiBuffersUse {
public:
    explicit UiBuffersUse(GameUiBuffers& buffers);
    ~UiBuffersUse();
    UiBuffersUse(const UiBuffersUse&) = delete;
    UiBuffersUse& operator=(const UiBuffersUse&) = delete;

    // Bytes 0 to 135 zero, then the buffers' addresses and capacities.
    UiFrameHeader header() const;
    // The game's frame out of the buffers, checked.
    Result<GameUiFrame> decode(const UiFrameHeader& header) const;

private:
    GameUiBuffers& buffers_;
};

class NativeGameModule {
public:
    // Copies the library into "loaded" beside it (or the temporary folder),
    // checks the copy against the trust record, loads it and checks the
    // layout block. Every failure leaves no copy and nothing loaded.
    static Result<std::unique_ptr<NativeGameModule>> load(const std::filesystem::path& library);
    // Loads `library`; only when that succeeds is `module` dropped and replaced.
    static Status reload(std::unique_ptr<NativeGameModule>& module, const std::filesystem::path& library);

    NativeGameModule(const NativeGameModule&) = delete;
    NativeGameModule& operator=(const NativeGameModule&) = delete;
    // Destroys the game, unloads the library, then deletes the copy.
    ~NativeGameModule();

    // Binds the scripted entities in scene order after `reset` (`rebind` for
    // `rebind_scene`); a failing bind runs the same call once more and stops.
    Status bind_scene(std::span<const ScriptBinding> scripted, bool scene_has_effects);
    Status rebind_scene(std::span<const ScriptBinding> scripted, bool scene_has_effects);
    // The same for the scene's scripted entities and its effect templates.
    Status bind_scene(const Scene& scene);
    Status rebind_scene(const Scene& scene);

    // `bodies` are the entities' states in scene order; changed ones are
    // written back only when every returned state passes. Returns whether any changed.
    Result<bool> tick(std::span<BodyState> bodies, float step, double time, uint32_t keys);
    // As tick; `view` takes back position, yaw, pitch, fov and active only
    // when the view and every state pass.
    Result<bool> frame(std::span<BodyState> bodies, std::span<const CollisionBounds> bounds, ViewState& view,
                       float step, double time);
    // The same on the scene's entities: states filled from the scene, and
    // for a frame its collision boxes; checked states are written back.
    Result<bool> tick(Scene& scene, float step, double time, uint32_t keys);
    Result<bool> frame(Scene& scene, ViewState& view, float step, double time);
    Result<GameUiFrame> ui(const ViewState& view, std::span<const GameUiEvent> events, float step,
                           double ui_time);
    Result<LookSettings> look_settings();
    Status reset();

    // The command drains; each refuses a whole batch on its first fault.
    Result<CommandBatch<AnimationCommand>> drain_animations();
    Result<CommandBatch<AudioCommand>> drain_audio();
    Result<CommandBatch<EffectCommand>> drain_effects();

    // Nothing for 0; otherwise "Rust gameplay: " and the game's message.
    Status status_error(int32_t status);

    const std::filesystem::path& copy_path() const { return copy_path_; }
    bool has_audio() const { return audio_ != nullptr; }
    bool has_effects() const { return effects_ != nullptr; }

private:
    NativeGameModule() = default;
    Status bind_with(GameStatusFn clear, std::span<const ScriptBinding> scripted, bool scene_has_effects);
    // Calls `frame` on `states_` and `bounds_` and checks the view; on
    // success the caller takes the game's camera back with `take_back_view`.
    Status call_frame(ViewState& copy, float step, double time);

    std::vector<BodyState> states_;
    std::vector<CollisionBounds> bounds_;
    std::filesystem::path copy_path_;
    GameApi api_{};
    GameAudioDrainFn audio_ = nullptr;
    GameEffectsDrainFn effects_ = nullptr;
    void* game_ = nullptr;
    void* library_ = nullptr;
    std::unique_ptr<GameUiBuffers> ui_buffers_;
};

}  // namespace zerel
