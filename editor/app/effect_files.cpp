// Effect files of the particle effect editor: path resolution, loading and
// the checked atomic save.
#include "editor/app/effect_files.h"

#include <algorithm>

#include "core/effects/effect_asset_text.h"
#include "core/effects/effect_loading.h"
#include "core/effects/effect_validation.h"
#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/os_error.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/project_paths.h"
#include "core/scene/scene.h"
#include "core/utf8.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Turns a typed project-relative path into an effect file and moves its contents between disk and
// EffectEditorState. Loading and saving both go through resolve_effect_path, which refuses paths
// that lead outside the project through links. Loading parses and validates before it installs the
// draft and remembers the typed path in opened_path. Saving compares against that path before
// replacing an existing file, then proves a temporary copy loads before moving it into place.
Error too_large() { return Error("Effect exceeds 1 MiB"); }

// The file's metadata following links, or the file system's error.
Result<fs::file_status> file_status(const fs::path& path) {
    // The calls below look only at ok(): a path that isn't there reports an error here, and they
    // take that as absent.
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    if (error) return os_error(error.value());
    return status;
}

// What "New particle effect" starts from: a small flame that keeps burning, so that Replay shows it at
// once. The engine's default effect is a single particle of 65 ms, gone before anyone sees it.
EffectAsset starter_effect() {
    EffectAsset effect = EffectAsset::make_default();
    // Changes the first emitter of the default asset in place, so make_default() must supply at
    // least one; whatever isn't set here keeps its default.
    ParticleEmitter& flame = effect.emitters.front();
    flame.burst = 8;
    flame.rate = 40.0f;
    flame.duration.reset();  // until stopped
    flame.lifetime = {0.6f, 1.0f};
    flame.radius = 0.08f;
    flame.velocity = {0.0f, 1.2f, 0.0f};
    flame.velocity_spread = {0.3f, 0.3f, 0.3f};
    flame.size = {0.28f, 0.08f};
    return effect;
}

}  // namespace

EffectEditorState closed_effect_editor() { return EffectEditorState{}; }

EffectEditorState new_effect_editor(std::array<float, 3> camera_target) {
    EffectEditorState state;
    state.path = "Effects/new-effect.zerelfx";
    state.document = starter_effect();
    // Written from the finished document, so the text and the draft start out equal. saved and
    // opened_path stay empty: the draft counts as unsaved, and saving refuses to replace a file
    // already at this path.
    state.json_text = write_effect_asset(state.document);
    state.seed = 42;
    state.attachment = camera_target;
    state.open = true;
    state.show_bounds = true;
    return state;
}

Result<fs::path> resolve_effect_path(const fs::path& project_root, std::string_view text) {
    if (!is_project_relative_path(text) || path_extension(text) != std::string_view("zerelfx")) {
        return Error("Use a project-relative .zerelfx path");
    }
    const fs::path root = ZEREL_TRY(canonical_path(project_root));
    const fs::path candidate = root / fs::path(std::string(text));
    if (!candidate.has_parent_path()) return Error("No parent");
    // Climbs to the nearest ancestor that exists, since the folders may not have been created yet.
    // For "Effects/fire/a.zerelfx" with only Effects on disk, it tries Effects/fire, then checks
    // where Effects really leads. A linked folder pointing outside the project is caught here.
    for (fs::path ancestor = candidate.parent_path();; ancestor = ancestor.parent_path()) {
        if (file_status(ancestor).ok()) {
            const fs::path canonical = ZEREL_TRY(canonical_path(ancestor));
            if (!is_within(root, canonical)) return Error("Effect path leaves project");
            break;
        }
        if (!ancestor.has_relative_path() || ancestor == ancestor.parent_path()) {
            return Error("No project ancestor");
        }
    }
    // The walk above starts at the parent, so a file that is itself a link needs its own check. A
    // missing file is fine, because a save may create it.
    if (file_status(candidate).ok()) {
        const fs::path canonical = ZEREL_TRY(canonical_path(candidate));
        if (!is_within(root, canonical)) return Error("Effect file leaves project");
    }
    // The joined path is returned, not the link-resolved one.
    return candidate;
}

