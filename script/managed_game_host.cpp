// The .NET gameplay host.
//
// Contents: finding hostfxr · starting (one host per process, runtime
// configuration, delegate, bridge methods) · the game calls · drains · stop.
#include "script/managed_game_host.h"

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "core/scene/scene.h"
#include "core/trust/trust_record.h"
#include "core/utf8.h"
#include "gameplay/entity_checks.h"
#include "gameplay/entity_states.h"

namespace zerel {

namespace {

namespace fs = std::filesystem;

// ---- Finding hostfxr ------------------------------------------------------------

constexpr char kHostfxrName[] = "libhostfxr.so";

// Tells an unset variable from one set to an empty value: only the unset one gives nullopt, and
// the search tests for presence.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
}

// Makes folder names compare by number instead of by text: "10.0.1" gives {10, 0, 1} and sorts
// after "9.0.11" with {9, 0, 11}, although "1" comes before "9" as a character.
std::vector<uint32_t> version_key(std::string_view name) {
    std::vector<uint32_t> key;
    size_t start = 0;
    while (true) {
        const size_t dot = name.find('.', start);
        const std::string_view piece = name.substr(start, dot == std::string_view::npos ? dot : dot - start);
        uint64_t value = 0;
        bool number = !piece.empty();
        for (char c : piece) {
            // The range is tested after every digit, so value is at most UINT32_MAX before the
            // next multiplication and cannot overflow 64 bits. A piece such as 4294967296 is one
            // too large and becomes 0.
            if (c < '0' || c > '9' || (value = value * 10 + static_cast<uint64_t>(c - '0')) > UINT32_MAX) {
                number = false;
                break;
            }
        }
        key.push_back(number ? static_cast<uint32_t>(value) : 0);
        // The test comes after the push, so the last piece is kept and a name without a dot still
        // gives one number.
        if (dot == std::string_view::npos) return key;
        start = dot + 1;
    }
}

// The candidate .NET roots, each only when its source exists.
std::vector<fs::path> dotnet_roots(const HostfxrSearch& search) {
    // The order of the pushes is the order of preference, because find_hostfxr stops at the first
    // root that holds a library.
    std::vector<fs::path> roots;
    std::error_code ec;
    if (!search.program.empty()) {
        // Resolves links first, so that a program given as /proc/self/exe leads to the folder of
        // the real executable. A failure just leaves this root out.
        const fs::path program = fs::canonical(search.program, ec);
        if (!ec) roots.push_back(program.parent_path() / "dotnet");
    }
    if (search.dotnet_root) roots.emplace_back(*search.dotnet_root);
    for (const fs::path& root : search.system_roots) roots.push_back(root);
    if (search.path) {
        std::string_view path = *search.path;
        while (true) {
            // For the last folder colon is npos, and substr then takes the whole rest. The loop
            // must break before remove_prefix, since npos + 1 wraps to 0 and would remove nothing.
            const size_t colon = path.find(':');
            const std::string_view folder = path.substr(0, colon);
            if (!folder.empty() && fs::exists(fs::path(folder) / "dotnet", ec)) {
                // The tool in PATH is often a link. If /usr/bin/dotnet points to
                // /usr/share/dotnet/dotnet, the root becomes /usr/share/dotnet; without resolving
                // it, host/fxr would be looked for under /usr/bin.
                const fs::path tool = fs::canonical(fs::path(folder) / "dotnet", ec);
                if (!ec) roots.push_back(tool.parent_path());
            }
            if (colon == std::string_view::npos) break;
            path.remove_prefix(colon + 1);
        }
    }
    if (search.home) roots.push_back(fs::path(*search.home) / ".dotnet");
    return roots;
}

// ---- hostfxr's exports --------------------------------------------------------

using HostfxrInitialize = int32_t (*)(const char* runtime_config, const void* parameters, void** handle);
using HostfxrGetDelegate = int32_t (*)(void* handle, int32_t type, void** delegate);
using HostfxrClose = int32_t (*)(void* handle);
using LoadAssemblyAndGetFunctionPointer = int32_t (*)(const char* assembly, const char* type,
                                                      const char* method, const char* delegate_type,
                                                      void* reserved, void** function);

// Selects which delegate hostfxr hands out. It belongs together with the
// LoadAssemblyAndGetFunctionPointer signature, because start casts the returned pointer to that
// type.
constexpr int32_t kLoadAssemblyAndGetFunctionPointer = 5;
// The delegate type that marks a method callable from unmanaged code.
const char* const kUnmanagedCallersOnly = reinterpret_cast<const char*>(static_cast<intptr_t>(-1));

// The process-wide slot: start claims it, and either StartGuard or the host's destructor gives it
// back.
std::atomic<bool> host_active{false};

// The cast to unsigned shows negative codes in their usual hex form: -1 prints as 0xffffffff.
std::string hex_result(int32_t result) { return fmt::format("0x{:08x}", static_cast<uint32_t>(result)); }

// These strings are later passed through c_str(), where an embedded NUL would silently cut the
// text short.
Result<std::string> host_string(const std::string& text) {
    if (text.find('\0') != std::string::npos) return Error("NUL in host string");
    return text;
}

// The one-host slot and hostfxr, released on every way out of a failed start.
struct StartGuard {
    // Stays null until dlopen succeeds, so an earlier failure frees the slot alone.
    void* library = nullptr;
    // Cleared by start once the finished host owns both the library and the slot; otherwise they
    // would be released twice.
    bool armed = true;
    ~StartGuard() {
        if (!armed) return;
        // The library is closed before the slot is freed, so another start cannot begin while this
        // one is still unloading.
        if (library) dlclose(library);
        host_active.store(false);
    }
};

// F must be the export's exact function pointer type, since the cast cannot check it. dlerror is
// read right after the failed dlsym, before another loader call can replace its message.
template <typename F>
Result<F> export_of(void* library, const char* name, const fs::path& path) {
    void* symbol = dlsym(library, name);
    if (!symbol) {
        const char* detail = dlerror();
        return make_error("Missing export {} in {}: {}", name, path.string(), detail ? detail : "not found");
    }
    return reinterpret_cast<F>(symbol);
}

// Derives the project from a path two levels below it: /game/.zerel/scripts/Game.dll has
// /game/.zerel as its grandparent, so the command names /game. Other layouts get the generic
// placeholder.
std::string build_command_for(const fs::path& assembly) {
    const fs::path dotzerel = assembly.parent_path().parent_path();
    if (dotzerel.filename() == ".zerel")
        return fmt::format("zerel_cli build-scripts {}", dotzerel.parent_path().string());
    return "zerel_cli build-scripts <project>";
}

// Adapts is_valid to the per-record check that drain_effects hands to checked_batch.
Status effect_record_check(const EffectCommand& command) {
    if (!command.is_valid()) return Error("Invalid managed effect command");
    return {};
}

}  // namespace

