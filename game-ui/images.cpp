// The image cache: a worker thread reads and decodes, the UI thread uploads
// what arrived and evicts the least recently used textures over the budget.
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
    switch (bytes_per_channel(image.format)) {
        case 1:
            return image.pixels[index];
        case 2: {
            uint16_t v = 0;
            std::memcpy(&v, &image.pixels[index * 2], 2);
            return static_cast<uint8_t>(v >> 8);
        }
        default: {
            float v = 0;
            std::memcpy(&v, &image.pixels[index * 4], 4);
            return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        }
    }
}

RgbaImage to_premultiplied_rgba(const Image& image) {
    RgbaImage out{image.width, image.height, {}};
    const size_t count = size_t{image.width} * image.height;
    const uint32_t channels = channel_count(image.format);
    out.pixels.resize(count * 4);
    for (size_t p = 0; p < count; ++p) {
        uint8_t rgba[4] = {0, 0, 0, 255};
        const size_t base = p * channels;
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
    const std::string bytes = ZEREL_TRY(read_game_ui_file(project_dir, path, kGameUiImageFileLimit));
    // Larger than 8192 pixels a side is refused by the decode limits.
    const Image image = ZEREL_TRY(decode_image({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                                               std::nullopt, kImageFileLimits));
    return to_premultiplied_rgba(image);
}

GameUiImages::GameUiImages(uint64_t budget_bytes) : budget_bytes_(budget_bytes) {}

GameUiImages::~GameUiImages() {
    requests_.reset();  // the worker ends when its request channel closes
    if (worker_.joinable()) worker_.join();
}

bool GameUiImages::start_worker() {
    if (requests_) return true;
    auto [request_sender, request_receiver] = make_unbounded_channel<Request>();
    auto [reply_sender, reply_receiver] = make_unbounded_channel<Reply>();
    // Shared because the thread body must be copyable; only the worker uses them.
    auto requests = std::make_shared<Receiver<Request>>(std::move(request_receiver));
    auto replies = std::make_shared<Sender<Reply>>(std::move(reply_sender));
    auto worker = NamedThread::spawn("game-ui-images", [requests, replies] {
        while (auto request = requests->receive()) {
            Reply reply{request->generation, request->path,
                        load_game_ui_image(request->project_dir, request->path)};
            if (replies->send(std::move(reply)) != SendStatus::Sent) return;
        }
    });
    if (!worker) return false;
    worker_ = std::move(*worker);
    requests_ = std::move(request_sender);
    replies_ = std::move(reply_receiver);
    return true;
}

std::optional<TextureId> GameUiImages::texture(const std::optional<std::filesystem::path>& project_dir,
                                               const std::string& path, std::vector<std::string>& messages) {
    if (auto found = cache_.find(path); found != cache_.end()) {
        found->second.last_used = ++clock_;
        if (found->second.state != State::Texture) return std::nullopt;
        return found->second.texture;
    }
    Entry& entry = cache_[path];
    entry.last_used = ++clock_;
    // Refusals that need no file are reported at once.
    const char* refusal = !project_dir                   ? "no project directory"
                          : !is_relative_game_path(path) ? "path leaves the project"
                          : !start_worker()              ? "cannot start the image loader"
                                                         : nullptr;
    if (refusal) {
        entry.state = State::Failed;
        messages.push_back(fmt::format("Game UI image {}: {}", path, refusal));
        return std::nullopt;
    }
    requests_->send(Request{generation_, path, project_dir});
    ++outstanding_;
    return std::nullopt;
}

void GameUiImages::receive(GameUiToolkit& toolkit, std::vector<std::string>& messages, bool wait) {
    while (replies_ && outstanding_ > 0) {
        auto reply = wait ? replies_->receive() : replies_->try_receive();
        if (!reply) return;
        --outstanding_;
        if (reply->generation != generation_) continue;
        auto entry = cache_.find(reply->path);
        if (entry == cache_.end()) continue;
        if (!reply->image) {
            entry->second.state = State::Failed;
            messages.push_back(
                fmt::format("Game UI image {}: {}", reply->path, reply->image.error().message()));
            continue;
        }
        const RgbaImage& image = *reply->image;
        Result<TextureId> texture =
            toolkit.create_texture(std::string(kGameUiNamePrefix) + reply->path, image);
        if (!texture) {
            entry->second.state = State::Failed;
            messages.push_back(fmt::format("Game UI image {}: {}", reply->path, texture.error().one_line()));
            continue;
        }
        entry->second.state = State::Texture;
        entry->second.texture = *texture;
        entry->second.bytes = image.pixels.size();
        texture_bytes_ += entry->second.bytes;
        evict_over_budget(toolkit, reply->path);
    }
}

void GameUiImages::evict_over_budget(GameUiToolkit& toolkit, const std::string& keep) {
    while (texture_bytes_ > budget_bytes_) {
        auto oldest = cache_.end();
        for (auto it = cache_.begin(); it != cache_.end(); ++it) {
            if (it->second.state != State::Texture || it->first == keep) continue;
            if (oldest == cache_.end() || it->second.last_used < oldest->second.last_used) oldest = it;
        }
        if (oldest == cache_.end()) return;  // only the newest is left: it stays even over budget
        toolkit.release_texture(oldest->second.texture);
        texture_bytes_ -= oldest->second.bytes;
        cache_.erase(oldest);  // loaded again when a widget shows it again
    }
}

void GameUiImages::reset(GameUiToolkit* toolkit) {
    for (const auto& [path, entry] : cache_) {
        if (entry.state == State::Texture && toolkit) toolkit->release_texture(entry.texture);
    }
    cache_.clear();
    texture_bytes_ = 0;
    ++generation_;
}

size_t GameUiImages::texture_count() const {
    return static_cast<size_t>(std::count_if(cache_.begin(), cache_.end(), [](const auto& entry) {
        return entry.second.state == State::Texture;
    }));
}

}  // namespace zerel
