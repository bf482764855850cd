// Post-stack objects and per-frame recording.
#include "render/renderer/post_stack.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace zerel::render {

namespace {

using namespace gpu;

// Drives post processing from the CPU side: pipelines, buffers and a sampler are made once, then
// each frame uploads one settings record and records its passes on the given encoder.
// `record_post_stack` is the entry point per frame. It may meter exposure in a compute pass, may
// run bloom down and back up a mip chain, and ends with the display pass. The created objects are
// passed in as const, while the state object carries the last frame time, the bloom chain and the
// bind groups from one frame to the next.
constexpr double kMaxFrameSeconds = 0.25;
// Caps the chain for large targets: a 1920 × 1080 frame halves to 960 × 540, which would allow 10
// levels, and stops at 6, the last being 30 × 16.
constexpr uint32_t kMaxBloomLevels = 6;

// Returns the description rather than the pipeline so that `display_pipeline` can add its fragment
// constants before creation.
RenderPipelineDesc post_pipeline_desc(PipelineLayout layout, ShaderModule module, const char* label,
                                      const char* entry, TextureFormat format,
                                      std::optional<BlendState> blend = {}) {
    RenderPipelineDesc desc;
    desc.label = label;
    desc.layout = layout;
    desc.vertex_module = desc.fragment_module = module;
    desc.vertex_entry = "vs_main";
    desc.fragment_entry = entry;
    desc.targets = {{format, blend}};
    return desc;
}

RenderPipeline post_pipeline(Device& device, PipelineLayout layout, ShaderModule module, const char* label,
                             const char* entry, TextureFormat format, std::optional<BlendState> blend = {}) {
    return device.create_render_pipeline(post_pipeline_desc(layout, module, label, entry, format, blend));
}

// Pass groups live until the next frame's post stack: the encoder refers to them until submission.
BindGroup post_bind_group(Device& device, const PostStackObjects& objects, PostStackState& state,
                          TextureView source, TextureView bloom) {
    // Every pass shares this five-entry layout, so slot 4 needs a view even where bloom is not
    // read; such passes give the 1 × 1 disabled texture.
    return state.pass_groups.emplace_back() =
               device.create_bind_group({"Post pass",
                                         objects.layout,
                                         {{0, source},
                                          {1, objects.linear_clamp},
                                          {2, BufferBinding{objects.settings}},
                                          {3, BufferBinding{objects.adapted_exposure}},
                                          {4, bloom}}});
}

void fullscreen_pass(Device& device, CommandEncoder& encoder, const PostStackObjects& objects,
                     PostStackState& state, const char* label, TextureView target, LoadOp load,
                     RenderPipeline pipeline, TextureView source, TextureView bloom) {
    // The opaque black clear colour matters only when `load` is Clear.
    encoder.begin_render_pass({label, {{target, load, StoreOp::Store, {0, 0, 0, 1}}}, {}, {}});
    encoder.set_pipeline(pipeline);
    encoder.set_bind_group(0, post_bind_group(device, objects, state, source, bloom));
    // No vertex buffer is bound: `vs_main` has to derive the three positions from the vertex
    // index.
    encoder.draw(3, 1);
    encoder.end_pass();
}

void ensure_bloom_chain(Device& device, PostStackState& state, uint32_t width, uint32_t height) {
    // Keyed by the render size, not the halved one, so an unchanged size costs nothing and any
    // change rebuilds texture and views together.
    if (state.bloom_chain && state.bloom_for_width == width && state.bloom_for_height == height) return;
    for (TextureView view : state.bloom_views) device.destroy(view);
    if (state.bloom_chain) device.destroy(state.bloom_chain);
    const BloomChainSize size = bloom_chain_size(width, height);
    // Each level is rendered by one pass and sampled by another, hence both usages.
    state.bloom_chain = device.create_texture(
        {"Bloom chain", size.width, size.height, 1, size.levels, TextureFormat::Rgba16Float,
         TextureUsage::TextureBinding | TextureUsage::RenderAttachment});
    state.bloom_views.clear();
    // Each view covers exactly one mip level, so the index in `bloom_views` is the level. The
    // passes rely on this to read one level while rendering into its neighbour.
    for (uint32_t level = 0; level < size.levels; ++level)
        state.bloom_views.push_back(
            device.create_view(state.bloom_chain, {"Bloom chain", ViewDimension::D2, level, 1, 0, 1}));
    state.bloom_for_width = width;
    state.bloom_for_height = height;
}

}  // namespace

