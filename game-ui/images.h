// Images of the game's interface: a project file read, decoded and uploaded as a premultiplied
// texture the first time a widget shows it, then kept until the project folder changes. A failing
// path is reported once and draws nothing.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/image/image_decoder.h"
#include "game-ui/toolkit.h"

namespace zerel {

class GameUiImages {
public:
    GameUiImages() = default;
    GameUiImages(const GameUiImages&) = delete;
    GameUiImages& operator=(const GameUiImages&) = delete;

    // The texture for `path`, loaded now when the path is new; none once it failed.
    std::optional<TextureId> game_ui_image_texture(GameUiToolkit& toolkit,
                                                   const std::optional<std::filesystem::path>& project_dir,
                                                   const std::string& path,
                                                   std::vector<std::string>& messages);

    // Drops every entry and releases its texture.
    void reset(GameUiToolkit* toolkit);

    size_t texture_count() const;

private:
    // A texture, or none for a path that failed.
    std::map<std::string, std::optional<TextureId>, std::less<>> cache_;
};

// Reads and decodes one project image into premultiplied 8-bit RGBA. The decoder's own limits (sides
// of 8192 pixels, its memory limit) refuse larger images.
Result<RgbaImage> load_game_ui_image(const std::optional<std::filesystem::path>& project_dir,
                                     std::string_view path);

}  // namespace zerel
