// The file handlers of the project table: moving, deleting and writing
// project files and creating folders.
#include "editor/command/project_handlers.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <span>

#include <fmt/ranges.h>

#include "core/effects/effect_asset_text.h"
#include "core/effects/effect_validation.h"
#include "core/fs/atomic_write.h"
#include "core/fs/contained_path.h"
#include "core/scene/project_manifest.h"
#include "core/scene/project_paths.h"
#include "core/scene/scene_file.h"
#include "editor/app/editor_app.h"
#include "editor/app/import_bundle.h"
#include "editor/app/project_folder.h"
#include "editor/app/thumbnail_cache.h"
#include "editor/command/command_arguments.h"
#include "editor/command/command_helpers.h"
#include "editor/command/scene_commit.h"
#include "editor/edit/asset_references.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Changes files on disk and then brings the state held in EditorApp back in line with them: the
// open scene and script, the manifest, the project tree and the thumbnails. A handler resolves the
// path text against the project root and runs its refusals before it touches the disk. A move
// carries references along, rewriting the open scene in memory and the other scene files on disk.
// A delete reports the scenes that refer to the path and leaves their references as they are.
// After a change the project tree is scanned again, so that it lists the new paths.
constexpr char kImportReport[] = "import-report.txt";

// Turns "a/b//" into "a/b", so that the text can later be compared and joined with "/" without
// doubling it. Text made of slashes alone becomes empty.
std::string trim_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

// symlink_status looks at the link itself, so a link whose target is missing still counts as an
// entry that occupies the name.
bool exists_entry(const fs::path& path) {
    std::error_code error;
    // The status call has to stand left of the error test because it is what fills `error`. A path
    // that cannot be examined counts as absent.
    return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// A symbolic link to a regular file is not plain here, since the link is not followed. A failed
// lookup yields a type other than regular, so `error` needs no test of its own.
bool is_plain_file(const fs::path& path) {
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::regular;
}

// `path` with its part below `from` moved below `to`, when it lies in `from`.
std::optional<fs::path> followed_path(const fs::path& given, const fs::path& from, const fs::path& to) {
    // An empty path names nothing that could have moved.
    if (given.empty()) return std::nullopt;
    // `from` and `to` lie below the canonical project root; so must the path.
    std::error_code error;
    // Callers ask after the rename, when the old path is already gone; weakly_canonical accepts a
    // path whose tail does not exist, where canonical would fail.
    fs::path path = fs::weakly_canonical(given, error);
    if (error) path = given;
    if (!editor::path_starts_with(path, from)) return std::nullopt;
    fs::path rest = path.lexically_relative(from);
    // With `from` /p/a and `to` /p/x, the path /p/a/b/c.txt leaves b/c.txt and becomes
    // /p/x/b/c.txt. The path /p/a itself leaves ".", which is answered with `to` alone so that no
    // "/." is appended.
    return rest.empty() || rest == "." ? to : to / rest;
}

// Tells whether a move of `path` would disturb an import bundle, recognised by a plain report file
// in a folder. It looks upwards for a bundle around the path and, for a folder, also downwards for
// a bundle inside it.
bool in_import_bundle(const fs::path& given_root, const fs::path& path) {
    std::error_code error;
    fs::path project_root = fs::weakly_canonical(given_root, error);
    if (error) project_root = given_root;
    bool folder = fs::is_directory(fs::symlink_status(path, error));
    // The walk starts at the folder itself, or at the folder holding a file, and stops before the
    // project root. A report lying directly in the root therefore does not turn the whole project
    // into a bundle.
    for (fs::path at = folder ? path : path.parent_path();
         editor::path_starts_with(at, project_root) && !editor::same_path(at, project_root);
         at = at.parent_path()) {
        if (is_plain_file(at / kImportReport)) return true;
        // The filesystem root is its own parent, so this ends a walk that could not climb further.
        if (at == at.parent_path()) break;
    }
    // Moving a parent folder would change the bundle's paths just as much as moving the bundle.
    return folder && editor::tree_contains_file_named(path, kImportReport);
}

// The project-relative paths of the files at `path` (relative text `text`): the file itself, or every
// file below a folder.
std::vector<std::string> files_at(const fs::path& path, const std::string& text) {
    std::error_code error;
    // A path that does not exist is no directory either, so it also comes back as the single text.
    if (!fs::is_directory(fs::symlink_status(path, error))) return {text};
    std::vector<std::string> files;
    // The error_code forms keep the walk from reporting failures by exception; an error ends it
    // and the paths gathered so far are returned. Subfolders are listed along with the files. For
    // the text "tex", an entry a/b.png below the folder becomes "tex/a/b.png".
    for (fs::recursive_directory_iterator it(path, error), end; !error && it != end; it.increment(error))
        files.push_back(text + "/" + it->path().lexically_relative(path).generic_string());
    return files;
}

// The Assets grid forgets the pictures of files a road removed or replaced: another file may take the name.
void forget_thumbnails(EditorApp& app, std::span<const std::string> paths) {
    app.project_panel.thumbnails.forget(paths, editor::kept_thumbnails_folder(app.project_root));
}

// Text counterpart of followed_path for the project-relative selection. Moving "a/b" to "a/d"
// turns "a/b/c.png" into "a/d/c.png", because substr keeps the slash. The added "/" in the test
// leaves a neighbour such as "a/bc" alone.
std::string set_text_rest(const std::string& text, const std::string& from, const std::string& to) {
    if (text == from) return to;
    if (text.starts_with(from + "/")) return to + text.substr(from.size());
    return text;
}

}  // namespace

