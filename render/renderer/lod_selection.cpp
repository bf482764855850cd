// Level-of-detail selection.
#include "render/renderer/lod_selection.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace zerel::render {

namespace {

// Eye travel since the last pass started from which step() drops a partial pass and visits all
// instances in one call.
constexpr float kFullPassDistance = 25.0f;
constexpr float kStillDistance = 0.1f;
constexpr auto kPassInterval = std::chrono::milliseconds(100);
constexpr size_t kIncrementalVisits = 16'384;
constexpr size_t kIncrementalChanges = 256;

constexpr Vec3 kTints[kMaxLodLevels] = {{1, 1, 1},        {0.25f, 1, 0.25f}, {1, 1, 0.2f},
                                        {1, 0.55f, 0.1f}, {1, 0.15f, 0.15f}, {1, 0.2f, 1},
                                        {0.25f, 0.4f, 1}, {0.2f, 1, 1},      {0.5f, 0.5f, 0.5f}};

Vec3 column(const Mat4& m, int c) { return m.columns[c].xyz(); }

}  // namespace

// Carries the record's local box to world space as centre and half extents. Taking absolute matrix
// entries gives the axis-aligned box around the turned one: half extents 1, 1, 1 turned 45 degrees
// about z become about 1.41, 1.41, 1.
LodBounds lod_bounds(const ObjectRecord& record) {
    const Mat4& m = record.model;
    const Vec3 lo = record.bounds_min.xyz(), hi = record.bounds_max.xyz();
    const Vec3 c{(lo.x + hi.x) / 2, (lo.y + hi.y) / 2, (lo.z + hi.z) / 2};
    const Vec3 h{(hi.x - lo.x) / 2, (hi.y - lo.y) / 2, (hi.z - lo.z) / 2};
    LodBounds b;
    const Vec3 c0 = column(m, 0), c1 = column(m, 1), c2 = column(m, 2), t = column(m, 3);
    b.centre = {c0.x * c.x + c1.x * c.y + c2.x * c.z + t.x, c0.y * c.x + c1.y * c.y + c2.y * c.z + t.y,
                c0.z * c.x + c1.z * c.y + c2.z * c.z + t.z};
    b.half_extents = {std::abs(c0.x) * h.x + std::abs(c1.x) * h.y + std::abs(c2.x) * h.z,
                      std::abs(c0.y) * h.x + std::abs(c1.y) * h.y + std::abs(c2.y) * h.z,
                      std::abs(c0.z) * h.x + std::abs(c1.z) * h.y + std::abs(c2.z) * h.z};
    // The longest axis scale, so an unevenly scaled object has its error judged by its most
    // stretched direction.
    b.scale = std::max({length(c0), length(c1), length(c2)});
    return b;
}

Vec3 lod_tint(uint8_t level) { return kTints[std::min<size_t>(level, kMaxLodLevels - 1)]; }

// Refining or staying uses the full limit, coarsening only 0.8 of it, which stops an instance at
// the border from flipping back and forth. With errors 0, 0.1, 0.4, p = 2.25 and t = 1, level 2
// projects to 0.9: an instance already at 2 stays, one at 0 goes only to level 1, at 0.225.
uint8_t select_lod_level(const std::vector<LodLevel>& levels, float p, float t, uint8_t current) {
    if (t <= 0.0f || levels.size() < 2) return 0;
    // Scans from the coarsest level down and does not test level 0, which is the fallback when
    // nothing fits. An infinite p fails even for a zero error, as the product is NaN.
    auto coarsest_within = [&](size_t down_to, float limit) -> std::optional<uint8_t> {
        for (size_t l = levels.size() - 1; l >= down_to && l >= 1; --l)
            if (levels[l].error * p <= limit) return static_cast<uint8_t>(l);  // NaN fails
        return std::nullopt;
    };
    const uint8_t wanted = coarsest_within(1, t).value_or(0);
    if (wanted <= current) return wanted;
    return coarsest_within(size_t{current} + 1, 0.8f * t).value_or(current);
}

ObjectRecord build_lod_object_record(const LodInstance& instance, const LodLevel& level,
                                     const ObjectRecord& current, bool tint, uint8_t level_index) {
    ObjectRecord r = current;
    // Starts from the instance's own colour, not the current record's, so repeated tinted rewrites
    // do not multiply up.
    Vec3 colour = instance.base_color;
    if (tint) {
        const Vec3 m = lod_tint(level_index);
        colour = {colour.x * m.x, colour.y * m.y, colour.z * m.z};
    }
    r.color = {colour.x, colour.y, colour.z, current.color.w};
    r.geometry.x = level.geometry.x;
    r.geometry.y = level.geometry.y;
    r.geometry.z = level.geometry.z;
    if (level.standin) {
        r.texture_info = level.standin_texture_info;
        r.material_maps = {0, 0, 0, -level.standin_depth};
        r.geometry.w = 0;
        r.bounds_min.w = 0;
    } else {
        r.texture_info = instance.texture_info;
        r.material_maps = instance.material_maps;
        r.geometry.w = instance.geometry_w;
        r.bounds_min.w = instance.bounds_word;
    }
    return r;
}

void LodSelection::reset() {
    started_ = false;
    reevaluate = false;
    next_ = 0;
    changes_.clear();
    current_ = last_ = {};
}

