// Texture streaming: planning a streamed set, layer copies, decoder threads and delivery.
#include "render/resources/texture_streaming.h"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "core/scene/scene.h"
#include "core/thread/named_thread.h"
#include "core/thread/usable_processors.h"
#include "render/resources/project_files.h"
#include "render/resources/texture_cache.h"

namespace zerel::render {

namespace {

// Slots below this are layers of the shared array under their own number; from here on they are
// layers of the map type's second array plus 65. A hero image sits in layer 0 there and takes
// exactly this slot.
constexpr uint32_t kHeroSlot = 65;

// The host memory decoders may hold at once, shared by every stream of the process.
class DecodeAllowance {
public:
    // Blocks the calling decoder until its share fits. Each call must be matched by a release of
    // the same number of bytes, or the other decoders of the process wait on memory that nobody
    // holds.
    void reserve(uint64_t bytes) {
        std::unique_lock lock(mutex_);
        // A request above the whole allowance could never satisfy the normal condition and would
        // wait for ever. It is let in once nothing else is held, and runs alone, since used_ then
        // stays above the limit until it is released.
        if (bytes > kDecodeHostAllowance) {
            changed_.wait(lock, [&] { return used_ == 0; });
        } else {
            changed_.wait(lock, [&] { return used_ + bytes <= kDecodeHostAllowance; });
        }
        used_ += bytes;
    }
    void release(uint64_t bytes) {
        {
            std::lock_guard lock(mutex_);
            used_ -= bytes;
        }
        // All waiters are woken because each waits for a different amount; waking one might pick a
        // request that still does not fit while a smaller one would.
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    uint64_t used_ = 0;
};

DecodeAllowance& decode_allowance() {
    static DecodeAllowance allowance;
    return allowance;
}

// Shared by the threads of one stream. The job list and the delay are filled in before the first
// thread starts and stay unchanged after that, so the lock has only the index to protect between
// workers.
struct JobQueue {
    std::mutex mutex;
    std::vector<TextureDecodeJob> jobs;
    size_t next = 0;
    std::chrono::milliseconds delay{};
    std::optional<TextureDecodeJob> take() {
        std::lock_guard lock(mutex);
        if (next >= jobs.size()) return std::nullopt;
        return jobs[next++];
    }
};

// Takes jobs until the queue is empty or the receiver is gone. Each job reserves host memory, gets
// its chain from the cache or by decoding, sends it, and then writes a newly decoded chain to the
// cache. Errors are sent as outcomes, so the receiving side can count every job it gets back.
void texture_decode_worker(Sender<DecodeResult> sender, std::shared_ptr<JobQueue> queue,
                           std::shared_ptr<const std::filesystem::path> root) {
    while (auto job = queue->take()) {
        if (queue->delay.count() > 0) std::this_thread::sleep_for(queue->delay);
        // The first factor is widened so that the product is 64-bit. A 4096 x 4096 image reserves
        // 16,777,216 x 32 = 536,870,912 bytes.
        const uint64_t reserved = uint64_t{job->width} * job->height * 32;
        // Reserved ahead of the cache read too, since a kept chain also occupies host memory until
        // it is handed over.
        decode_allowance().reserve(reserved);
        DecodeResult result{job->file_stamp, job->path, job->map_type, job->tier, job->layer, job->slot};
        // A file without a stamp (gone, or not a regular file) is decoded as it is and kept nowhere.
        std::optional<TextureCacheKey> key;
        if (job->file_stamp) key = TextureCacheKey{job->path, *job->file_stamp, job->params};
        std::optional<std::vector<MipLevel>> kept;
        if (key) kept = read_cached_mip_chain(*root, *key);
        bool keep = false;
        if (kept) {
            result.outcome = std::move(*kept);
        } else if (auto image = open_project_image(*root, job->path)) {
            result.outcome = build_mip_chain(std::move(*image), job->params);
            keep = key.has_value();
        } else {
            result.outcome = image.error();
        }
        // Kept from a copy after delivery: the frame waiting for these texels waits neither for
        // their hash nor for the disk. The copy counts against the allowance until it is written.
        std::optional<std::string> payload;
        // Encoded before the send, which moves the texels out of result and leaves nothing to
        // encode afterwards.
        if (keep) payload = encode_mip_chain(*result.outcome);
        const bool delivered = sender.send(std::move(result)) != SendStatus::Disconnected;
        if (delivered && payload) keep_mip_chain(*root, *key, *payload);
        // The copy is freed before its bytes are given back, so the next decoder is not let in
        // while this memory is still in use.
        payload.reset();
        decode_allowance().release(reserved);
        // Leaving comes after the release on purpose: the allowance outlives this stream, and a
        // reservation left behind would shrink it for later ones.
        if (!delivered) return;
    }
}

// Headers of `paths`, from unchanged records of the previous state where it has them.
Result<std::vector<TextureHeader>> probe_texture_headers(const std::vector<std::string>& paths,
                                                         StampCache& stamps,
                                                         const std::filesystem::path& root,
                                                         const ResidencyMap* previous, const Scene& scene,
                                                         size_t map_type) {
    std::vector<TextureHeader> headers;
    // Headers come back in the order of the paths; the caller pairs the two lists by index.
    for (const std::string& path : paths) {
        const auto stamp = texture_file_stamp(stamps, root, path);
        // A record with the same stamp spares opening the file. Two absent stamps also compare
        // equal, so the recorded size is then reused as well.
        if (previous)
            if (auto found = previous->find(path);
                found != previous->end() && found->second.file_stamp == stamp) {
                headers.push_back({found->second.width, found->second.height, found->second.high_precision});
                continue;
            }
        Result<TextureHeader> header = texture_dimensions(root, path);
        if (!header) return texture_use_error(std::move(header).error(), scene, map_type, path);
        headers.push_back(*header);
    }
    return headers;
}

// Where one image of the set being built goes. The tier picks the array and the layer the place in
// it, while the slot is the single number published for both together.
struct Placement {
    std::string path;
    TextureHeader header;
    uint32_t tier = 0, layer = 0, slot = 0;
    bool kept = false;
};

// A pending copy from the previous set into the new one. The array fields index
// MaterialTextureSet::arrays, where tier * 5 + map type is the position, and offset is the source
// mip level that becomes level 0.
struct LayerCopy {
    size_t source_array, destination_array;
    uint32_t source_layer, destination_layer, offset;
};

}  // namespace

// Tells whether the texels in a layer still belong to the file as it is now. Stamped content needs
// an equal stamp; content decoded without one holds only while the file still has none. A pending
// layer does not match, as nothing has been delivered to it.
bool content_matches(const TextureResidency& record, const std::optional<TextureStamp>& current) {
    if (record.content == ContentKind::Decoded)
        return record.content_stamp && current == record.content_stamp;
    if (record.content == ContentKind::DecodedUnstamped) return !current.has_value();
    return false;
}

// Chooses images that the scene no longer names but whose layers are worth carrying over, so that
// naming them again soon needs no decoding. Only delivered, non-hero images whose file is
// unchanged qualify; the most recently used come first, up to the room given.
std::vector<std::string> select_kept_paths(const ResidencyMap& previous, const MapImageSets& wanted,
                                           StampCache& stamps, const std::filesystem::path& project_root,
                                           size_t room, StreamClock::time_point now) {
    std::vector<std::pair<StreamClock::time_point, std::string>> candidates;
    for (const auto& [path, record] : previous) {
        if (wanted.hero.contains(path) || wanted.shared.contains(path) || record.hero ||
            record.content == ContentKind::Pending)
            continue;
        const auto current = texture_file_stamp(stamps, project_root, path);
        if (!content_matches(record, current) || record.file_stamp != current) continue;
        // A last use later than now counts as fresh rather than expired.
        if (record.last_used <= now && now - record.last_used >= kKeptTextureTime) continue;
        candidates.emplace_back(record.last_used, path);
    }
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) {
        // Equal times are common, since one build stamps all its images with the same now. The
        // path settles them and keeps the choice repeatable.
        return a.first != b.first ? a.first > b.first : a.second < b.second;
    });
    std::vector<std::string> kept;
    for (const auto& [time, path] : candidates) {
        if (kept.size() >= std::min(room, kMaxKeptTextures)) break;
        kept.push_back(path);
    }
    return kept;
}

