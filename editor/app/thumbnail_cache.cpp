// The thumbnail cache, its eviction and the two decoding threads.
#include "editor/app/thumbnail_cache.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <fmt/format.h>

#include "core/fs/cache_entry.h"
#include "core/fs/contained_path.h"
#include "core/fs/file_stamp.h"
#include "core/fs/le_bytes.h"
#include "core/hash.h"
#include "core/thread/named_thread.h"

namespace zerel::editor {

namespace {

// A channel value as 8 bits, whatever its size (`Bytes`).
template <uint32_t Bytes>
uint8_t channel8(const uint8_t* at) {
    if constexpr (Bytes == 1) {
        return at[0];
    } else if constexpr (Bytes == 2) {
        // Copied by memcpy because the pixel bytes need not be aligned for a 16-bit read. Keeping
        // the high byte maps 0xABCD to 0xAB; the low byte is cut off, not rounded.
        uint16_t value;
        std::memcpy(&value, at, 2);
        return static_cast<uint8_t>(value >> 8);
    } else {
        float value;
        std::memcpy(&value, at, 4);
        // Values outside 0 to 1 are clamped before scaling, since they would not fit a byte.
        // Adding 0.5 makes the cast round to nearest: 0.5 gives 127.5 + 0.5 = 128.
        return static_cast<uint8_t>(std::clamp(value, 0.0f, 1.0f) * 255.0f + 0.5f);
    }
}

// Box reduction: each target pixel averages the source pixels its footprint
// covers (at least the one under its centre, so small images grow). Grey is
// spread over RGB and a missing alpha is opaque.
template <uint32_t Bytes>
void area_average_into(const Image& source, Image& out) {
    const uint32_t count = channel_count(source.format);
    const size_t pixel_bytes = size_t(count) * Bytes;
    const uint32_t width = out.width, height = out.height;
    const double sx = double(source.width) / width, sy = double(source.height) / height;
    for (uint32_t y = 0; y < height; ++y) {
        // Footprints take whole source rows, so neighbours may share one. Five rows reduced to two
        // give sy = 2.5: target row 0 covers source rows 0 to 2 and target row 1 covers rows 2 to
        // 4, with row 2 counted in both.
        uint32_t y0 = static_cast<uint32_t>(y * sy);
        uint32_t y1 = std::max(y0 + 1, static_cast<uint32_t>(std::ceil((y + 1) * sy)));
        // The product can round to just above the source height, and ceil would then add a row
        // beyond the pixels. The column range below is bounded in the same way.
        y1 = std::min(y1, source.height);
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t x0 = static_cast<uint32_t>(x * sx);
            uint32_t x1 = std::max(x0 + 1, static_cast<uint32_t>(std::ceil((x + 1) * sx)));
            x1 = std::min(x1, source.width);
            std::array<uint64_t, 4> sum{};
            for (uint32_t v = y0; v < y1; ++v) {
                const uint8_t* at = source.pixels.data() + (size_t(v) * source.width + x0) * pixel_bytes;
                for (uint32_t u = x0; u < x1; ++u, at += pixel_bytes) {
                    const uint8_t first = channel8<Bytes>(at);
                    // One or two channels mean grey, with alpha second when there is one; three or
                    // four mean colour, with alpha last.
                    if (count <= 2) {
                        sum[0] += first;
                        sum[1] += first;
                        sum[2] += first;
                        sum[3] += count == 2 ? channel8<Bytes>(at + Bytes) : 255;
                    } else {
                        sum[0] += first;
                        sum[1] += channel8<Bytes>(at + Bytes);
                        sum[2] += channel8<Bytes>(at + 2 * Bytes);
                        sum[3] += count == 4 ? channel8<Bytes>(at + 3 * Bytes) : 255;
                    }
                }
            }
            // The ranges hold at least one row and one column when the source is not empty, so n
            // is not zero. Adding n / 2 rounds to nearest: 10 and 11 sum to 21, and (21 + 1) / 2
            // gives 11.
            const uint64_t n = uint64_t(y1 - y0) * (x1 - x0);
            for (int c = 0; c < 4; ++c)
                out.pixels[(size_t(y) * width + x) * 4 + c] = static_cast<uint8_t>((sum[c] + n / 2) / n);
        }
    }
}

Image area_average(const Image& source, uint32_t width, uint32_t height) {
    Image out;
    out.width = width;
    out.height = height;
    out.pixels.resize(size_t(width) * height * 4);
    // The channel size is chosen once per image, so the inner loops carry no test for it. Sizes
    // other than 1 and 2 are read as 32-bit floats.
    switch (bytes_per_channel(source.format)) {
        case 1:
            area_average_into<1>(source, out);
            break;
        case 2:
            area_average_into<2>(source, out);
            break;
        default:
            area_average_into<4>(source, out);
    }
    return out;
}

}  // namespace

