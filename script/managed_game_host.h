// The .NET gameplay host: finds hostfxr, starts the runtime for the managed
// bridge assembly ZEREL.Managed.dll, resolves the bridge's static methods and
// offers the native module's operations through them. The runtime cannot be
// started twice in a process, so at most one host exists at a time.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/result.h"
#include "gameplay/command_batch.h"
#include "gameplay/game_api.h"
#include "gameplay/native_game_module.h"
#include "gameplay/output_checks.h"

namespace zerel {

struct Scene;

// Where hostfxr is looked for, in this order of use.
struct HostfxrSearch {
    std::optional<std::string> zerel_hostfxr{};         // ZEREL_HOSTFXR: the library itself, unchecked
    std::optional<std::string> prail_hostfxr{};         // PRAIL_HOSTFXR, the older name
    std::filesystem::path program{};                    // the running program; "dotnet" beside it is a root
    std::optional<std::string> dotnet_root{};           // DOTNET_ROOT
    std::vector<std::filesystem::path> system_roots{};  // /usr/share/dotnet, /usr/lib/dotnet
    std::optional<std::string> path{};                  // PATH: folders holding a "dotnet" tool
    std::optional<std::string> home{};                  // HOME: ~/.dotnet
};

HostfxrSearch hostfxr_search_from_environment();

// The first hit: a variable's path, else the newest host/fxr/<version>/libhostfxr.so
// of the first root that has one.
Result<std::filesystem::path> find_hostfxr(const HostfxrSearch& search);

// Version keys of host/fxr entries: the name split at ".", each piece read as
// a u32 (0 when it does not read as one); a prefix sorts first.
bool hostfxr_version_less(std::string_view a, std::string_view b);

// The bridge's static methods, as the host calls them.
struct ManagedBridge {
    int32_t (*load)(const uint8_t* path, uint32_t length) = nullptr;
    int32_t (*get_abi_version)() = nullptr;
    int32_t (*bind)(uint32_t entity, const uint8_t* name, uint32_t length) = nullptr;
    int32_t (*tick)(BodyState* states, uint32_t count, float step, double time, uint32_t keys) = nullptr;
    int32_t (*frame)(BodyState* states, uint32_t count, CollisionBounds* bounds, uint32_t bound_count,
                     ViewState* view, float step, double time) = nullptr;
    int32_t (*reset)() = nullptr;
    int32_t (*rebind)() = nullptr;
    int32_t (*get_look_settings)(LookSettings* settings) = nullptr;
    int32_t (*get_error)(uint8_t* buffer, int32_t capacity) = nullptr;
    int32_t (*ui)(ViewState* view, const GameUiEvent* events, uint32_t event_count, UiFrameHeader* header,
                  float step, double ui_time) = nullptr;
    int32_t (*drain_effects)(uint32_t record_size, EffectCommand* commands, int32_t capacity) = nullptr;
    int32_t (*drain_animations)(uint32_t record_size, AnimationCommand* commands, int32_t capacity) = nullptr;
};

inline constexpr char kManagedBridgeType[] = "ZEREL.Managed.NativeBridge, ZEREL.Managed";

class ManagedGameHost {
public:
    // Takes the process's one host slot, starts the runtime for the bridge
    // (its runtime configuration lies beside it) and resolves the methods.
    // Every failure frees the slot and unloads hostfxr.
    static Result<std::unique_ptr<ManagedGameHost>> start(const std::filesystem::path& bridge_assembly);
    // Loads (or loads anew) the game's assembly through the bridge.
    Status load_assembly(const std::filesystem::path& assembly);

    ManagedGameHost(const ManagedGameHost&) = delete;
    ManagedGameHost& operator=(const ManagedGameHost&) = delete;
    // Resets the game, unloads hostfxr and frees the slot; the runtime stays.
    ~ManagedGameHost();

    Status bind_scene(std::span<const ScriptBinding> scripted, bool scene_has_effects);
    Status rebind_scene(std::span<const ScriptBinding> scripted, bool scene_has_effects);
    Result<bool> tick(std::span<BodyState> bodies, float step, double time, uint32_t keys);
    Result<bool> frame(std::span<BodyState> bodies, std::span<const CollisionBounds> bounds, ViewState& view,
                       float step, double time);
    // The same on a scene: its scripted entities, states and collision boxes;
    // checked states are written into its entities.
    Status bind_scene(const Scene& scene);
    Status rebind_scene(const Scene& scene);
    Result<bool> tick(Scene& scene, float step, double time, uint32_t keys);
    Result<bool> frame(Scene& scene, ViewState& view, float step, double time);
    Result<GameUiFrame> ui(const ViewState& view, std::span<const GameUiEvent> events, float step,
                           double ui_time);
    Result<LookSettings> look_settings();
    Status reset();

    Result<CommandBatch<AnimationCommand>> drain_animations();
    // Empty, without a call, when the bridge has no DrainEffects.
    Result<CommandBatch<EffectCommand>> drain_effects();

    // Nothing for 0; otherwise "C# runtime: " and the bridge's message.
    Status status_error(int32_t status);

    bool has_effects() const { return bridge_.drain_effects != nullptr; }

private:
    ManagedGameHost() = default;
    Status bind_with(int32_t (*clear)(), std::span<const ScriptBinding> scripted, bool scene_has_effects);
    // Calls Frame on `states_` and `bounds_` and checks the view.
    Status call_frame(ViewState& copy, float step, double time);

    std::vector<BodyState> states_;
    std::vector<CollisionBounds> bounds_;
    ManagedBridge bridge_;
    void* hostfxr_ = nullptr;
    std::unique_ptr<GameUiBuffers> ui_buffers_;
};

}  // namespace zerel