Status load_effect_file(EffectEditorState& state, const fs::path& project_root, std::string_view text) {
    const fs::path target = ZEREL_TRY(resolve_effect_path(project_root, text));
    std::error_code error;
    const uintmax_t size = fs::file_size(target, error);
    if (error) return os_error(error.value());
    // Exactly 1,048,576 bytes still passes. The limit is handed to the read as well, because the
    // file can grow after this check.
    if (size > kEffectSizeLimit) return too_large();
    // Containment is checked again on the opened file: a link swapped in
    // after the resolution cannot lead the read outside.
    const fs::path root = ZEREL_TRY(canonical_path(project_root));
    const std::string bytes = ZEREL_TRY(
        read_file_inside(root, target, kEffectSizeLimit, too_large(), Error("Effect file leaves project")));
    EffectAsset asset = ZEREL_TRY_CONTEXT(fmt::format("Reading {}", text), read_effect_asset(bytes));
    ZEREL_TRY(validate_effect_asset(asset));

    // The state is first touched here, after reading, parsing and validation, so a malformed file
    // leaves the current draft alone.
    state.path = std::string(text);
    state.opened_path = std::string(text);
    state.json_text = write_effect_asset(asset);
    // The undo and redo drafts belong to the previous document.
    state.undo.clear();
    state.redo.clear();
    // Copied before the next line moves asset away; the two being equal is what makes is_saved()
    // true.
    state.document = asset;
    state.saved = std::move(asset);
    state.open = true;
    state.error.reset();
    state.file_time = ZEREL_TRY(file_change_stamp(target));
    return {};
}

Status save_effect_file(EffectEditorState& state, const fs::path& project_root) {
    ZEREL_TRY(validate_effect_asset(state.document));
    const fs::path target = ZEREL_TRY(resolve_effect_path(project_root, state.path));
    // Compares the typed texts. With "a.zerelfx" opened and the path edited to "b.zerelfx", the
    // save fails if b exists and goes ahead if it doesn't. Without an opened file, any existing
    // target is refused.
    if (file_status(target).ok() && state.opened_path != state.path) {
        return Error("Open the existing effect before replacing it, or choose a new path");
    }
    const std::string text = write_effect_asset(state.document);
    if (text.size() > kEffectSizeLimit) return too_large();
    if (!target.has_parent_path()) return Error("Effect has no parent");
    // The folder must exist first, because the temporary file is created beside the target, which
    // keeps the final move within one folder.
    ZEREL_TRY(create_project_folder(project_root, target.parent_path()));

    // Dropped without persisting on any failure below, which removes it.
    TempFile temp = ZEREL_TRY(TempFile::create(target.parent_path(), kEffectTempName));
    ZEREL_TRY(temp.write_all(text));
    ZEREL_TRY(temp.sync());
    const fs::path root = ZEREL_TRY(canonical_path(project_root));
    std::string relative = temp.path().lexically_relative(root).generic_string();
    if (!is_valid_utf8(relative)) return Error("Effect path must be UTF-8");
    std::replace(relative.begin(), relative.end(), '\\', '/');

    // A built-in scene serves as the carrier: its effects are replaced by the temporary file
    // alone, so the loader for scenes reads exactly what was written. If that fails, the function
    // returns before persist and the old target stays as it was.
    Scene carrier = material_playground_scene();
    carrier.effects = {EffectTemplate{1, relative}};
    ZEREL_TRY(load_effect_asset(project_root, carrier));
    ZEREL_TRY(temp.persist(target));

    // Updated only after the move, so a save that fails earlier still shows the draft as unsaved.
    state.saved = state.document;
    state.opened_path = state.path;
    state.error.reset();
    state.file_time = ZEREL_TRY(file_change_stamp(target));
    return {};
}

}  // namespace zerel
