// The top bar and its main menu bar.
#include "editor/ui/shell/top_bar.h"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>

#include "editor/app/editor_app.h"
#include "editor/command/command_actions.h"
#include "editor/command/play_gate.h"
#include "editor/command/project_handlers.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/hierarchy/hierarchy_panel.h"
#include "editor/ui/shell/logo.h"
#include "editor/ui/shell/menus.h"
#include "editor/ui/shell/shell_style.h"
#include "editor/ui/ui_state.h"

namespace zerel::editor {

namespace {

// Draws the bar across the top of the editor: show_top_bar opens a fixed window and top_bar_layout
// fills it from left to right. The layout has to know widths before it draws, so the menus, the
// gameplay controls, the play controls and the right-hand buttons each have a measuring function
// that must use the same labels, gaps and fixed sizes as the drawing one. Those sums choose
// between one row and two and place the right-hand group. Clicks run menu entries or shell
// commands, or flip window flags held in EditorApp and EditorUi.
constexpr const char* kOneBackendHint =
    "One gameplay backend runs per session: C# or Rust, never both at once. Play builds and loads the "
    "selected backend; switching replaces the loaded scripts.";

// A button that does a menu entry's work: drawn enabled exactly when the entry is, and running it.
void entry_button(EditorApp& app, const char* text, std::string_view key) {
    // Looked up again on each call, so the button follows the entry's current state. A key that
    // matches no entry gives a disabled button, not an error.
    std::optional<CommandAction> entry = find_menu_action(app, key);
    ImGui::BeginDisabled(!entry || !entry->enabled);
    bool clicked = ImGui::Button(text);
    ImGui::EndDisabled();
    // The entry is an optional and its runner may be empty, so both are tested before the call.
    if (clicked && entry && entry->enabled && entry->runner) entry->runner(app);
}

// The backend combo's rows: one per backend of the project; a click chooses it.
void backend_choice_items(EditorApp& app, const std::vector<ScriptBackend>& backends, ScriptBackend active) {
    // The active backend's row is only highlighted; clicking it sends the command like any other
    // row.
    for (ScriptBackend backend : backends) {
        std::string row = fmt::format("{} gameplay", backend_label(backend));
        if (ImGui::Selectable(row.c_str(), backend == active))
            run_shell_command(
                app, "script.backend",
                json_object({{"language", backend == ScriptBackend::Rust ? "rust" : "csharp"}}));
    }
}

// Draws a grey note for no backend, a plain label for one and a combo for several. With two or
// more backends `active` must hold a value, because the combo's preview dereferences it.
void backend_indicator(EditorApp& app, const std::vector<ScriptBackend>& backends,
                       std::optional<ScriptBackend> active) {
    if (backends.empty()) {
        ImGui::TextColored(ImColor(kShellGrey), "No gameplay scripts");
        item_tooltip(
            "Add a C# project (Scripts/<Game>.csproj, named in zerel-project.json) or RustScripts/Cargo.toml "
            "(Rust) to the project.");
        return;
    }
    if (backends.size() == 1) {
        ImGui::TextColored(ImColor(kShellGrey), "%s gameplay", backend_label(backends.front()));
        item_tooltip(kOneBackendHint);
        return;
    }
    // The same 64 points stand for the combo in gameplay_controls_width; change both together.
    ImGui::SetNextItemWidth(64.0f);
    if (ImGui::BeginCombo("##gameplay_backend", backend_label(*active))) {
        backend_choice_items(app, backends, *active);
        ImGui::EndCombo();
    }
    item_tooltip(kOneBackendHint);
}

// A running build or script load changes only the label. Whether the button can be clicked is
// decided by the "script.build" entry inside entry_button.
void build_button(EditorApp& app, ScriptBackend active) {
    bool busy = app.script_build != nullptr || app.pipeline.scripts_loading;
    entry_button(app, display_text(busy ? "Building…" : "Build").c_str(), "script.build");
    item_tooltip(
        fmt::format("Build {} scripts. Play also builds first. {}", backend_label(active), kOneBackendHint),
        true);
}

void play_controls(EditorApp& app) {
    // Kept in a local so that the colours, the label and the noted name agree within this call,
    // even though the command below may change app.playing.
    bool playing = app.playing;
    ImGui::PushStyleColor(ImGuiCol_Text, playing ? IM_COL32(255, 255, 255, 255) : kShellGreen);
    ImGui::PushStyleColor(ImGuiCol_Button, playing ? IM_COL32(68, 45, 62, 255) : IM_COL32(33, 53, 47, 255));
    bool clicked = ImGui::Button(display_text(playing ? "■  Stop" : "▶  Play").c_str());
    note_item(playing ? "Stop" : "Play");
    // Pops both colours pushed above before the command runs, so Pause and Step are drawn in the
    // normal style.
    ImGui::PopStyleColor(2);
    if (clicked)
        run_shell_command(app, "play.control", json_object({{"action", app.playing ? "stop" : "play"}}));
    // Reads the app's flag again, not the local, so a click that has already started or stopped
    // play decides whether Pause and Step appear in this pass.
    if (!app.playing) return;
    ImGui::SameLine();
    bool paused = app.paused;
    // The explicit size is needed because a Selectable with zero width stretches to the right edge
    // and would leave no room for Step. play_controls_width counts the same bare text width,
    // without frame padding.
    if (ImGui::Selectable(display_text("⏸").c_str(), paused, 0,
                          ImGui::CalcTextSize(display_text("⏸").c_str())))
        run_shell_command(app, "play.control", json_object({{"action", paused ? "resume" : "pause"}}));
    item_tooltip("Pause / resume");
    ImGui::SameLine();
    // Stepping is offered only while paused; the flag is read after the pause toggle above has had
    // its chance to change it.
    ImGui::BeginDisabled(!app.paused);
    if (ImGui::Button("Step")) run_shell_command(app, "play.control", json_object({{"action", "step"}}));
    ImGui::EndDisabled();
}

// The brand column beside the logo.
void top_bar_brand() {
    // The group makes the two lines one item, so the SameLine that follows in top_bar_layout
    // continues beside both of them and starts at their top.
    ImGui::BeginGroup();
    shell_label("ZEREL", 16.0f, ImGui::GetColorU32(ImGuiCol_Text), TextFace::Bold);
    shell_label("ENGINE  /  0.1", 9.0f, kShellGrey);
    ImGui::EndGroup();
}

void logo_and_brand() {
    // An empty 10 point item serves as the left margin, since show_top_bar sets the horizontal
    // window padding to zero.
    ImGui::Dummy(ImVec2(10.0f, 0.0f));
    ImGui::SameLine(0.0f, 0.0f);
    if (std::optional<AtlasImage> logo = logo_in_atlas()) {
        // Scales the longer side to 48 points and keeps the proportions: a 96 x 64 image gets
        // scale 0.5 and is drawn 48 x 32.
        float scale = 48.0f / static_cast<float>(std::max(logo->width, logo->height));
        ImGui::Image(logo->texture, ImVec2(logo->width * scale, logo->height * scale),
                     ImVec2(logo->u0, logo->v0), ImVec2(logo->u1, logo->v1));
    } else {
        // Without a logo in the atlas an empty square of the same 48 points holds its place, so
        // the rest of the row does not shift.
        ImGui::Dummy(ImVec2(48.0f, 48.0f));
    }
    ImGui::SameLine();
    top_bar_brand();
}

// Repeats ImGui's own button sizing: the text plus the frame padding on both sides. Pass the raw
// label, as display_text is applied here.
float button_width(const char* text) {
    return ImGui::CalcTextSize(display_text(text).c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
}

// The buttons of the right-hand group with the spacing between them and the 10 points at the edge.
float right_buttons_width() {
    // Four buttons have three gaps between them. Environment is drawn as a Selectable but is given
    // its button width, so the sum holds for it too.
    return button_width("Profiler") + button_width("Environment") + button_width("Settings") +
           button_width("Help") + ImGui::GetStyle().ItemSpacing.x * 3 + 10.0f;
}

// Right to left: Help, Settings, Environment, Profiler, the scene label. The buttons keep their place
// at the right edge; the label gets what room the row leaves it, cut with "…".
void top_bar_right_group(EditorApp& app, EditorUi& ui, float left_end, float y) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // The x where the first button starts. With the content ending at 1200 and 300 points of
    // buttons this is 900; with 8 point spacing and left_end at 700, the label may take 900 - 16 -
    // 700 = 184 points.
    const float buttons = ImGui::GetWindowContentRegionMax().x - right_buttons_width();
    const std::string name = display_text(scene_label(app));
    const std::string label =
        fitted_text(name, ImGui::GetFontSize(), buttons - style.ItemSpacing.x * 2 - left_end);
    const float label_width = ImGui::CalcTextSize(label.c_str()).x;
    // The label ends one gap before the buttons, but never starts closer than one gap to the
    // controls on its left. In the example above a 100 point label starts at 792, and a full 184
    // point one at 708.
    ImGui::SetCursorPos(
        ImVec2(std::max(left_end + style.ItemSpacing.x, buttons - style.ItemSpacing.x - label_width), y));
    ImGui::TextColored(ImColor(kShellGrey), "%s", label.c_str());
    // Only a label that was cut needs the full name as a tooltip.
    if (label != name) item_tooltip(name);
    // When the left side reaches past the buttons' usual place, they move right instead of being
    // drawn over the controls.
    ImGui::SetCursorPos(ImVec2(std::max(left_end + style.ItemSpacing.x, buttons), y));
    if (ImGui::Button("Profiler")) ui.profiler_open = !ui.profiler_open;
    item_tooltip("Frame timeline and stage statistics · F8");
    ImGui::SameLine();
    ImVec2 size(button_width("Environment"), ImGui::GetFrameHeight());
    // A Selectable, unlike a Button, can show that the Environment window is open.
    if (ImGui::Selectable("Environment", app.environment_open, 0, size))
        app.environment_open = !app.environment_open;
    item_tooltip("Sun, sky, fog, light sampling, ground and post processing");
    ImGui::SameLine();
    if (ImGui::Button("Settings")) app.preferences_open = !app.preferences_open;
    note_item("Settings");
    item_tooltip("Preferences: VSync, viewport rendering, workers, MCP access");
    ImGui::SameLine();
    if (begin_menu_button("Help")) {
        help_menu(app);
        ImGui::EndPopup();
    }
}

// The menus and buttons of the main menu bar before the gameplay controls.
void menu_buttons(EditorApp& app) {
    // EndPopup may be called only when the popup was opened, so it stays inside the branch, here
    // and for the menus below.
    if (begin_menu_button("Project")) {
        project_menu(app);
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    if (begin_menu_button("Scene")) {
        scene_menu(app);
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    if (begin_menu_button("Edit")) {
        edit_menu(app);
        ImGui::EndPopup();
    }
    ImGui::SameLine();
    // The last argument is the lookup key, not the visible text. Changing the visible text calls
    // for the same change in menu_buttons_width.
    entry_button(app, "Import assets", "asset.import Import assets\u2026");
    ImGui::SameLine();
    entry_button(app, "Export game", "export Export game\u2026");
    item_tooltip("Build a standalone game folder for Windows or Linux");
    ImGui::SameLine();
    if (begin_menu_button("Create")) {
        create_menu(app);
        ImGui::EndPopup();
    }
}

float menu_buttons_width() {
    // Six items in one row have five gaps between them.
    float width = ImGui::GetStyle().ItemSpacing.x * 5;
    for (const char* label : {"Project", "Scene", "Edit", "Import assets", "Export game", "Create"})
        width += button_width(label);
    return width;
}

// The gameplay backend indicator and the Build button.
void gameplay_controls(EditorApp& app) {
    std::vector<ScriptBackend> backends = project_script_backends(app);
    std::optional<ScriptBackend> active = active_script_backend(app);
    backend_indicator(app, backends, active);
    // Without an active backend there is nothing to build, so the button is left out;
    // gameplay_controls_width tests the same condition.
    if (active) {
        ImGui::SameLine();
        build_button(app, *active);
    }
}

float gameplay_controls_width(EditorApp& app) {
    const std::vector<ScriptBackend> backends = project_script_backends(app);
    // Follows the three cases of backend_indicator. The first two are plain text and so take no
    // frame padding.
    float width =
        backends.empty() ? ImGui::CalcTextSize("No gameplay scripts").x
        : backends.size() == 1
            ? ImGui::CalcTextSize(fmt::format("{} gameplay", backend_label(backends.front())).c_str()).x
            : 64.0f;
    if (active_script_backend(app)) {
        // The longer "Building…" label counts here too, so a running build can tip a tight bar
        // into two rows.
        const bool busy = app.script_build != nullptr || app.pipeline.scripts_loading;
        width += ImGui::GetStyle().ItemSpacing.x + button_width(busy ? "Building…" : "Build");
    }
    return width;
}

// Has to match play_controls item by item: only Play when stopped, and Stop, the pause toggle and
// Step with two gaps when playing.
float play_controls_width(const EditorApp& app) {
    if (!app.playing) return button_width("▶  Play");
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    return button_width("■  Stop") + spacing + ImGui::CalcTextSize(display_text("⏸").c_str()).x + spacing +
           button_width("Step");
}

}  // namespace

const char* backend_label(ScriptBackend backend) { return backend == ScriptBackend::Rust ? "Rust" : "C#"; }

std::string scene_label(const EditorApp& app) {
    return app.scene.name + (app.has_unsaved_changes() ? " •" : "");
}

void main_menu_bar(EditorApp& app, EditorUi& ui, bool enabled, std::optional<ImVec2> second_row) {
    (void)ui;
    // Covers the menus and the gameplay controls alike. Disabled blocks nest, so an enabled
    // entry_button inside cannot turn itself back on.
    ImGui::BeginDisabled(!enabled);
    menu_buttons(app);
    if (second_row)
        ImGui::SetCursorPos(*second_row);
    else
        ImGui::SameLine();
    gameplay_controls(app);
    ImGui::EndDisabled();
}

// The bar's row: logo and brand, the main menu bar, the play controls and the right-hand group.
void top_bar_layout(EditorApp& app, EditorUi& ui) {
    logo_and_brand();
    ImGui::SameLine(0.0f, 22.0f);
    const ImGuiStyle& style = ImGui::GetStyle();
    // Taken after the SameLine, so this is the point just right of the brand, level with the
    // logo's top.
    const float left = ImGui::GetCursorPosX(), top = ImGui::GetCursorPosY();
    const float frame = ImGui::GetFrameHeight();
    // Rows narrower than the logo sit on its vertical centre.
    const float centre = top + (48.0f - frame) / 2.0f;
    // The scene label is not counted: it may shrink, while the controls may not. The 18 points are
    // the gap set before play_controls below.
    const float one_row = left + menu_buttons_width() + style.ItemSpacing.x + gameplay_controls_width(app) +
                          18.0f + play_controls_width(app);
    const float right = ImGui::GetWindowContentRegionMax().x - right_buttons_width();
    float left_end = 0.0f;
    if (one_row + style.ItemSpacing.x <= right) {
        ImGui::SetCursorPosY(centre);
        main_menu_bar(app, ui, !app.playing);
    } else {
        // Too narrow for one row: the gameplay controls and Play go under the menus, so that
        // the right-hand group keeps its place on screen.
        const float first = top + (48.0f - frame * 2.0f - style.ItemSpacing.y) / 2.0f;
        // Centres the two rows as one block on the 48 point logo. With 20 point frames and 4 point
        // spacing the first row starts (48 - 40 - 4) / 2 = 2 points down and the second at 26,
        // ending at 46.
        ImGui::SetCursorPos(ImVec2(left, first));
        main_menu_bar(app, ui, !app.playing, ImVec2(left, first + frame + style.ItemSpacing.y));
        // The second row may end before the menus above it do, so the right-hand group has to
        // clear the menu row as well.
        left_end = left + menu_buttons_width();
    }
    // Continues the row of the gameplay controls, whichever of the two rows that is.
    ImGui::SameLine(0.0f, 18.0f);
    play_controls(app);
    // Item rectangles are in screen coordinates while the cursor is relative to the window, hence
    // the subtraction.
    left_end = std::max(left_end, ImGui::GetItemRectMax().x - ImGui::GetWindowPos().x);
    top_bar_right_group(app, ui, left_end, centre);
}

float show_top_bar(EditorApp& app, EditorUi& ui) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(ImVec2(viewport->WorkSize.x, kTopBarHeight));
    constexpr ImGuiWindowFlags kBar =
        ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoSavedSettings |
        ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoScrollWithMouse;
    // Only the bar takes the padding: its menus open as popups with their own.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, (kTopBarHeight - 48.0f) / 2.0f));
    const bool shown = ImGui::Begin("##top_bar", nullptr, kBar);
    ImGui::PopStyleVar();
    if (shown) top_bar_layout(app, ui);
    // ImGui needs End after every Begin, including one that returned false.
    ImGui::End();
    return kTopBarHeight;
}

}  // namespace zerel::editor
