// Bind-group layout tables.
#include "render/lib/bind_group_layouts.h"

namespace zerel::render {

namespace {

using gpu::BindGroupLayoutEntry;
using gpu::BindingType;
using gpu::ViewDimension;
namespace S = gpu::Stage;

// Stage bits for the tables below, joined with | when several stages see one binding.
constexpr uint32_t V = S::Vertex, F = S::Fragment, C = S::Compute;

// This and the helpers below each build one table row and leave the other fields at their
// defaults. A row that needs more, such as a dynamic offset or a depth sample type, is changed
// after the call.
BindGroupLayoutEntry uniform(uint32_t binding, uint32_t stages) {
    return {.binding = binding, .stages = stages, .type = BindingType::UniformBuffer};
}
BindGroupLayoutEntry storage(uint32_t binding, uint32_t stages) {
    return {.binding = binding, .stages = stages, .type = BindingType::StorageBuffer};
}
BindGroupLayoutEntry read_only(uint32_t binding, uint32_t stages) {
    return {.binding = binding, .stages = stages, .type = BindingType::ReadOnlyStorageBuffer};
}
BindGroupLayoutEntry texel_buffer(uint32_t binding, uint32_t stages) {
    return {.binding = binding, .stages = stages, .type = BindingType::TexelBuffer};
}
BindGroupLayoutEntry texture(uint32_t binding, uint32_t stages, ViewDimension dimension = ViewDimension::D2) {
    return {.binding = binding, .stages = stages, .type = BindingType::Texture, .dimension = dimension};
}
BindGroupLayoutEntry texture_array(uint32_t binding, uint32_t stages) {
    return texture(binding, stages, ViewDimension::D2Array);
}
BindGroupLayoutEntry sampler(uint32_t binding, uint32_t stages) {
    return {.binding = binding, .stages = stages, .type = BindingType::Sampler};
}

}  // namespace

bool texel_scene_reads(const gpu::Device& device, bool hardware_rt) {
    const gpu::Limits& limits = device.limits();
    // Texel buffers replace storage reads only if they can span the largest storage binding at 16
    // bytes an element. For example, 65536 elements cover 1 MiB, which is too little for a 128 MiB
    // binding limit. The product is widened to 64 bits because 2^28 elements times 16 would wrap
    // to 0 in 32 bits.
    return !hardware_rt && device.adapter().info.device_type == gpu::DeviceType::Cpu &&
           uint64_t{limits.max_texel_buffer_elements} * 16u >= limits.max_storage_buffer_binding_size;
}

// Builds the description without touching a device, so equal arguments give equal layouts. Only
// Scene depends on hardware_rt; Scene and PathTraceTarget depend on texel_scene. Bind groups and
// shaders must be made for the same two flags, or their binding types will not match.
gpu::BindGroupLayoutDesc bind_group_layout_desc(LayoutId id, bool hardware_rt, bool texel_scene) {
    switch (id) {
        case LayoutId::Scene: {
            // Changes only the type: bindings 2 and 3 keep their numbers and stages in both modes.
            const auto scene_rows = [&](uint32_t binding, uint32_t stages) {
                return texel_scene ? texel_buffer(binding, stages) : read_only(binding, stages);
            };
            gpu::BindGroupLayoutDesc d{
                "Scene layout",
                {uniform(0, V | F | C), read_only(1, V | F | C), scene_rows(2, F | C), scene_rows(3, C)}};
            // Without hardware ray tracing these numbers stay unused and later bindings keep
            // theirs, so the two modes differ only by the added entries.
            if (hardware_rt) {
                d.entries.push_back({.binding = 4, .stages = C, .type = BindingType::AccelerationStructure});
                d.entries.push_back({.binding = 5, .stages = C, .type = BindingType::AccelerationStructure});
            }
            for (auto e : {uniform(7, C), read_only(8, V | F | C), texture_array(9, C), sampler(10, C),
                           uniform(11, V | F | C), texture(12, F | C), texture(13, F | C)})
                d.entries.push_back(e);
            // These are additional bindings; none of the entries above is replaced by them.
            if (texel_scene)
                for (auto e : {texel_buffer(kSceneObjectTexels, F | C), texel_buffer(kSceneCameraTexels, F),
                               texel_buffer(kSceneAtmosphereTexels, F)})
                    d.entries.push_back(e);
            return d;
        }
        case LayoutId::MaterialTextures:
            return {
                "Material textures",
                {texture_array(0, F | C), sampler(1, F | C), texture_array(2, F | C), texture_array(3, F | C),
                 texture_array(4, F | C), texture_array(5, F | C), texture_array(6, F | C),
                 texture_array(7, F | C), texture_array(8, F | C), texture_array(9, F | C),
                 texture_array(10, F | C), sampler(11, F | C), uniform(12, F | C)}};
        case LayoutId::PathTraceTarget: {
            // As in Scene, bindings 3 and 4 switch type but keep their numbers.
            const auto target_rows = [&](uint32_t binding) {
                return texel_scene ? texel_buffer(binding, C) : read_only(binding, C);
            };
            gpu::BindGroupLayoutDesc d{"Path trace target",
                                       {{.binding = 0,
                                         .stages = C,
                                         .type = BindingType::StorageTexture,
                                         .storage_format = gpu::TextureFormat::Rgba16Float},
                                        storage(1, C),
                                        storage(2, C),
                                        target_rows(3),
                                        target_rows(4),
                                        storage(5, C),
                                        read_only(kTargetTraceCut, C)}};
            // The denoise passes' reads of what other passes write: texel views beside the writes.
            if (texel_scene)
                for (uint32_t binding : {kTargetTexelAccumulation, kTargetTexelGuides, kTargetTexelHistory})
                    d.entries.push_back(texel_buffer(binding, C));
            return d;
        }
        case LayoutId::ViewmodelProbeSampling:
            return {"Viewmodel probe sampling", {read_only(0, F), uniform(1, F)}};
        case LayoutId::VolumeSunShadows:
            // Binding numbers need not start at 0 or be contiguous; they only have to be unique
            // within their group.
            return {"Volume sun shadows", {read_only(6, C), read_only(7, C), storage(8, C)}};
        case LayoutId::ViewmodelProbeUpdate:
            return {"Viewmodel probe update", {storage(6, C), uniform(7, C)}};
        case LayoutId::ParticleCompute: {
            BindGroupLayoutEntry stage = uniform(6, C);
            // The offset is supplied when the group is bound, so one bind group can select
            // different 16-byte pieces of a buffer.
            stage.has_dynamic_offset = true;
            stage.min_binding_size = 16;
            return {"Particle compute layout",
                    {uniform(0, C), read_only(1, C), storage(2, C), storage(3, C), storage(4, C),
                     storage(5, C), stage, storage(7, C), storage(8, C), read_only(9, C)}};
        }
        case LayoutId::ParticleDraw:
            return {"Particle draw layout",
                    {uniform(0, V | F), read_only(1, V | F), read_only(2, V | F), read_only(3, V),
                     read_only(4, F)}};
        case LayoutId::ParticleSprites:
            return {"Particle sprites", {texture_array(0, V | F), sampler(1, F)}};
        case LayoutId::ParticleDepthAndGuides: {
            BindGroupLayoutEntry depth = texture(0, F);
            // A depth texture has to be declared with the depth sample type, which the helper does
            // not set.
            depth.sample_type = gpu::SampleType::Depth;
            return {"Particle depth and primary guides", {depth, read_only(1, F)}};
        }
        case LayoutId::PostStack:
            return {"Post stack",
                    {texture(0, F | C), sampler(1, F | C), uniform(2, V | F | C), storage(3, V | F | C),
                     texture(4, F | C)}};
    }
    // Reached only for a value that no case handles. The switch has no default, which lets
    // compilers warn about an enumerator left out, and the result is a description without
    // entries.
    return {};
}

// Each row lists its groups in set order: "Path trace layout" has Scene at set 0, MaterialTextures
// at set 1 and PathTraceTarget at set 2. A row's position is also its index in
// BindGroupLayouts::pipeline_layouts, so creation and lookup must both walk this same table.
std::span<const PipelineLayoutTable> pipeline_layout_tables() {
    using L = LayoutId;
    // Static storage keeps the returned span valid after the call.
    static const PipelineLayoutTable kTables[] = {
        {"Particle simulation", {L::ParticleCompute, std::nullopt, std::nullopt}},
        {"Particle HDR composition", {L::ParticleDraw, L::ParticleSprites, L::ParticleDepthAndGuides}},
        {"Raster layout", {L::Scene, L::MaterialTextures, L::ViewmodelProbeSampling}},
        {"Path trace layout", {L::Scene, L::MaterialTextures, L::PathTraceTarget}},
        {"Volume sun shadows", {L::Scene, L::MaterialTextures, L::VolumeSunShadows}},
        {"Viewmodel probes", {L::Scene, L::MaterialTextures, L::ViewmodelProbeUpdate}},
        {"Viewmodel raster", {L::Scene, L::MaterialTextures, L::ViewmodelProbeSampling}},
        {"Post stack", {L::PostStack, std::nullopt, std::nullopt}},
    };
    return kTables;
}

// Finds the row by exact label and returns the layout at the same index; an unknown label gives a
// default handle. It relies on pipeline_layouts having been filled by create_bind_group_layouts,
// with one element for each row.
gpu::PipelineLayout BindGroupLayouts::pipeline_layout(std::string_view label) const {
    const auto tables = pipeline_layout_tables();
    for (size_t i = 0; i < tables.size(); ++i)
        if (tables[i].label == label) return pipeline_layouts[i];
    return {};
}

// Makes the bind-group layouts first, because the pipeline layouts are assembled from their
// handles. Pipeline layouts that name the same LayoutId share one handle, so the five that begin
// with Scene and MaterialTextures agree on sets 0 and 1.
BindGroupLayouts create_bind_group_layouts(gpu::Device& device, bool hardware_rt, bool texel_scene) {
    BindGroupLayouts result;
    // The cast needs the LayoutId values to run from 0 to kLayoutCount - 1 without gaps.
    for (size_t i = 0; i < kLayoutCount; ++i)
        result.layouts[i] = device.create_bind_group_layout(
            bind_group_layout_desc(static_cast<LayoutId>(i), hardware_rt, texel_scene));
    result.texel_reads = texel_scene;
    for (const auto& table : pipeline_layout_tables()) {
        gpu::PipelineLayoutDesc desc{std::string(table.label), {}};
        // Empty slots are dropped, not kept as empty sets, so "Post stack" gets a single group.
        // They must come last in a row: one placed before a used slot would move the later groups
        // to lower set numbers.
        for (const auto& group : table.groups)
            if (group) desc.groups.push_back(result[*group]);
        // Appended in table order, which the lookup by index depends on.
        result.pipeline_layouts.push_back(device.create_pipeline_layout(desc));
    }
    return result;
}

}  // namespace zerel::render
