// The effect editor's frame step, window, toolbar, preview row and JSON
// source section.
#include "editor/ui/effect_editor/effect_editor.h"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

#include "core/effects/effect_asset_text.h"
#include "core/effects/effect_validation.h"
#include "core/fs/file_stamp.h"
#include "editor/app/editor_app.h"
#include "editor/ui/inspector/inspector_widgets.h"
#include "editor/ui/window_places.h"

namespace zerel::editor {

namespace {

// Runs the particle effect window for one UI pass. The draft lives in the app's effect editor
// state; widgets edit it in place and put actions into the frame's list instead of calling
// commands. The pass has a fixed order: reload from disk, take a snapshot, draw, compare the draft
// with the snapshot for undo, then carry out the actions. Reloading before the snapshot keeps a
// change on disk from being recorded as a user's edit.
constexpr uint32_t kLightRed = rgb(255, 128, 128);
constexpr std::chrono::nanoseconds kReloadInterval{500'000'000};

void run_effect_command(EditorApp& app, std::string_view name, JsonValue arguments) {
    // With no command handler set, the request is silently dropped.
    if (app.run_named_command) app.run_named_command(app, name, std::move(arguments));
}

void queue_preview(EffectEditorFrame& frame, PreviewControl control) {
    // Path and seed are taken at the moment of queueing, so later edits in the same frame do not
    // alter this request.
    frame.actions.push_back(
        EffectEditorAction{EffectEditorAction::Preview{frame.state.path, frame.state.seed, control}});
}

// Reloads the file when it changed on disk and the draft has no unsaved edits.
void hot_reload(EditorApp& app, EffectEditorFrame& frame) {
    EffectEditorState& state = frame.state;
    const MonotonicInstant now = app.clock();
    // With no earlier check recorded, the first pass looks at once.
    if (state.last_reload_check) {
        if (now < *state.last_reload_check) return;  // the clock went backwards
        if (now - *state.last_reload_check <= kReloadInterval) return;
    }
    // Stored before the tests below, so a look that fails or finds nothing to do also waits a full
    // interval before the next.
    state.last_reload_check = now;
    // Unsaved edits win over the disk: the file is not read again until the draft counts as saved.
    // Without a recorded stamp there is nothing to compare with.
    if (!state.is_saved() || !state.file_time) return;
    Result<std::filesystem::path> target = resolve_effect_path(frame.project_root, state.path);
    if (!target.ok()) return;
    // A file that cannot be stamped, for instance while it is being replaced, raises no error; the
    // next look tries again.
    const std::optional<FileChangeStamp> stamp = read_file_stamp(*target);
    if (!stamp || *stamp == *state.file_time) return;
    // A separate copy, so that the path argument does not alias the state that is passed along to
    // be loaded into.
    const std::string path = state.path;
    if (Status loaded = load_effect_file(state, frame.project_root, path); !loaded.ok()) {
        state.error = "Hot reload: " + loaded.error().one_line();
        return;
    }
    // A running preview is restarted to show the new contents.
    if (state.preview_active) queue_preview(frame, PreviewControl::Replay);
}

// One undo entry per frame that changed the draft, whatever changed it: a value dragged over many
// frames adds one per frame, and Undo then steps back one frame's change at a time.
void record_change(EffectEditorState& state, const EffectAsset& snapshot, bool history_moved) {
    if (state.document == snapshot) return;
    // Undo and Redo have already moved entries between the stacks. Pushing the snapshot as well
    // would add a false step, and clearing redo would make Redo useless after the first Undo.
    if (!history_moved) {
        state.undo.push_back(snapshot);
        state.redo.clear();
    }
    while (state.undo.size() > kEffectUndoLimit) state.undo.pop_front();
    // Runs for Undo and Redo as well, so the text follows the draft. Text typed into the JSON box
    // but not yet applied is replaced as soon as another control changes the draft.
    state.json_text = write_effect_asset(state.document);
}

void carry_out(EditorApp& app, const std::vector<EffectEditorAction>& actions) {
    // Actions run in the order they were queued; a Replay that had to save first therefore reports
    // the save before it asks for the preview.
    for (const EffectEditorAction& action : actions) {
        if (const auto* preview = std::get_if<EffectEditorAction::Preview>(&action.kind)) {
            // Entering Play dropped every preview, and the command refuses requests during Play: a stop
            // then, from a window closed while playing, would only raise an error toast.
            if (preview->control == PreviewControl::Stop && app.playing) continue;
            // The attachment is read now, not at the click, so a drag later in the same frame is
            // included.
            const std::array<float, 3>& at = app.effect_editor.attachment;
            JsonMap arguments;
            arguments.insert_or_assign("path", preview->path);
            arguments.insert_or_assign("seed", uint64_t{preview->seed});
            arguments.insert_or_assign("control", std::string(preview_control_text(preview->control)));
            arguments.insert_or_assign(
                "position",
                JsonArray{JsonValue(double(at[0])), JsonValue(double(at[1])), JsonValue(double(at[2]))});
            run_effect_command(app, "effect.preview", JsonValue(std::move(arguments)));
        } else if (const auto* reg = std::get_if<EffectEditorAction::Register>(&action.kind)) {
            JsonMap arguments;
            arguments.insert_or_assign("path", reg->path);
            run_effect_command(app, "effect.register", JsonValue(std::move(arguments)));
        } else if (const auto* saved = std::get_if<EffectEditorAction::Saved>(&action.kind)) {
            // The rescan has to come before the search, or a file saved for the first time would
            // not be in the list yet.
            scan_project_tree(app);
            // A file outside the scanned asset folders is not listed, and gets no line.
            const std::vector<std::string>& assets = app.project_tree.asset_files;
            if (std::find(assets.begin(), assets.end(), saved->path) != assets.end())
                app.push_notification("Saved effect " + saved->path, false);
        }
    }
}

void effect_editor_body(EffectEditorFrame& frame) {
    EffectEditorState& state = frame.state;
    effect_toolbar(frame);
    ImGui::Separator();
    effect_preview_controls(frame);
    field_checkbox(Field{"Show attachment and conservative bounds"}, state.show_bounds);
    ImGui::TextUnformatted("Attachment (world meters)");
    for (int i = 0; i < 3; ++i) {
        ImGui::SameLine();
        ImGui::PushID(i);
        ImGui::SetNextItemWidth(70.0f);
        field_drag(Field{"##attachment"}, state.attachment[size_t(i)], 0.01f, std::nullopt);
        ImGui::PopID();
    }
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled(
        "Preview uses the scene view and the same GPU runtime as Play. Entering Play or changing scenes "
        "clears preview instances.");
    ImGui::PopTextWrapPos();
    // Takes the space that is left and scrolls on its own, so the toolbar and preview controls
    // stay in place above a long emitter list.
    ImGui::BeginChild("emitters", ImVec2(0.0f, 0.0f), false);
    emitter_list_editor(frame);
    ImGui::EndChild();
}

}  // namespace

std::string_view preview_control_text(PreviewControl control) {
    // Indexed by the enum's value, so the order must match PreviewControl: Step is 2 and gives
    // "step".
    static constexpr std::string_view kTexts[] = {"replay", "pause", "step", "stop"};
    return kTexts[static_cast<size_t>(control)];
}

void press_preview_button(EffectEditorFrame& frame, PreviewControl control) {
    EffectEditorState& state = frame.state;
    // The preview request carries a path, not the draft, so edits have to reach the file before a
    // replay can show them. Pause, Step and Stop do not save.
    if (control == PreviewControl::Replay && !state.is_saved()) {
        if (Status saved = save_effect_file(state, frame.project_root); !saved.ok()) {
            state.error = saved.error().one_line();
            return;
        }
        frame.actions.push_back(EffectEditorAction{EffectEditorAction::Saved{state.path}});
    }
    // Pause and Step count as active too, so a later save or hot reload queues a replay after
    // them.
    state.preview_active = control != PreviewControl::Stop;
    queue_preview(frame, control);
}

void effect_preview_controls(EffectEditorFrame& frame) {
    ImGui::TextUnformatted("Seed");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(110.0f);
    field_drag_u32(Field{"##seed", "Seed"}, frame.state.seed, 1.0f);
    static constexpr std::pair<const char*, PreviewControl> kButtons[] = {{"Replay", PreviewControl::Replay},
                                                                          {"Pause", PreviewControl::Pause},
                                                                          {"Step", PreviewControl::Step},
                                                                          {"Stop", PreviewControl::Stop}};
    for (const auto& [label, control] : kButtons) {
        ImGui::SameLine();
        if (ImGui::Button(label)) press_preview_button(frame, control);
        probe_item(label);
    }
}

void effect_toolbar(EffectEditorFrame& frame) {
    EffectEditorState& state = frame.state;
    // A disabled button cannot be clicked, which is what guarantees that back() below has an entry
    // to take.
    ImGui::BeginDisabled(state.undo.empty());
    if (ImGui::Button("Undo")) {
        // The current draft is kept before it is overwritten. With undo [A, B] and draft C, one
        // click leaves undo [A], draft B and redo [C].
        state.redo.push_back(state.document);
        state.document = std::move(state.undo.back());
        state.undo.pop_back();
        // Tells record_change that the stacks are already right for this frame.
        frame.history_moved = true;
    }
    probe_item("Undo");
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(state.redo.empty());
    if (ImGui::Button("Redo")) {
        state.undo.push_back(state.document);
        state.document = std::move(state.redo.back());
        state.redo.pop_back();
        frame.history_moved = true;
    }
    probe_item("Redo");
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ImGui::Button("Save")) {
        if (Status saved = save_effect_file(state, frame.project_root); !saved.ok()) {
            state.error = saved.error().one_line();
        } else {
            frame.actions.push_back(EffectEditorAction{EffectEditorAction::Saved{state.path}});
            // A running preview starts over from the file just written. The queued Saved action
            // stays ahead of it.
            if (state.preview_active) queue_preview(frame, PreviewControl::Replay);
        }
    }
    probe_item("Save");
    ImGui::SameLine();
    if (ImGui::Button("Register in scene"))
        frame.actions.push_back(EffectEditorAction{EffectEditorAction::Register{state.path}});
    probe_item("Register in scene");
    tooltip_on_hover(
        "Declare this template for gameplay and export; save the scene to persist the reference.");
    ImGui::SameLine();
    ImGui::TextUnformatted(state.is_saved() ? "Saved" : "Unsaved");
}