bool hostfxr_version_less(std::string_view a, std::string_view b) { return version_key(a) < version_key(b); }

HostfxrSearch hostfxr_search_from_environment() {
    return HostfxrSearch{
        .zerel_hostfxr = variable("ZEREL_HOSTFXR"),
        .prail_hostfxr = variable("PRAIL_HOSTFXR"),
        .program = "/proc/self/exe",
        .dotnet_root = variable("DOTNET_ROOT"),
        .system_roots = {"/usr/share/dotnet", "/usr/lib/dotnet"},
        .path = variable("PATH"),
        .home = variable("HOME"),
    };
}

// A path from either variable is returned as it stands, so a wrong one shows up later, when start
// fails to dlopen it. Otherwise the first root with a library wins, even if a later root has a
// newer version.
Result<fs::path> find_hostfxr(const HostfxrSearch& search) {
    if (search.zerel_hostfxr) return fs::path(*search.zerel_hostfxr);
    if (search.prail_hostfxr) return fs::path(*search.prail_hostfxr);
    for (const fs::path& root : dotnet_roots(search)) {
        std::error_code ec;
        // A root without host/fxr sets ec, which skips the loop and moves on to the next root.
        fs::directory_iterator it(root / "host" / "fxr", ec);
        std::optional<fs::path> best;
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            // Kept apart from ec so that an entry that cannot be examined is skipped without
            // ending the listing.
            std::error_code kind_ec;
            if (!fs::is_regular_file(it->path() / kHostfxrName, kind_ec)) continue;
            // Among equal keys the entry listed last wins.
            if (!best || !hostfxr_version_less(it->path().filename().string(), best->filename().string()))
                best = it->path();
        }
        if (best) return *best / kHostfxrName;
    }
    return Error(".NET hostfxr was not found. Install .NET 10 or set DOTNET_ROOT / ZEREL_HOSTFXR");
}