std::array<uint32_t, 2> thumbnail_fit(uint64_t width, uint64_t height) {
    const double a = double(kThumbnailBox) / double(width), b = double(kThumbnailBox) / double(height);
    // The smaller ratio makes both sides fit the box, and images smaller than the box are
    // enlarged. A zero side gives an infinite ratio, so the other side decides.
    const double ratio = std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
    auto side = [&](uint64_t value) {
        // A very long, thin image would round its short side to 0; the lower bound keeps one
        // pixel. It also turns a zero side into 1.
        return static_cast<uint32_t>(std::max(1.0, std::round(double(value) * ratio)));
    };
    return {side(width), side(height)};
}

// Scales up as well as down and keeps the proportions: 200 by 100 in a side of 50 gives a scale of
// 0.25 and a result of 50 by 25. A zero side counts as 1, which avoids the division by zero.
std::array<float, 2> preview_fit(uint32_t width, uint32_t height, float side) {
    const float w = float(std::max(width, 1u)), h = float(std::max(height, 1u));
    const float scale = std::min(side / w, side / h);
    return {w * scale, h * scale};
}

std::filesystem::path kept_thumbnails_folder(const std::filesystem::path& project_root) {
    // make_thumbnail finds the project root by going up two parents from this folder, so the depth
    // here and the climb there must change together.
    return project_root / ".zerel" / "thumbnails";
}

std::filesystem::path kept_thumbnail_file(const std::filesystem::path& folder, const std::string& path) {
    // Hashing gives a flat file name of fixed length whatever separators the path holds. Since two
    // paths could share a hash, the entry key carries the full path too.
    return folder / fmt::format("{:016x}.thumb", fnv1a64(path));
}

// Writes four 64-bit sizes, source then thumbnail, followed by the pixels: 32 bytes ahead of width
// * height * 4. The result must hold an image. decode_kept_thumbnail reads the same order.
std::string encode_kept_thumbnail(const ThumbnailResult& result) {
    std::string out;
    for (const uint64_t size : {result.source_size[0], result.source_size[1], uint64_t{result.image->width},
                                uint64_t{result.image->height}})
        put_le(out, size);
    out.append(reinterpret_cast<const char*>(result.image->pixels.data()), result.image->pixels.size());
    return out;
}

std::optional<ThumbnailResult> decode_kept_thumbnail(const std::string& path, std::string_view payload) {
    std::array<uint64_t, 4> sizes{};
    for (uint64_t& size : sizes)
        if (!take_le(payload, size)) return std::nullopt;
    if (sizes[0] == 0 || sizes[1] == 0) return std::nullopt;
    const std::array<uint32_t, 2> fit = thumbnail_fit(sizes[0], sizes[1]);
    // The fit is computed anew from the source size, so an entry made for another box size is
    // refused. The length must match exactly, which also ensures that the image has all the pixels
    // its sizes promise.
    if (sizes[2] != fit[0] || sizes[3] != fit[1] || payload.size() != uint64_t{fit[0]} * fit[1] * 4)
        return std::nullopt;
    Image image{fit[0], fit[1], PixelFormat::R8G8B8A8, std::vector<uint8_t>(payload.begin(), payload.end())};
    return ThumbnailResult{path, std::move(image), {sizes[0], sizes[1]}};
}

namespace {

// Raised whenever the decoder or the fit would give another thumbnail for the same file.
constexpr CacheEntryKind kThumbnailEntryKind{"ZERELTHM", 1};
constexpr TempName kThumbnailTempName{".zerel-thumbnail-", ".tmp"};
// One MiB, handed to the reader as the entry limit. The pixels of a 512 by 512 thumbnail alone
// would fill it, so a larger kThumbnailBox has to be weighed against it.
constexpr uint64_t kThumbnailEntryLimit = 1 << 20;

// The entry key: the path and the file's size and time, none where they cannot be read.
std::optional<std::string> kept_thumbnail_key(const ThumbnailRequest& request) {
    const std::optional<FileChangeStamp> stamp = read_file_stamp(request.file);
    if (!stamp) return std::nullopt;
    // Saving the source file changes its time or size and with that the key, so the older entry no
    // longer matches.
    return fmt::format("{}\n{} {}", request.path, stamp->size, stamp->modified);
}

}  // namespace

