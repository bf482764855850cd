// The play viewport's game UI painter over the toolkit window.
#include "editor/ui/viewport/play_game_ui_paint.h"

#include <imgui.h>

#include "editor/ui/game_ui_draw_list.h"
#include "editor/ui/game_ui_glyph_atlas.h"
#include "editor/ui/game_ui_toolkit.h"
#include "game-ui/painter.h"

namespace zerel::editor {

// Paints the game's interface into the current ImGui window through a painter, toolkit adapter and
// glyph atlas kept together for the object's life. Member order matters: the painter is built from
// the toolkit and the atlas from the painter's fonts, so each must exist before the next. The
// atlas is flushed once the paint's sink is gone.
struct PlayGameUi::Parts {
    Parts(const std::shared_ptr<TextureRegistry>& registry, const GameUiTextureHost& host)
        : textures(registry), toolkit(host), painter(toolkit), glyphs(painter.fonts(), host) {}
    std::weak_ptr<TextureRegistry> textures;
    ImGuiGameUiToolkit toolkit;
    GameUiPainter painter;
    GameUiGlyphAtlas glyphs;
};

PlayGameUi::PlayGameUi(const std::shared_ptr<TextureRegistry>& textures, std::function<void()> repaint)
    : parts_(std::make_unique<Parts>(textures, registry_texture_host(textures, std::move(repaint)))) {}

PlayGameUi::~PlayGameUi() = default;

bool PlayGameUi::uses(const std::shared_ptr<TextureRegistry>& textures) const {
    // Compares ownership instead of addresses, so the test still works once the held registry has
    // expired, and a new registry at the same address does not match.
    return !parts_->textures.owner_before(textures) && !textures.owner_before(parts_->textures);
}

void PlayGameUi::load_game_ui_images(const std::filesystem::path& project_root) {
    parts_->painter.set_project_dir(
        project_root.empty() ? std::nullopt : std::optional<std::filesystem::path>(project_root));
}

GameUiPaintOutput PlayGameUi::paint_game_ui(const ScreenRect& rect, const GameUiFrame& frame) {
    GameUiPaintOutput output;
    {
        GameUiDrawListSink sink(*ImGui::GetWindowDrawList(), ImGui::GetFont(), &parts_->glyphs);
        output =
            parts_->painter.paint(sink, zerel::UiRect{rect.min_x, rect.min_y, rect.max_x, rect.max_y}, frame);
    }
    parts_->glyphs.flush();
    return output;
}

}  // namespace zerel::editor