Result<std::unique_ptr<ManagedGameHost>> ManagedGameHost::start(const fs::path& bridge_assembly) {
    bool expected = false;
    // Test and claim are one atomic step, so two threads starting at once cannot both get the
    // slot.
    if (!host_active.compare_exchange_strong(expected, true))
        return Error("Only one managed script host may be active per process");
    // Created only after the claim succeeded; a refused start must not free the slot of the host
    // already running. From here on, every early return is cleaned up by it.
    StartGuard guard;

    std::error_code ec;
    // The trust check and the runtime both use this resolved path, so they refer to the same file
    // even when a link was given.
    const fs::path bridge = fs::canonical(bridge_assembly, ec);
    if (ec) return Error(ec.message()).context(bridge_assembly.string()).context("Build ZEREL.Managed first");
    // Only assemblies this user built or allowed are run.
    ZEREL_TRY(check_trusted_library(bridge, bridge, build_command_for(bridge)));
    // replace_extension changes its path in place, hence the copy. ZEREL.Managed.dll becomes
    // ZEREL.Managed.runtimeconfig.json in the same folder.
    const std::string config =
        ZEREL_TRY(host_string(fs::path(bridge).replace_extension("runtimeconfig.json").string()));
    const std::string bridge_text = ZEREL_TRY(host_string(bridge.string()));
    const std::string type_name = ZEREL_TRY(host_string(kManagedBridgeType));

    const fs::path hostfxr = ZEREL_TRY(find_hostfxr(hostfxr_search_from_environment()));
    const std::string hostfxr_text = hostfxr.string();
    if (hostfxr_text.find('\0') != std::string::npos)
        return make_error("Library path contains NUL: {}", hostfxr_text);
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_LOCAL
    // keeps the library's symbols from being used to resolve those of libraries loaded later.
    guard.library = dlopen(hostfxr_text.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!guard.library) {
        const char* detail = dlerror();
        return make_error("Could not load {}: {}", hostfxr_text, detail ? detail : "unknown loader error");
    }
    auto initialize = ZEREL_TRY(
        export_of<HostfxrInitialize>(guard.library, "hostfxr_initialize_for_runtime_config", hostfxr));
    auto get_delegate =
        ZEREL_TRY(export_of<HostfxrGetDelegate>(guard.library, "hostfxr_get_runtime_delegate", hostfxr));
    auto close = ZEREL_TRY(export_of<HostfxrClose>(guard.library, "hostfxr_close", hostfxr));

    void* handle = nullptr;
    const int32_t initialized = initialize(config.c_str(), nullptr, &handle);
    // Results of 0 and above succeed: the runtime may already run in this process.
    if (initialized < 0 || !handle) {
        // A failed initialization can still hand back a handle, which has to be closed as well.
        if (handle) close(handle);
        return make_error("hostfxr initialization failed: {}", hex_result(initialized));
    }
    void* delegate = nullptr;
    const int32_t obtained = get_delegate(handle, kLoadAssemblyAndGetFunctionPointer, &delegate);
    // The handle is needed only to obtain the delegate. Closing it does not stop the runtime, and
    // doing so before the check covers both outcomes.
    close(handle);
    if (obtained != 0 || !delegate) return make_error(".NET delegate failed: {}", hex_result(obtained));
    const auto load_function = reinterpret_cast<LoadAssemblyAndGetFunctionPointer>(delegate);

    ManagedBridge bridge_methods;
    // Writes the slot only on success, so a missing optional method leaves its pointer null for
    // later tests. The cast takes the type of the ManagedBridge field, so that declaration must
    // match the managed method exactly.
    auto resolve = [&](const char* method, auto& slot, bool optional) -> Status {
        void* function = nullptr;
        const int32_t result = load_function(bridge_text.c_str(), type_name.c_str(), method,
                                             kUnmanagedCallersOnly, nullptr, &function);
        if (result != 0 || !function) {
            if (optional) return {};
            return make_error("Resolving {} failed: {}", method, hex_result(result));
        }
        slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(function);
        return {};
    };
    ZEREL_TRY(resolve("Load", bridge_methods.load, false));
    ZEREL_TRY(resolve("GetAbiVersion", bridge_methods.get_abi_version, false));
    // Checked before the remaining methods are resolved, so a bridge of another ABI is reported as
    // a mismatch and not as a missing method.
    if (bridge_methods.get_abi_version() != static_cast<int32_t>(kGameAbiVersion))
        return Error("Managed script ABI mismatch; rebuild with this engine's SDK");
    ZEREL_TRY(resolve("Bind", bridge_methods.bind, false));
    ZEREL_TRY(resolve("Tick", bridge_methods.tick, false));
    ZEREL_TRY(resolve("Frame", bridge_methods.frame, false));
    ZEREL_TRY(resolve("Reset", bridge_methods.reset, false));
    ZEREL_TRY(resolve("Rebind", bridge_methods.rebind, false));
    ZEREL_TRY(resolve("GetLookSettings", bridge_methods.get_look_settings, false));
    ZEREL_TRY(resolve("GetError", bridge_methods.get_error, false));
    ZEREL_TRY(resolve("Ui", bridge_methods.ui, false));
    // The one optional method: without it start still succeeds, and bind_with turns away scenes
    // that have effects.
    ZEREL_TRY(resolve("DrainEffects", bridge_methods.drain_effects, true));
    ZEREL_TRY(resolve("DrainAnimations", bridge_methods.drain_animations, false));

    // The constructor is private, so make_unique could not call it.
    std::unique_ptr<ManagedGameHost> host(new ManagedGameHost());
    host->bridge_ = bridge_methods;
    host->ui_buffers_ = std::make_unique<GameUiBuffers>();
    host->hostfxr_ = guard.library;
    guard.armed = false;  // the slot and the library now belong to the host
    return host;
}