// ---- asset.move ---------------------------------------------------------------------------

Result<JsonValue> asset_move_handler(EditorApp& app, const JsonValue& arguments) {
    // Builds, script loads and imports that are running or queued have to finish before paths
    // change under them.
    if (app.script_build || app.pipeline.scripts_loading || app.asset_import || app.pending_import_job)
        return Error("Wait for pending builds and imports");
    std::string from_text = trim_trailing_slashes(argument_text_or_empty(arguments, "from"));
    std::string to_text = trim_trailing_slashes(argument_text_or_empty(arguments, "to"));
    if (app.playing) return Error("Stop Play first");
    fs::path from = ZEREL_TRY(resolve_project_path(app.project_root, from_text));
    fs::path to = ZEREL_TRY(resolve_project_path(app.project_root, to_text));
    if (!exists_entry(from)) return make_error("{} does not exist", from_text);
    if (exists_entry(to)) return make_error("{} already exists", to_text);
    // The test compares whole paths below `from`, such as moving "a" to "a/b", which would need
    // the folder to be its own parent.
    if (editor::path_starts_with(to, from)) return Error("A folder cannot move into itself");
    if (in_import_bundle(app.project_root, from))
        return make_error(
            "{} is part of an import bundle, whose model refers to the bundle's paths; re-import the source "
            "to move it",
            from_text);
    std::error_code error;
    // Taken before the rename, while `from` still exists. Later the flag tells
    // rewrite_asset_references whether a folder or a single file moved.
    const bool folder = fs::is_directory(fs::symlink_status(from, error));
    if (!folder && path_extension(from_text) != path_extension(to_text))
        return make_error("Keep the file extension ({} to {})", from_text, to_text);
    // This covers the script file itself as well as a script somewhere below a moved folder.
    if (app.script_modified && app.script_path && editor::path_starts_with(*app.script_path, from))
        return Error("Save or discard the open script's edits first");

    // The start scene is read before the rename, so that it is still the old location and can be
    // matched against `from` further down.
    LoadedManifest manifest = load_or_infer_project(app.project_root);
    const fs::path start_scene = app.project_root / manifest.manifest.start_scene;
    if (!to.has_parent_path()) return Error("Missing folder");
    // rename does not create missing parent folders, so they are made first.
    fs::create_directories(to.parent_path(), error);
    if (error) return Error(error.message());
    // Listed now because after the rename there is nothing left at `from` to walk.
    const std::vector<std::string> moved_files = files_at(from, from_text);
    fs::rename(from, to, error);
    if (error) return Error(error.message()).context(fmt::format("Moving {} to {}", from_text, to_text));
    forget_thumbnails(app, moved_files);
    // The new names are forgotten too: a picture kept from an earlier file of that name would
    // otherwise be shown for the moved one.
    forget_thumbnails(app, files_at(to, to_text));

    // What was moved is reported exactly when a later step fails.
    std::vector<std::string> done = {fmt::format("moved {} to {}", from_text, to_text)};
    // Wraps an error from a step after the rename. Nothing is rolled back, so the message lists
    // the finished steps from `done`, which is captured by reference and grows as the work goes
    // on.
    auto failed_after = [&](Error cause) {
        return std::move(cause).context(fmt::format("Finished so far: {}", fmt::join(done, "; ")));
    };
    // From here on the files are at their new place, and paths the editor holds must follow, or a
    // later save or comparison would use the old location.
    if (auto moved = followed_path(app.scene_path, from, to)) app.scene_path = *moved;
    if (app.script_path) {
        if (auto moved = followed_path(fs::path(*app.script_path), from, to))
            app.script_path = moved->string();
    }
    // The new start scene is stored in the project first and the manifest is then loaded again, so
    // that app.manifest reflects what the project folder now says.
    if (auto moved = followed_path(start_scene, from, to)) {
        (void)editor::store_start_scene(app.project_root, *moved);
        app.manifest = load_or_infer_project(app.project_root).manifest;
    }
    // A pending edit is committed before the clone is taken, so that the clone includes it.
    commit_pending_edit(app);
    // References are rewritten in a copy; when none match, app.scene is left untouched and no
    // scene change is applied.
    Scene copy = app.scene.clone();
    size_t open_references = rewrite_asset_references(copy, from_text, to_text, folder);
    bool commit_refused = false;
    if (open_references > 0) {
        // The rewritten copy becomes app.scene while the former scene is kept as `base`, which
        // apply_scene needs for the step from one to the other.
        Scene base = std::exchange(app.scene, std::move(copy));
        // A refusal does not stop the move: the files have already been renamed, so the other
        // scenes are still rewritten and the refusal is returned at the end.
        commit_refused = !apply_scene(app, std::move(base));
        if (!commit_refused) done.push_back(fmt::format("{} references in the open scene", open_references));
    }
    // The loop below reads scene_files, which must hold the new paths, as the move may have
    // carried scenes along.
    editor::scan_project_tree(app);
    JsonArray others;
    JsonArray skipped;  // scene files that did not load keep their references
    for (const fs::path& file : app.project_tree.scene_files) {
        // The open scene was handled in memory above. Rewriting its file here would bypass the
        // editor's own copy.
        if (editor::same_path(file, app.scene_path)) continue;
        Result<Scene> loaded = load_scene_file(file);
        std::optional<std::string> relative = editor::project_relative_path(app.project_root, file);
        if (!loaded.ok()) {
            skipped.push_back(relative ? JsonValue(*relative) : JsonValue(file.string()));
            continue;
        }
        Scene scene = std::move(loaded).value();
        size_t count = rewrite_asset_references(scene, from_text, to_text, folder);
        // A scene without matching references is not saved again, so its file stays unchanged.
        if (count == 0) continue;
        Status saved = save_scene_file(scene, file);
        // Scenes rewritten before the failing one stay rewritten and are named in the error
        // through `done`.
        if (!saved.ok()) return failed_after(std::move(saved).error());
        done.push_back(fmt::format("rewrote {}", relative.value_or(file.string())));
        JsonMap entry;
        entry.insert_or_assign("references", static_cast<uint64_t>(count));
        entry.insert_or_assign("scene", relative ? JsonValue(*relative) : JsonValue());
        others.push_back(JsonValue(std::move(entry)));
    }
    // The selection is kept as project-relative text, so it follows by text and not by resolved
    // path.
    if (app.project_tree.selected_asset)
        app.project_tree.selected_asset = set_text_rest(*app.project_tree.selected_asset, from_text, to_text);
    app.project_tree.selected_folder = set_text_rest(app.project_tree.selected_folder, from_text, to_text);
    editor::scan_project_tree(app);
    app.push_notification(
        fmt::format("Moved {} to {} \u00b7 {} references in the open scene, {} other scenes updated",
                    from_text, to_text, open_references, others.size()),
        false);
    ++app.revision;
    // The snapshot is a separate immutable clone, so holders of the shared pointer are unaffected
    // by later edits to app.scene.
    app.scene_snapshot = std::make_shared<const Scene>(app.scene.clone());
    // Reported last, after the tree, selection and snapshot have been brought up to date.
    if (commit_refused)
        return failed_after(
            make_error("The open scene's {} references could not be rewritten", open_references));
    JsonMap answer;
    answer.insert_or_assign("from", from_text);
    answer.insert_or_assign("skipped_scenes", JsonValue(std::move(skipped)));
    answer.insert_or_assign("open_scene_references", static_cast<uint64_t>(open_references));
    answer.insert_or_assign("other_scenes", JsonValue(std::move(others)));
    answer.insert_or_assign("to", to_text);
    return JsonValue(std::move(answer));
}

