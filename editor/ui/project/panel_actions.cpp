// Applying the project panel's actions.
#include "editor/ui/project/panel_actions.h"

#include <fmt/format.h>

#include "core/fs/read_file.h"
#include "core/scene/project_paths.h"
#include "core/scene/scene_file.h"
#include "editor/app/editor_app.h"
#include "editor/app/effect_files.h"
#include "editor/app/import_bundle.h"
#include "editor/app/project_folder.h"
#include "editor/command/command_helpers.h"
#include "editor/command/command_hosts.h"
#include "editor/command/edit_actions.h"
#include "editor/command/project_handlers.h"
#include "editor/command/scene_commit.h"
#include "editor/command/selection_actions.h"
#include "editor/ui/project/import_worker.h"
#include "editor/ui/project/panel_rules.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// Turns each action the project panel gathered into edits, commands or dialogs on the one
// EditorApp that the functions share. apply_project_panel_actions hands the actions in order to
// apply_project_panel_action, which either sets panel state, opens a name dialog, runs an edit
// command or passes an opened file to open_by_kind. Texture and clip assignments go through
// edit_primary, so they share its play check, selection check and undo step. A delete takes two
// steps: prepare_asset_delete stores a confirmation in the panel state, and resolve_asset_delete
// later consumes it with the user's answer.
constexpr std::string_view kSlotLabels[] = {"Base color", "Normal", "Metallic / roughness", "Emissive",
                                            "Occlusion"};

JsonValue path_argument(std::string_view key, std::string value) {
    JsonMap map;
    map.insert_or_assign(std::string(key), std::move(value));
    return JsonValue(std::move(map));
}

void open_name_dialog(EditorApp& app, FileDialogKind kind, std::string path, NameDialogText text) {
    app.file_dialog = FileDialog{
        kind, std::move(path), std::move(text.hint), std::move(text.text), std::move(text.title), true};
}

// The primary selected entity, or none (with the toast) for the missing one.
Object* primary_entity(EditorApp& app, std::string_view missing) {
    Object* found = nullptr;
    // The last id in the selection is the primary one. An id that no longer matches an object in
    // the scene ends like an empty selection: the toast shows and null comes back.
    if (!app.selection.empty())
        for (Object& object : app.scene.objects)
            if (object.id == app.selection.back()) found = &object;
    if (!found) app.set_status_message_with_kind(ToastKind::Information, missing);
    return found;
}

// Runs `change` on the primary entity as one undo step; true when committed.
template <typename Change>
bool edit_primary(EditorApp& app, std::string_view missing, Change change) {
    // Play is tested first, so a change tried during play returns false without the toast.
    if (app.playing || !primary_entity(app, missing)) return false;
    // The pending edit is committed before the scene is copied, so `base` already holds it and
    // this undo step covers no more than `change`.
    commit_pending_edit(app);
    Scene base = app.scene;
    // The entity is looked up again instead of keeping the pointer from the check above, because
    // the commit in between works on the same app and a pointer into the object list might not
    // outlive it.
    change(*primary_entity(app, missing));
    return apply_scene(app, std::move(base));
}

// `path` is project-relative. Models, prefabs, clips and effects are passed on in that form, while
// imports, scenes and scripts get the absolute path built here.
void open_by_kind(EditorApp& app, const std::string& path) {
    const fs::path absolute = app.project_root / path;
    switch (asset_kind_of(path)) {
        case AssetKind::ModelAsset:
            instantiate_model_at(app, path, std::nullopt);
            break;
        case AssetKind::SourceModel:
            import_assets(app, {absolute});
            break;
        case AssetKind::Audio:
            assign_audio_clip(app, path);
            break;
        case AssetKind::Effect:
            // An effect is not loaded into the effect editor during play, so an effect being
            // edited there stays as it is.
            if (app.playing) break;
            if (Status loaded = load_effect_file(app.effect_editor, app.project_root, path); !loaded.ok())
                app.report_error_owned("Effect: " + loaded.error().one_line());
            app.effect_editor.attachment = {app.camera.target.x, app.camera.target.y, app.camera.target.z};
            break;
        case AssetKind::Prefab:
            instantiate_prefab_at(app, path, std::nullopt);
            break;
        case AssetKind::Scene:
            // The scene is not opened here. The action is queued, and project_windows hands it to
            // request_document_action before it draws the unsaved-changes prompt.
            if (!app.playing)
                app.queued_document_action = DocumentAction{DocumentAction::Kind::OpenScene, absolute};
            break;
        case AssetKind::Script:
            open_script_in_editor(app, absolute, std::nullopt);
            break;
        // Opening an image or an unknown file does nothing; an image is used by assigning it to a
        // texture slot.
        case AssetKind::Image:
        case AssetKind::Other:
            break;
    }
}

}  // namespace

