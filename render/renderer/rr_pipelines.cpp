// Building the Ray Reconstruction pipeline set.
#include "render/renderer/rr_pipelines.h"

namespace zerel::render {

// Builds and owns the GPU objects shared by the tracing, input and presentation pipelines.
// build_rr_pipelines creates the group 3 layout, then the pipeline layout and the module, and
// hands all three to an RrPipelines that destroys them later. It then attaches four lazy variant
// sets made from that one module and layout, which differ in entry point and constants.
RrPipelines::RrPipelines(std::shared_ptr<gpu::Device> device, gpu::BindGroupLayout images_layout,
                         gpu::PipelineLayout layout, gpu::ShaderModule module)
    : images_layout(images_layout), layout(layout), module(module), device_(std::move(device)) {}

RrPipelines::~RrPipelines() {
    // The variant sets are let go first because their pipelines come from the module and layout
    // destroyed below. device_ is a member, so it outlives this body.
    trace.reset();
    trace_without_light_sampling.reset();
    inputs.reset();
    present.reset();
    device_->destroy(module);
    device_->destroy(layout);
    device_->destroy(images_layout);
}

std::vector<gpu::BindGroupLayoutEntry> rr_images_layout_entries() {
    std::vector<gpu::BindGroupLayoutEntry> entries;
    // Images 0 to 6 are written by shaders and need their exact storage format. Image 7 is read as
    // a texture, so its entry below names none.
    for (uint32_t i = 0; i < 7; ++i)
        entries.push_back({.binding = i,
                           .stages = gpu::Stage::Compute,
                           .type = gpu::BindingType::StorageTexture,
                           .storage_format = kRrImageFormats[i]});
    entries.push_back({.binding = 7, .stages = gpu::Stage::Compute, .type = gpu::BindingType::Texture});
    return entries;
}

std::shared_ptr<const RrPipelines> build_rr_pipelines(const std::shared_ptr<gpu::Device>& shared_device,
                                                      const std::array<gpu::BindGroupLayout, 3>& groups,
                                                      gpu::PipelineCache cache, const ShaderTexts& texts,
                                                      bool hardware) {
    gpu::Device& device = *shared_device;
    const gpu::BindGroupLayout images =
        device.create_bind_group_layout({"NVIDIA RR inputs and output", rr_images_layout_entries()});
    const gpu::PipelineLayout layout = device.create_pipeline_layout(
        {"NVIDIA RR input and presentation", {groups[0], groups[1], groups[2], images}});
    const gpu::ShaderModule module = device.create_shader_module(
        {"NVIDIA RR guide generation", rr_guide_generation_source(texts, hardware)});
    // From here the set owns the three handles, and its destructor frees them.
    auto set = std::make_shared<RrPipelines>(shared_device, images, layout, module);
    const auto constants = path_tracer_override_constants(device.limits());
    // Copied so that the override reaches only this variant; both tracing sets run the same entry
    // point, and a LIGHT_SAMPLING of 0 sets this one apart.
    auto without_light_sampling = constants;
    without_light_sampling.emplace_back("LIGHT_SAMPLING", 0.0);
    set->trace = PipelineVariants::lazy(device, layout, module, "rr_trace_main", "rr_trace_main", hardware,
                                        constants, cache);
    set->trace_without_light_sampling =
        PipelineVariants::lazy(device, layout, module, "rr_trace_main without light sampling",
                               "rr_trace_main", hardware, without_light_sampling, cache);
    set->inputs = PipelineVariants::lazy(device, layout, module, "rr_inputs_main", "rr_inputs_main", hardware,
                                         {}, cache);
    set->present = PipelineVariants::lazy(device, layout, module, "rr_present_main", "rr_present_main",
                                          hardware, {}, cache);
    return set;
}

}  // namespace zerel::render