void json_source_section(EffectEditorFrame& frame) {
    EffectEditorState& state = frame.state;
    const bool shown = ImGui::CollapsingHeader("JSON source");
    probe_item("JSON source");
    if (!shown) return;
    const float height = ImGui::GetTextLineHeight() * 12.0f + ImGui::GetStyle().FramePadding.y * 2.0f;
    // ImGui writes straight into the string's buffer; the + 1 counts the terminator that
    // std::string keeps past its capacity.
    ImGui::InputTextMultiline(
        "##json", state.json_text.data(), state.json_text.capacity() + 1, ImVec2(-1.0f, height),
        ImGuiInputTextFlags_CallbackResize,
        [](ImGuiInputTextCallbackData* data) {
            if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
                // Called when the typed text needs a different size. Resizing may move the buffer,
                // so ImGui must be given the new pointer or it would go on writing to the old one.
                auto* text = static_cast<std::string*>(data->UserData);
                text->resize(static_cast<size_t>(data->BufTextLen));
                data->Buf = text->data();
            }
            return 0;
        },
        &state.json_text);
    probe_item("JSON text");
    if (ImGui::Button("Apply JSON")) {
        Result<EffectAsset> parsed = read_effect_asset_text(state.json_text);
        if (!parsed.ok()) {
            // A failed parse or validation leaves both the draft and the typed text alone, so the
            // user can correct the text and apply again.
            state.error = parsed.error().message();
        } else if (Status valid = validate_effect_asset(*parsed); !valid.ok()) {
            state.error = valid.error().message();
        } else {
            // The end of the frame sees this as an ordinary edit: one undo entry, and the text
            // rewritten in the writer's own form. If the parsed effect equals the draft, nothing
            // is recorded and the text stays as typed.
            state.document = std::move(*parsed);
            state.error.reset();
        }
    }
    probe_item("Apply JSON");
}

