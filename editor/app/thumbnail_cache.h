// Thumbnails of the Assets grid's images: the cache the UI thread keeps (at
// most 256 textures, least recently drawn out first), the two
// "asset-thumbnails" threads that decode and fit images to 96 × 96, and the
// messages between them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/image/image.h"
#include "core/thread/channel.h"

namespace zerel::editor {

inline constexpr uint32_t kThumbnailBox = 96;
inline constexpr size_t kThumbnailTextures = 256;

struct ThumbnailRequest {
    std::string path;  // project-relative; the cache key
    std::filesystem::path file;
    std::filesystem::path kept_folder;  // where made thumbnails are kept for later starts; empty: nowhere
};

struct ThumbnailResult {
    std::string path;
    std::optional<Image> image;             // RGBA8, each side 1..96
    std::array<uint64_t, 2> source_size{};  // 0 × 0 when decoding failed
};

// Where thumbnail pictures become toolkit textures; the window installs it.
class ThumbnailTextures {
public:
    virtual ~ThumbnailTextures() = default;
    // A texture named `name` (linear filtering, clamped edges, no mipmaps).
    virtual void* create(const std::string& name, const Image& rgba) = 0;
    virtual void release(void* texture) = 0;
    // False while making a texture would wait: the GPU's queue runs a driver's first-use compile,
    // behind which an upload holds the UI thread for seconds (minutes on a busy CPU device).
    virtual bool ready() const { return true; }
};

struct ThumbnailPending {};
struct ThumbnailFailed {};
struct ThumbnailReady {
    void* texture = nullptr;
    std::array<uint32_t, 2> texture_size{};  // the thumbnail's own pixels
    std::array<uint64_t, 2> source_size{};
    uint64_t last_used = 0;
};
using ThumbnailEntry = std::variant<ThumbnailPending, ThumbnailReady, ThumbnailFailed>;

// The size an image of w × h gets inside the 96 × 96 box: the longer side
// touches it, the aspect ratio stays, each side at least 1.
std::array<uint32_t, 2> thumbnail_fit(uint64_t width, uint64_t height);

// The drawn size of a w × h texture in a tile's preview square of `side` points.
std::array<float, 2> preview_fit(uint32_t width, uint32_t height, float side);

// A made thumbnail's entry, written after the thumbnail is delivered: the hash and the disk's
// flush do not delay it.
struct ThumbnailToKeep {
    std::filesystem::path file;
    std::string key;
    std::string payload;
};

struct MadeThumbnail {
    ThumbnailResult result;
    std::optional<ThumbnailToKeep> keep;  // none where it was read from an entry, or is not to be kept
};

// One request: decode, fit, RGBA8. Never fails: a bad file gives no image. Where the request names a
// folder, a thumbnail kept there for the file as it is now (its size and time) is read instead, and
// one made is to be kept there; a cut, damaged or another file's entry counts as absent.
MadeThumbnail make_thumbnail(const ThumbnailRequest& request);
// Writes the entry; a folder that cannot be written keeps nothing (the next start decodes).
void keep_thumbnail(const ThumbnailToKeep& entry);

// Where the Assets grid keeps the thumbnails it made for later starts.
std::filesystem::path kept_thumbnails_folder(const std::filesystem::path& project_root);

// A kept thumbnail's entry file and its payload (the source's size, the thumbnail's, its texels).
std::filesystem::path kept_thumbnail_file(const std::filesystem::path& folder, const std::string& path);
std::string encode_kept_thumbnail(const ThumbnailResult& result);
// The thumbnail of `payload`, or none unless its size is the one its source's size fits to and its
// texels fill it exactly.
std::optional<ThumbnailResult> decode_kept_thumbnail(const std::string& path, std::string_view payload);

class ThumbnailCache {
public:
    ThumbnailCache() = default;
    ThumbnailCache(ThumbnailCache&&) noexcept = default;
    ThumbnailCache& operator=(ThumbnailCache&& other) noexcept;
    ~ThumbnailCache();

    // The entry of `path`, touched as drawn this frame when Ready.
    const ThumbnailEntry* find(const std::string& path);
    const ThumbnailEntry* peek(const std::string& path) const;
    // Sends a request, starting the workers first when none run; Pending on success. The workers
    // keep the thumbnail they make in `kept_folder` (the project's cache folder); empty: nowhere.
    void request(const std::string& path, const std::filesystem::path& file,
                 const std::function<void()>& repaint, const std::filesystem::path& kept_folder = {});
    // One frame's intake: counts the frame, applies every waiting result (none while the
    // textures are not ready: they wait for a later frame) and, when a texture was registered,
    // evicts down to 256 Ready entries.
    void take_results();
    // Applies one result (dropped unless its entry is Pending); true when it
    // registered a texture.
    bool apply(ThumbnailResult result);
    // Removes the least recently drawn Ready entries beyond `limit`
    // (ties by path); gives the removed paths in that order.
    std::vector<std::string> evict(size_t limit = kThumbnailTextures);
    void remove(const std::string& path);
    // Removes the entries of files that were removed or replaced, and what `kept_folder` keeps of them.
    void forget(std::span<const std::string> paths, const std::filesystem::path& kept_folder);
    // Drops every entry and its texture; the workers stay.
    void clear();
    size_t size() const { return entries_.size(); }
    uint64_t frame() const { return frame_; }
    void advance_frame() { ++frame_; }
    bool workers_started() const { return requests_.has_value(); }

    std::shared_ptr<ThumbnailTextures> textures;
    // Replaces the decoding threads (tests answer requests themselves).
    std::function<void(Receiver<ThumbnailRequest>, Sender<ThumbnailResult>)> start_workers;

private:
    void release(ThumbnailEntry& entry);
    void start();

    std::optional<Sender<ThumbnailRequest>> requests_;
    std::optional<Receiver<ThumbnailResult>> results_;
    std::unordered_map<std::string, ThumbnailEntry> entries_;
    uint64_t frame_ = 0;
    std::function<void()> repaint_;
};

// The body of one "asset-thumbnails" thread.
void thumbnail_thread(const std::shared_ptr<std::mutex>& lock,
                      const std::shared_ptr<Receiver<ThumbnailRequest>>& requests,
                      Sender<ThumbnailResult> results, std::function<void()> repaint);

}  // namespace zerel::editor
