// The project panel's frame step (thumbnail intake, the dock, the delete
// confirmation) and its windows: "Import assets", the unsaved-changes and
// unsaved-script prompts, "New scene" / "Save scene as" and "New project".
#include <SDL2/SDL_scancode.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <fmt/format.h>

#include "editor/app/document_actions.h"
#include "editor/app/editor_app.h"
#include "editor/app/project_folder.h"
#include "editor/command/command_hosts.h"
#include "editor/ui/asset_drag.h"
#include "editor/ui/dialog_pieces.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/menu_support.h"
#include "editor/ui/project/document_prompts.h"
#include "editor/ui/project/import_worker.h"
#include "editor/ui/project/panel_actions.h"
#include "editor/ui/project/panel_rules.h"
#include "editor/ui/project/panel_style.h"
#include "editor/ui/project/project_panel.h"
#include "editor/ui/shell/dialog_sections.h"
#include "editor/ui/ui_input.h"
#include "editor/ui/ui_state.h"
#include "editor/ui/window_places.h"
#include "editor/ui/window_titles.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// Draws the project panel's dock and windows anew each frame and acts on what the user did in
// them. The dialogs live as optional values in app.project_panel: a value present means the window
// is shown, and clearing it closes the window. Each dialog function draws its fields, notes the
// choice in local variables and acts after ImGui::End. project_panel_frame handles the dock and
// delete confirmation, import_window the import form, and project_windows first turns pending
// requests into dialogs and then draws the prompts and file windows.
constexpr float kSceneFieldWidth = 280.0f;
// Windows with these flags always fit their content and cannot be moved, resized or collapsed by
// hand.
constexpr ImGuiWindowFlags kFixedWindow = ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize |
                                          ImGuiWindowFlags_NoMove | ImGuiWindowFlags_AlwaysAutoResize;

bool escape_pressed(const FrameInput& input) { return input.has_press(SDL_SCANCODE_ESCAPE, {}); }
bool enter_pressed(const FrameInput& input) {
    // The main Enter key and the keypad's have separate scancodes, so both are tested.
    return input.has_press(SDL_SCANCODE_RETURN, {}) || input.has_press(SDL_SCANCODE_KP_ENTER, {});
}

// The dragged asset's glyph and file name on a dark plate beside the pointer, above every window.
void asset_drag_preview() {
    const ImGuiPayload* payload = ImGui::GetDragDropPayload();
    const std::optional<std::string> path = asset_payload_path(payload);
    // Without an asset path or a valid pointer position nothing is drawn. This return comes before
    // the payload is dereferenced for its kind.
    if (!path || !ImGui::IsMousePosValid()) return;
    const std::string text = display_text(
        fmt::format("{}  {}", kind_info(asset_payload_kind(*payload)).icon, last_component(*path)));
    ImFont* font = ImGui::GetFont();
    // The text is measured at the same size of 12 at which it is drawn, without wrapping.
    const ImVec2 size = font->CalcTextSizeA(12.0f, FLT_MAX, 0.0f, text.c_str());
    const ImVec2 pointer = ImGui::GetMousePos();
    // The plate starts 14 by 10 from the pointer and the text 19 by 15, which leaves 5 pixels
    // around the text. A text of 80 by 12 therefore gets a plate of 90 by 22.
    const ImVec2 plate(pointer.x + 14.0f, pointer.y + 10.0f);
    ImDrawList* draw = ImGui::GetForegroundDrawList();
    // (44, 40, 60) premultiplied by 235/255, in the toolkit's straight alpha.
    draw->AddRectFilled(plate, ImVec2(plate.x + size.x + 10.0f, plate.y + size.y + 10.0f),
                        IM_COL32(48, 43, 65, 235), 4.0f);
    draw->AddText(font, 12.0f, ImVec2(pointer.x + 19.0f, pointer.y + 15.0f), IM_COL32_WHITE, text.c_str());
    // The toolkit has no grabbing hand; its hand is the nearest.
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
}