// ---- asset.delete, asset.new_folder ------------------------------------------------------------

// The objects of `scene` that refer to `path`; 0 first for the scene's own settings.
std::vector<uint32_t> referencing_ids(const Scene& scene, const std::string& path, bool folder) {
    // An id appears once even if several objects carry it or one object refers to the path more
    // than once.
    std::vector<uint32_t> ids;
    bool settings = false;
    auto matches = [&](const std::optional<std::string>& field) {
        return field && path_in_folder(*field, path, folder);
    };
    // Sky images and effect templates belong to the scene and not to an object, so a match there
    // is recorded under id 0.
    settings = matches(scene.atmosphere.sky.hdri) || matches(scene.atmosphere.sky.backdrop);
    for (const EffectTemplate& effect : scene.effects)
        settings = settings || path_in_folder(effect.path, path, folder);
    for (const Object& object : scene.objects) {
        // referenced_project_paths works on a whole scene. Wrapping one object in a scene of its
        // own ties the paths found to that object's id.
        Scene single;
        single.objects.push_back(object);
        std::set<std::string> referenced = referenced_project_paths(single);
        if (std::any_of(referenced.begin(), referenced.end(),
                        [&](const std::string& field) { return path_in_folder(field, path, folder); }) &&
            std::find(ids.begin(), ids.end(), object.id) == ids.end())
            ids.push_back(object.id);
    }
    if (settings) ids.insert(ids.begin(), 0);
    return ids;
}