PostStackObjects create_post_stack_objects(Device& device, BindGroupLayout layout,
                                           PipelineLayout pipeline_layout, std::string_view source) {
    PostStackObjects o;
    o.layout = layout;
    ShaderModule module = device.create_shader_module({"Post stack", std::string(source)});
    o.disabled_bloom = device.create_texture(
        {"Disabled bloom", 1, 1, 1, 1, TextureFormat::Rgba16Float, TextureUsage::TextureBinding});
    o.disabled_bloom_view = device.create_view(o.disabled_bloom, {"Disabled bloom"});
    SamplerDesc sampler{"Post linear clamp"};
    sampler.mag_filter = sampler.min_filter = FilterMode::Linear;
    o.linear_clamp = device.create_sampler(sampler);
    o.settings = device.create_buffer(
        {"Post settings", sizeof(PostRecord), BufferUsage::Uniform | BufferUsage::CopyDst});
    // Room for one four-float value that stays on the GPU between frames; CopyDst lets
    // `record_post_stack` reset it.
    o.adapted_exposure =
        device.create_buffer({"Adapted exposure", 16, BufferUsage::Storage | BufferUsage::CopyDst});
    // Held through a shared pointer so that `display_pipeline` can extend the cache behind a const
    // reference, and copies of the objects share it. It must be set before the next line, which
    // reads its layout and module.
    o.display = std::make_shared<PostDisplayPipelines>(PostDisplayPipelines{pipeline_layout, module, {}});
    o.to_display = display_pipeline(device, o, post_display_variant(build_post_record({}, 1.0f, {}, 0.0f)));
    o.bloom_prefilter = post_pipeline(device, pipeline_layout, module, "Bloom prefilter", "bloom_prefilter",
                                      TextureFormat::Rgba16Float);
    o.bloom_downsample = post_pipeline(device, pipeline_layout, module, "Bloom downsample",
                                       "bloom_downsample", TextureFormat::Rgba16Float);
    // Mixes by the blend constant, which the upsample passes set to the bloom radius: result =
    // source × r + target × (1 − r). With r = 0.25, a source of 4 over a target of 8 gives 1 + 6 =
    // 7.
    const BlendComponent constant{BlendFactor::Constant, BlendFactor::OneMinusConstant, BlendOperation::Add};
    o.bloom_upsample = post_pipeline(device, pipeline_layout, module, "Bloom upsample", "bloom_upsample",
                                     TextureFormat::Rgba16Float, BlendState{constant, constant});
    o.eye_adaptation =
        device.create_compute_pipeline({"Eye adaptation", pipeline_layout, module, "exposure_main"});
    return o;
}

RenderPipeline display_pipeline(Device& device, const PostStackObjects& objects, PostDisplayVariant variant) {
    PostDisplayPipelines& display = *objects.display;
    // A missing key inserts an empty handle, and the reference lets the new pipeline be stored in
    // place for later frames.
    RenderPipeline& pipeline = display.compiled[{variant.stages, variant.tone_mapper}];
    if (!pipeline) {
        RenderPipelineDesc desc = post_pipeline_desc(display.layout, display.module, "Linear HDR to display",
                                                     "fs_main", TextureFormat::Rgba8Unorm);
        // The constants are the same two values as the map key; a further constant would have to
        // join the key, or different variants would share a pipeline.
        desc.fragment_constants = {{"POST_STAGES", static_cast<double>(variant.stages)},
                                   {"TONE_MAPPER", static_cast<double>(variant.tone_mapper)}};
        pipeline = device.create_render_pipeline(desc);
    }
    return pipeline;
}

// Leaves `to_display` alive, as `objects` still holds it. The module goes too, so no variant may
// be requested from these objects afterwards.
void destroy_display_variants(Device& device, const PostStackObjects& objects) {
    if (!objects.display) return;
    for (const auto& [key, pipeline] : objects.display->compiled)
        if (pipeline != objects.to_display) device.destroy(pipeline);
    objects.display->compiled.clear();
    device.destroy(objects.display->module);
}