void delete_dialog(EditorApp& app, const FrameInput& input) {
    if (!app.project_panel.pending_delete) return;
    // A copy, because the window reads it throughout while the stored confirmation belongs to the
    // panel state, from which resolve_asset_delete takes it.
    const DeleteConfirmation pending = *app.project_panel.pending_delete;
    std::optional<DeleteDecision> decision;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    if (ImGui::Begin("Delete asset", nullptr, kFixedWindow)) {
        if (pending.bundle) {
            ImGui::TextUnformatted(
                fmt::format("{} was imported as a bundle. Delete the whole folder {} from disk? "
                            "This cannot be undone.",
                            pending.path, pending.bundle->folder)
                    .c_str());
            {
                // The small size ends with this block, so the scale is restored before the child
                // window begins.
                const SmallText small;
                const std::string count = fmt::format("{} files:", pending.bundle->files.size());
                ImGui::TextColored(kMutedColour, "%s", count.c_str());
                note_item(count);
            }
            // One row is the 11-point text plus the vertical spacing. With a spacing of 4, five
            // files need 5 × 15 + 4 = 79 pixels, while ten would need 154 and are capped at 140,
            // beyond which the list scrolls.
            const float line = 11.0f + ImGui::GetStyle().ItemSpacing.y;
            ImGui::BeginChild("##bundle_files",
                              ImVec2(0, std::min(140.0f, line * pending.bundle->files.size() + 4.0f)));
            {
                // The child is a window of its own and SmallText scales the current window, so the
                // size is set again here. The block ends before EndChild, while the child is still
                // current.
                const SmallText small;
                const std::string prefix = pending.bundle->folder + "/";
                for (const std::string& file : pending.bundle->files) {
                    // Files inside the bundle folder are shown relative to it:
                    // "Assets/rock/rock.png" in "Assets/rock" shows as "rock.png". The pointer
                    // leads into `pending`, which outlives the loop.
                    const char* shown =
                        file.starts_with(prefix) ? file.c_str() + prefix.size() : file.c_str();
                    ImGui::TextUnformatted(shown);
                    note_item(shown);
                }
            }
            ImGui::EndChild();
        } else {
            ImGui::TextUnformatted(
                fmt::format("Delete {} from disk? This cannot be undone.", pending.path).c_str());
        }
        for (const AssetReferenceCount& reference : pending.references)
            ImGui::TextColored(
                kErrorColour, "%s",
                fmt::format("{}: {} entities or scene settings use it and will show a missing asset.",
                            reference.scene, reference.count)
                    .c_str());
        if (pending.blocker) {
            // Why the asset cannot go now, in strong text.
            ImGui::PushFont(text_face(TextFace::Bold));
            ImGui::TextColored(kErrorColour, "%s", pending.blocker->c_str());
            note_item(*pending.blocker);
            ImGui::PopFont();
        }
        // With a blocker, the delete buttons cannot be pressed. Cancel stands after EndDisabled so
        // that the window can still be closed.
        ImGui::BeginDisabled(pending.blocker.has_value());
        ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
        // For a bundle the main button removes the whole folder, and the second button below
        // offers the single file. For a lone asset this button means that asset alone.
        if (ImGui::Button(pending.bundle ? "Delete folder" : "Delete"))
            decision = pending.bundle ? DeleteDecision::DeleteWholeBundle : DeleteDecision::Delete;
        ImGui::PopStyleColor();
        if (pending.bundle) {
            ImGui::SameLine();
            if (ImGui::Button("Delete only the model")) decision = DeleteDecision::Delete;
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("Keeps its textures and import report");
        }
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) decision = DeleteDecision::Cancel;
        // Tested last, so Escape wins over a button pressed in the same frame.
        if (escape_pressed(input)) decision = DeleteDecision::Cancel;
    }
    ImGui::End();
    // Runs after End, so the delete command does not work in the middle of a window being drawn.
    // Without a decision the confirmation stays stored and the window returns next frame.
    if (decision) resolve_asset_delete(app, *decision);
}

// The files chosen in the picker go to the import; a cancel does nothing.
void browse_for_imports(EditorApp& app) {
    // Static, so the extension list is built once, on first use.
    static const FileFilter kImportable{
        "Models, images and audio",
        {"glb", "gltf", "obj", "png", "jpg", "jpeg", "tga", "bmp", "webp", "wav", "ogg", "mp3", "flac"}};
    // app.file_dialogs is used without a test here; import_window disables the Browse button when
    // there is none.
    Result<std::vector<fs::path>> picked = app.file_dialogs->pick_files("Import assets", kImportable);
    if (!picked.ok())
        app.report_error_owned(picked.error().one_line());
    else if (!picked->empty())
        import_assets(app, std::move(picked).value());
}

