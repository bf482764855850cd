// The hardware ray-tracing state: BLASes per mesh part and variant, the static TLAS with its back
// copy, the animated TLAS, and the rules that keep them in step with the packed scene each frame.
#pragma once

#include <compare>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "render/accel/accel_device.h"
#include "render/lib/environment.h"
#include "render/scene/gpu_records.h"

namespace zerel::render {

inline constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
inline constexpr uint32_t kProxyCustom = 0x800000u;

enum BlasVariantBits : uint8_t { kVariantNonOpaque = 1, kVariantTwoSided = 2, kVariantGlass = 4 };

struct BlasKey {
    uint32_t node = 0;
    uint32_t first = 0;
    uint8_t variant = 0;
    auto operator<=>(const BlasKey&) const = default;
};

// First node, first triangle, triangle count, split word.
struct PartTemplate {
    uint32_t node = 0, first = 0, count = 0, split = 0;
    bool operator==(const PartTemplate&) const = default;
};

struct SplitProxyRecord {
    uint32_t present = 0;
    uint32_t node = 0;
    uint32_t first = 0;
    uint64_t word = 0;  // low: record count; high: split word (bit 29: shadow proxy)
    bool is_present() const { return present == 1; }
    bool shadow_proxy() const { return (word >> 32) & (1u << 29); }
    PartTemplate part() const {
        return {node, first, static_cast<uint32_t>(word), static_cast<uint32_t>(word >> 32)};
    }
    bool operator==(const SplitProxyRecord&) const = default;
};

// One geometry of the uploaded meshes: a level, a split placement or a split proxy, with the
// identity that recognises it across uploads (0: none).
struct RtMeshPart {
    PartTemplate part;
    uint64_t identity = 0;
};

struct BlasBuildRequest {
    PartTemplate part;
    uint8_t variant = 0;
};

// What the frame's maintenance reads of the packed scene.
struct RtScene {
    std::span<const ObjectRecord> objects;
    std::span<const SplitProxyRecord> proxies;  // one per object
    uint64_t key_hash = 0;
    uint32_t instance_capacity = 0;
    bool new_proxy_list = false;  // the level-of-detail selection produced `proxies` this frame
};

struct RtSwitches {
    bool alpha_twins = false;
    bool alpha_cone = false;
};

struct RtPipelineSwitches {
    bool hardware_only = false;
    bool dynamic_tlas = false;
};

// One (slot, instance or empty) write into a TLAS.
using SlotUpdate = std::pair<uint32_t, std::optional<TlasInstance>>;

struct RtLodChange {
    uint32_t index = 0;
    ObjectRecord record;
    SplitProxyRecord proxy;
};

struct TlasBuildJob {
    std::unique_ptr<Tlas> tlas;
    std::vector<SlotUpdate> updates;
    std::vector<uint32_t> changed_slots;
    std::vector<RtLodChange> changes;
    uint64_t dynamic_stamp = 0;
    uint64_t delta = 0;
    bool cancelled = false;
};

// ((v >> 3) & 7) | (v & 16) of `ZEREL_ALPHA_PROBE` (trimmed, optional "+", decimal; else 0).
uint32_t alpha_probe_value(const std::optional<std::string>& text);
inline uint8_t alpha_probe_bits(uint32_t value) {
    return static_cast<uint8_t>(((value >> 3) & 7) | (value & 16));
}

uint8_t blas_variant(const ObjectRecord& record);
uint64_t instance_rt_key_hash(uint32_t index, const ObjectRecord& record);

class HardwareRt {
public:
    HardwareRt(AccelDevice& device, Environment env, uint32_t capacity = 4096,
               uint32_t dynamic_capacity = 16);

    TlasInstance tlas_instance(const ObjectRecord& record, uint32_t index,
                               const SplitProxyRecord* proxy) const;
    TlasInstance twin_instance(const ObjectRecord& record, uint32_t index,
                               const SplitProxyRecord* proxy) const;
    TlasInstance proxy_instance(const ObjectRecord& record, uint32_t index,
                                const SplitProxyRecord& proxy) const;
    BlasRef slot_blas(uint32_t index) const;
    bool is_dynamic_instance(const ObjectRecord& record) const;
    bool instance_is_ready(uint32_t index, const ObjectRecord& record, const SplitProxyRecord& proxy) const;
    void update_instance_slot(uint32_t index, const ObjectRecord& record, const SplitProxyRecord& proxy,
                              std::vector<SlotUpdate>& updates);

