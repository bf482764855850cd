// Ray Reconstruction's start, sizing and frame passes.
#include "render/renderer/rr_frame_record.h"

#include <chrono>
#include <cstdio>

#include <fmt/core.h>

#include "render/ngx_bridge/ngx_runtime.h"
#include "render/renderer/path_trace_record.h"
#include "render/renderer/renderer.h"
#include "render/shaders/shader_texts.h"

namespace zerel::render {

namespace {

// Brings Ray Reconstruction up, keeps its eight images at the frame size and records the compute
// passes around the NGX evaluation. enable_ray_reconstruction installs the object, and
// prepare_ray_reconstruction must run before record_ray_reconstruction because it supplies the
// pipelines, context and images. The recording fills the input images, lets NGX evaluate them in a
// native command buffer placed between two encoders, then tone maps the output. The reset flag,
// frame index and status live in FrameState and are copied into RrFrameState for the evaluation
// and back afterwards.
constexpr uint32_t kRrGroup = 8;

// Rounds up so that a partial group at the edge is still dispatched: 1920 pixels give 1927 / 8 =
// 240 groups, and 1921 give 1928 / 8 = 241.
uint32_t group_count(uint32_t size, uint32_t group) { return (size + group - 1) / group; }

// Width is widened before the height is merged in, and height before its shift, since shifting a
// 32-bit value by 32 is undefined. record_ray_reconstruction unpacks the same layout.
uint64_t size_key(RenderSize size) { return uint64_t{size.width} | (uint64_t{size.height} << 32); }

bool gpu_idle(gpu::Device& device) {
    return std::holds_alternative<gpu::PollStatus>(device.poll(gpu::PollMode::Wait));
}

void unavailable(FrameState& f, const Error& error) {
    f.reconstruction_status = "NVIDIA Ray Reconstruction unavailable: " + error.one_line();
}

// Groups 0 to 2 as the path tracer binds them, and the frame images as group 3.
void bind_rr_groups(Renderer& r, gpu::CommandEncoder& encoder, gpu::BindGroup images) {
    encoder.set_bind_group(0, r.scene_bind_group);
    encoder.set_bind_group(1, r.materials.bind_group);
    encoder.set_bind_group(2, r.targets->bind_groups[r.frame.history_index]);
    encoder.set_bind_group(3, images);
}

}  // namespace

RayReconstruction::RayReconstruction(gpu::Device& device, NgxContextSource source,
                                     std::function<RrPipelineSet()> build,
                                     std::shared_ptr<SetOnceSlot<RrPipelineSet>> slot)
    : context_source(std::move(source)), build(std::move(build)), slot(std::move(slot)), device_(device) {}

RayReconstruction::~RayReconstruction() {
    release_frame_resources();
    // The feature has been released by now, so the context goes last. If the wait fails the
    // context is left alone, as the GPU may still be using it.
    if (context && gpu_idle(device_)) ngx_bridge_destroy(context);
    if (slot) slot->wait();  // the thread's set holds objects of this device
}

void RayReconstruction::release_frame_resources() {
    // Returning early spares the blocking GPU wait below when there is nothing to release, as on
    // the first sizing.
    if (!images && !state.feature_created) return;
    if (images) {
        device_.destroy(images->bind_group);
        for (size_t i = 0; i < 8; ++i) {
            device_.destroy(images->views[i]);
            device_.destroy(images->textures[i]);
        }
        images.reset();
    }
    const bool idle = gpu_idle(device_);
    // A failed release is only printed, because teardown and resizing have no caller that could
    // act on it.
    if (state.feature_created && idle && context)
        if (const NgxResult code = ngx_bridge_release_feature(context); ngx_bridge_failed(code))
            fmt::print(stderr, "ZEREL: {}\n", ngx_failure("feature release", code).one_line());
    // With this cleared, the next record_ray_reconstruction clears output image 7 again before it
    // is used.
    state.feature_created = false;
}

namespace {
// Covers just the formats that kRrImageFormats uses. A new format there needs a case here too, or
// create_ngx_frame_images fails.
std::optional<uint32_t> ngx_vulkan_format(gpu::TextureFormat format) {
    switch (format) {
        case gpu::TextureFormat::Rgba16Float:
            return 97;
        case gpu::TextureFormat::R32Float:
            return 100;
        case gpu::TextureFormat::Rg32Float:
            return 103;
        default:
            return std::nullopt;
    }
}
}  // namespace

Result<std::array<NgxFrameImage, 8>> create_ngx_frame_images(
    gpu::Device& device, RenderSize size, const std::array<gpu::TextureFormat, 8>& formats) {
    namespace TU = gpu::TextureUsage;
    // Value-initialised, so the cleanup can tell the slots that were never reached from those that
    // hold handles.
    std::array<NgxFrameImage, 8> made{};
    // Destroys each view before its texture. If image 3 fails, images 0 to 3 are cleaned up and
    // the untouched slots 4 to 7 are skipped.
    const auto fail = [&](const char* message) -> Result<std::array<NgxFrameImage, 8>> {
        for (NgxFrameImage& image : made) {
            if (image.view) device.destroy(image.view);
            if (image.texture) device.destroy(image.texture);
        }
        return Error(message);
    };
    for (uint32_t i = 0; i < 8; ++i) {
        // Image 7 also needs RenderAttachment because record_ray_reconstruction clears it through
        // a render pass.
        const uint32_t usage =
            TU::CopySrc | TU::TextureBinding | TU::StorageBinding | (i == 7 ? TU::RenderAttachment : 0);
        NgxFrameImage& image = made[i];
        image.texture = device.create_texture(
            {"NVIDIA RR linear image", size.width, size.height, 1, 1, formats[i], usage});
        image.view = device.create_view(image.texture, {"NVIDIA RR linear image"});
        const gpu::NativeImage native = device.native_image(image.view);
        if (!native.image) return fail("Vulkan image unavailable");
        if (!native.view) return fail("Vulkan image view unavailable");
        const std::optional<uint32_t> format = ngx_vulkan_format(formats[i]);
        if (!format) return fail("Unsupported NGX texture format");
        image.native = {native.image, native.view, *format, size.width, size.height, 0};
    }
    return made;
}

// Keeps the images while the size is unchanged. Otherwise the old set is released before the new
// one is created, so a failure leaves images empty and the next prepare_ray_reconstruction tries
// again.
Status RayReconstruction::ensure_frame_images(RenderSize size) {
    if (images && images->size_key == size_key(size)) return ok_status();
    release_frame_resources();
    const std::array<NgxFrameImage, 8> created =
        ZEREL_TRY(create_ngx_frame_images(device_, size, kRrImageFormats));
    RrFrameImages made;
    made.size_key = size_key(size);
    std::vector<gpu::BindGroupEntry> entries;
    for (uint32_t i = 0; i < 8; ++i) {
        made.textures[i] = created[i].texture;
        made.views[i] = created[i].view;
        entries.push_back({i, made.views[i]});
    }
    // Needs pipelines to be set already, which prepare_ray_reconstruction does before it asks for
    // images.
    made.bind_group =
        device_.create_bind_group({"NVIDIA RR frame images", pipelines->images_layout, entries});
    images = made;
    return ok_status();
}

void enable_ray_reconstruction(Renderer& r, NgxContextSource source, bool start_thread) {
    gpu::Device& device = r.device();
    const std::array<gpu::BindGroupLayout, 3> layouts = {r.layouts[LayoutId::Scene],
                                                         r.layouts[LayoutId::MaterialTextures],
                                                         r.layouts[LayoutId::PathTraceTarget]};
    const bool hardware = (device.features() & gpu::Feature::RayQuery) != 0;
    // Captures shared handles and copies instead of the renderer, because the closure may run on
    // the pipeline thread; the shared device stays alive for as long as the closure does.
    std::function<RrPipelineSet()> build = [device = r.shared_device(), layouts, cache = r.cache_handle(),
                                            hardware] {
        ShaderTexts texts = stored_shader_texts();
        texts.texel_scene = texel_scene_reads(*device, hardware);
        return build_rr_pipelines(device, layouts, cache, texts, hardware);
    };
    std::shared_ptr<SetOnceSlot<RrPipelineSet>> slot;
    // The thread gets a copy of build, and the original moves into RayReconstruction below. With
    // no slot, the first frame that wants the set calls it.
    if (start_thread)
        slot = start_rr_pipeline_thread<RrPipelineSet>(build, r.pipeline_cache, process_environment());
    // Material uploads with Ray Reconstruction on prewarm its tables once the thread has them.
    if (slot && r.prewarm)
        r.prewarm->set_ray_reconstruction([slot]() -> std::optional<RayReconstructionTables> {
            const RrPipelineSet& set = slot->wait();
            return RayReconstructionTables{set->trace, set->trace_without_light_sampling, set->inputs,
                                           set->present};
        });
    r.rr = std::make_unique<RayReconstruction>(device, std::move(source), std::move(build), std::move(slot));
}

bool prepare_ray_reconstruction(Renderer& r, RenderSize size) {
    FrameState& f = r.frame;
    if (!r.rr || !r.settings.path_trace || !r.settings.nvidia_denoise) return false;
    RayReconstruction& rr = *r.rr;
    // A non-null context marks a finished start, so a failed start is attempted again on the next
    // call. The pipelines aren't rebuilt then, since the slot or built_here still holds them.
    if (!rr.context) {
        const auto start = std::chrono::steady_clock::now();
        rr.pipelines = rr_pipelines_for_frame(rr.slot, rr.built_here, rr.build);
        const double waited =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (waited >= 100.0) fmt::print(stderr, "ZEREL: waited {:.0f} ms for NVIDIA RR pipelines\n", waited);
        if (r.device().limits().max_storage_textures_per_shader_stage < 8) {
            unavailable(f, Error("Vulkan device was not created with DLSS resource limits"));
            return false;
        }
        auto context = rr.context_source(r.device());
        if (!context) {
            unavailable(f, context.error());
            return false;
        }
        // A successful result can still carry a null pointer, which would look like "not started"
        // if it were stored.
        if (!*context) {
            unavailable(f, Error("NVIDIA NGX returned an empty context"));
            return false;
        }
        rr.context = *context;
        // A new context has no feature and no history, so the old state is dropped and the
        // accumulated history is reset.
        rr.state = {};
        f.reconstruction_reset = true;
    }
    // Compares the size here as well as in ensure_frame_images, so that history is reset only when
    // the images are really replaced.
    if (!rr.images || rr.images->size_key != size_key(size)) {
        f.reconstruction_reset = true;
        if (Status made = rr.ensure_frame_images(size); !made) {
            unavailable(f, made.error());
            return false;
        }
    }
    return true;
}

// After a scene change while active, the first frame writes the old transforms, the second writes
// the current models so that motion returns to zero, and later frames write nothing until the next
// change.
void upload_previous_transforms(Renderer& r, bool active) {
    SceneUpload& up = *r.scene_upload;
    // Records past the instance capacity have no room in the buffer and are left out.
    const size_t count = std::min<size_t>(up.records.size(), r.scene_buffers.instance_capacity);
    if (active && up.previous_upload != PreviousTransformUpload::Current && count > 0) {
        std::vector<Mat4> transforms(count);
        // An instance beyond the end of the previous list has no earlier transform. Using its own
        // model gives it no motion.
        for (size_t i = 0; i < count; ++i)
            transforms[i] =
                up.previous_upload == PreviousTransformUpload::WriteList && i < up.previous_transforms.size()
                    ? up.previous_transforms[i]
                    : up.records[i].record.model;
        // The transforms start right after the triangles, matching the buffer that
        // create_bvh_buffers sizes.
        r.device().write_buffer(r.scene_buffers.bvh.geometry,
                                r.mesh_geometry.triangles.size() * kTriangleBytes,
                                std::as_bytes(std::span(transforms)));
    }
    // WriteList advances even when inactive, because its list describes only the frame of the
    // change. WriteModels waits for an active frame, since the buffer would otherwise keep old
    // transforms.
    if (up.previous_upload == PreviousTransformUpload::WriteList)
        up.previous_upload = PreviousTransformUpload::WriteModels;
    else if (up.previous_upload == PreviousTransformUpload::WriteModels && active)
        up.previous_upload = PreviousTransformUpload::Current;
}

bool record_ray_reconstruction(Renderer& r, gpu::CommandEncoder& encoder,
                               std::vector<gpu::CommandBuffer>& buffers, const OrbitCamera& camera,
                               float far_plane, GpuTimings::Frame& timing) {
    FrameState& f = r.frame;
    RayReconstruction& rr = *r.rr;
    gpu::Device& device = r.device();
    rr.far_distance = far_plane;
    RrFrameState& state = rr.state;
    state.history_reset = f.reconstruction_reset;
    state.successful_frames = f.reconstruction_frame_index;
    state.status = f.reconstruction_status;
    // Every return goes through here, so whatever rr_evaluate changes in the state reaches the
    // frame, on failure too.
    const auto settle = [&](bool ok) {
        f.reconstruction_status = state.status;
        f.reconstruction_reset = state.history_reset;
        f.reconstruction_frame_index = static_cast<uint32_t>(state.successful_frames);
        return ok;
    };
    if (!rr.images) {
        // rr_evaluate words the failure; nothing was recorded for the images.
        return settle(rr_evaluate(state, rr.context, nullptr, false, {}, RrClock::now()));
    }
    const RrFrameImages& images = *rr.images;
    // The narrowing cast keeps the low 32 bits, the width; the shift brings down the height.
    const uint32_t width = static_cast<uint32_t>(images.size_key),
                   height = static_cast<uint32_t>(images.size_key >> 32);
    if (!state.feature_created)
        encoder.begin_render_pass(
            {"Initialize NVIDIA output",
             {{images.views[7], gpu::LoadOp::Clear, gpu::StoreOp::Store, {0, 0, 0, 1}}}});
    if (!state.feature_created) encoder.end_pass();
    encoder.begin_compute_pass("Prepare NVIDIA Ray Reconstruction inputs",
                               f.timings ? f.timings->pass_writes(timing, kRrInputsPair) : std::nullopt);
    bind_rr_groups(r, encoder, images.bind_group);
    encoder.set_pipeline(rr.pipelines->inputs->get(frame_base_key(r)));
    encoder.dispatch(group_count(width, kRrGroup), group_count(height, kRrGroup));
    encoder.end_pass();
    // Has to follow the inputs pass, which writes these images, and precede the native evaluation,
    // which reads them.
    encoder.transition_resources(ray_reconstruction_image_states(images.textures));

    NgxBridgeEvalInputs inputs{};
    // The order must match kRrImageFormats and the binding numbers: slot i receives image i.
    NgxBridgeImage* slots[8] = {&inputs.color,
                                &inputs.depth,
                                &inputs.motion_vectors,
                                &inputs.diffuse_albedo,
                                &inputs.specular_albedo,
                                &inputs.normals_roughness,
                                &inputs.specular_hit_distance,
                                &inputs.output};
    for (size_t i = 0; i < 8; ++i) *slots[i] = ngx_frame_image(device, images.views[i]);
    const Vec3 eye = camera.eye();
    const auto view =
        rr_world_to_view({eye.x, eye.y, eye.z}, {camera.target.x, camera.target.y, camera.target.z});
    // The height is raised to at least 1 so that the aspect ratio never divides by zero; 1920 by
    // 1080 gives about 1.78.
    const auto clip =
        rr_view_to_clip(camera.fov_degrees, float(width) / float(std::max(height, 1u)), rr.far_distance);
    std::copy(view.begin(), view.end(), inputs.world_to_view);
    std::copy(clip.begin(), clip.end(), inputs.view_to_clip);

    // Everything so far runs before the evaluation; the rest of the frame after it.
    if (f.timings) f.timings->write(timing, encoder, kRrEvaluationPair, false, false);
    // The order in buffers is the order of the work: inputs first, then the native evaluation,
    // with the new encoder left for the caller to finish.
    buffers.push_back(std::move(encoder).finish());
    encoder = gpu::CommandEncoder("Present NVIDIA reconstruction");
    bool evaluated = false;
    std::optional<gpu::CommandBuffer> native =
        device.record_native_now("Native NVIDIA reconstruction", [&](void* command_buffer) {
            evaluated = rr_evaluate(state, rr.context, command_buffer, true, inputs, RrClock::now());
        });
    if (!native) evaluated = rr_evaluate(state, rr.context, nullptr, true, inputs, RrClock::now());
    if (f.timings) f.timings->write(timing, encoder, kRrEvaluationPair, true, false);
    if (!evaluated) {
        // The native commands are thrown away, while the inputs buffer stays in buffers and the
        // caller carries on in the new encoder.
        if (native) device.discard(*native);
        return settle(false);
    }
    buffers.push_back(std::move(*native));
    encoder.begin_compute_pass("Tone map NVIDIA Ray Reconstruction output",
                               f.timings ? f.timings->pass_writes(timing, kRrPresentPair) : std::nullopt);
    // The bindings set earlier belong to the finished encoder, so the new one needs its own.
    bind_rr_groups(r, encoder, images.bind_group);
    encoder.set_pipeline(rr.pipelines->present->get(frame_base_key(r)));
    encoder.dispatch(group_count(width, kRrGroup), group_count(height, kRrGroup));
    encoder.end_pass();
    return settle(true);
}

}  // namespace zerel::render
