// The image cache: each path loaded once on the UI thread, kept until the project folder changes.
#include "game-ui/images.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/image/image.h"
#include "game-ui/color.h"
#include "game-ui/fonts.h"

namespace zerel {
namespace {

// One channel of any decoded pixel format as a byte.
uint8_t channel_byte(const Image& image, size_t index) {
    // The index counts channels, not bytes, so wider formats multiply it by their channel size.
    // The copy through memcpy avoids reading a wider type through a byte pointer.
    switch (bytes_per_channel(image.format)) {
        case 1:
            return image.pixels[index];
        case 2: {
            uint16_t v = 0;
            std::memcpy(&v, &image.pixels[index * 2], 2);
            // Keeps the high byte and drops the low one: 0x80FF becomes 0x80.
            return static_cast<uint8_t>(v >> 8);
        }
        default: {
            float v = 0;
            std::memcpy(&v, &image.pixels[index * 4], 4);
            // Clamping comes before the cast, since a value above 1 would otherwise wrap around in
            // a byte. 0.5 becomes 127.5 and rounds to 128.
            return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        }
    }
}

RgbaImage to_premultiplied_rgba(const Image& image) {
    RgbaImage out{image.width, image.height, {}};
    // Widened before multiplying, so the product is not computed in a narrower type.
    const size_t count = size_t{image.width} * image.height;
    const uint32_t channels = channel_count(image.format);
    out.pixels.resize(count * 4);
    for (size_t p = 0; p < count; ++p) {
        // Alpha starts at 255, so formats without an alpha channel come out opaque.
        uint8_t rgba[4] = {0, 0, 0, 255};
        const size_t base = p * channels;
        // One or two channels are grey, copied to red, green and blue; the second, when there is
        // one, is alpha.
        if (channels <= 2) {
            rgba[0] = rgba[1] = rgba[2] = channel_byte(image, base);
            if (channels == 2) rgba[3] = channel_byte(image, base + 1);
        } else {
            for (uint32_t c = 0; c < channels; ++c) rgba[c] = channel_byte(image, base + c);
        }
        uint8_t* target = &out.pixels[p * 4];
        for (int c = 0; c < 3; ++c) target[c] = premultiply_channel(rgba[c], rgba[3]);
        target[3] = rgba[3];
    }
    return out;
}

}  // namespace

Result<RgbaImage> load_game_ui_image(const std::optional<std::filesystem::path>& project_dir,
                                     std::string_view path) {
    // The file is read up to what the decoder may take at all: a larger file is past its memory limit.
    const std::string bytes = ZEREL_TRY(read_game_ui_file(project_dir, path, kImageFileLimits.max_bytes));
    const Image image = ZEREL_TRY(decode_image({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                                               std::nullopt, kImageFileLimits));
    return to_premultiplied_rgba(image);
}

std::optional<TextureId> GameUiImages::game_ui_image_texture(
    GameUiToolkit& toolkit, const std::optional<std::filesystem::path>& project_dir, const std::string& path,
    std::vector<std::string>& messages) {
    // A hit returns even when it holds no texture, which keeps a failed path from being read and
    // reported again in every paint.
    if (auto found = cache_.find(path); found != cache_.end()) return found->second;
    // The empty entry is made before loading, so a failure needs no further step to be remembered.
    // The reference stays valid because map entries do not move.
    std::optional<TextureId>& entry = cache_[path];
    Result<RgbaImage> image = load_game_ui_image(project_dir, path);
    // A loading error is carried over into the texture result, so one branch below reports both
    // failed loads and failed uploads.
    Result<TextureId> texture = image ? toolkit.create_texture(std::string(kGameUiNamePrefix) + path, *image)
                                      : Result<TextureId>(std::move(image).error());
    if (texture)
        entry = *texture;
    else
        messages.push_back(fmt::format("Game UI image {}: {}", path, texture.error().one_line()));
    return entry;
}

void GameUiImages::reset(GameUiToolkit* toolkit) {
    // Failed paths have nothing to release. With a null toolkit the entries are dropped without
    // releasing their textures.
    for (const auto& [path, texture] : cache_)
        if (texture && toolkit) toolkit->release_texture(*texture);
    cache_.clear();
}

// Counts live textures only; remembered failures are left out.
size_t GameUiImages::texture_count() const {
    return static_cast<size_t>(std::count_if(cache_.begin(), cache_.end(),
                                             [](const auto& entry) { return entry.second.has_value(); }));
}

}  // namespace zerel
