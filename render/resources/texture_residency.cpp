// Texture budget planning and the residency report.
#include "render/resources/texture_residency.h"

#include <algorithm>
#include <bit>

#include <fmt/format.h>

#include "core/scene/scene.h"

namespace zerel::render {

namespace {

constexpr std::array<std::string_view, kMapTypeCount> kMapTypeNames = {
    "base_color", "normal", "metallic_roughness", "emissive", "occlusion"};

// Zero is given 0 here, since subtracting 1 from its bit width would wrap. 1000 has a bit width of
// 10 and gives 9.
uint32_t floor_log2(uint32_t value) { return value == 0 ? 0 : std::bit_width(value) - 1; }

// The largest edge from `start` down, halving, whose chain of `layers` layers fits `budget`.
std::optional<uint32_t> fit_edge(uint32_t start, uint64_t layers, uint64_t texel_bytes, uint64_t budget) {
    // There is no loop condition because edge 1 always returns, one way or the other. Three layers
    // of four-byte texels in 300 bytes: edge 8 needs 12 × 85 = 1020, edge 4 needs 12 × 21 = 252,
    // so the answer is 4.
    for (uint32_t edge = std::max(start, 1u);; edge /= 2) {
        if (layers * texel_bytes * mip_chain_texels(edge) <= budget) return edge;
        if (edge == 1) return std::nullopt;
    }
}

// The map type's texture of a material (or of one of its layers); none where it names none.
const std::optional<std::string>& material_texture(const Material& material, size_t map_type) {
    // The case numbers must follow the order of kMapTypeNames; the default also takes whatever
    // lies past the last map type.
    switch (map_type) {
        case 0:
            return material.base_color_texture;
        case 1:
            return material.normal_texture;
        case 2:
            return material.metallic_roughness_texture;
        case 3:
            return material.emissive_texture;
        default:
            return material.occlusion_texture;
    }
}

}  // namespace

// at() throws std::out_of_range for an index past the last map type.
std::string_view map_type_name(size_t map_type) { return kMapTypeNames.at(map_type); }

uint64_t mip_chain_texels(uint32_t edge) {
    uint64_t total = 0;
    // The 64-bit side keeps t * t from overflowing for large edges. Odd sides round down, so 5
    // gives 25 + 4 + 1 = 30, and an edge of 0 gives 0.
    for (uint64_t t = edge; t >= 1; t /= 2) total += t * t;
    return total;
}

// Sorts the requests by wanted edge, largest first, and tries cutting that order into a shared
// head and a secondary tail. The cut that loses the fewest mip levels wins, then the one with
// fewer bytes. Without a secondary array the one cut tried is the one with every request in the
// shared array.
Result<ResidencyPlan> plan_texture_residency(std::span<const LayerRequest> requests, uint32_t max_edge,
                                             uint64_t budget, bool secondary_allowed) {
    if (max_edge == 0) return Error("Invalid texture budget");
    const size_t k = requests.size();
    std::vector<uint32_t> desired(k);
    for (size_t i = 0; i < k; ++i)
        desired[i] = requests[i].largest_side == 0 ? 1 : std::min(requests[i].largest_side, max_edge);
    std::vector<size_t> order(k);
    for (size_t i = 0; i < k; ++i) order[i] = i;
    // A stable sort leaves requests of equal edge in the order they came, so the same input gives
    // the same layers.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return desired[a] > desired[b]; });

    std::optional<ResidencyPlan> best;
    size_t best_n = 0;
    for (size_t step = 0; step <= (secondary_allowed ? k : 0); ++step) {
        const size_t n = k - step;
        // One high precision request makes the whole array it falls in eight bytes a texel, since
        // an array has a single format.
        auto texel_bytes = [&](size_t from, size_t to) {
            for (size_t i = from; i < to; ++i)
                if (requests[order[i]].high_precision) return uint64_t{8};
            return uint64_t{4};
        };
        const uint64_t b1 = texel_bytes(0, n), b2 = texel_bytes(n, k);
        // The extra layer is the reserved layer 0, which is paid for even when no request is
        // shared. The sort puts the largest wanted edge of the head first, so it alone sets where
        // the search starts.
        const auto shared_edge = fit_edge(n == 0 ? 1 : desired[order[0]], n + 1, b1, budget);
        // A cut that does not fit is skipped rather than reported, because a later one with fewer
        // shared layers may still fit.
        if (!shared_edge) continue;
        const uint64_t shared_bytes = (n + 1) * b1 * mip_chain_texels(*shared_edge);
        uint32_t secondary_edge = 1;
        uint64_t secondary_bytes = 0;
        if (n < k) {
            // The tail gets what the shared array left. The subtraction cannot wrap, because
            // fit_edge accepted the shared array within the budget.
            const auto edge = fit_edge(desired[order[n]], k - n, b2, budget - shared_bytes);
            if (!edge) continue;
            secondary_edge = *edge;
            secondary_bytes = (k - n) * b2 * mip_chain_texels(secondary_edge);
        }
        uint64_t loss = 0;
        for (size_t i = 0; i < k; ++i) {
            const uint32_t d = desired[order[i]];
            const uint32_t edge = i < n ? *shared_edge : secondary_edge;
            // A reduced image costs at least 1 even when both edges lie between the same powers of
            // two: with a shared edge of 768, an image that wants 1000 gives 9 - 9 = 0 levels and
            // is still counted as reduced.
            if (d > edge) loss += std::max<uint64_t>(1, floor_log2(d) - floor_log2(edge));
        }
        ResidencyPlan plan;
        plan.shared_edge = *shared_edge;
        plan.secondary_edge = secondary_edge;
        plan.shared_layers = static_cast<uint32_t>(n + 1);
        plan.secondary_layers = static_cast<uint32_t>(k - n);
        plan.shared_high_precision = b1 == 8;
        plan.secondary_high_precision = b2 == 8;
        plan.loss = loss;
        plan.bytes = shared_bytes + secondary_bytes;
        // On a full tie the earlier plan stays, which is the one with more shared layers.
        if (!best || loss < best->loss || (loss == best->loss && plan.bytes < best->bytes)) {
            best = std::move(plan);
            best_n = n;
        }
        // Everything shared at full size ends the search at once, even where a second array would
        // have saved bytes.
        if (n == k && loss == 0) break;
    }
    if (!best) return Error("Texture budget cannot hold one texel per layer");
    best->assignments.resize(k);
    // Results go back through the sort order to the request's own place. Shared layers start at 1
    // behind the reserved one, secondary layers at 0: with two shared requests, sorted positions 0
    // to 3 become shared 1 and 2, then secondary 0 and 1.
    for (size_t i = 0; i < k; ++i)
        best->assignments[order[i]] = i < best_n ? LayerAssignment{0, static_cast<uint32_t>(i + 1)}
                                                 : LayerAssignment{1, static_cast<uint32_t>(i - best_n)};
    return *std::move(best);
}

Result<uint32_t> plan_image_array_size(std::span<const LayerRequest> images, uint32_t device_max_layers,
                                       uint32_t device_max_edge, uint64_t budget, uint32_t max_edge) {
    // No images still plans an array of one layer with one texel.
    const uint64_t layers = std::max<uint64_t>(images.size(), 1);
    uint64_t texel_bytes = 4;
    uint32_t largest = images.empty() ? 1 : 0;
    for (const auto& image : images) {
        if (image.high_precision) texel_bytes = 8;
        largest = std::max(largest, image.largest_side);
    }
    // This check is also what ends the halving loop below: once one texel per layer fits, edge 1
    // is sure to pass.
    if (max_edge == 0 || budget < texel_bytes * layers) return Error("Invalid texture budget");
    if (images.size() >= device_max_layers) return Error("Texture array exceeds the device layer limit");
    // The lower bound of 1 covers images whose sides are all given as 0.
    uint32_t edge = std::max(1u, std::min({largest, device_max_edge, max_edge}));
    while (layers * texel_bytes * mip_chain_texels(edge) > budget) edge = std::max(1u, edge / 2);
    return edge;
}

Result<MapImageSets> collect_map_images(const Scene& scene, std::span<const ExtraTexture> extra,
                                        size_t map_type) {
    MapImageSets sets;
    // Hero images are gathered from all objects before any shared one, because add_shared leaves
    // out paths already in the hero set. An image that is hero for one object is therefore not
    // stored again for another that names it without the flag.
    for (const auto& object : scene.objects) {
        const auto& path = material_texture(object.material, map_type);
        if (object.material.hero_texture && path) sets.hero.insert(*path);
    }
    if (sets.hero.size() > 1) return Error("Only one independent hero image per map type is supported");
    auto add_shared = [&](const std::optional<std::string>& path) {
        if (path && !sets.hero.contains(*path)) sets.shared.insert(*path);
    };
    for (const auto& object : scene.objects) {
        add_shared(material_texture(object.material, map_type));
        if (!object.material.layers) continue;
        const auto& layers = *object.material.layers;
        // Layer images have no map type of their own and travel in existing ones: splat maps with
        // metallic_roughness, heights with occlusion.
        if (map_type == 2) add_shared(layers.splat_texture);
        for (const auto& layer : layers.layers) {
            if (map_type == 0) add_shared(layer.base_color_texture);
            if (map_type == 1) add_shared(layer.normal_texture);
            if (map_type == 2) add_shared(layer.metallic_roughness_texture);
            if (map_type == 4) add_shared(layer.height_texture);
        }
    }
    for (const auto& [type, path] : extra)
        if (type == map_type) add_shared(path);
    return sets;
}

Error texture_use_error(Error error, const Scene& scene, size_t map_type, const std::string& path) {
    for (const auto& object : scene.objects) {
        // An object without a texture here compares unequal to any path and is passed over.
        if (material_texture(object.material, map_type) != path) continue;
        const std::string user =
            object.name.empty() ? fmt::format("object {}", object.id) : fmt::format("\"{}\"", object.name);
        return std::move(error).context(
            fmt::format("Texture {} ({}_texture of {})", path, map_type_name(map_type), user));
    }
    // Reached when no object's own material names the path, as with textures that come from a
    // material layer or from the extra list.
    return std::move(error).context(fmt::format("Texture {} ({} map)", path, map_type_name(map_type)));
}

MaterialSamplers create_material_samplers(gpu::Device& device) {
    gpu::SamplerDesc desc;
    desc.address_u = desc.address_v = gpu::AddressMode::Repeat;
    desc.address_w = gpu::AddressMode::ClampToEdge;
    desc.mag_filter = desc.min_filter = desc.mipmap_filter = gpu::FilterMode::Linear;
    desc.lod_min = 0.0f;
    desc.lod_max = 32.0f;
    desc.label = "Repeating material sampler";
    desc.anisotropy = 16;
    MaterialSamplers samplers;
    samplers.repeating = device.create_sampler(desc);
    // The second sampler reuses the description, so any setting changed above this point applies
    // to both.
    desc.label = "Secondary material sampler";
    desc.anisotropy = 1;
    samplers.secondary = device.create_sampler(desc);
    return samplers;
}

// An image counts as reduced when the array edge is below its larger side: 1024 x 512 in an array
// of edge 512 is listed, 512 x 256 is not. The line gives the listed count against all rows.
std::optional<std::string> residency_report_line(std::span<const ResidencyReportRow> rows) {
    std::vector<std::string> reduced;
    for (const auto& row : rows)
        if (row.edge < std::max(row.width, row.height))
            reduced.push_back(fmt::format("{} {} {}x{} -> {} ({})", row.map, row.path, row.width, row.height,
                                          row.edge, row.tier));
    if (reduced.empty()) return std::nullopt;
    return fmt::format("ZEREL texture budget: {} of {} images resident below authored resolution: {}\n",
                       reduced.size(), rows.size(), fmt::join(reduced, "; "));
}

}  // namespace zerel::render