namespace {

// Gathers one entry per scene that refers to `path`, with the ids and the scene's display path;
// scenes without a match add nothing.
JsonArray asset_users(const EditorApp& app, const std::string& path, bool folder) {
    JsonArray users;
    auto add = [&](const Scene& scene, const fs::path& file) {
        std::vector<uint32_t> ids = referencing_ids(scene, path, folder);
        if (ids.empty()) return;
        JsonArray list;
        for (uint32_t id : ids) list.push_back(static_cast<uint64_t>(id));
        JsonMap entry;
        entry.insert_or_assign("ids", JsonValue(std::move(list)));
        entry.insert_or_assign("scene", display_project_path(app.project_root, file));
        users.push_back(JsonValue(std::move(entry)));
    };
    // While a restore scene is held, its references are the ones listed, in place of those of
    // app.scene. The open scene is searched in memory, so unsaved changes count.
    add(app.play_restore_scene ? *app.play_restore_scene : app.scene, app.scene_path);
    for (const fs::path& file : app.project_tree.scene_files) {
        if (editor::same_path(file, app.scene_path)) continue;
        Result<Scene> loaded = load_scene_file(file);
        // A scene file that does not load adds no entry.
        if (loaded.ok()) add(*loaded, file);
    }
    return users;
}

}  // namespace

// Returns the reason why the file must stay, or nothing when it may go. It changes nothing itself,
// which lets the delete handler use it for a dry run too.
std::optional<std::string> removal_blocker(const EditorApp& app, const std::string& path,
                                           const fs::path& resolved) {
    bool scene_file = path_extension(path) == "zerel" || path_extension(path) == "prail";
    if (scene_file && editor::same_path(resolved, app.scene_path))
        return "This is the open scene; open another scene first.";
    // The manifest is loaded from the project folder here and not taken from app.manifest.
    if (scene_file &&
        editor::same_path(resolved,
                          app.project_root / load_or_infer_project(app.project_root).manifest.start_scene))
        return "This is the project's start scene; set another start scene first.";
    if (app.script_path && app.script_modified && editor::same_path(fs::path(*app.script_path), resolved))
        return "The script editor has unsaved edits to this file; save or discard them first.";
    return std::nullopt;
}