// A modal prompt with Save, Discard and Cancel; the backdrop and Escape cancel.
std::optional<PromptChoice> prompt(const char* id, const char* title, const std::string& sentence,
                                   bool& opened) {
    std::optional<PromptChoice> choice;
    // The popup is opened only when it is not open yet. `opened` is set in that one frame and
    // otherwise left alone, so two prompts can share the same flag.
    if (!ImGui::IsPopupOpen(id)) {
        ImGui::OpenPopup(id);
        opened = true;
    }
    bool open = true;
    // The wrapped sentence takes its width from the window, and the window fits its content. The
    // minimum of 380 gives the text a width to wrap at.
    ImGui::SetNextWindowSizeConstraints(ImVec2(380.0f, 0.0f), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopupModal(id, &open, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar)) {
        ImGui::TextUnformatted(title);
        ImGui::TextWrapped("%s", sentence.c_str());
        ImGui::Dummy(ImVec2(0, 8.0f));
        std::optional<uint8_t> index;
        unsaved_changes_buttons(index);
        if (index) choice = static_cast<PromptChoice>(*index);  // 0 Save, 1 Discard, 2 Cancel
        // A button pressed in the same frame wins over Escape.
        if (!choice && ImGui::IsKeyPressed(ImGuiKey_Escape)) choice = PromptChoice::Cancel;
        // The popup must be closed explicitly. Otherwise it would stay open in the toolkit after
        // the choice had been handed back.
        if (choice) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    if (!open && !choice) choice = PromptChoice::Cancel;
    return choice;
}

// Applies to the next window begun, so it must be called just before its Begin. The pivot (0.5, 0)
// puts the middle of the window's top edge at the given point, 120 pixels below the top of the
// work area.
void place_top_centre() {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + viewport->WorkSize.x / 2, viewport->WorkPos.y + 120.0f),
        ImGuiCond_Always, ImVec2(0.5f, 0.0f));
}

void scene_file_window(EditorApp& app, const FrameInput& input) {
    if (!app.project_panel.scene_file_dialog) return;
    // The dialog is moved out of the panel state and put back at the end if it is to stay. An
    // early return added in between would therefore close the window and lose what was typed.
    SceneFileDialog dialog = std::move(*app.project_panel.scene_file_dialog);
    app.project_panel.scene_file_dialog.reset();
    place_top_centre();
    bool keep = true, confirm = false;
    if (ImGui::Begin(dialog.save_as ? "Save scene as" : "New scene", &keep, kFixedWindow)) {
        // The window fits its content, so the field column needs a width of its own: a stretched one
        // in a window sized to it has none, and its fields would draw nothing.
        ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(6.0f, 3.0f));
        if (ImGui::BeginTable("##scene_form", 2)) {
            ImGui::TableSetupColumn("label", ImGuiTableColumnFlags_WidthFixed);
            ImGui::TableSetupColumn("field", ImGuiTableColumnFlags_WidthFixed, kSceneFieldWidth);
            scene_name_rows(dialog.save_as, dialog.name, dialog.scene_template, dialog.focus_name);
            ImGui::EndTable();
        }
        ImGui::PopStyleVar();
        std::error_code error;
        // Worked out after the fields are drawn, so the file line, the warning and the button
        // follow what was typed in this frame.
        const fs::path path = scene_dialog_path(app, dialog);
        // The error_code overload keeps a failing query from throwing; the file then counts as not
        // existing.
        const SceneDialogView view = scene_dialog_view(dialog.save_as, dialog.name, fs::exists(path, error));
        // A blank name shows no file line. If no project-relative path can be given, the line
        // stays with an empty path.
        if (view.show_file_line)
            ImGui::TextColored(kMutedColour, "File: %s",
                               project_relative_path(app.project_root, path).value_or("").c_str());
        if (view.warning) ImGui::TextColored(kErrorColour, "%s", view.warning->c_str());
        ImGui::BeginDisabled(!view.confirm_enabled);
        confirm = ImGui::Button(view.confirm_label.c_str());
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) keep = false;
        // BeginDisabled has no effect on this key test, so Enter needs its own condition. It is
        // false for an existing file, even where the button offers to replace it.
        if (view.enter_confirms && enter_pressed(input)) confirm = true;
        if (escape_pressed(input)) keep = false;
    }
    ImGui::End();
    // The result decides whether the window stays: true puts the dialog back with its fields,
    // false lets it go.
    if (confirm) keep = confirm_scene_file_dialog(app, dialog);
    if (keep) app.project_panel.scene_file_dialog = std::move(dialog);
}