// Fixes the eye, factor and threshold for the whole pass, so instances visited in later frames are
// judged from the same viewpoint as the first ones.
void LodSelection::start(const LodView& view, float factor, float threshold, LodTables& tables,
                         const std::vector<PackedObject>& records, Clock::time_point now, bool incremental,
                         bool forced) {
    started_ = true;
    eye_ = view.eye;
    factor_ = factor;
    threshold_ = threshold;
    tint_ = view.tint;
    started_at_ = now;
    reevaluate = false;
    changes_.clear();
    next_ = 0;
    incremental_ = incremental;
    forced_ = forced;
    if (bounds_.size() != tables.instances.size()) {
        bounds_.clear();
        for (const LodInstance& instance : tables.instances)
            bounds_.push_back(lod_bounds(records[instance.object].record));
    } else {
        for (uint32_t i : tables.transform_changed)
            if (i < bounds_.size()) bounds_[i] = lod_bounds(records[tables.instances[i].object].record);
    }
    tables.transform_changed.clear();
    tables.transforms_changed = false;
    current_ = {};
    current_.instances = tables.instances.size();
}

std::vector<LodChange> LodSelection::step(const LodView& view, LodTables& tables,
                                          const std::vector<PackedObject>& records, Clock::time_point now) {
    // Pixels covered by one unit at distance one: 1080 rows at 60 degrees give about 935, so at
    // distance 100 a unit covers about 9.35.
    const float factor =
        static_cast<float>(view.viewport_height) / (2.0f * std::tan(view.fov_degrees * 0.017453292f * 0.5f));
    const float threshold = view.enabled ? std::max(view.threshold, 0.0f) : 0.0f;
    if (!started_ || factor != factor_ || threshold != threshold_ || view.tint != tint_) {
        // A tint change alters colours without altering levels, so it forces a change for each
        // instance, as does the first pass.
        const bool forced = !started_ || view.tint != tint_;
        start(view, factor, threshold, tables, records, now, false, forced);
    } else {
        const Vec3 moved{view.eye.x - eye_.x, view.eye.y - eye_.y, view.eye.z - eye_.z};
        const float d = length(moved);
        // A partial pass goes on with its old eye while the travel stays short. The test is
        // negated so that a NaN distance starts a full pass.
        if (!(next_ != 0 && d < kFullPassDistance)) {
            next_ = 0;
            changes_.clear();
            if (d < kFullPassDistance &&
                ((d < kStillDistance && !reevaluate) || now - started_at_ < kPassInterval))
                return {};
            start(view, factor, threshold, tables, records, now, d < kFullPassDistance, false);
        }
    }

    const size_t count = tables.instances.size();
    const size_t end = incremental_ ? std::min(count, next_ + kIncrementalVisits) : count;
    for (size_t i = next_; i < end; ++i) {
        LodInstance& instance = tables.instances[i];
        const auto& levels = tables.mesh_levels[instance.mesh];
        const LodBounds& b = bounds_[i];
        // Distance to the box's surface per axis, zero inside it: eye x 10, centre 0 and half
        // extent 2 give 8.
        const Vec3 gap{std::max(std::abs(eye_.x - b.centre.x) - b.half_extents.x, 0.0f),
                       std::max(std::abs(eye_.y - b.centre.y) - b.half_extents.y, 0.0f),
                       std::max(std::abs(eye_.z - b.centre.z) - b.half_extents.z, 0.0f)};
        const float distance = length(gap);
        const float p =
            distance > 1e-6f ? b.scale * factor_ / distance : std::numeric_limits<float>::infinity();
        const uint8_t level = select_lod_level(levels, p, threshold_, instance.level);
        const size_t slot = std::min<size_t>(level, kMaxLodLevels - 1);
        current_.counts[slot] += 1;
        current_.triangles[slot] +=
            levels.empty() ? 0 : levels[std::min<size_t>(level, levels.size() - 1)].triangles;
        if (level != instance.level || forced_) {
            const float error =
                levels.empty() ? 0.0f : levels[std::min<size_t>(instance.level, levels.size() - 1)].error;
            // Ranks by how far the present level's error exceeds the threshold; the floor, the
            // smallest normal float, avoids dividing by zero. Changes that do not refine turn
            // negative and sort behind the refinements.
            float priority = p * error / std::max(threshold_, std::ldexp(1.0f, -126));
            if (!(level < instance.level)) priority = -priority;
            changes_.push_back({static_cast<uint32_t>(i), level, priority});
        }
    }
    next_ = end;
    if (next_ < count) return {};
    next_ = 0;
    last_ = current_;
    // Excess changes are dropped, not queued: this pass leaves their instances at the old level,
    // and reevaluate lets even a still camera run another pass that finds them again.
    if (incremental_ && changes_.size() > kIncrementalChanges) {
        std::stable_sort(changes_.begin(), changes_.end(), [](const ChangeRecord& a, const ChangeRecord& b) {
            return a.priority > b.priority;
        });
        changes_.resize(kIncrementalChanges);
        reevaluate = true;
    }
    std::vector<LodChange> out;
    for (const ChangeRecord& c : changes_) out.push_back({c.instance, c.level});
    changes_.clear();
    return out;
}

}  // namespace zerel::render