Result<JsonValue> asset_delete_handler(EditorApp& app, const JsonValue& arguments) {
    if (app.playing) return Error("Stop play mode first");
    std::string path = argument_text_or_empty(arguments, "path");
    fs::path resolved = ZEREL_TRY(resolve_project_path(app.project_root, path));
    // Folders and symbolic links are refused here; a folder is removed solely through
    // whole_bundle, starting from a file within the bundle.
    if (!is_plain_file(resolved)) return make_error("{} is not a file in the project", path);
    const bool whole_bundle = flag_set(arguments, "whole_bundle");
    // Stays empty when the flag is not set or when no bundle is found for the path, and then the
    // single file is deleted.
    std::optional<editor::ImportBundle> bundle =
        whole_bundle ? editor::import_bundle_of(app.project_root, path, app.manifest.asset_folders)
                     : std::nullopt;
    // Users inform the caller and do not block the deletion. For a bundle, references to anything
    // in its folder count.
    JsonArray users = bundle ? asset_users(app, bundle->folder, true) : asset_users(app, path, false);
    std::optional<std::string> blocker = removal_blocker(app, path, resolved);
    JsonValue bundle_json;
    if (bundle) {
        JsonArray files;
        for (const std::string& file : bundle->files) files.push_back(file);
        bundle_json = JsonValue(JsonArray{JsonValue(bundle->folder), JsonValue(std::move(files))});
    }
    JsonMap answer;
    answer.insert_or_assign("bundle", bundle_json);
    answer.insert_or_assign("users", JsonValue(std::move(users)));
    // A dry run puts the blocking reason into the answer as data, where a real run fails with it.
    // "deleted" is null because nothing was removed.
    if (flag_set(arguments, "dry_run")) {
        answer.insert_or_assign("blocked", blocker ? JsonValue(*blocker) : JsonValue());
        answer.insert_or_assign("deleted", JsonValue());
        return JsonValue(std::move(answer));
    }
    if (blocker) return Error(*blocker);
    std::string deleted = bundle ? bundle->folder : path;
    // A bundle's files have to be listed before the removal, as the walk needs the folder to
    // exist.
    const std::vector<std::string> removed =
        bundle ? files_at(app.project_root / bundle->folder, bundle->folder) : std::vector<std::string>{path};
    std::error_code error;
    if (bundle) {
        fs::remove_all(app.project_root / bundle->folder, error);
    } else {
        fs::remove(resolved, error);
    }
    // Also after a partial removal: what went is gone from the grid.
    forget_thumbnails(app, removed);
    if (error) return Error(error.message()).context("Deleting " + deleted);
    // Checking the disk covers both cases, the script deleted directly or as part of a bundle. The
    // editor then closes the script, so that its text does not outlive the file.
    if (app.script_path && !exists_entry(fs::path(*app.script_path))) {
        app.script_path.reset();
        app.script_text.clear();
        app.script_modified = false;
    }
    app.push_notification("Deleted " + deleted, false);
    editor::scan_project_tree(app);
    answer.insert_or_assign("deleted", deleted);
    return JsonValue(std::move(answer));
}

Result<JsonValue> asset_new_folder_handler(EditorApp& app, const JsonValue& arguments) {
    std::string path = argument_text_or_empty(arguments, "path");
    // Slashes are trimmed for resolving, while messages and the answer keep the path as the caller
    // wrote it.
    fs::path resolved = ZEREL_TRY(resolve_project_path(app.project_root, trim_trailing_slashes(path)));
    if (exists_entry(resolved)) return make_error("{} already exists", path);
    ZEREL_TRY(create_project_folder(app.project_root, resolved));
    editor::scan_project_tree(app);
    JsonMap answer;
    answer.insert_or_assign("path", path);
    return JsonValue(std::move(answer));
}

// ---- project.write_file -----------------------------------------------------------------------------