void effect_editor_window(EffectEditorFrame& frame) {
    EffectEditorState& state = frame.state;
    ImGui::TextUnformatted("Project effect asset");
    ImGui::SetNextItemWidth(-1.0f);
    field_text(Field{"##path", "Project effect asset"}, state.path);
    // The path field above stays usable during Play; only the body is disabled.
    ImGui::BeginDisabled(!frame.editable);
    ImGui::BeginChild("body",
                      ImVec2(0.0f, frame.editable ? -ImGui::GetFrameHeightWithSpacing() * 1.5f
                                                  : -ImGui::GetFrameHeightWithSpacing() * 2.5f),
                      true);
    effect_editor_body(frame);
    ImGui::EndChild();
    ImGui::EndDisabled();
    if (!frame.editable) ImGui::TextUnformatted("Stop Play before authoring or previewing effects.");
    // Checked on each drawn frame and only reported; an invalid draft can still be edited.
    if (Status valid = validate_effect_asset(state.document); !valid.ok())
        colored_label("Invalid draft: " + valid.error().one_line(), kLightRed);
    if (state.error) colored_label(*state.error, kLightRed);
}

std::optional<MonotonicInstant> next_hot_reload_check(const EffectEditorState& state) {
    // Matches the conditions under which hot_reload would read the file, so an idle window is not
    // woken for nothing.
    if (!state.open || !state.is_saved() || !state.file_time || !state.last_reload_check) return std::nullopt;
    // A look exactly one interval after the last is skipped.
    return *state.last_reload_check + kReloadInterval + std::chrono::milliseconds(1);
}