Status ManagedGameHost::load_assembly(const fs::path& assembly_path) {
    std::error_code ec;
    const fs::path assembly = fs::canonical(assembly_path, ec);
    if (ec) return Error(ec.message()).context(assembly_path.string());
    const std::string text = assembly.string();
    // A Linux path may hold any bytes, while the bridge receives this one as bytes and a length,
    // with no NUL at the end to rely on.
    if (!is_valid_utf8(text)) return Error("Managed assembly path must be UTF-8");
    ZEREL_TRY(check_trusted_library(assembly, assembly, build_command_for(assembly)));
    return status_error(
        bridge_.load(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size())));
}

ManagedGameHost::~ManagedGameHost() {
    if (bridge_.reset) (void)bridge_.reset();  // its status does not matter on the way out
    // Unloading follows the reset call and precedes freeing the slot, so a new host cannot start
    // until this one is done.
    if (hostfxr_) dlclose(hostfxr_);
    host_active.store(false);
}

// Must directly follow the failing call, since it asks the bridge for the message in a second
// call.
Status ManagedGameHost::status_error(int32_t status) {
    if (status == 0) return {};
    std::vector<uint8_t> buffer(kGameErrorCapacity, 0);
    const int32_t reported = bridge_.get_error(buffer.data(), static_cast<int32_t>(buffer.size()));
    // Keeps the length inside the buffer whatever the bridge reports: -1 gives an empty message,
    // and a value above the capacity is cut to it.
    const size_t length =
        static_cast<size_t>(std::clamp<int32_t>(reported, 0, static_cast<int32_t>(kGameErrorCapacity)));
    return make_error("C# runtime: {}", decode_utf8_lossy(std::string_view(
                                            reinterpret_cast<const char*>(buffer.data()), length)));
}

