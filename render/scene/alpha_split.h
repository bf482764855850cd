// Alpha-cutout splitting: each triangle of an alpha-tested mesh level is cut
// along texel cells of its texture's alpha into dropped (surely transparent),
// opaque-core and coverage-tested sub-triangles, so hardware traversal runs
// the alpha test only where it can matter; optionally also an opaque proxy of
// the same expected covered area.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/records/object.h"
#include "render/lib/environment.h"
#include "render/scene/gpu_records.h"

namespace zerel {

struct AlphaCutout {
    std::string mesh_key;
    uint64_t part = 0;
    std::string texture;
    float opacity = 1.0f;
    float cutoff = 0.0f;  // negative: stochastic opacity with threshold −1 − cutoff
    float scale = 1.0f;
    uint32_t packed_uv_offset = 0;
    uint32_t shadow_proxy = 0;
    float offset_u = 0.0f;  // the packed offset as the GPU unpacks it
    float offset_v = 0.0f;

    bool operator==(const AlphaCutout&) const = default;
};

// Orders cutouts by the bits of their fields, so that equal cutouts (NaN included) share one key.
struct AlphaCutoutLess {
    bool operator()(const AlphaCutout& a, const AlphaCutout& b) const;
};

// The cutout of an object that qualifies for splitting, else none.
std::optional<AlphaCutout> alpha_cutout_of_material(const Object& object);

// N × N alphas, row-major (u along the row); coordinates wrap in both directions.
struct AlphaGrid {
    uint32_t side = 0;
    std::vector<float> alphas;
};

// The (unpacked offset, opacity, cutoff, scale) group that one split reads.
struct CutoutGroup {
    float offset_u = 0.0f;
    float offset_v = 0.0f;
    float opacity = 1.0f;
    float cutoff = 0.0f;
    float scale = 1.0f;
};
CutoutGroup cutout_group(const AlphaCutout& cutout);

// Per cell of c × c texels: the minimum and maximum alpha over the cell and a
// one-texel border (NaN ignored; +∞/−∞ when none), and the mean coverage of
// its own texels when proxies are wanted.
struct AlphaCellGrid {
    uint32_t cell = 0;
    uint32_t cells_per_side = 0;
    std::vector<float> min;
    std::vector<float> max;
    std::vector<float> coverage;  // empty without proxies
};
AlphaCellGrid build_alpha_cell_grid(const AlphaGrid& grid, uint32_t cell, bool with_coverage, float opacity,
                                    float cutoff);

// A piece of a source triangle: three corners as the barycentric weights of
// the source's second and third vertex, and the source's index in its level.
struct SubTriangle {
    float b0 = 0, c0 = 0, b1 = 1, c1 = 0, b2 = 0, c2 = 1;
    uint32_t source = 0;

    bool is_whole() const { return b0 == 0 && c0 == 0 && b1 == 1 && c1 == 0 && b2 == 0 && c2 == 1; }
    bool operator==(const SubTriangle&) const = default;
};
static_assert(sizeof(SubTriangle) == 28);

struct SplitMesh {
    std::vector<SubTriangle> tested;
    std::vector<SubTriangle> opaque;
    std::vector<SubTriangle> proxy;
    uint32_t cell = 0;
};

struct Point2 {
    double x = 0, y = 0;
    bool operator==(const Point2&) const = default;
};

// Sutherland–Hodgman against x ≥ x0, x ≤ x1, y ≥ y0, y ≤ y1, in that order.
std::vector<Point2> clip_polygon_to_rect(std::span<const Point2> polygon, double x0, double y0, double x1,
                                         double y1);

// Where `split_triangle_cells` sends its results: statistics (coverage, area)
// pairs, or the three lists of a split.
struct CellStatistics {
    std::vector<std::pair<double, double>> pairs;
};
struct CellSplitOutput {
    bool proxy_wanted = false;
    double proxy_threshold = 0.0;
    double proxy_probability = 0.0;
    SplitMesh* lists = nullptr;
};

void split_triangle_cells(uint32_t index, const TriangleRecord& triangle, uint32_t side,
                          const AlphaCellGrid& cells, const CutoutGroup& group, CellStatistics* statistics,
                          const CellSplitOutput* split);

// The proxy's coverage threshold and the chance of keeping cells exactly at it,
// so that the kept area matches Σ coverage × area.
std::pair<double, double> proxy_threshold(std::vector<std::pair<double, double>> pairs);

// The cell size from `ZEREL_ALPHA_CELL`: whether it is set, and its value when it is a u32.
struct AlphaCellSwitch {
    bool set = false;
    std::optional<uint32_t> value;
};
AlphaCellSwitch alpha_cell_switch(const render::Environment& env);

// Records a level may use: within 7/8 of one storage binding, 1/6 of the
// bottom-level primitive limit, and unless a cell size is forced 512 per
// triangle plus 16384.
uint64_t split_record_budget(uint64_t storage_limit, uint64_t max_primitives, uint64_t list_length,
                             uint64_t triangles, bool cell_switch_set);

// The split of one level, or none when it would gain nothing or no candidate
// cell size fits the budget.
std::optional<SplitMesh> split_level(std::span<const TriangleRecord> triangles, const AlphaGrid& grid,
                                     const CutoutGroup& group, uint64_t record_budget, bool proxy_wanted,
                                     const AlphaCellSwitch& cell_switch);

struct SplitPlacement {
    uint32_t first_node = 0;
    uint32_t first_record_slot = 0;
    uint32_t record_count = 0;
    uint32_t flag_word = 0;
    uint64_t split_identity = 0;
    uint32_t test_geometry_count = 0;
    uint32_t proxy_present = 0;
    uint32_t proxy_node = 0;
    uint32_t proxy_first_slot = 0;
    uint64_t proxy_word = 0;

    bool operator==(const SplitPlacement&) const = default;
};

// Appends the split's header and record slots (and its proxy) to the shared
// triangle list. `first_triangle` makes source indices absolute.
SplitPlacement write_split(std::vector<TriangleRecord>& list, const SplitMesh& split, uint32_t first_triangle,
                           uint32_t first_node, bool proxy_wanted, bool shadow_proxy);

// The line `ZEREL_ALPHA_LOG` asks for, without its line break.
std::string alpha_split_log_line(const AlphaCutout& cutout, size_t level, size_t triangles,
                                 const SplitMesh& split, const SplitPlacement& placement);

}  // namespace zerel