// The labels must stay in the order of the field list in assign_texture, since both are indexed by
// the slot value modulo 5. Reordering one alone would make the notification name the wrong slot.
std::string_view texture_slot_label(TextureSlot slot) { return kSlotLabels[static_cast<size_t>(slot) % 5]; }

void apply_project_panel_action(EditorApp& app, const ProjectPanelAction& action) {
    using Kind = ProjectPanelAction::Kind;
    const std::string& path = action.path;
    switch (action.kind) {
        case Kind::SelectAsset:
            // An empty path clears the selection rather than selecting an asset with an empty
            // name.
            app.project_tree.selected_asset = path.empty() ? std::nullopt : std::optional<std::string>(path);
            break;
        case Kind::Open:
            open_by_kind(app, path);
            break;
        case Kind::AssignTexture:
            assign_texture(app, path, action.slot);
            break;
        case Kind::AssignAudioClip:
            assign_audio_clip(app, path);
            break;
        case Kind::AddToScene:
            if (asset_kind_of(path) == AssetKind::Prefab)
                instantiate_prefab_at(app, path, std::nullopt);
            else
                instantiate_model_at(app, path, std::nullopt);
            break;
        case Kind::Import:
            import_assets(app, {fs::path(path)});
            break;
        case Kind::Reveal:
            (void)run_edit_command(app, "file.reveal",
                                   path_argument("path", reveal_argument(app.project_root, path)));
            break;
        case Kind::Delete:
            // This only fills the confirmation. Nothing is removed until resolve_asset_delete gets
            // an answer.
            app.project_panel.pending_delete = prepare_asset_delete(app, path);
            break;
        case Kind::OpenFolder:
            app.project_tree.selected_folder = path;
            // The selected asset is dropped with the folder change, so the selection does not
            // point at a tile of the folder just left.
            app.project_tree.selected_asset.reset();
            break;
        case Kind::RenameFile:
            open_name_dialog(app, FileDialogKind::RenameAsset, path, rename_file_text(path));
            break;
        case Kind::Move: {
            JsonMap arguments;
            arguments.insert_or_assign("from", path);
            // The command takes a full target path, not a folder: moving "Assets/a/rock.glb" into
            // "Assets/b" sends "Assets/b/rock.glb".
            arguments.insert_or_assign("to", move_target(path, action.to_folder));
            (void)run_edit_command(app, "asset.move", JsonValue(std::move(arguments)));
            break;
        }
        case Kind::NewFolder:
            open_name_dialog(app, FileDialogKind::NewFolder, path, new_folder_text(path));
            break;
        case Kind::RenameFolder:
            // Folders reuse the dialog kind of a file rename; what differs is the text, which
            // offers the whole folder name instead of a stem.
            open_name_dialog(app, FileDialogKind::RenameAsset, path, rename_folder_text(path));
            break;
    }
}

void apply_project_panel_actions(EditorApp& app, std::span<const ProjectPanelAction> actions) {
    for (const ProjectPanelAction& action : actions) apply_project_panel_action(app, action);
}