MadeThumbnail make_thumbnail(const ThumbnailRequest& request) {
    MadeThumbnail made{{request.path, std::nullopt, {0, 0}}, std::nullopt};
    // Kept folders lie at <project>/.zerel/<name>: one that a link leads out of the project keeps nothing.
    const bool keeps = !request.kept_folder.empty() &&
                       check_inside_project(request.kept_folder.parent_path().parent_path(),
                                            kept_thumbnail_file(request.kept_folder, request.path))
                           .ok();
    // Without a key the kept file is neither read nor written. The stamp is taken before decoding:
    // if the file changes meanwhile, the new pixels are kept under the old stamp, and the next
    // request with the newer stamp misses them.
    const std::optional<std::string> key = keeps ? kept_thumbnail_key(request) : std::nullopt;
    const std::filesystem::path file = key ? kept_thumbnail_file(request.kept_folder, request.path) : "";
    if (key)
        if (const std::optional<CacheEntryRead> entry =
                read_whole_cache_entry(kThumbnailEntryKind, *key, file, kThumbnailEntryLimit))
            if (std::optional<ThumbnailResult> kept = decode_kept_thumbnail(request.path, entry->payload())) {
                // keep stays empty on this path, so an entry just read is not written again.
                made.result = std::move(*kept);
                return made;
            }
    Result<Image> decoded = open_image(request.file);
    // The result returned here has a path but no image, which apply() turns into a failed entry.
    // The zero test also protects the averaging, which needs at least one source pixel.
    if (!decoded.ok() || decoded->width == 0 || decoded->height == 0) return made;
    std::array<uint32_t, 2> size = thumbnail_fit(decoded->width, decoded->height);
    made.result.image = area_average(*decoded, size[0], size[1]);
    made.result.source_size = {decoded->width, decoded->height};
    if (key) made.keep = ThumbnailToKeep{file, *key, encode_kept_thumbnail(made.result)};
    return made;
}

// A failed write is ignored, since the cost is only that the thumbnail is decoded again another
// time.
void keep_thumbnail(const ThumbnailToKeep& entry) {
    (void)write_cache_entry(entry.file, kThumbnailEntryKind, entry.key, entry.payload, kThumbnailTempName);
}

void thumbnail_thread(const std::shared_ptr<std::mutex>& lock,
                      const std::shared_ptr<Receiver<ThumbnailRequest>>& requests,
                      Sender<ThumbnailResult> results, std::function<void()> repaint) {
    for (;;) {
        std::optional<ThumbnailRequest> request;
        {
            // The lock covers the wait for a request: one thread blocks in receive() while the
            // other blocks on the mutex. It is let go before decoding, so two images can be
            // decoded at once.
            std::lock_guard guard(*lock);
            Received<ThumbnailRequest> received = requests->receive();
            if (!received) return;  // no sender left
            request = std::move(*received);
        }
        MadeThumbnail made = make_thumbnail(*request);
        // The result goes out before the disk write, so the picture need not wait for it. keep
        // holds its own copy of the pixels, which is why moving the result away does not harm it.
        // When nobody receives results any more, the thread ends.
        if (results.send(std::move(made.result)) != SendStatus::Sent) return;
        if (repaint) repaint();
        if (made.keep) keep_thumbnail(*made.keep);
    }
}

ThumbnailCache& ThumbnailCache::operator=(ThumbnailCache&& other) noexcept {
    if (this == &other) return *this;
    // The textures of the current entries must go back to the current host, so this comes before
    // textures is replaced. frame_ moves along with the entries because their last_used values
    // count in it.
    clear();
    requests_ = std::move(other.requests_);
    results_ = std::move(other.results_);
    entries_ = std::move(other.entries_);
    frame_ = other.frame_;
    repaint_ = std::move(other.repaint_);
    textures = std::move(other.textures);
    start_workers = std::move(other.start_workers);
    return *this;
}

ThumbnailCache::~ThumbnailCache() { clear(); }

const ThumbnailEntry* ThumbnailCache::find(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return nullptr;
    // Looking up a ready entry marks it as used in this frame and so puts off its eviction; peek()
    // leaves the mark alone.
    if (auto* ready = std::get_if<ThumbnailReady>(&it->second)) ready->last_used = frame_;
    return &it->second;
}

const ThumbnailEntry* ThumbnailCache::peek(const std::string& path) const {
    auto it = entries_.find(path);
    return it == entries_.end() ? nullptr : &it->second;
}

