// Images of the game's interface: project files read and decoded off the UI
// thread, uploaded as premultiplied textures, kept under a byte budget with
// the least recently used evicted. A failing path is reported once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/image/image_decoder.h"
#include "core/thread/channel.h"
#include "core/thread/named_thread.h"
#include "game-ui/toolkit.h"

namespace zerel {

inline constexpr uint64_t kGameUiImageFileLimit = 64ull * 1024 * 1024;
inline constexpr uint64_t kDefaultImageBudgetBytes = 256ull * 1024 * 1024;

class GameUiImages {
public:
    explicit GameUiImages(uint64_t budget_bytes = kDefaultImageBudgetBytes);
    ~GameUiImages();
    GameUiImages(const GameUiImages&) = delete;
    GameUiImages& operator=(const GameUiImages&) = delete;

    // The texture for `path`, or none while it loads or after it failed.
    std::optional<TextureId> texture(const std::optional<std::filesystem::path>& project_dir,
                                     const std::string& path, std::vector<std::string>& messages);

    // Takes in decoded images; with `wait`, until none is outstanding.
    void receive(GameUiToolkit& toolkit, std::vector<std::string>& messages, bool wait);

    // Drops every entry and releases its texture; loads still under way are ignored when they arrive.
    void reset(GameUiToolkit* toolkit);

    size_t texture_count() const;
    bool loading() const { return outstanding_ > 0; }
    uint64_t texture_bytes() const { return texture_bytes_; }

private:
    enum class State { Loading, Texture, Failed };
    struct Entry {
        State state = State::Loading;
        TextureId texture = 0;
        uint64_t bytes = 0;
        uint64_t last_used = 0;
    };
    struct Request {
        uint64_t generation = 0;
        std::string path;
        std::optional<std::filesystem::path> project_dir;
    };
    struct Reply {
        uint64_t generation = 0;
        std::string path;
        Result<RgbaImage> image;
    };

    void evict_over_budget(GameUiToolkit& toolkit, const std::string& keep);
    bool start_worker();

    uint64_t budget_bytes_;
    uint64_t generation_ = 1;
    uint64_t clock_ = 0;
    uint64_t texture_bytes_ = 0;
    size_t outstanding_ = 0;
    std::map<std::string, Entry, std::less<>> cache_;
    std::optional<Sender<Request>> requests_;
    std::optional<Receiver<Reply>> replies_;
    NamedThread worker_;
};

// Reads and decodes one project image into premultiplied 8-bit RGBA.
Result<RgbaImage> load_game_ui_image(const std::optional<std::filesystem::path>& project_dir,
                                     std::string_view path);

}  // namespace zerel