BloomChainSize bloom_chain_size(uint32_t render_width, uint32_t render_height) {
    const uint32_t w = std::max(render_width / 2, 1u), h = std::max(render_height / 2, 1u);
    // The bit width of the smaller side counts the halvings down to 1. A 100 × 40 frame gives 50 ×
    // 20 and bit_width(20) = 5 levels: 50 × 20, 25 × 10, 12 × 5, 6 × 2 and 3 × 1.
    const uint32_t levels = std::min<uint32_t>(std::bit_width(std::min(w, h)), kMaxBloomLevels);
    return {w, h, levels};
}

void record_post_stack(Device& device, CommandEncoder& encoder, const PostStackObjects& objects,
                       PostStackState& state, const PostFrame& frame) {
    const PostProcess& post = *frame.post;
    for (BindGroup group : state.pass_groups) device.destroy(group);
    state.pass_groups.clear();
    // The first frame has no predecessor and counts as zero seconds. Later ones are capped, so a 3
    // s stall advances the adaptation by only 0.25 s.
    double seconds = 0.0;
    if (state.last_frame)
        seconds =
            std::min(std::chrono::duration<double>(frame.now - *state.last_frame).count(), kMaxFrameSeconds);
    state.last_frame = frame.now;
    const bool auto_exposure = post.auto_exposure.enabled;
    // Only the switch from off to on clears the value, so adaptation does not resume from what an
    // earlier period left behind.
    if (auto_exposure && !state.auto_exposure_was_on) {
        const std::byte zeros[16]{};
        device.write_buffer(objects.adapted_exposure, 0, zeros);
    }
    state.auto_exposure_was_on = auto_exposure;
    // A `now` earlier than the last frame's would give a negative step; it becomes zero. The same
    // record later picks the display variant, which keeps the uploaded settings and the pipeline
    // in agreement.
    const PostRecord record =
        build_post_record(post, frame.exposure, frame.screen, static_cast<float>(std::max(seconds, 0.0)));
    device.write_buffer(objects.settings, 0, std::as_bytes(std::span(&record, 1)));

    // Recorded ahead of the bloom and display passes, which bind the same exposure buffer and so
    // see this frame's value.
    if (auto_exposure) {
        encoder.begin_compute_pass("Meter exposure");
        encoder.set_pipeline(objects.eye_adaptation);
        encoder.set_bind_group(
            0, post_bind_group(device, objects, state, frame.linear_hdr, objects.disabled_bloom_view));
        encoder.dispatch(1, 1, 1);
        encoder.end_pass();
    }

    TextureView bloom = objects.disabled_bloom_view;
    // With bloom off the chain is neither created nor resized; one from earlier frames stays for
    // when bloom returns.
    if (post.bloom.intensity > 0.0f) {
        ensure_bloom_chain(device, state, frame.width, frame.height);
        const auto& views = state.bloom_views;
        const TextureView off = objects.disabled_bloom_view;
        fullscreen_pass(device, encoder, objects, state, "Bloom prefilter", views[0], LoadOp::Clear,
                        objects.bloom_prefilter, frame.linear_hdr, off);
        for (size_t m = 1; m < views.size(); ++m)
            fullscreen_pass(device, encoder, objects, state, "Bloom downsample", views[m], LoadOp::Clear,
                            objects.bloom_downsample, views[m - 1], off);
        // From the smallest level up: with three levels, level 2 blends into 1, then 1 into 0. A
        // chain always has at least one level, so `size() - 1` cannot wrap, and a single level
        // skips the loop.
        for (size_t m = views.size() - 1; m >= 1; --m) {
            // Load keeps the downsampled image that the blend mixes with; clearing would lose that
            // level's own detail. The pass is written out because `fullscreen_pass` sets no blend
            // constant.
            encoder.begin_render_pass(
                {"Bloom upsample", {{views[m - 1], LoadOp::Load, StoreOp::Store}}, {}, {}});
            encoder.set_pipeline(objects.bloom_upsample);
            const float r = post.bloom.radius;
            encoder.set_blend_constant({r, r, r, r});
            encoder.set_bind_group(0, post_bind_group(device, objects, state, views[m], off));
            encoder.draw(3, 1);
            encoder.end_pass();
        }
        bloom = views[0];
    }
    fullscreen_pass(device, encoder, objects, state, "Final tone mapping", frame.viewport_color,
                    LoadOp::Clear, display_pipeline(device, objects, post_display_variant(record)),
                    frame.linear_hdr, bloom);
}

}  // namespace zerel::render