void ThumbnailCache::start() {
    auto [request_sender, request_receiver] = make_unbounded_channel<ThumbnailRequest>();
    auto [result_sender, result_receiver] = make_unbounded_channel<ThumbnailResult>();
    if (start_workers) {
        start_workers(std::move(request_receiver), std::move(result_sender));
    } else {
        // Both threads draw from one queue, so they share the receiver and its lock. Each has its
        // own copy of the result sender.
        auto shared = std::make_shared<Receiver<ThumbnailRequest>>(std::move(request_receiver));
        auto lock = std::make_shared<std::mutex>();
        for (int i = 0; i < 2; ++i) {
            // A thread that cannot start is skipped.
            (void)NamedThread::spawn_detached(
                "asset-thumbnails", [lock, shared, sender = result_sender, repaint = repaint_]() mutable {
                    thumbnail_thread(lock, shared, std::move(sender), std::move(repaint));
                });
        }
    }
    requests_ = std::move(request_sender);
    results_ = std::move(result_receiver);
}

void ThumbnailCache::request(const std::string& path, const std::filesystem::path& file,
                             const std::function<void()>& repaint, const std::filesystem::path& kept_folder) {
    // The channels and threads are made on the first request. The threads copy the repaint
    // callback then, so one passed with a later request has no effect on them.
    if (!requests_) {
        repaint_ = repaint;
        start();
    }
    if (requests_->send(ThumbnailRequest{path, file, kept_folder}) == SendStatus::Sent)
        entries_[path] = ThumbnailPending{};
}

void ThumbnailCache::release(ThumbnailEntry& entry) {
    if (auto* ready = std::get_if<ThumbnailReady>(&entry); ready && ready->texture && textures)
        textures->release(ready->texture);
}

bool ThumbnailCache::apply(ThumbnailResult result) {
    auto it = entries_.find(result.path);
    // A result counts only while its path is still pending. One for a path removed in the
    // meantime, or a second one for a path already answered, is dropped before a texture is made.
    if (it == entries_.end() || !std::holds_alternative<ThumbnailPending>(it->second)) return false;
    if (!result.image) {
        it->second = ThumbnailFailed{};
        return false;
    }
    ThumbnailReady ready;
    ready.texture = textures ? textures->create("thumbnail:" + result.path, *result.image) : nullptr;
    ready.texture_size = {result.image->width, result.image->height};
    ready.source_size = result.source_size;
    ready.last_used = frame_;
    it->second = ready;
    return true;
}

void ThumbnailCache::take_results() {
    // Counted even when the results cannot be taken yet, as last_used is measured in these calls.
    // Until the texture host is ready, results wait in the channel.
    ++frame_;
    if (!results_ || (textures && !textures->ready())) return;
    bool registered = false;
    for (;;) {
        Received<ThumbnailResult> result = results_->try_receive();
        if (!result) break;
        // apply() stands on the left so that it runs for every result; the other way round, the
        // first success would skip the rest.
        registered = apply(std::move(*result)) || registered;
    }
    if (registered) evict();
}

std::vector<std::string> ThumbnailCache::evict(size_t limit) {
    std::vector<std::pair<uint64_t, std::string>> ready;
    for (const auto& [path, entry] : entries_)
        if (const auto* r = std::get_if<ThumbnailReady>(&entry)) ready.emplace_back(r->last_used, path);
    std::vector<std::string> removed;
    // Besides sparing the sort, this keeps the unsigned subtraction below from wrapping.
    if (ready.size() <= limit) return removed;
    // Oldest use first, ties by path. With limit 2 and last uses 5, 9 and 7, the entry of 5 goes.
    // Pending and failed entries are not counted or evicted.
    std::sort(ready.begin(), ready.end());
    for (size_t i = 0; i < ready.size() - limit; ++i) {
        remove(ready[i].second);
        removed.push_back(ready[i].second);
    }
    return removed;
}

void ThumbnailCache::remove(const std::string& path) {
    auto it = entries_.find(path);
    if (it == entries_.end()) return;
    release(it->second);
    entries_.erase(it);
}

void ThumbnailCache::forget(std::span<const std::string> paths, const std::filesystem::path& kept_folder) {
    for (const std::string& path : paths) {
        remove(path);
        std::error_code error;
        // Runs even when the path had no entry in memory, as a kept file may remain from an
        // earlier session. The error code overload makes a missing file no failure.
        std::filesystem::remove(kept_thumbnail_file(kept_folder, path), error);
    }
}

// The channels stay open, so the workers carry on; results still under way find no entry and are
// dropped by apply().
void ThumbnailCache::clear() {
    for (auto& [path, entry] : entries_) release(entry);
    entries_.clear();
}

}  // namespace zerel::editor