// Finds the mip level of the old array whose side is exactly the new edge, with every halving on
// the way free of remainder. 2048 to 512 gives 2 and 1536 to 768 gives 1; 1000 to 62 gives none,
// because 1000 does not divide by 16. A larger new edge also gives none, as a copy cannot add
// detail.
std::optional<uint32_t> copy_level_offset(uint32_t old_edge, uint32_t new_edge) {
    for (uint32_t k = 0; k < 32; ++k) {
        if (old_edge % (1ull << k) != 0) break;
        if ((old_edge >> k) == new_edge) return k;
    }
    return std::nullopt;
}

size_t decoder_thread_count(size_t jobs, size_t hardware_threads) {
    // One processor is left for the rest of the program, within one to four threads: 8 processors
    // give 4, 3 give 2, and 1 or an unknown count of 0 gives 1.
    const size_t n0 = hardware_threads == 0 ? 1 : std::clamp<size_t>(hardware_threads - 1, 1, 4);
    return std::min(n0, jobs);
}

// Answers whether a rebuild can be skipped. It compares the limits the stream was planned with,
// then for each map type the hero image, the presence and file stamp of each wanted image, and the
// age of the images kept beyond the scene's needs.
Result<bool> streaming_state_is_current(const TextureStream& stream, const gpu::Device& device,
                                        const Scene& scene, std::span<const ExtraTexture> extra,
                                        const std::filesystem::path& project_root, uint64_t budget,
                                        uint32_t requested_edge, StreamClock::time_point now) {
    std::array<MapImageSets, kMapTypeCount> sets;
    // Collected before the cheap comparisons, so a scene with an invalid texture set reports its
    // error even when the stream is inactive.
    for (size_t m = 0; m < kMapTypeCount; ++m) sets[m] = ZEREL_TRY(collect_map_images(scene, extra, m));
    if (!stream.active ||
        stream.max_edge != std::min(device.limits().max_texture_dimension_2d, requested_edge) ||
        stream.budget != budget)
        return false;
    StampCache stamps;
    for (size_t m = 0; m < kMapTypeCount; ++m) {
        const ResidencyMap& residency = stream.residency[m];
        // Walks recorded and wanted heroes side by side. A wanted hero without a record passes
        // this loop and is caught by the lookup below.
        auto hero = sets[m].hero.begin();
        for (const auto& [path, record] : residency) {
            if (!record.hero) continue;
            if (hero == sets[m].hero.end() || *hero != path) return false;
            ++hero;
        }
        for (const auto* group : {&sets[m].hero, &sets[m].shared})
            for (const std::string& path : *group) {
                const auto found = residency.find(path);
                if (found == residency.end()) return false;
                if (found->second.file_stamp != texture_file_stamp(stamps, project_root, path)) return false;
                // An image that changed between hero and shared must move to another array, which
                // takes a rebuild.
                if (found->second.hero != sets[m].hero.contains(path)) return false;
            }
        for (const auto& [path, record] : residency) {
            if (sets[m].hero.contains(path) || sets[m].shared.contains(path)) continue;
            // An expired kept image makes the state outdated although the scene has not changed;
            // the rebuild then drops it and frees its layer.
            if (record.last_used <= now && now - record.last_used >= kKeptTextureTime) return false;
        }
    }
    return true;
}