void new_project_window(EditorApp& app, const FrameInput& input) {
    if (!app.project_panel.new_project_dialog) return;
    // Taken out and put back as in scene_file_window, so the typed fields last from frame to frame
    // only through the final line.
    NewProjectDialog dialog = std::move(*app.project_panel.new_project_dialog);
    app.project_panel.new_project_dialog.reset();
    place_top_centre();
    // A zero height fits the content every frame: the "Creates" and error lines come and go, and the
    // window cannot be resized by hand.
    ImGui::SetNextWindowSize(ImVec2(480.0f, 0.0f), ImGuiCond_Always);
    bool keep = true, confirm = false;
    if (ImGui::Begin("New project", &keep,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove)) {
        if (ImGui::BeginTable("##new_project", 2)) {
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted("Name");
            ImGui::TableNextColumn();
            // The focus request applies to the next widget, so it must stand before the name
            // field. The exchange clears the flag, so focus is not pulled back to the name every
            // frame.
            if (std::exchange(dialog.focus_name, false)) ImGui::SetKeyboardFocusHere();
            ImGui::InputText("##project_name", &dialog.name);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted("Location");
            ImGui::TableNextColumn();
            project_location_row(app, dialog.location);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted("Template");
            ImGui::TableNextColumn();
            project_template_choice(dialog.project_template);
            ImGui::TableNextRow();
            ImGui::TableNextColumn();
            ImGui::TextUnformatted("Gameplay");
            ImGui::TableNextColumn();
            gameplay_backend_choice(dialog.backend);
            ImGui::EndTable();
        }
        // Both fields must hold more than white space, as in new_project_ready, but play is not
        // considered: the target folder is shown even while the button is disabled.
        if (!trim_spaces(dialog.name).empty() && !trim_spaces(dialog.location).empty())
            ImGui::TextColored(kMutedColour, "Creates %s",
                               new_project_target(dialog.location, dialog.name).string().c_str());
        if (dialog.error) ImGui::TextColored(kErrorColour, "%s", dialog.error->c_str());
        // One value guards both the button and the Enter key below, because disabling the button
        // does not stop the key.
        const bool ready = new_project_ready(dialog.location, dialog.name, app.playing);
        ImGui::BeginDisabled(!ready);
        confirm = ImGui::Button("Create and open");
        note_item("Create and open");
        ImGui::EndDisabled();
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) keep = false;
        if (ready && enter_pressed(input)) confirm = true;
        if (escape_pressed(input)) keep = false;
    }
    ImGui::End();
    // Cancel, Escape or the close button wins over a confirm in the same frame, so no project is
    // created then. Otherwise a true result keeps the window open with its fields.
    if (confirm && keep) keep = confirm_new_project(app, dialog);
    if (keep) app.project_panel.new_project_dialog = std::move(dialog);
}

}  // namespace

// Returns the dock's height for this frame, which the user may have changed by dragging.
float project_panel_frame(EditorApp& app, EditorUi& ui, FrameInput& input, float left, float bottom,
                          float right) {
    install_import_host(app);
    // Finished thumbnails are taken in before the dock is drawn, so they are there for this frame.
    app.project_panel.thumbnails.take_results();
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const float width = viewport->WorkSize.x - left - right;
    ImGui::SetNextWindowSize(ImVec2(width, kDockDefaultHeight), ImGuiCond_FirstUseEver);
    // Equal minimum and maximum widths tie the dock to the space between `left` and `right`. Its
    // height stays adjustable between 120 and 600.
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 120.0f), ImVec2(width, 600.0f));
    float height = kDockDefaultHeight;
    // The dock is anchored at its bottom edge, so its height is needed before it is drawn. The
    // existing window supplies it; before the dock first exists, the default does.
    if (ImGuiWindow* existing = ImGui::FindWindowByName("##bottom_dock")) height = existing->Size.y;
    // With a work area 1000 high, 24 kept free below and a dock 260 high, the top lies 1000 - 24 -
    // 260 = 716 below the top of the work area.
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + left, viewport->WorkPos.y + viewport->WorkSize.y - bottom - height));
    constexpr ImGuiWindowFlags kDock = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollbar;
    if (ImGui::Begin("##bottom_dock", nullptr, kDock)) bottom_dock(app, ui, input);
    // Must come before End, while the dock is still the current window.
    height = ImGui::GetWindowSize().y;
    ImGui::End();
    asset_drag_preview();
    delete_dialog(app, input);
    return height;
}

