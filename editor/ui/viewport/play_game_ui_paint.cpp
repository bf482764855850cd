// The play viewport's game UI painter over the toolkit window.
#include "editor/ui/viewport/play_game_ui_paint.h"

#include <imgui.h>

#include "editor/ui/game_ui_draw_list.h"
#include "editor/ui/game_ui_toolkit.h"
#include "game-ui/painter.h"

namespace zerel::editor {

struct PlayGameUi::Parts {
    explicit Parts(GameUiTextureHost host) : toolkit(std::move(host)), painter(toolkit) {}
    ImGuiGameUiToolkit toolkit;
    GameUiPainter painter;
};

PlayGameUi::PlayGameUi(std::function<void()> repaint)
    : parts_(std::make_unique<Parts>(GameUiTextureHost{nullptr, nullptr, std::move(repaint)})) {}

PlayGameUi::~PlayGameUi() = default;

void PlayGameUi::load_game_ui_images(const std::filesystem::path& project_root) {
    parts_->painter.set_project_dir(
        project_root.empty() ? std::nullopt : std::optional<std::filesystem::path>(project_root));
}

GameUiPaintOutput PlayGameUi::paint_game_ui(const ScreenRect& rect, const GameUiFrame& frame) {
    GameUiDrawListSink sink(*ImGui::GetWindowDrawList(), ImGui::GetFont());
    return parts_->painter.paint(sink, zerel::UiRect{rect.min_x, rect.min_y, rect.max_x, rect.max_y}, frame);
}

}  // namespace zerel::editor