// Plans and creates the arrays of each map type, copies over layers that the previous set already
// holds, binds the result, and starts decoders for the rest. The returned set can still lack
// images: those appear as join_texture_decoders delivers them. An error on the way destroys the
// arrays made so far and leaves the previous set in place.
Result<StreamedTextures> build_texture_streaming_state(
    gpu::Device& device, gpu::BindGroupLayout layout, const Scene& scene, std::span<const ExtraTexture> extra,
    const std::filesystem::path& project_root, uint64_t budget, uint32_t requested_edge,
    const TextureStream* previous_stream, const MaterialTextureSet* previous_set, StreamClock::time_point now,
    std::chrono::milliseconds decode_delay) {
    const gpu::Limits& limits = device.limits();
    const uint32_t max_edge = std::min(limits.max_texture_dimension_2d, requested_edge);
    // One array layer is subtracted for the reserved layer 0.
    const size_t capacity = std::min<size_t>(limits.max_texture_array_layers - 1, kMaxSharedTextures);
    std::array<MapImageSets, kMapTypeCount> sets;
    for (size_t m = 0; m < kMapTypeCount; ++m) sets[m] = ZEREL_TRY(collect_map_images(scene, extra, m));
    const bool usable = previous_stream && previous_set && previous_stream->active &&
                        previous_stream->max_edge == max_edge && previous_stream->budget == budget;
    // With another budget or edge limit the old records are ignored altogether: nothing is copied
    // or kept, and all headers are read again.
    const TextureStream* prev = usable ? previous_stream : nullptr;

    StreamedTextures out;
    // Covers the early returns, including those hidden in ZEREL_TRY. It holds a reference to
    // out.set, so done must be set before the successful return or the set handed out would
    // already be destroyed.
    struct Cleanup {
        gpu::Device& device;
        MaterialTextureSet& set;
        bool done = false;
        ~Cleanup() {
            if (!done) destroy_material_texture_set(device, set);
        }
    } cleanup{device, out.set};
    MaterialTextureSet& set = out.set;
    TextureStream& stream = out.stream;
    StampCache stamps;
    std::vector<TextureDecodeJob> jobs;
    std::vector<LayerCopy> copies;

    for (size_t m = 0; m < kMapTypeCount; ++m) {
        const MapImageSets& wanted = sets[m];
        if (wanted.shared.size() > kMaxSharedTextures ||
            wanted.shared.size() >= limits.max_texture_array_layers)
            return Error("Too many texture layers");
        // Kept images may use only the layers that the wanted ones leave free.
        const size_t room = capacity > wanted.shared.size() ? capacity - wanted.shared.size() : 0;
        const std::vector<std::string> kept =
            prev ? select_kept_paths(prev->residency[m], wanted, stamps, project_root, room, now)
                 : std::vector<std::string>{};
        // Wanted images first, kept ones behind them. The code below relies on this: an index
        // below b is wanted, one from b on is kept, and cutting the list short drops the least
        // recently used kept image first.
        std::vector<std::string> layer_list(wanted.shared.begin(), wanted.shared.end());
        layer_list.insert(layer_list.end(), kept.begin(), kept.end());
        const std::vector<TextureHeader> headers = ZEREL_TRY(probe_texture_headers(
            layer_list, stamps, project_root, prev ? &prev->residency[m] : nullptr, scene, m));
        std::vector<LayerRequest> requests;
        for (const TextureHeader& h : headers)
            requests.push_back({std::max(h.width, h.height), h.high_precision});
        const size_t b = wanted.shared.size();
        // A hero image takes over the second array of its map type, so the planner may spread
        // images over two tiers only when there is none.
        const bool secondary = wanted.hero.empty();
        // The plan for the wanted images alone is the yardstick. If even this fails the build
        // fails, whereas a failed plan with kept images just means trying fewer of them.
        const ResidencyPlan base =
            ZEREL_TRY(plan_texture_residency(std::span(requests).first(b), max_edge, budget, secondary));
        ResidencyPlan plan = base;
        size_t n = b;
        // Tries all kept images, then one fewer each time. A longer list is accepted only if each
        // wanted image still gets the edge and precision it has in the base plan, so keeping old
        // images does not cost the scene any resolution.
        for (size_t count = layer_list.size(); count > b; --count) {
            auto extended =
                plan_texture_residency(std::span(requests).first(count), max_edge, budget, secondary);
            if (!extended) continue;
            auto edge_of = [](const ResidencyPlan& p, uint32_t tier) {
                return std::pair{tier == 0 ? p.shared_edge : p.secondary_edge,
                                 tier == 0 ? p.shared_high_precision : p.secondary_high_precision};
            };
            bool keeps = true;
            for (size_t i = 0; i < b && keeps; ++i)
                keeps = edge_of(*extended, extended->assignments[i].tier) ==
                        edge_of(base, base.assignments[i].tier);
            if (keeps) {
                plan = std::move(*extended);
                n = count;
                break;
            }
        }

        const gpu::TextureFormat format = map_type_format(m);
        const bool srgb = is_srgb_format(format);
        // Positions 0 to 4 hold the shared arrays and 5 to 9 the second array of the same map
        // types; tier * 5 + m relies on this layout throughout.
        set.arrays[m] = create_resident_map_array(device, plan.shared_edge, plan.shared_layers, format,
                                                  plan.shared_high_precision);
        std::vector<Placement> placements;
        if (wanted.hero.empty()) {
            // An unused second array is still created with one layer, at the plan's edge of 1, so
            // the set has an array at each position when it is bound.
            set.arrays[5 + m] =
                create_resident_map_array(device, plan.secondary_edge, std::max(plan.secondary_layers, 1u),
                                          format, plan.secondary_high_precision);
        } else {
            const std::vector<std::string> hero(wanted.hero.begin(), wanted.hero.end());
            const auto hero_headers = ZEREL_TRY(probe_texture_headers(
                hero, stamps, project_root, prev ? &prev->residency[m] : nullptr, scene, m));
            bool high = false;
            uint32_t largest = 0;
            for (const TextureHeader& h : hero_headers) {
                high |= h.high_precision;
                largest = std::max({largest, h.width, h.height});
            }
            const uint64_t texel = high ? 8 : 4;
            // Beyond rejecting bad input, this ensures that the halving loop below ends, because a
            // single texel is known to fit.
            if (max_edge == 0 || budget < texel) return Error("Invalid texture budget");
            uint32_t edge = std::min(largest, max_edge);
            while (texel * mip_chain_texels(edge) > budget) edge = std::max(edge / 2, 1u);
            set.arrays[5 + m] = create_resident_map_array(device, edge, 1, format, high);
            // Taking the first element is enough: collect_map_images has already refused more than
            // one hero per map type.
            placements.push_back({hero[0], hero_headers[0], 1, 0, kHeroSlot, false});
        }
        for (size_t i = 0; i < n; ++i) {
            const LayerAssignment at = plan.assignments[i];
            // A shared image in layer 3 gets slot 3; a secondary one in layer 2 gets 65 + 2 = 67.
            placements.push_back({layer_list[i], headers[i], at.tier, at.layer,
                                  at.tier == 0 ? at.layer : kHeroSlot + at.layer, i >= b});
        }

        TextureLayerMap& slots = layer_map(set.layers, m);
        for (const Placement& p : placements) {
            const auto stamp = texture_file_stamp(stamps, project_root, p.path);
            const MaterialMapArray& array = set.arrays[p.tier * 5 + m];
            const TextureResidency* old = nullptr;
            if (prev)
                if (auto found = prev->residency[m].find(p.path); found != prev->residency[m].end())
                    old = &found->second;
            const bool is_hero = wanted.hero.contains(p.path);
            // An image that switched between hero and shared is treated as new and decoded again
            // instead of being copied.
            const bool same_hero = old && old->hero == is_hero;
            std::optional<uint32_t> offset;
            if (old && same_hero && old->content != ContentKind::Pending) {
                const MaterialMapArray& from = previous_set->arrays[old->tier * 5 + m];
                // The copy moves raw bytes with no conversion, so both arrays must have the same
                // texel size and format.
                if (from.high_precision == array.high_precision)
                    offset = copy_level_offset(from.size, array.size);
            }
            TextureResidency record;
            record.file_stamp = stamp;
            // A kept image holds on to its old time of use. Setting it to now would renew it at
            // each rebuild, and it would not expire.
            record.last_used = p.kept && old ? old->last_used : now;
            record.tier = p.tier;
            record.width = p.header.width;
            record.height = p.header.height;
            record.layer = p.layer;
            record.slot = p.slot;
            record.high_precision = p.header.high_precision;
            record.hero = is_hero;
            const TextureDecodeJob job{stamp,
                                       p.path,
                                       m,
                                       p.tier,
                                       p.layer,
                                       p.slot,
                                       {array.size, array.high_precision, srgb},
                                       p.header.width,
                                       p.header.height};
            if (offset) {
                copies.push_back({old->tier * 5 + m, p.tier * 5 + m, old->layer, p.layer, *offset});
                // The slot is published at once because the copied texels are there before
                // decoding starts. If the file has changed, the old picture stays visible until
                // the job queued here replaces it.
                slots[p.path] = p.slot;
                record.content = old->content;
                record.content_stamp = old->content_stamp;
                if (!content_matches(*old, stamp)) jobs.push_back(job);
            } else {
                // A kept image is not worth a decode: if its layer cannot be copied it is dropped
                // without a record, and the layer planned for it stays unused.
                if (p.kept) continue;
                jobs.push_back(job);
                record.content = ContentKind::Pending;
                // The previous set could show this image and the new one cannot until it is
                // decoded, so the result is marked as not ready. same_hero is true only with an
                // old record, which is why old can be used here without a test.
                if (same_hero && old->content != ContentKind::Pending) out.ready = false;
            }
            const char* tier = is_hero ? "hero" : (p.tier == 0 ? "shared" : "secondary");
            set.report.push_back({p.path, std::string(map_type_name(m)), tier, p.header.width,
                                  p.header.height, array.size, array.high_precision});
            stream.residency[m][p.path] = record;
        }
    }

    if (!copies.empty()) {
        // Level j of the new layer is level j + k of the old one, through a staging buffer.
        uint64_t staging_bytes = 0;
        // Each copy gets its own stretch of the staging buffer, as large as the whole destination
        // chain: edge 4 with four-byte texels takes 21 x 4 = 84 bytes. The offset in the recording
        // loop adds up to the same total.
        for (const LayerCopy& c : copies) {
            const MaterialMapArray& to = set.arrays[c.destination_array];
            staging_bytes += mip_chain_texels(to.size) * (to.high_precision ? 8 : 4);
        }
        const gpu::Buffer staging =
            device.create_buffer({"Keep resident material images", staging_bytes,
                                  gpu::BufferUsage::CopySrc | gpu::BufferUsage::CopyDst});
        gpu::CommandEncoder encoder("Keep resident material images");
        uint64_t offset = 0;
        for (const LayerCopy& c : copies) {
            const MaterialMapArray& from = previous_set->arrays[c.source_array];
            const MaterialMapArray& to = set.arrays[c.destination_array];
            const uint32_t texel = to.high_precision ? 8 : 4;
            for (uint32_t j = 0; j < to.mip_levels; ++j) {
                // Sides come from the new array. With an old edge of 2048, a new edge of 512 and
                // offset 2, level 0 reads old level 2, whose side is also 512.
                const uint32_t side = std::max(to.size >> j, 1u);
                encoder.copy_texture_to_buffer({from.texture, j + c.offset, 0, 0, c.source_layer},
                                               {staging, offset, side * texel, side}, {side, side, 1});
                encoder.copy_buffer_to_texture({staging, offset, side * texel, side},
                                               {to.texture, j, 0, 0, c.destination_layer}, {side, side, 1});
                offset += uint64_t{side} * side * texel;
            }
        }
        std::vector<gpu::CommandBuffer> work;
        work.push_back(std::move(encoder).finish());
        device.submit(std::move(work));
        device.destroy(staging);
    }

    bind_material_texture_set(device, layout, set, "Streaming material textures");
    set.budget = budget;
    set.max_side = requested_edge;

    stream.active = true;
    stream.max_edge = max_edge;
    stream.budget = budget;
    // Counted before the jobs are moved into the queue. join_texture_decoders lowers it once per
    // result, and zero means that nothing more is expected.
    stream.pending = jobs.size();
    if (!jobs.empty()) {
        // The small capacity limits how many finished chains can sit in host memory while the
        // receiving side is busy. This sender lives only to the end of the block, so the channel
        // closes once the last worker has finished.
        auto [sender, receiver] = make_channel_with_capacity<DecodeResult>(1);
        auto queue = std::make_shared<JobQueue>();
        queue->jobs = std::move(jobs);
        queue->delay = decode_delay;
        auto root = std::make_shared<const std::filesystem::path>(project_root);
        const size_t threads = decoder_thread_count(queue->jobs.size(), usable_processors());
        for (size_t i = 0; i < threads; ++i) {
            // Copied by name: clang before 16 cannot capture a structured binding.
            auto thread = NamedThread::spawn(
                fmt::format("zerel-texture-io-{}", i),
                [sender = sender, queue, root] { texture_decode_worker(sender, queue, root); });
            // Threads started before the failure are not joined: the receiver goes away with this
            // return, and they stop when their next send finds the channel closed.
            if (!thread) return thread.error();
            // Detaching works because the threads share ownership of the queue and the root and
            // hold their own sender; they use nothing of this function's locals or of the stream.
            thread->detach();
        }
        stream.results.emplace(std::move(receiver));
    }
    cleanup.done = true;
    return out;
}