void effect_editor_frame(EditorApp& app) {
    EffectEditorState& state = app.effect_editor;
    if (!state.open) return;
    EffectEditorFrame frame{state, app.project_root, !app.playing, false, {}};
    hot_reload(app, frame);
    // Taken after the reload and before any widget runs, so the difference at the end is exactly
    // what this frame's controls did.
    const EffectAsset snapshot = state.document;
    // At the right edge, 90 points down, so that the preview in the middle of the viewport stays in
    // sight; on a short display the window is shortened to stay on it.
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    constexpr float kWidth = 530.0f, kHeight = 650.0f, kDown = 90.0f, kMargin = 8.0f;
    // With a work area 700 high: 700 - 90 - 8 = 602, which is less than 650, so the window is 602
    // high.
    const float height = std::min(kHeight, viewport->WorkSize.y - kDown - kMargin);
    constexpr const char* kTitle = "Particle Effect";
    const ImGuiCond place = default_place_condition(kTitle);
    // The pivot (1, 0) makes this the position of the window's top right corner.
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + viewport->WorkSize.x - kMargin, viewport->WorkPos.y + kDown), place,
        ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(kWidth, height), place);
    bool open = true;
    // Begin returns false for a collapsed window and the content is skipped, but ImGui requires
    // End either way. The steps after it still run.
    if (ImGui::Begin(kTitle, &open)) effect_editor_window(frame);
    ImGui::End();
    record_change(state, snapshot, frame.history_moved);
    if (!open) {
        // The viewport preview ends with the window, also when none runs.
        state.preview_active = false;
        queue_preview(frame, PreviewControl::Stop);
        state.open = false;
    }
    // Comes last, so commands run outside the window's Begin and End and after the undo entry is
    // made.
    carry_out(app, frame.actions);
}

}  // namespace zerel::editor