    void build_mesh_blases(std::vector<BlasBuildRequest> requests, std::span<const TriangleRecord> triangles);
    void rebuild_part_blases(std::span<const PartTemplate> parts, std::span<const TriangleRecord> triangles);
    void set_part_map(std::span<const PartTemplate> parts);
    // After the meshes were uploaded again: BLASes of geometry whose identity is still present move to
    // its new placement, the rest are built anew. Returns (parts reused, parts queued for building).
    std::pair<size_t, size_t> rekey_mesh_blases(std::span<const RtMeshPart> parts,
                                                std::span<const TriangleRecord> triangles);
    void rebuild_animated_set(std::span<const uint32_t> animated_first_nodes);
    // Clamped to the device's instance limit; proxies and twins then fall back as when spare slots run out.
    void resize_scene_tlas(uint32_t capacity);
    void full_invalidation();

    // The frame's maintenance (hardware traversal active).
    RtPipelineSwitches maintain(const RtScene& scene, RtSwitches switches,
                                std::span<const TriangleRecord> triangles, const std::string& encoder);

    // Level-of-detail job: none when the threaded path does not apply or an object is not ready.
    std::optional<TlasBuildJob> prepare_lod_job(const RtScene& scene, std::span<const RtLodChange> changes);
    // The job body (thread `zerel-tlas`): writes the updates and builds the structure.
    static std::unique_ptr<Tlas> build_lod_tlas(AccelDevice& device, TlasBuildJob job);
    // Taking the job back: true when its structure was swapped in as the static TLAS.
    bool take_back_lod_job(const TlasBuildJob& job, std::unique_ptr<Tlas> built);
    // Without active traversal: builds both TLASes once when they were created and never built.
    void build_pending_initial(const std::string& encoder);
    // Copies up to 16384 slots of the static TLAS into the back copy.
    void catch_up_back_copy();

    // Observers.
    const Tlas& static_tlas() const { return *static_; }
    const Tlas* back_tlas() const { return back_.get(); }
    const Tlas& dynamic_tlas() const { return *dynamic_; }
    bool has_blas(BlasKey key) const { return blases_.contains(key); }
    uint32_t next_free_slot() const { return next_slot_; }
    bool dynamic_overflow() const { return dynamic_overflow_; }
    bool missing_blas() const { return missing_blas_; }
    uint8_t probe_bits() const { return probe_bits_; }
    uint64_t full_rebuilds() const { return full_rebuilds_; }
    uint64_t incremental_updates() const { return incremental_updates_; }
    uint64_t dynamic_rewrites() const { return dynamic_rewrites_; }
    uint32_t copy_cursor() const { return copy_cursor_; }
    const std::vector<uint32_t>& modified() const { return modified_; }
    void set_pending_changes(std::vector<uint32_t> indices, uint64_t key_hash) {
        pending_ = Pending{std::move(indices), key_hash};
    }

private:
    struct Pending {
        std::vector<uint32_t> indices;
        uint64_t key_hash = 0;
    };
    BlasRef find(BlasKey key) const;
    bool twin_wanted(const ObjectRecord& record) const;
    bool proxy_wanted(const ObjectRecord& record, const SplitProxyRecord& proxy) const;
    uint8_t proxy_taken_bits(uint32_t flags, const SplitProxyRecord& proxy) const;
    std::optional<uint64_t> dynamic_stamp_of(const RtScene& scene) const;
    void rewrite_dynamic(const RtScene& scene);
    void full_rebuild(const RtScene& scene, const std::string& encoder);

    AccelDevice& device_;
    Environment env_;
    uint8_t probe_bits_ = 0;
    BlasRef cube_, procedural_;
    std::map<BlasKey, BlasRef> blases_;
    std::map<std::pair<uint32_t, uint32_t>, PartTemplate> parts_;
    std::map<std::pair<uint32_t, uint32_t>, uint64_t> identities_;
    std::set<uint32_t> animated_;
    std::unique_ptr<Tlas> static_, back_, dynamic_;
    uint32_t capacity_ = 0, dynamic_capacity_ = 0;
    std::vector<bool> proxy_flag_;
    std::vector<uint32_t> proxy_slot_, twin_slot_;
    std::vector<SplitProxyRecord> proxies_;
    uint32_t next_slot_ = 0, dynamic_written_ = 0;
    std::vector<uint32_t> dynamic_list_;
    std::optional<uint64_t> blas_stamp_, static_stamp_, dynamic_stamp_;
    std::optional<Pending> pending_;
    std::vector<uint32_t> modified_;
    uint32_t copy_cursor_ = 0;
    bool animated_moved_ = false, dynamic_overflow_ = false, missing_blas_ = false,
         initial_build_pending_ = true;
    RtSwitches switches_;
    bool job_exists_ = false;
    bool job_cancelled_ = false;
    uint64_t full_rebuilds_ = 0, incremental_updates_ = 0, dynamic_rewrites_ = 0, lod_jobs_ = 0;
};

}  // namespace zerel::render