namespace {

// Counted in bytes and not characters; a text of exactly 1048576 bytes is still accepted.
constexpr size_t kWriteLimit = 1048576;
// Extensions are listed without the dot and compared exactly as path_extension returns them.
constexpr std::string_view kWritable[] = {"rs",   "cs",   "md",    "txt",    "yml",     "toml",   "json",
                                          "wgsl", "yaml", "props", "csproj", "targets", "zerelfx"};

bool is_writable_file(const fs::path& path) {
    std::string name = path.filename().string();
    // Accepted by its full name, because "lock" is not among the extensions and other lock files
    // stay refused.
    if (name == "Cargo.lock") return true;
    std::optional<std::string_view> extension = path_extension(name);
    return extension &&
           std::find(std::begin(kWritable), std::end(kWritable), *extension) != std::end(kWritable);
}

// Without `replace` a file that appeared meanwhile is kept.
Status write_text_atomically(const fs::path& target, std::string_view text, bool replace) {
    if (replace) return write_file_atomically(target, text, kSharedTempName);
    // The last argument replaces the final rename step of the atomic write.
    return write_file_atomically(
        target, text, kSharedTempName, [](const fs::path& from, const fs::path& to) -> Status {
            // With RENAME_NOREPLACE the kernel checks and renames in one step and fails if the
            // target exists. The handler's earlier existence check alone would leave a gap in
            // which another program could create the file. errno is read at once, before another
            // call can change it.
            if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0)
                return Error(std::error_code(errno, std::generic_category()).message());
            return {};
        });
}

}  // namespace

Result<JsonValue> project_write_file_handler(EditorApp& app, const JsonValue& arguments) {
    if (app.script_build || app.playing || app.pipeline.scripts_loading)
        return Error("Stop play and wait for script builds/loads before writing project files");
    std::string path = argument_text_or_empty(arguments, "path");
    fs::path resolved = ZEREL_TRY(resolve_project_path(app.project_root, path));
    if (!is_writable_file(resolved))
        return Error("Only project script/config/text files can be written; use scene_save for scenes");
    const bool overwrite = flag_set(arguments, "overwrite");
    // Gives a clear message early; the rename without replacement enforces the same rule at the
    // moment of writing.
    if (exists_entry(resolved) && !overwrite) return Error("File exists; explicitly set overwrite=true");
    if (app.script_path && app.script_modified && editor::same_path(fs::path(*app.script_path), resolved))
        return Error("The editor has unsaved script edits");
    std::string text = argument_text_or_empty(arguments, "text");
    if (text.size() > kWriteLimit) return Error("Text exceeds 1 MiB");
    // Effects are parsed and validated before a folder or file is created, so a rejected effect
    // leaves nothing behind on disk.
    if (path_extension(resolved.filename().string()) == "zerelfx") {
        // The branch is chosen by the resolved file name, so the path as given is tested
        // separately for being relative and having the same extension.
        if (!is_project_relative_path(path) || path_extension(path) != "zerelfx")
            return Error("Effect paths must be project-relative .zerelfx paths");
        Result<EffectAsset> effect = read_effect_asset_text(text);
        if (!effect.ok()) return std::move(effect).error().context("Parsing the effect");
        Status valid = validate_effect_asset(*effect);
        if (!valid.ok()) return std::move(valid).error().context("Validating the effect");
    }
    if (!resolved.has_parent_path()) return Error("Missing file parent");
    ZEREL_TRY(create_project_folder(app.project_root, resolved.parent_path()));
    // Resolved a second time because parent folders may have come into being just now; the write
    // uses this result and not the earlier one.
    resolved = ZEREL_TRY(resolve_project_path(app.project_root, path));
    ZEREL_TRY(write_text_atomically(resolved, text, overwrite));
    // Unsaved edits to this file were refused above, so replacing the editor's text loses no work
    // and keeps it equal to the file.
    if (app.script_path && editor::same_path(fs::path(*app.script_path), resolved)) app.script_text = text;
    editor::scan_project_tree(app);
    JsonMap answer;
    answer.insert_or_assign("bytes", static_cast<uint64_t>(text.size()));
    answer.insert_or_assign("path", path);
    return JsonValue(std::move(answer));
}

}  // namespace zerel
