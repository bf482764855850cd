// The game UI painter as the play viewport owns it: the painter with its
// toolkit window adapter and glyph atlas over the UI renderer's textures.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "editor/ui/ui_state.h"
#include "game-ui/game_ui_types.h"

namespace zerel::editor {

class TextureRegistry;

class PlayGameUi {
public:
    // Images and glyphs become textures of `textures` (none without a GPU); `repaint` asks for
    // another frame (fonts apply from the next one, images once they arrive).
    PlayGameUi(const std::shared_ptr<TextureRegistry>& textures, std::function<void()> repaint);
    ~PlayGameUi();
    PlayGameUi(const PlayGameUi&) = delete;
    PlayGameUi& operator=(const PlayGameUi&) = delete;

    // Whether its textures live in `textures`.
    bool uses(const std::shared_ptr<TextureRegistry>& textures) const;

    // Hands the painter the project folder, where the game's images and fonts are read.
    void load_game_ui_images(const std::filesystem::path& project_root);
    // Paints `frame` over `rect` (points) into the current toolkit window; the glyphs it placed
    // are uploaded before it returns.
    GameUiPaintOutput paint_game_ui(const ScreenRect& rect, const GameUiFrame& frame);

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

}  // namespace zerel::editor