// The whole text must be a decimal number of at most 60000. "250" gives 250 ms, while "250ms",
// "-1", an empty text and "60001" all give no delay.
std::chrono::milliseconds texture_load_delay(const std::optional<std::string>& value) {
    if (!value) return {};
    uint32_t ms = 0;
    const auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), ms);
    if (error != std::errc() || end != value->data() + value->size() || ms > 60000) return {};
    return std::chrono::milliseconds(ms);
}

bool texture_decoders_ready(const TextureStream& stream) {
    return stream.pending > 0 && stream.results && stream.results->ready();
}

// Handles at most one finished image per call and does not wait for one, so it can be called
// repeatedly between frames. The image is uploaded, recorded as decoded and then published under
// its slot; the return value tells what happened.
DecoderEvent join_texture_decoders(TextureStream& stream, MaterialTextureSet& set, gpu::Device& device) {
    if (!stream.results) return NothingToDeliver{};
    Received<DecodeResult> received = stream.results->try_receive();
    if (!received) {
        if (received.error() == ReceiveError::Disconnected && stream.pending > 0) {
            // Cleared so that the loss of the decoders is reported once; later calls find nothing
            // pending and report nothing.
            stream.pending = 0;
            return Error("Texture decoder exited before finishing");
        }
        return NothingToDeliver{};
    }
    // Failures count as finished too, hence before the outcome is looked at. The test keeps the
    // unsigned count from wrapping.
    if (stream.pending > 0) --stream.pending;
    DecodeResult& result = *received;
    // On failure the record and the slot stay as they were: an image with copied texels goes on
    // showing them, and one without stays unpublished.
    if (!result.outcome)
        return DecodeFailure{
            result.map_type, result.path,
            result.outcome.error().context(fmt::format("Streaming texture {}", result.path))};
    const MaterialMapArray& array = set.arrays[result.tier * 5 + result.map_type];
    const uint32_t texel = array.high_precision ? 8 : 4;
    // Bounded by the chain and by the array, so neither a missing level is read nor one beyond the
    // texture written.
    for (uint32_t j = 0; j < result.outcome->size() && j < array.mip_levels; ++j) {
        const MipLevel& level = (*result.outcome)[j];
        device.write_texture({array.texture, j, 0, 0, result.layer}, std::as_bytes(std::span(level.bytes)),
                             level.width * texel, {level.width, level.height, 1});
    }
    if (auto found = stream.residency[result.map_type].find(result.path);
        found != stream.residency[result.map_type].end()) {
        found->second.content = result.file_stamp ? ContentKind::Decoded : ContentKind::DecodedUnstamped;
        // This is the stamp taken when the set was planned. If the file changed afterwards, the
        // comparison with its current stamp fails and leads to another decode.
        found->second.content_stamp = result.file_stamp;
    }
    // Published after the upload has been issued, so the map does not point to a layer that has
    // not been filled.
    layer_map(set.layers, result.map_type)[result.path] = result.slot;
    // The path is moved out last, because the lookups above still need it as their key.
    return Delivered{result.map_type, std::move(result.path)};
}

}  // namespace zerel::render
