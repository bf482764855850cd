// The palette window and its recent list.
#include "editor/ui/palette_window.h"

#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <optional>
#include <system_error>

#include "core/config_dir.h"
#include "core/fs/atomic_write.h"
#include "editor/app/editor_app.h"
#include "editor/command/command_actions.h"
#include "editor/command/query_builders.h"
#include "editor/ui/glyphs.h"

namespace zerel::editor {

void record_palette_recent(std::vector<std::string>& recent, const std::string& key) {
    std::erase(recent, key);
    recent.insert(recent.begin(), key);
    if (recent.size() > kPaletteRecentCapacity) recent.resize(kPaletteRecentCapacity);
}

bool save_palette_recent(const std::vector<std::string>& recent) {
    std::optional<std::filesystem::path> path = config_dir("palette-recent");
    if (!path) return false;
    std::error_code error;
    std::filesystem::create_directories(path->parent_path(), error);
    if (error) return false;
    std::string text;
    for (const std::string& key : recent) text += key + "\n";
    return write_file_atomically(*path, text, kSharedTempName).ok();
}

namespace {

// The query field and the ranked list; the index of the chosen action.
std::optional<size_t> palette_content(EditorApp& app, const std::vector<CommandAction>& actions) {
    PaletteState& state = app.palette;
    if (state.focus_request) {
        ImGui::SetKeyboardFocusHere();
        state.focus_request = false;
    }
    ImGui::SetNextItemWidth(-1.0f);
    bool entered = ImGui::InputText("##palette_query", &state.query, ImGuiInputTextFlags_EnterReturnsTrue);
    std::vector<std::string> labels;
    labels.reserve(actions.size());
    for (const CommandAction& action : actions)
        labels.push_back(std::string(action.group) + " " + action.label);
    std::vector<PaletteMatch> ranked = palette_ranked(labels, state.query);
    // Recently run actions first while the query is empty.
    if (state.query.empty()) {
        std::stable_sort(ranked.begin(), ranked.end(), [&](const PaletteMatch& a, const PaletteMatch& b) {
            auto rank = [&](const PaletteMatch& m) {
                auto it = std::find(state.recent.begin(), state.recent.end(), actions[m.index].key);
                return static_cast<size_t>(it - state.recent.begin());
            };
            return rank(a) < rank(b);
        });
    }
    if (!ranked.empty()) state.selected = std::min(state.selected, ranked.size() - 1);
    std::optional<size_t> chosen;
    for (size_t row = 0; row < ranked.size() && row < 200; ++row) {
        const CommandAction& action = actions[ranked[row].index];
        ImGui::BeginDisabled(!action.enabled);
        std::string label = display_text(action.label) + "##" + action.key;
        if (ImGui::Selectable(label.c_str(), row == state.selected) && action.enabled)
            chosen = ranked[row].index;
        if (!action.shortcut.empty()) {
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 90.0f);
            ImGui::TextDisabled("%.*s", static_cast<int>(action.shortcut.size()), action.shortcut.data());
        }
        ImGui::EndDisabled();
    }
    if (entered && !ranked.empty() && actions[ranked[state.selected].index].enabled)
        chosen = ranked[state.selected].index;
    return chosen;
}

}  // namespace

void show_command_palette(EditorApp& app) {
    std::vector<CommandAction> actions = collect_palette_actions(app, true);
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + viewport->WorkSize.x / 2.0f, viewport->WorkPos.y + 90.0f),
        ImGuiCond_Always, ImVec2(0.5f, 0.0f));
    ImGui::SetNextWindowSize(ImVec2(540.0f, 0.0f));
    bool open = true;
    std::optional<size_t> chosen;
    if (ImGui::Begin(display_text("Command palette · Ctrl+P").c_str(), &open, ImGuiWindowFlags_NoCollapse))
        chosen = palette_content(app, actions);
    ImGui::End();
    app.palette_open = app.palette_open && open;
    if (!chosen || *chosen >= actions.size()) return;
    CommandAction action = std::move(actions[*chosen]);
    app.palette_open = false;
    // Stored before the action runs: it may open another project or close the editor.
    record_palette_recent(app.palette.recent, action.key);
    save_palette_recent(app.palette.recent);
    if (action.runner) action.runner(app);
}

}  // namespace zerel::editor