// Shared by binding and rebinding, which differ only in the bridge method passed as clear. It
// returns with all bindings made or, after a failed one, with clear called again.
Status ManagedGameHost::bind_with(int32_t (*clear)(), std::span<const ScriptBinding> scripted,
                                  bool scene_has_effects) {
    // Tested before clear runs, so a refused scene leaves the current bindings alone.
    if (scene_has_effects && !bridge_.drain_effects)
        return Error(
            "This scene uses particle effects, but the managed bridge has no effects extension. Rebuild "
            "ZEREL.Managed with this engine SDK.");
    ZEREL_TRY(status_error(clear()));
    for (const ScriptBinding& binding : scripted) {
        const int32_t status =
            bridge_.bind(binding.entity, reinterpret_cast<const uint8_t*>(binding.script.data()),
                         static_cast<uint32_t>(binding.script.size()));
        if (status != 0) {
            // The message is fetched while the bind is still the last bridge call; clear comes
            // after it.
            Status error = status_error(status);
            (void)clear();  // its own failure would hide the bind error
            return error;
        }
    }
    return {};
}

Status ManagedGameHost::bind_scene(std::span<const ScriptBinding> scripted, bool scene_has_effects) {
    return bind_with(bridge_.reset, scripted, scene_has_effects);
}

Status ManagedGameHost::rebind_scene(std::span<const ScriptBinding> scripted, bool scene_has_effects) {
    return bind_with(bridge_.rebind, scripted, scene_has_effects);
}

Status ManagedGameHost::reset() { return status_error(bridge_.reset()); }

Result<bool> ManagedGameHost::tick(std::span<BodyState> bodies, float step, double time, uint32_t keys) {
    // The game works on this copy, so a failed call leaves the caller's bodies untouched. The
    // member vector keeps its capacity between calls.
    states_.assign(bodies.begin(), bodies.end());
    ZEREL_TRY(
        status_error(bridge_.tick(states_.data(), static_cast<uint32_t>(states_.size()), step, time, keys)));
    return check_body_states(states_, bodies);
}

// Relies on the caller having filled states_ and bounds_ for this frame. The game writes straight
// into copy, which may therefore hold rejected values when this fails.
Status ManagedGameHost::call_frame(ViewState& copy, float step, double time) {
    ZEREL_TRY(
        status_error(bridge_.frame(states_.data(), static_cast<uint32_t>(states_.size()), bounds_.data(),
                                   static_cast<uint32_t>(bounds_.size()), &copy, step, time)));
    return check_view_state(copy);
}

Result<bool> ManagedGameHost::frame(std::span<BodyState> bodies, std::span<const CollisionBounds> bounds,
                                    ViewState& view, float step, double time) {
    states_.assign(bodies.begin(), bodies.end());
    bounds_.assign(bounds.begin(), bounds.end());
    ViewState copy = view;
    // The view is checked before any body is written, and the caller's view is changed last. An
    // error at either step thus leaves view as it was.
    ZEREL_TRY(call_frame(copy, step, time));
    const bool changed = ZEREL_TRY(check_body_states(states_, bodies));
    take_back_view(view, copy);
    return changed;
}

