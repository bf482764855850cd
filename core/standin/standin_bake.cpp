// The stand-in bake: cards per source, one packing, texel work per chart on
// worker threads, atlas finishing, and the comparison and records per source.
#include "core/standin/standin_bake.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "core/model/model_validation.h"
#include "core/standin/standin_atlas.h"
#include "core/standin/standin_views.h"
#include "core/standin/standin_workers.h"

namespace zerel {

namespace {

// Replaces dense mesh parts with a few textured cards sharing one atlas. Sources worth replacing
// are collected with their charts in one flat list, and each keeps its range in that list, which
// also indexes the packing's placements. Meshes are then built and sampled on worker threads into
// the atlas planes, which are finished and encoded. A first comparison with the source yields
// colour gains, and a second one, on the rebalanced albedo, yields the reported figures. The
// stages depend on each other's results and must keep this order.
struct KeptSource {
    const StandInSource* source = nullptr;
    const MeshPart* part = nullptr;
    StandInTriangleTree tree;
    size_t first_chart = 0;  // into the bake's flat chart list
    size_t chart_count = 0;
    MeshPart standin;  // finished stand-in part
    float depth_scale = 0;
};

constexpr uint32_t kTexelRowsPerTask = 4;

// Clearing the lowest set bit leaves zero only for a power of two: 64 & 63 is 0, but 96 & 95 is
// 64.
bool is_power_of_two_atlas(uint32_t size) { return size >= 64 && size <= 8192 && (size & (size - 1)) == 0; }

// The source's material for the stand-in itself: the atlas as albedo, the
// source's effective cutoff, nothing else.
StandInMaterial atlas_material(const LinearTexture& atlas_albedo, const StandInMaterial& source) {
    StandInMaterial material;
    material.albedo = atlas_albedo;
    material.alpha_cutoff_code = effective_alpha_cutoff(source.alpha_cutoff_code);
    return material;
}

}  // namespace

// Counts groups of triangles connected through shared vertex indices, using a union-find forest.
// Vertices at equal positions but with different indices stay separate. For triangles 0 1 2, 2 3 4
// and 5 6 7 the roots are 0 and 5, so the result is 2. Each index must be below vertex_count.
uint64_t count_source_pieces(std::span<const uint32_t> indices, size_t vertex_count) {
    if (indices.empty()) return 0;
    std::vector<uint32_t> parent(vertex_count);
    std::iota(parent.begin(), parent.end(), 0u);
    auto find = [&](uint32_t i) {
        while (parent[i] != i) {
            // Points each visited vertex at its grandparent, which shortens the path for later
            // lookups.
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    };
    auto join = [&](uint32_t a, uint32_t b) {
        const uint32_t ra = find(a);
        const uint32_t rb = find(b);
        // The smaller index becomes the root, so parents never have a larger index than their
        // children and no cycle can form.
        if (ra != rb) parent[std::max(ra, rb)] = std::min(ra, rb);
    };
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        join(indices[t], indices[t + 1]);
        join(indices[t], indices[t + 2]);
    }
    std::vector<bool> root_seen(vertex_count, false);
    uint64_t pieces = 0;
    // Walks the indices rather than the vertices, so a vertex that no triangle uses is not counted
    // as a piece.
    for (uint32_t index : indices) {
        const uint32_t root = find(index);
        if (!root_seen[root]) {
            root_seen[root] = true;
            ++pieces;
        }
    }
    return pieces;
}

// Lays out each chart as a grid of (columns + 1) x (rows + 1) vertices, row by row. Charts follow
// each other in input order with six indices per grid cell; bake_standins relies on this to find a
// chart's indices.
StandInMesh build_standin_mesh(std::span<const StandInChart> charts,
                               std::span<const ChartPlacement> placements, uint32_t atlas_size) {
    StandInMesh mesh;
    for (size_t i = 0; i < charts.size(); ++i) {
        const StandInChart& chart = charts[i];
        const uint32_t columns = chart.columns;
        const uint32_t rows = chart.rows;
        // Indices are relative to the whole mesh, so each chart starts at the number of vertices
        // already present.
        const auto base = static_cast<uint32_t>(mesh.vertices.size());
        for (uint32_t r = 0; r <= rows; ++r) {
            for (uint32_t c = 0; c <= columns; ++c) {
                const Vec3 p = chart.positions[static_cast<size_t>(r) * (columns + 1) + c];
                MeshVertex vertex;
                vertex.position = {p.x, p.y, p.z};
                vertex.normal = {0, 1, 0};
                const std::array<float, 2> uv =
                    chart_atlas_uv(placements[i], columns, rows, r, c, atlas_size);
                vertex.uv = {uv[0], uv[1]};
                vertex.tangent = {1, 0, 0, 1};
                vertex.color = {1, 1, 1, 1};
                mesh.vertices.push_back(vertex);
            }
        }
        for (uint32_t r = 0; r < rows; ++r) {
            for (uint32_t c = 0; c < columns; ++c) {
                const uint32_t a = base + r * (columns + 1) + c;
                // The vertex one row further on. With base 0 and two columns, the first cell has a
                // = 0 and d = 3 and gives triangles 0 1 4 and 0 4 3.
                const uint32_t d = a + columns + 1;
                mesh.indices.insert(mesh.indices.end(), {a, a + 1, d + 1, a, d + 1, d});
            }
        }
    }
    return mesh;
}

Result<StandInBake> bake_standins(const ModelAsset& model, std::span<const StandInSource> sources,
                                  const StandInOptions& options, std::string_view albedo_path,
                                  std::string_view normal_path, unsigned workers) {
    const uint32_t atlas_size = options.atlas_size;
    if (!is_power_of_two_atlas(atlas_size)) {
        return make_error("Stand-in atlas must be a power of two in 64..=8192");
    }
    // Zero selects the default limit; other requests are held to 1..8.
    const unsigned worker_count = workers == 0 ? standin_worker_limit() : std::clamp(workers, 1u, 8u);
    // A minimum below 3 is replaced by 2, so a part with a single triangle is never baked.
    const uint64_t threshold = options.min_triangles >= 3 ? options.min_triangles : 2;
    const bool shell = options.kind == StandInKind::Shell;
    // A shell gets at least three columns around and one along. Counts for planar cards pass
    // unchanged, which is why a card triangle count of 0 is handled below.
    const uint32_t around = shell ? std::max(options.around_count, 3u) : options.around_count;
    const uint32_t along = shell ? std::max(options.along_count, 1u) : options.along_count;
    const uint64_t card_triangles = standin_card_triangles(options.kind, around, along);

    // Cards per source.
    std::vector<KeptSource> kept;
    std::vector<StandInChart> charts;
    for (const StandInSource& source : sources) {
        const MeshPart& part = model.parts[source.part];
        const uint64_t triangles = part.indices.size() / 3;
        if (triangles < threshold) continue;
        StandInTriangleTree tree = build_standin_tree(part.vertices, part.indices, source.material);
        const float step = surface_sample_step(part.vertices);
        const PointCloudBox box = ZEREL_TRY(surface_point_box(tree, step, worker_count));
        if (box.count < 16) continue;
        if (card_triangles == 0 || card_triangles >= triangles) continue;
        std::vector<StandInChart> part_charts;
        if (shell) {
            part_charts.push_back(ZEREL_TRY(fit_shell(tree, step, box, around, along, worker_count)));
        } else {
            part_charts = ZEREL_TRY(fit_planar_cards(tree, step, box, around, along, worker_count));
        }
        KeptSource k;
        // Source and part are borrowed pointers, so the caller's sources and model must stay in
        // place throughout the bake.
        k.source = &source;
        k.part = &part;
        k.tree = std::move(tree);
        // Read before the charts are appended: if earlier sources supplied five charts, this one
        // starts at 5.
        k.first_chart = charts.size();
        k.chart_count = part_charts.size();
        for (StandInChart& chart : part_charts) charts.push_back(std::move(chart));
        kept.push_back(std::move(k));
    }
    // Having nothing to replace is a success with an empty bake, not an error.
    if (kept.empty()) return StandInBake{};

    // All sources are packed together, so they share one atlas and one texel size.
    const StandInPacking packing = ZEREL_TRY(search_standin_packing(charts, atlas_size));
    StandInAtlas atlas = StandInAtlas::zeroed(atlas_size);

    // Stand-in meshes and texel work, chart by chart.
    for (KeptSource& k : kept) {
        // These views stay valid because neither the chart list nor the placements grow after
        // packing.
        const std::span<const StandInChart> own_charts(charts.data() + k.first_chart, k.chart_count);
        const std::span<const ChartPlacement> own_placements(packing.placements.data() + k.first_chart,
                                                             k.chart_count);
        StandInMesh mesh = build_standin_mesh(own_charts, own_placements, atlas_size);
        k.standin.name = k.part->name;
        k.standin.vertices = std::move(mesh.vertices);
        k.standin.indices = std::move(mesh.indices);
        // Done before sampling, since the texel jobs read the finished vertices. The index ranges
        // below need the indices still in chart order afterwards.
        ZEREL_TRY(finalize_mesh_part(k.standin, true));

        size_t first_index = 0;
        for (size_t c = 0; c < k.chart_count; ++c) {
            const StandInChart& chart = own_charts[c];
            const ChartPlacement& place = own_placements[c];
            const size_t index_count = static_cast<size_t>(6) * chart.columns * chart.rows;
            const std::span<const uint32_t> chart_indices(k.standin.indices.data() + first_index,
                                                          index_count);
            first_index += index_count;

            // Short runs of rows handed out as the workers become free: rows
            // differ a lot in cost, and every texel's record is the same
            // whichever thread samples it.
            const uint32_t run = kTexelRowsPerTask;
            // Rounded up so that a short last run is included: 10 rows make runs of 4, 4 and 2.
            const size_t runs = (place.h + run - 1) / run;
            std::vector<uint32_t> rows(place.h);
            std::iota(rows.begin(), rows.end(), place.y);
            std::vector<std::vector<TexelSample>> results(runs);
            ZEREL_TRY(run_standin_tasks("zerel-standin-texel", worker_count, runs, [&](size_t i) {
                const size_t first = i * run;
                const size_t count = std::min<size_t>(run, place.h - first);
                TexelJob job;
                job.rows = std::span<const uint32_t>(rows).subspan(first, count);
                job.first_column = place.x;
                job.column_count = place.w;
                job.standin_vertices = k.standin.vertices;
                job.chart_indices = chart_indices;
                job.chart = &chart;
                job.source = &k.tree;
                job.atlas_size = atlas_size;
                job.texel_samples = options.texel_samples;
                // Each task writes only its own slot, which was allocated beforehand, so the
                // workers need no lock.
                results[i] = sample_standin_texels(job);
            }));
            // The shared planes are written here, on the calling thread, after the tasks have
            // returned.
            for (const std::vector<TexelSample>& samples : results) {
                for (const TexelSample& sample : samples) atlas.store(sample);
            }
        }
    }

    // Finishing: alpha and padding, depth per source, first encoding.
    for (KeptSource& k : kept) {
        const float cutoff = effective_alpha_cutoff(k.source->material.alpha_cutoff_code);
        for (size_t c = 0; c < k.chart_count; ++c) {
            const ChartPlacement& place = packing.placements[k.first_chart + c];
            remap_chart_alpha(atlas, place, cutoff, k.source->material.opacity);
            pad_chart_cell(atlas, place);
        }
    }
    for (KeptSource& k : kept) {
        // One maximum over all charts of a source keeps their depths comparable with each other.
        float largest = 0.0f;
        for (size_t c = 0; c < k.chart_count; ++c) {
            largest = largest_chart_depth(atlas, packing.placements[k.first_chart + c], largest);
        }
        // A largest depth of 2.5 gives scale 0.4, so a depth of 1 is stored as 0.4. A source
        // without depth gets scale 0 instead of a division by zero.
        const float scale = largest > 0.0f ? 1.0f / largest : 0.0f;
        for (size_t c = 0; c < k.chart_count; ++c)
            scale_cell_depth(atlas, packing.placements[k.first_chart + c], scale);
        // Keeps the divisor, so stored values can be turned back into the original depths.
        k.depth_scale = largest;
    }
    StandInImages first = encode_standin_atlas(atlas);

    // Colour balance against the first encoding, then the final albedo.
    {
        // Decoded from the encoded bytes, so the comparison sees the albedo with its 8-bit
        // rounding. It stays fixed while the loop changes the planes, so no source's balance
        // affects another's.
        const LinearTexture first_albedo =
            linear_texels_from_srgb8(atlas_size, atlas_size, first.albedo_rgba8);
        for (KeptSource& k : kept) {
            const StandInTriangleTree standin_tree = build_standin_tree(
                k.standin.vertices, k.standin.indices, atlas_material(first_albedo, k.source->material));
            const StandInComparison balance = ZEREL_TRY(sample_standin_views(
                k.part->vertices, k.tree, standin_tree, packing.texel_size, worker_count));
            const Vec3 gains = colour_balance_gains(balance.colour_ratio);
            for (size_t c = 0; c < k.chart_count; ++c) {
                // Gains are applied to the float planes rather than to the encoded bytes, which
                // avoids rounding the colours twice.
                scale_cell_colour(atlas, packing.placements[k.first_chart + c], gains);
            }
        }
    }
    StandInImages final_images = encode_standin_atlas(atlas);
    atlas = StandInAtlas{};  // the planes are not needed any more

    StandInBake bake;
    bake.atlas_size = atlas_size;
    const LinearTexture final_albedo =
        linear_texels_from_srgb8(atlas_size, atlas_size, final_images.albedo_rgba8);
    for (KeptSource& k : kept) {
        const StandInTriangleTree standin_tree = build_standin_tree(
            k.standin.vertices, k.standin.indices, atlas_material(final_albedo, k.source->material));
        // Measured again because the gains changed the colours; the reported ratio and error
        // therefore describe the albedo that is returned.
        const StandInComparison comparison = ZEREL_TRY(
            sample_standin_views(k.part->vertices, k.tree, standin_tree, packing.texel_size, worker_count));
        StandInReport report;
        report.name = k.part->name;
        report.part_index = k.source->part;
        report.source_triangles = k.part->indices.size() / 3;
        // Pieces and source triangles are counted on the original part, not on the cards.
        report.source_pieces = count_source_pieces(k.part->indices, k.part->vertices.size());
        report.standin_triangles = k.standin.indices.size() / 3;
        report.source_coverage = comparison.source_coverage;
        report.standin_coverage = comparison.standin_coverage;
        report.error = comparison.error;
        report.texel_size = packing.texel_size;
        report.colour_ratio = comparison.colour_ratio;
        bake.reports.push_back(std::move(report));

        BakedStandIn baked;
        baked.part = k.source->part;
        baked.indices = std::move(k.standin.indices);
        baked.vertices = std::move(k.standin.vertices);
        baked.albedo = std::string(albedo_path);
        baked.source = k.source->source_texture;
        baked.normal = std::string(normal_path);
        baked.depth = k.depth_scale;
        baked.error = comparison.error;
        bake.standins.push_back(std::move(baked));
    }
    bake.albedo_rgba8 = std::move(final_images.albedo_rgba8);
    // The normals and depths of the first encoding are already final, since balancing changes only
    // colour.
    bake.normal_rgba8 = std::move(first.normal_rgba8);
    return bake;
}

}  // namespace zerel
