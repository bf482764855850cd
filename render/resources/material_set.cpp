// Synchronous upload of a scene's material textures.
#include "render/resources/material_set.h"

#include <algorithm>

#include "core/scene/scene.h"
#include "render/resources/image_conversion.h"

namespace zerel::render {

namespace {

// The arrays created so far, released when the build fails part-way.
struct PartialSet {
    gpu::Device& device;
    MaterialTextureSet set;
    // Stays false until the set is complete, so every early return, including those inside
    // ZEREL_TRY, releases what set holds at that moment.
    bool done = false;
    ~PartialSet() {
        // Works on a half-filled set because the destroy functions test each handle before
        // releasing it.
        if (!done) destroy_material_texture_set(device, set);
    }
};

}  // namespace

bool uses_second_arrays(const TextureLayerMaps& maps) {
    for (const TextureLayerMap* map :
         {&maps.albedo, &maps.normal, &maps.material, &maps.emissive, &maps.occlusion})
        for (const auto& [path, slot] : *map)
            if (slot >= 65) return true;
    return false;
}

TextureLayerMap& layer_map(TextureLayerMaps& maps, size_t map_type) {
    switch (map_type) {
        case 0:
            return maps.albedo;
        case 1:
            return maps.normal;
        case 2:
            return maps.material;
        case 3:
            return maps.emissive;
        // Map type 4, and any larger number, ends up here.
        default:
            return maps.occlusion;
    }
}

void write_mip_chain(gpu::Device& device, const MaterialMapArray& array, uint32_t layer,
                     const std::vector<MipLevel>& chain, UploadThrottle& throttle) {
    const uint32_t texel_bytes = array.high_precision ? 8 : 4;
    uint64_t bytes = 0;
    // Stops at the shorter of the two, so a chain longer than the array's mip count does not write
    // to a level that does not exist.
    for (uint32_t j = 0; j < chain.size() && j < array.mip_levels; ++j) {
        const MipLevel& level = chain[j];
        device.write_texture({array.texture, j, 0, 0, layer}, std::as_bytes(std::span(level.bytes)),
                             level.width * texel_bytes, {level.width, level.height, 1});
        bytes += level.bytes.size();
    }
    // Counted once for the whole chain, after its writes are queued. The queued bytes can
    // therefore pass the throttle's mark by up to one chain: a 4096 RGBA8 chain alone is about 85
    // MiB.
    throttle.add(bytes);
}

MaterialMapArray build_image_array(gpu::Device& device, std::vector<Image> images, uint32_t edge,
                                   gpu::TextureFormat format) {
    // One texel format serves the whole array, so a single image of high precision widens all the
    // layers. An empty list gives false.
    const bool high = std::any_of(images.begin(), images.end(),
                                  [](const Image& image) { return is_high_precision(image.format); });
    const MaterialMapArray array = create_resident_map_array(
        device, edge, static_cast<uint32_t>(std::max<size_t>(images.size(), 1)), format, high);
    UploadThrottle throttle(device);
    // Each chain is built with the edge and precision the array was created with; otherwise the
    // level sizes and bytes per texel would not fit the texture. Images are moved in one by one,
    // so decoded pixels are given up as the upload proceeds.
    for (size_t i = 0; i < images.size(); ++i)
        write_mip_chain(device, array, static_cast<uint32_t>(i),
                        build_mip_chain(std::move(images[i]), {edge, high, is_srgb_format(format)}),
                        throttle);
    return array;
}

// Takes the map types one after another: collect the paths, decode them, plan the edges and tiers,
// create both arrays, then write the chains. The decoded images live only within their own pass of
// the loop. Binding comes last because it needs the views of all ten arrays.
Result<MaterialTextureSet> build_material_texture_set(gpu::Device& device, gpu::BindGroupLayout layout,
                                                      const Scene& scene, std::span<const ExtraTexture> extra,
                                                      const std::filesystem::path& project_root,
                                                      uint64_t budget, uint32_t requested_edge) {
    const uint32_t max_edge = std::min(device.limits().max_texture_dimension_2d, requested_edge);
    PartialSet partial{device, {}};
    MaterialTextureSet& set = partial.set;
    UploadThrottle throttle(device);
    for (size_t m = 0; m < kMapTypeCount; ++m) {
        const MapImageSets sets = ZEREL_TRY(collect_map_images(scene, extra, m));
        SlotAssignment shared = ZEREL_TRY(assign_texture_slots(sets.shared, project_root, scene, m));
        // One layer more than the number of textures must stay below the device limit: with a
        // limit of 64, 62 textures pass and 63 fail.
        if (shared.slots.size() + 1 >= device.limits().max_texture_array_layers)
            return Error("Texture array exceeds the device layer limit");
        // Filled in the order of shared.images, because plan.assignments is read back by the same
        // index. Layers are square, so the longer side counts: 2048 × 1024 asks for 2048.
        std::vector<LayerRequest> requests;
        for (const auto& [path, image] : shared.images)
            requests.push_back({std::max(image.width, image.height), is_high_precision(image.format)});
        // The last argument tells the plan whether there is no hero image; when there is one, the
        // second array is built from it below.
        const ResidencyPlan plan =
            ZEREL_TRY(plan_texture_residency(requests, max_edge, budget, sets.hero.empty()));
        const gpu::TextureFormat format = map_type_format(m);
        const bool srgb = is_srgb_format(format);
        // Both references point into partial.set, so an array is covered by the cleanup as soon as
        // it is assigned. Map type 2 uses entries 2 and 7.
        MaterialMapArray& first = set.arrays[m];
        MaterialMapArray& second = set.arrays[5 + m];
        first = create_resident_map_array(device, plan.shared_edge, plan.shared_layers, format,
                                          plan.shared_high_precision);
        TextureLayerMap& slots = layer_map(set.layers, m);
        if (!sets.hero.empty()) {
            const std::string& path = *sets.hero.begin();
            Result<Image> loaded = load_material_texture(project_root, path);
            if (!loaded) return texture_use_error(std::move(loaded).error(), scene, m, path);
            Image hero = std::move(loaded).value();
            const LayerRequest request{std::max(hero.width, hero.height), is_high_precision(hero.format)};
            const uint32_t edge =
                ZEREL_TRY(plan_image_array_size({&request, 1}, device.limits().max_texture_array_layers,
                                                device.limits().max_texture_dimension_2d, budget, max_edge));
            // The row is written before the image is moved away, as it needs the source width and
            // height.
            set.report.push_back({path, std::string(map_type_name(m)), "hero", hero.width, hero.height, edge,
                                  request.high_precision});
            std::vector<Image> heroes;
            heroes.push_back(std::move(hero));
            second = build_image_array(device, std::move(heroes), edge, format);
            // The hero image is layer 0 of the second array, hence 65 + 0.
            slots[path] = 65;
        } else {
            // Made even when no texture falls into this tier, since the bind group needs a view
            // for each of the ten entries.
            second =
                create_resident_map_array(device, plan.secondary_edge, std::max(plan.secondary_layers, 1u),
                                          format, plan.secondary_high_precision);
        }
        for (size_t i = 0; i < shared.images.size(); ++i) {
            auto& [path, image] = shared.images[i];
            const LayerAssignment at = plan.assignments[i];
            const MaterialMapArray& array = at.tier == 0 ? first : second;
            set.report.push_back({path, std::string(map_type_name(m)), at.tier == 0 ? "shared" : "secondary",
                                  image.width, image.height, array.size, array.high_precision});
            // This number, and not the one from assign_texture_slots, is what the set hands out.
            // In the shared tier it equals the array layer; layer 3 of the second array becomes
            // 68.
            slots[path] = at.tier == 0 ? at.layer : 65 + at.layer;
            write_mip_chain(device, array, at.layer,
                            build_mip_chain(std::move(image), {array.size, array.high_precision, srgb}),
                            throttle);
        }
    }
    bind_material_texture_set(device, layout, set, "Material textures");
    set.budget = budget;
    set.max_side = requested_edge;
    // Set after the last step that can return early; from here on the destructor leaves the
    // handles alone.
    partial.done = true;
    // set is a reference into partial, so without the move the result would be copied. The handles
    // now belong to the caller.
    return std::move(set);
}

// Overwrites the samplers, the buffer and the bind group without releasing earlier ones, so a set
// that already has them must have them destroyed first.
void bind_material_texture_set(gpu::Device& device, gpu::BindGroupLayout layout, MaterialTextureSet& set,
                               std::string_view label) {
    set.samplers = create_material_samplers(device);
    set.material_layers = device.create_buffer(
        {"Material layers", kMaterialLayersBytes, gpu::BufferUsage::Uniform | gpu::BufferUsage::CopyDst});
    gpu::BindGroupDesc desc{std::string(label), layout, {}};
    // Binding 1 belongs to the repeating sampler, so the arrays skip it: entry 1 goes to binding
    // 2, and entry 5, the first of the second arrays, to binding 6.
    const uint32_t array_bindings[10] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    for (size_t i = 0; i < 10; ++i) desc.entries.push_back({array_bindings[i], set.arrays[i].view});
    desc.entries.push_back({1, set.samplers.repeating});
    desc.entries.push_back({11, set.samplers.secondary});
    desc.entries.push_back({12, gpu::BufferBinding{set.material_layers, 0, 0}});
    // The samplers and the buffer were appended after the arrays; sorting brings the entries into
    // the order 0 to 12.
    std::sort(desc.entries.begin(), desc.entries.end(),
              [](const auto& a, const auto& b) { return a.binding < b.binding; });
    set.bind_group = device.create_bind_group(desc);
}

// The bind group goes first because it refers to everything released after it. The handles in the
// set are not cleared, so a set must be passed here only once.
void destroy_material_texture_set(gpu::Device& device, const MaterialTextureSet& set) {
    if (set.bind_group) device.destroy(set.bind_group);
    if (set.material_layers) device.destroy(set.material_layers);
    if (set.samplers.repeating) device.destroy(set.samplers.repeating);
    if (set.samplers.secondary) device.destroy(set.samplers.secondary);
    for (const auto& array : set.arrays) destroy_map_array(device, array);
}

}  // namespace zerel::render