std::vector<AssetReferenceCount> find_asset_references(const EditorApp& app, const std::string& path,
                                                       bool is_folder) {
    std::vector<AssetReferenceCount> counts;
    auto add = [&](const Scene& scene, const fs::path& file) {
        std::vector<uint32_t> ids = referencing_ids(scene, path, is_folder);
        // Scenes without a use are left out, so an empty result means no use was found.
        if (!ids.empty()) counts.push_back({display_project_path(app.project_root, file), ids.size()});
    };
    // While a restore scene is held, it is counted in place of the live one, so objects changed by
    // the running game do not alter the counts.
    add(app.play_restore_scene ? *app.play_restore_scene : app.scene, app.scene_path);
    for (const fs::path& file : app.project_tree.scene_files) {
        // The open scene was counted from memory above. Counting its file as well would list it
        // twice, perhaps with an outdated number.
        if (same_path(file, app.scene_path)) continue;
        Result<Scene> loaded = load_scene_file(file);
        if (loaded.ok()) add(*loaded, file);
    }
    return counts;
}

DeleteConfirmation prepare_asset_delete(const EditorApp& app, const std::string& path) {
    DeleteConfirmation confirmation;
    confirmation.path = path;
    // The bundle is looked up first because it decides what is counted next: uses of the whole
    // bundle folder, or uses of this one file.
    confirmation.bundle = import_bundle_of(app.project_root, path, app.manifest.asset_folders);
    confirmation.references = confirmation.bundle
                                  ? find_asset_references(app, confirmation.bundle->folder, true)
                                  : find_asset_references(app, path, false);
    confirmation.blocker = removal_blocker(app, path, app.project_root / path);
    return confirmation;
}

void resolve_asset_delete(EditorApp& app, DeleteDecision decision) {
    // The confirmation is taken out of the panel state before the answer is looked at, so the
    // window closes for every answer and a second call finds nothing to do.
    std::optional<DeleteConfirmation> pending = std::exchange(app.project_panel.pending_delete, std::nullopt);
    // A delete chosen during play runs nothing: the asset stays, and nothing is said.
    if (!pending || decision == DeleteDecision::Cancel || app.playing) return;
    JsonMap arguments;
    arguments.insert_or_assign("path", pending->path);
    arguments.insert_or_assign("whole_bundle", decision == DeleteDecision::DeleteWholeBundle);
    (void)run_edit_command(app, "asset.delete", JsonValue(std::move(arguments)));
}

void assign_texture(EditorApp& app, const std::string& path, TextureSlot slot) {
    bool done = edit_primary(app, "Select an entity first to assign the texture", [&](Object& object) {
        Material& m = object.material;
        // The order must match kSlotLabels. The pointers refer to the object's own material, so
        // the write below changes the scene directly.
        std::optional<std::string>* fields[] = {&m.base_color_texture, &m.normal_texture,
                                                &m.metallic_roughness_texture, &m.emissive_texture,
                                                &m.occlusion_texture};
        *fields[static_cast<size_t>(slot) % 5] = path;
    });
    // No notification appears when the edit was refused or not committed.
    if (done) app.push_notification(fmt::format("Assigned {} to {}", path, texture_slot_label(slot)), false);
}

void assign_audio_clip(EditorApp& app, const std::string& path) {
    edit_primary(app, "Select an entity first to assign the clip", [&](Object& object) {
        // An entity without an audio source gets a default one; an existing source keeps its other
        // settings and just changes its clip.
        if (!object.audio) object.audio = AudioSource{};
        object.audio->clip = path;
    });
}

void open_script_path(EditorApp& app, const fs::path& path, uint64_t line) {
    std::error_code error;
    // The error_code overload keeps a failing file query from throwing. A folder is refused here
    // too, with the same message as a missing file.
    if (!fs::is_regular_file(path, error)) return app.report_error_owned(path.string() + " does not exist");
    if (app.script_path && same_path(fs::path(*app.script_path), path)) {
        app.bottom_tab = kScriptEditorTab;
        app.project_panel.script_jump_line = std::max<uint64_t>(line, 1);
        return;
    }
    open_script_in_editor(app, path, line);
}

}  // namespace zerel::editor
