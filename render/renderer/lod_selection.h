// Level-of-detail selection: per packed instance of a multi-level mesh, the level whose projected
// error stays under the pixel threshold, with hysteresis, spread over frames, and the rewrite of
// the switched records.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "render/accel/hardware_rt.h"
#include "render/scene/gpu_records.h"

namespace zerel::render {

inline constexpr uint32_t kNoLodInstance = 0xFFFFFFFFu;
inline constexpr size_t kMaxLodLevels = 9;

struct LodLevel {
    SplitProxyRecord proxy;  // the proxy of the level's alpha split, when it has one
    bool standin = false;
    Vec4 standin_texture_info;
    float standin_depth = 0.0f;
    UVec4 geometry;  // x first node, y first triangle, z triangle count (w unused)
    float error = 0.0f;
    uint32_t triangles = 0;
};

struct LodInstance {
    Vec4 texture_info;
    Vec4 material_maps;
    uint32_t geometry_w = 0;
    float bounds_word = 0.0f;
    uint32_t object = 0;  // record index
    uint32_t mesh = 0;    // index into the mesh level table
    Vec3 base_color;
    uint8_t level = 0;
};

// The tables a full rebuild of the packed scene makes.
struct LodTables {
    std::vector<uint8_t> levels;           // per record
    std::vector<uint32_t> instance_index;  // per record, kNoLodInstance for none
    std::vector<LodInstance> instances;
    std::vector<std::vector<LodLevel>> mesh_levels;
    std::vector<uint32_t> transform_changed;  // instance indices
    bool raster_order_changed = false, mesh_geometry_changed = false, transforms_changed = false;
};

struct LodBounds {
    Vec3 centre;
    Vec3 half_extents;
    float scale = 1.0f;
};

LodBounds lod_bounds(const ObjectRecord& record);

// The RGB multiplier of a level in the debug tint.
Vec3 lod_tint(uint8_t level);

// The level an instance draws at `pixels_per_unit` with threshold `t`, from `current`.
uint8_t select_lod_level(const std::vector<LodLevel>& levels, float pixels_per_unit, float t,
                         uint8_t current);

// The instance's record at a level.
ObjectRecord build_lod_object_record(const LodInstance& instance, const LodLevel& level,
                                     const ObjectRecord& current, bool tint, uint8_t level_index);

struct LodChange {
    uint32_t instance = 0;
    uint8_t level = 0;
    bool operator==(const LodChange&) const = default;
};

struct LodStatistics {
    uint64_t instances = 0;
    std::array<uint64_t, kMaxLodLevels> triangles{};
    std::array<uint32_t, kMaxLodLevels> counts{};
};

struct LodView {
    Vec3 eye;
    float fov_degrees = 60.0f;
    uint32_t viewport_height = 1;
    float threshold = 1.0f;  // the pixel threshold
    bool enabled = true;     // the selection switch
    bool tint = false;
};

// The pass state. `step` decides what to do this frame and returns the changes to apply now.
class LodSelection {
public:
    using Clock = std::chrono::steady_clock;

    std::vector<LodChange> step(const LodView& view, LodTables& tables,
                                const std::vector<PackedObject>& records, Clock::time_point now);
    // A full rebuild of the packed scene starts over.
    void reset();

    bool pass_in_progress() const { return next_ != 0; }
    // Only the changes of an incremental pass that was not forced may wait for a level-of-detail TLAS.
    bool changes_may_wait() const { return incremental_ && !forced_; }
    bool reevaluate = false;
    const LodStatistics& last_statistics() const { return last_; }

private:
    struct ChangeRecord {
        uint32_t instance;
        uint8_t level;
        float priority;
    };
    void start(const LodView& view, float factor, float threshold, LodTables& tables,
               const std::vector<PackedObject>& records, Clock::time_point now, bool incremental,
               bool forced);

    bool started_ = false;
    Vec3 eye_;
    float factor_ = 0.0f, threshold_ = 0.0f;
    bool tint_ = false;
    bool incremental_ = false, forced_ = false;
    Clock::time_point started_at_{};
    size_t next_ = 0;
    std::vector<ChangeRecord> changes_;
    std::vector<LodBounds> bounds_;
    LodStatistics current_, last_;
};

}  // namespace zerel::render
