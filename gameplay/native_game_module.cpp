// The native gameplay module.
//
// Contents: loading (private copy, trust check, layout block), binding, tick
// and frame with write-back, UI, look settings, drains, error text, unloading.
#include "gameplay/native_game_module.h"

#include <dlfcn.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/fs/contained_path.h"
#include "core/fs/temp_file.h"
#include "core/scene/scene.h"
#include "core/trust/trust_record.h"
#include "core/utf8.h"
#include "gameplay/entity_checks.h"
#include "gameplay/entity_states.h"

namespace zerel {

namespace {

namespace fs = std::filesystem;

// Deletes the private copy unless released; the library must be unloaded first.
class CopyGuard {
public:
    explicit CopyGuard(fs::path path) : path_(std::move(path)) {}
    ~CopyGuard() {
        // An empty path means there is nothing to delete: either `release` handed the copy on, or
        // the module being destroyed never got one because `load` stopped early.
        if (!path_.empty()) {
            std::error_code ec;
            fs::remove(path_, ec);  // a copy that cannot be deleted stays behind
        }
    }
    fs::path release() { return std::exchange(path_, {}); }

private:
    fs::path path_;
};

// Closes the library on each early return of `load`. It is declared there after the copy guard and
// so destroyed before it, which unloads the library before its file is deleted.
class LibraryGuard {
public:
    explicit LibraryGuard(void* handle) : handle_(handle) {}
    ~LibraryGuard() {
        if (handle_) dlclose(handle_);
    }
    void* get() const { return handle_; }
    void* release() { return std::exchange(handle_, nullptr); }

private:
    void* handle_;
};

// `dlerror` returns the last message and clears it, so it is read once, first, and this must be
// called before another loader call can replace the message.
Error loader_error(std::string_view what, const fs::path& path) {
    const char* detail = dlerror();
    return make_error("{} {}: {}", what, path.string(), detail ? detail : "unknown loader error");
}

// No extension, a lone "." and text that is not UTF-8 all become ".module"; "libgame.so" keeps
// ".so".
std::string copy_extension(const fs::path& library) {
    std::string ext = library.extension().string();
    if (ext.size() <= 1 || !is_valid_utf8(ext)) return ".module";
    return ext;
}

// A new empty file under "zerel-game-XXXXXX.<ext>" in "loaded" beside the
// library, else in the system's temporary folder.
Result<fs::path> create_copy_file(const fs::path& folder, const std::string& suffix) {
    const TempName name{"zerel-game-", suffix};
    std::error_code ec;
    fs::path loaded = folder / "loaded";
    fs::create_directories(loaded, ec);
    // A "loaded" that is a link out of the library's folder gets no copy.
    if (!ec && check_inside_project(folder, loaded).ok()) {
        // A failure to create the file here is not reported; control falls through to the
        // temporary folder, and only a failure there reaches the caller.
        auto file = TempFile::create(loaded, name);
        if (file.ok()) return std::move(*file).keep();
    }
    fs::path temp = fs::temp_directory_path(ec);
    if (ec) return Error(ec.message());
    auto file = ZEREL_TRY(TempFile::create(temp, name));
    return std::move(file).keep();
}

}  // namespace

// The pitch limit ends at 1.45, the same bound `check_view_state` puts on a returned camera, so a
// limit accepted here cannot allow a pitch that is refused there.
Result<LookSettings> checked_look_settings(const LookSettings& settings) {
    bool valid = std::isfinite(settings.sensitivity) && settings.sensitivity >= 0.0f &&
                 settings.sensitivity <= 1.0f && std::isfinite(settings.max_pitch) &&
                 settings.max_pitch >= 0.0f && settings.max_pitch <= 1.45f;
    if (!valid) return Error("Invalid look settings");
    return settings;
}

// Whatever else the game changed in its copy, such as key sets or scene state, is dropped. Call it
// only after the view and the body states have passed, since nothing is checked here.
void take_back_view(ViewState& view, const ViewState& returned) {
    view.position = returned.position;
    view.yaw = returned.yaw;
    view.pitch = returned.pitch;
    view.fov = returned.fov;
    view.active = returned.active;
}

UiBuffersUse::UiBuffersUse(GameUiBuffers& buffers) : buffers_(buffers) {
    if (buffers.in_use) {
        std::fputs("Game UI buffers used re-entrantly\n", stderr);
        std::abort();
    }
    buffers.in_use = true;
}

// Clearing the flag in the destructor frees the buffers on the error returns of `ui` too;
// otherwise one failed call would make the next one abort.
UiBuffersUse::~UiBuffersUse() { buffers_.in_use = false; }

// The addresses stay good only while the vectors keep their storage, so the buffers must not be
// resized while a header is in use. The capacities are the constants the vectors were allocated
// with.
UiFrameHeader UiBuffersUse::header() const {
    UiFrameHeader header{};
    header.widgets = reinterpret_cast<uint64_t>(buffers_.widgets.data());
    header.text = reinterpret_cast<uint64_t>(buffers_.text.data());
    header.points = reinterpret_cast<uint64_t>(buffers_.points.data());
    header.widget_capacity = kUiWidgetCapacity;
    header.text_capacity = kUiTextCapacity;
    header.point_capacity = kUiPointCapacity;
    return header;
}

// Reads the host's own vectors, not the addresses in the header, so a header whose pointers were
// changed by the game cannot redirect the read.
Result<GameUiFrame> UiBuffersUse::decode(const UiFrameHeader& header) const {
    return decode_game_ui(header, buffers_.widgets, buffers_.text, buffers_.points);
}

namespace {

Status effect_record_check(const EffectCommand& command) {
    if (!command.is_valid()) return Error("Invalid native effect command");
    return {};
}

}  // namespace

// Two local guards own the copy and the library handle until the last lines, where both pass to
// the module. A return before that undoes what was done so far.
Result<std::unique_ptr<NativeGameModule>> NativeGameModule::load(const fs::path& library_path) {
    std::error_code ec;
    // `canonical` resolves links and fails when the file does not exist, which is the usual case
    // before a first build and explains the advice added to the error.
    fs::path library = fs::canonical(library_path, ec);
    if (ec)
        return Error(ec.message())
            .context(fmt::format("{}", library_path.string()))
            .context("Build Rust scripts first");
    fs::path folder = library.parent_path();
    if (folder.empty() || folder == library) return Error("Native library has no parent");
    ZEREL_TRY(check_own_game_library(library_path));

    fs::path copy = ZEREL_TRY(create_copy_file(folder, copy_extension(library)));
    CopyGuard copy_guard(copy);
    // Only bytes this user built or allowed are loaded: the copy is what runs.
    ZEREL_TRY(copy_trusted_library(library, copy, library_build_command(library)));

    // `dlopen` takes a C string and would stop at an embedded NUL, opening a different name from
    // the one that was copied and checked.
    const std::string copy_text = copy.string();
    if (copy_text.find('\0') != std::string::npos)
        return make_error("Library path contains NUL: {}", copy_text);
    // RTLD_NOW makes an unresolved symbol fail here instead of in the middle of play, and
    // RTLD_LOCAL keeps the game's symbols from satisfying those of libraries loaded later. The
    // loader hands back the existing handle for a file that is already open, so a reload needs its
    // own copy to get the new code.
    LibraryGuard handle(dlopen(copy_text.c_str(), RTLD_NOW | RTLD_LOCAL));
    if (!handle.get()) return loader_error("Could not load", library);

    auto entry = reinterpret_cast<GameApiExportFn>(dlsym(handle.get(), kGameApiExport));
    if (!entry) return loader_error("Missing export zerel_game_api in", library);
    const GameApi* block = entry(kGameAbiVersion);
    if (!block) return make_error("Rust script library does not support ABI {}", kGameAbiVersion);
    // Only the eight words are read before they are known to agree.
    GameApiLayout layout;
    // The whole table is copied only after this comparison, because with another layout its size
    // and the places of its pointers could differ.
    std::memcpy(layout.data(), block, sizeof(layout));
    if (layout != kGameApiLayout)
        return Error("Rust script ABI layout mismatch; rebuild with this engine's SDK");

    // Until the end of the function this object holds no game and no library, so if a check below
    // fails its destructor leaves both alone and the handle guard does the closing.
    std::unique_ptr<NativeGameModule> module(new NativeGameModule());
    std::memcpy(&module->api_, block, sizeof(GameApi));
    const GameApi& api = module->api_;
    if (!api.create || !api.destroy || !api.reset || !api.look_settings || !api.bind || !api.tick ||
        !api.frame || !api.last_error || !api.ui || !api.drain_animations || !api.rebind)
        return Error("Rust script library has a missing entry point; rebuild with this engine's SDK");
    // Called only once the table is known to be complete, so a game that exists can also be
    // destroyed.
    void* game = api.create();
    if (!game) return Error("Rust game construction failed or panicked");

    module->game_ = game;
    // Both drains are optional exports. A null audio pointer just means empty batches; a null
    // effects pointer becomes an error in `bind_with` when the scene has effects.
    module->audio_ = reinterpret_cast<GameAudioDrainFn>(dlsym(handle.get(), kGameAudioExport));
    module->effects_ = reinterpret_cast<GameEffectsDrainFn>(dlsym(handle.get(), kGameEffectsExport));
    module->ui_buffers_ = std::make_unique<GameUiBuffers>();
    module->library_ = handle.release();
    module->copy_path_ = copy_guard.release();
    return module;
}

// For a moment both libraries are loaded, and a failed load leaves `module` untouched. The new
// game has no scripts bound yet, so a bind call has to follow.
Status NativeGameModule::reload(std::unique_ptr<NativeGameModule>& module, const fs::path& library) {
    auto fresh = ZEREL_TRY(load(library));
    module = std::move(fresh);  // the old module goes only now
    return {};
}

NativeGameModule::~NativeGameModule() {
    // The game's destroy function lives in the library, so it must run before `dlclose`. Both
    // pointers can be null when `load` gave up early.
    if (game_) api_.destroy(game_);
    if (library_) dlclose(library_);
    // The copy can only be deleted once the library is unloaded.
    CopyGuard remove_copy(copy_path_);
}

// Turns a status from the game into a result. The message must be fetched before another call into
// the game, which could replace it.
Status NativeGameModule::status_error(int32_t status) {
    if (status == 0) return {};
    std::vector<uint8_t> buffer(kGameErrorCapacity, 0);
    uint64_t length = api_.last_error(game_, buffer.data(), buffer.size());
    // The game may report a length beyond the buffer; the text is then cut at the capacity. The
    // lossy decoding copes with a character split by that cut.
    length = std::min<uint64_t>(length, buffer.size());
    std::string_view bytes(reinterpret_cast<const char*>(buffer.data()), static_cast<size_t>(length));
    return make_error("Rust gameplay: {}", decode_utf8_lossy(bytes));
}

// `clear` is the table's `reset` or `rebind`, the one difference between the two public ways to
// bind. The effects check comes before it, so a scene refused for that reason leaves the current
// bindings as they were.
Status NativeGameModule::bind_with(GameStatusFn clear, std::span<const ScriptBinding> scripted,
                                   bool scene_has_effects) {
    if (scene_has_effects && !effects_)
        return Error(
            "This scene uses particle effects, but the loaded Rust module has no zerel_game_effects_v1 "
            "extension. "
            "Rebuild gameplay with this engine SDK.");
    ZEREL_TRY(status_error(clear(game_)));
    for (const ScriptBinding& binding : scripted) {
        // The name goes over as pointer and length, without a terminator, and its storage must
        // last through the call.
        int32_t status =
            api_.bind(game_, binding.entity, reinterpret_cast<const uint8_t*>(binding.script.data()),
                      binding.script.size());
        if (status != 0) {
            // The message is taken before the second `clear`, which is itself a call into the game
            // and could overwrite it. That clear keeps the scene from staying half bound.
            Status error = status_error(status);
            (void)clear(game_);  // its own failure would hide the bind error
            return error;
        }
    }
    return {};
}

Status NativeGameModule::bind_scene(std::span<const ScriptBinding> scripted, bool scene_has_effects) {
    return bind_with(api_.reset, scripted, scene_has_effects);
}

Status NativeGameModule::rebind_scene(std::span<const ScriptBinding> scripted, bool scene_has_effects) {
    return bind_with(api_.rebind, scripted, scene_has_effects);
}

Status NativeGameModule::bind_scene(const Scene& scene) {
    return bind_scene(script_bindings(scene), !scene.effects.empty());
}

Status NativeGameModule::rebind_scene(const Scene& scene) {
    return rebind_scene(script_bindings(scene), !scene.effects.empty());
}

Status NativeGameModule::reset() { return status_error(api_.reset(game_)); }

// The game works on `states_`, a private copy. An error status returns before `check_body_states`,
// so the caller's bodies are untouched by a failed tick. The member vector keeps its capacity
// between ticks.
Result<bool> NativeGameModule::tick(std::span<BodyState> bodies, float step, double time, uint32_t keys) {
    states_.assign(bodies.begin(), bodies.end());
    ZEREL_TRY(status_error(api_.tick(game_, states_.data(), states_.size(), step, time, keys)));
    return check_body_states(states_, bodies);
}

Result<bool> NativeGameModule::tick(Scene& scene, float step, double time, uint32_t keys) {
    fill_body_states(scene, states_);
    ZEREL_TRY(status_error(api_.tick(game_, states_.data(), states_.size(), step, time, keys)));
    return check_body_states(states_, scene);
}

// Expects `states_` and `bounds_` to be filled for this frame. The status is looked at first, so a
// failing game reports its own message and not a complaint about the camera it left behind.
Status NativeGameModule::call_frame(ViewState& copy, float step, double time) {
    ZEREL_TRY(status_error(api_.frame(game_, states_.data(), states_.size(), bounds_.data(), bounds_.size(),
                                      &copy, step, time)));
    return check_view_state(copy);
}

Result<bool> NativeGameModule::frame(std::span<BodyState> bodies, std::span<const CollisionBounds> bounds,
                                     ViewState& view, float step, double time) {
    states_.assign(bodies.begin(), bodies.end());
    bounds_.assign(bounds.begin(), bounds.end());
    ViewState copy = view;
    ZEREL_TRY(call_frame(copy, step, time));
    // The order keeps a frame all or nothing: the view has passed in `call_frame` before bodies
    // are written, and a bad body returns here before the caller's view changes.
    bool changed = ZEREL_TRY(check_body_states(states_, bodies));
    take_back_view(view, copy);
    return changed;
}

Result<bool> NativeGameModule::frame(Scene& scene, ViewState& view, float step, double time) {
    // The vectors are refilled on each frame, so edits made to the scene since the last call reach
    // the game.
    fill_body_states(scene, states_);
    collision_bounds(scene, bounds_);
    ViewState copy = view;
    ZEREL_TRY(call_frame(copy, step, time));
    bool changed = ZEREL_TRY(check_body_states(states_, scene));
    take_back_view(view, copy);
    return changed;
}

Result<GameUiFrame> NativeGameModule::ui(const ViewState& view, std::span<const GameUiEvent> events,
                                         float step, double ui_time) {
    // Holds the buffers until the function returns, which covers both the game's writing and the
    // decoding. The decoded frame owns copies, so the next call may overwrite the buffers.
    UiBuffersUse use(*ui_buffers_);
    UiFrameHeader header = use.header();
    ViewState view_copy = view;  // the game must not change the simulation's view here
    ZEREL_TRY(status_error(api_.ui(game_, &view_copy, events.data(), events.size(), &header, step, ui_time)));
    return use.decode(header);
}

Result<LookSettings> NativeGameModule::look_settings() {
    LookSettings settings;
    ZEREL_TRY(status_error(api_.look_settings(game_, &settings)));
    return checked_look_settings(settings);
}

Result<CommandBatch<AnimationCommand>> NativeGameModule::drain_animations() {
    std::vector<AnimationCommand> buffer(kMaxAnimationCommands);
    // The result is a count, not a status, so it does not go through `status_error`;
    // `checked_batch` gets it together with the full-size buffer.
    uint64_t count = api_.drain_animations(game_, buffer.data(), buffer.size());
    return checked_batch(std::move(buffer), count, "Invalid animation command buffer",
                         &check_animation_command, nullptr);
}

Result<CommandBatch<AudioCommand>> NativeGameModule::drain_audio() {
    // A library without the export is not an error here: it simply has no commands, and callers
    // need not ask `has_audio` first.
    if (!audio_) return CommandBatch<AudioCommand>{};
    std::vector<AudioCommand> buffer(kMaxAudioCommands);
    // Unlike the table's animation drain, this export is told the size of one record before the
    // game pointer, and the order of the arguments matters.
    uint64_t count = audio_(sizeof(AudioCommand), game_, buffer.data(), buffer.size());
    return checked_batch(std::move(buffer), count, "Invalid native audio commands", &check_audio_command,
                         "Invalid native audio command");
}

Result<CommandBatch<EffectCommand>> NativeGameModule::drain_effects() {
    if (!effects_) return CommandBatch<EffectCommand>{};
    std::vector<EffectCommand> buffer(kMaxEffectCommands);  // neutral records: scale 1, 1, 1
    // The capacity passed is the buffer's own size, so raising the limit constant changes the
    // allocation and the promise to the game together.
    uint64_t count = effects_(sizeof(EffectCommand), game_, buffer.data(), buffer.size());
    return checked_batch(std::move(buffer), count, "Invalid native effect command buffer",
                         &effect_record_check, nullptr);
}

}  // namespace zerel