void import_window(EditorApp& app, EditorUi& ui) {
    if (!ui.import_window_open) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // The same condition governs position and size, so both defaults apply together or not at all.
    const ImGuiCond place = default_place_condition(kImportAssetsTitle);
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + viewport->WorkSize.x / 2, viewport->WorkPos.y + 90.0f), place,
        ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(520.0f, 0.0f), place);
    if (ImGui::Begin(kImportAssetsTitle, &ui.import_window_open)) {
        // Either value being set counts as a running import; both ways to start another are then
        // disabled and the spinner shows.
        const bool running = app.asset_import || app.pending_import_job;
        ImGui::TextWrapped(
            "Models: GLB, glTF, OBJ / MTL. Images: PNG, JPEG, TGA, BMP, WebP. Audio: WAV, Ogg, MP3, FLAC.");
        ImGui::TextWrapped("%s",
                           display_text("In Blender, use File \u27A1 Export \u27A1 glTF 2.0, with GLB for a "
                                        "single file containing textures.")
                               .c_str());
        ImGui::SetNextItemWidth(-1.0f);
        ImGui::InputText("##import_path", &app.project_panel.import_path_text);
        // Browse also needs a file dialog provider, since browse_for_imports uses it unchecked.
        // The path field below works without one.
        ImGui::BeginDisabled(running || app.playing || !app.file_dialogs);
        const bool browse = ImGui::Button(display_text("Browse\u2026").c_str());
        note_item("Browse imports");
        if (browse) browse_for_imports(app);
        ImGui::EndDisabled();
        ImGui::SameLine();
        // A view into the text field, read after the field was drawn, so it includes this frame's
        // typing. It is copied into a string before being passed on.
        const std::string_view path = trim_spaces(app.project_panel.import_path_text);
        ImGui::BeginDisabled(running || app.playing || path.empty());
        // The field is not cleared, so the same path can be imported again without typing it anew.
        if (ImGui::Button("Import path")) import_assets(app, {fs::path(std::string(path))});
        ImGui::EndDisabled();
        if (running) {
            ImGui::SameLine();
            busy_spinner();
            ImGui::SameLine();
            ImGui::TextUnformatted(display_text("Importing\u2026").c_str());
            note_item("Import progress");
        }
        ImGui::TextWrapped(
            "You can also drop exported files onto the editor. Imported models are added to the "
            "current scene; textures appear in Project assets.");
    }
    ImGui::End();
}

// Returns true in a frame in which one of the two unsaved prompts was opened. Requests are handled
// before the windows are drawn, so a dialog asked for now appears in the same frame.
bool project_windows(EditorApp& app, EditorUi& ui, FrameInput& input) {
    // Ctrl+N asks for the New scene window through this slot, the menus through the command hosts.
    if (std::exchange(ui.new_scene_name, std::nullopt)) open_new_scene_dialog(app);
    // A reference to the shared request slot, so the reset further down clears the request itself
    // and not a copy.
    std::optional<std::string>& request = command_hosts(app).dialog_request;
    if (request == "new_scene") open_new_scene_dialog(app);
    if (request == "save_scene_as") open_save_scene_as_dialog(app);
    if (request == "new_project") {
        NewProjectDialog dialog;
        // A new project is suggested next to the current one: with "/work/Game" open, the location
        // starts as "/work".
        dialog.location = app.project_root.parent_path().string();
        app.project_panel.new_project_dialog = std::move(dialog);
    }
    if (request == "duplicate_scene") open_duplicate_scene_dialog(app);
    if (request == "rename_scene_file") open_rename_scene_dialog(app);
    // Only the names handled above are cleared, so a different request stays in the slot. Without
    // the reset, the dialog would be opened afresh every frame and lose what was typed.
    if (request == "new_scene" || request == "save_scene_as" || request == "new_project" ||
        request == "duplicate_scene" || request == "rename_scene_file")
        request.reset();
    // The slot is emptied before the call, so the action is requested once, and one queued during
    // the call is not wiped afterwards. This runs before the prompt's sentence is fetched.
    if (std::optional<DocumentAction> queued = std::exchange(app.queued_document_action, std::nullopt))
        request_document_action(app, std::move(*queued));
    bool opened = false;
    if (std::optional<std::string> sentence = unsaved_prompt_sentence(app))
        if (std::optional<PromptChoice> choice =
                prompt("##unsaved_changes", "Unsaved changes", *sentence, opened))
            resolve_unsaved_prompt(app, *choice);
    if (const std::optional<PendingScriptSwitch>& waiting = app.project_panel.pending_script_switch) {
        // Just the file name is shown; without an open script the name is empty.
        std::string current =
            app.script_path ? fs::path(*app.script_path).filename().string() : std::string();
        // The sentence is built before the choice is resolved, so nothing reads `waiting` after
        // resolve_script_prompt may have changed the switch it refers to.
        if (std::optional<PromptChoice> choice =
                prompt("##unsaved_script", "Unsaved script", unsaved_script_sentence(current, waiting->path),
                       opened))
            resolve_script_prompt(app, *choice);
    }
    scene_file_window(app, input);
    new_project_window(app, input);
    return opened;
}

}  // namespace zerel::editor