Status ManagedGameHost::bind_scene(const Scene& scene) {
    // The temporary list lives until the inner call returns, and bind_with uses it only during
    // that call.
    return bind_scene(script_bindings(scene), !scene.effects.empty());
}

Status ManagedGameHost::rebind_scene(const Scene& scene) {
    return rebind_scene(script_bindings(scene), !scene.effects.empty());
}

Result<bool> ManagedGameHost::tick(Scene& scene, float step, double time, uint32_t keys) {
    // Refills the same working vector as the span overload, here from the scene, so nothing is
    // carried over from the previous call.
    fill_body_states(scene, states_);
    ZEREL_TRY(
        status_error(bridge_.tick(states_.data(), static_cast<uint32_t>(states_.size()), step, time, keys)));
    return check_body_states(states_, scene);
}

Result<bool> ManagedGameHost::frame(Scene& scene, ViewState& view, float step, double time) {
    fill_body_states(scene, states_);
    collision_bounds(scene, bounds_);
    // As in the span overload, the game gets a copy that is taken back only after both checks
    // passed.
    ViewState copy = view;
    ZEREL_TRY(call_frame(copy, step, time));
    const bool changed = ZEREL_TRY(check_body_states(states_, scene));
    take_back_view(view, copy);
    return changed;
}

Result<GameUiFrame> ManagedGameHost::ui(const ViewState& view, std::span<const GameUiEvent> events,
                                        float step, double ui_time) {
    // Has to outlive the bridge call, because decode goes through it once the game has filled the
    // header.
    UiBuffersUse use(*ui_buffers_);
    UiFrameHeader header = use.header();
    ViewState view_copy = view;  // the game must not change the simulation's view here
    ZEREL_TRY(status_error(
        bridge_.ui(&view_copy, events.data(), static_cast<uint32_t>(events.size()), &header, step, ui_time)));
    return use.decode(header);
}

Result<LookSettings> ManagedGameHost::look_settings() {
    LookSettings settings;
    ZEREL_TRY(status_error(bridge_.get_look_settings(&settings)));
    // The game wrote into a local value, so callers get settings only after this check.
    return checked_look_settings(settings);
}

Result<CommandBatch<AnimationCommand>> ManagedGameHost::drain_animations() {
    std::vector<AnimationCommand> buffer(kMaxAnimationCommands);
    // The record size goes along so that the bridge can compare its own layout with this one; the
    // capacity limits how many records fit.
    const int32_t count = bridge_.drain_animations(sizeof(AnimationCommand), buffer.data(),
                                                   static_cast<int32_t>(buffer.size()));
    // Must come before the cast: -1 as uint64_t would be 18446744073709551615.
    if (count < 0) return Error("Invalid managed animation buffer");
    return checked_batch(std::move(buffer), static_cast<uint64_t>(count), "Invalid managed animation buffer",
                         &check_animation_command, nullptr);
}

Result<CommandBatch<EffectCommand>> ManagedGameHost::drain_effects() {
    // Lets scenes without effects run on a bridge that lacks the method.
    if (!bridge_.drain_effects) return CommandBatch<EffectCommand>{};
    std::vector<EffectCommand> buffer(kMaxEffectCommands);  // neutral records: scale 1, 1, 1
    const int32_t count =
        bridge_.drain_effects(sizeof(EffectCommand), buffer.data(), static_cast<int32_t>(buffer.size()));
    // Negative counts are turned away here for the same reason as in drain_animations; the others
    // go to checked_batch with the buffer.
    if (count < 0) return Error("Invalid managed effect command buffer");
    return checked_batch(std::move(buffer), static_cast<uint64_t>(count),
                         "Invalid managed effect command buffer", &effect_record_check, nullptr);
}

}  // namespace zerel
