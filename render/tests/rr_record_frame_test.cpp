// Ray Reconstruction inside record_frame, on the recording device with the fake runtime: the passes
// and command buffers of an evaluated frame, the evaluation record filled from the frame, and the
// portable denoiser taking over in the same frame when the evaluation or the start fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "core/scene/builtin_scenes.h"
#include "render/device/device_config.h"
#include "render/gpu/recording_device.h"
#include "render/ngx_bridge/ngx_runtime.h"
#include "render/renderer/renderer.h"
#include "render/tests/env_table.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/ngx_fake.h"
#include "render/tests/raster_rig.h"
#include "render/tests/shader_constants.h"
#include "tests/eventually.h"

namespace zerel::test {
namespace {

using namespace zerel::render;

// Path tracing at `size` with Ray Reconstruction from the stand-in runtime.
void trace_with_fake_reconstruction(Renderer& r, BoundNgxFake& fake, RenderSize size, uint32_t samples,
                                    bool pipeline_thread) {
    r.settings.path_trace = true;
    r.settings.nvidia_denoise = true;
    r.settings.samples_per_frame = samples;
    resize_viewport(r.device(), r.error_slot(), r.layouts, r.targets, size);
    enable_ray_reconstruction(
        r,
        [&fake](gpu::Device&) -> Result<NgxBridgeContext*> {
            NgxBridgeContext* context = nullptr;
            const NgxResult code =
                ngx_bridge_init(nullptr, nullptr, &fake, nullptr, nullptr, u"/", u"/", &context);
            if (ngx_bridge_failed(code)) return ngx_failure("initialization", code);
            return context;
        },
        pipeline_thread);
}

struct RrRig {
    BoundNgxFake fake;
    std::shared_ptr<gpu::RecordingDevice> device;
    std::unique_ptr<Renderer> r;
    Scene scene = material_playground_scene();

    explicit RrRig(uint32_t storage_textures = 8, bool pipeline_thread = false, uint64_t features = 0) {
        gpu::Limits limits;
        limits.max_storage_textures_per_shader_stage = storage_textures;
        device = std::make_shared<gpu::RecordingDevice>(gpu::Adapter{}, features, limits);
        auto built = Renderer::create(device, GpuErrorSlot(), gpu_test_environment());
        EXPECT_TRUE(built.ok()) << built.error().one_line();
        r = std::move(*built);
        trace_with_fake_reconstruction(*r, fake, {32, 16}, 4, pipeline_thread);
    }
    std::vector<gpu::CommandBuffer> frame() { return record_frame(*r, {&scene, playground_camera()}); }
};

std::vector<std::string> buffer_labels(const std::vector<gpu::CommandBuffer>& buffers) {
    std::vector<std::string> labels;
    for (const auto& b : buffers) labels.push_back(b.label);
    return labels;
}

// Timestamp queries a frame's buffers write: pass begin/end writes by label and encoder-level writes.
struct TimestampQueries {
    std::map<std::string, std::pair<uint32_t, uint32_t>> passes;
    std::vector<std::vector<uint32_t>> encoder;  // per buffer
};
TimestampQueries timestamp_queries(const std::vector<gpu::CommandBuffer>& buffers) {
    TimestampQueries found;
    for (const auto& b : buffers) {
        found.encoder.emplace_back();
        for (const auto& c : b.commands) {
            if (const auto* pass = std::get_if<gpu::cmd::BeginComputePass>(&c); pass && pass->timestamps)
                found.passes[pass->label] = {pass->timestamps->begin_index.value_or(~0u),
                                             pass->timestamps->end_index.value_or(~0u)};
            if (const auto* write = std::get_if<gpu::cmd::WriteTimestamp>(&c))
                found.encoder.back().push_back(write->index);
        }
    }
    return found;
}

// The frame images carry their Vulkan handles and formats; a format NGX does not take ends the
// creation and leaves nothing behind.
TEST(RrRecordFrame, FrameImagesAndTheirVulkanFormats) {
    gpu::RecordingDevice device;
    const size_t before = device.live_objects();
    auto made = create_ngx_frame_images(device, {16, 8}, kRrImageFormats);
    ASSERT_TRUE(made.ok()) << made.error().one_line();
    std::vector<uint32_t> formats;
    for (const NgxFrameImage& image : *made) {
        EXPECT_NE(image.native.image, 0u);
        EXPECT_NE(image.native.view, 0u);
        EXPECT_EQ(image.native.width, 16u);
        EXPECT_EQ(image.native.height, 8u);
        formats.push_back(image.native.format);
    }
    EXPECT_EQ(formats, (std::vector<uint32_t>{97, 100, 103, 97, 97, 97, 100, 97}));
    for (const NgxFrameImage& image : *made) {
        device.destroy(image.view);
        device.destroy(image.texture);
    }
    auto formats_with_bytes = kRrImageFormats;
    formats_with_bytes[3] = gpu::TextureFormat::Rgba8Unorm;
    auto refused = create_ngx_frame_images(device, {16, 8}, formats_with_bytes);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().one_line(), "Unsupported NGX texture format");
    EXPECT_EQ(device.live_objects(), before);
}

TEST(RrRecordFrame, ItsPassesAndEvaluationCarryTheirTimestampPairs) {
    for (const bool evaluates : {true, false}) {
        RrRig rig(8, false, gpu::Feature::TimestampQuery | gpu::Feature::TimestampQueryInsideEncoders);
        if (!evaluates) rig.fake.evaluate_code = 0xBAD00003u;
        const TimestampQueries q = timestamp_queries(rig.frame());
        // A failed evaluation's native buffer is discarded.
        ASSERT_EQ(q.encoder.size(), evaluates ? 3u : 2u) << evaluates;
        EXPECT_EQ(q.passes.at("Prepare NVIDIA Ray Reconstruction inputs"), std::make_pair(16u, 17u));
        // Query 18 closes the viewport encoder; 19 opens the present encoder, also after a failure.
        EXPECT_EQ(q.encoder[0], (std::vector<uint32_t>{0, 18})) << evaluates;
        ASSERT_FALSE(q.encoder.back().empty());
        EXPECT_EQ(q.encoder.back().front(), 19u) << evaluates;
        EXPECT_EQ(q.passes.count("Tone map NVIDIA Ray Reconstruction output"), evaluates ? 1u : 0u);
        if (evaluates)
            EXPECT_EQ(q.passes.at("Tone map NVIDIA Ray Reconstruction output"), std::make_pair(28u, 29u));
        else
            EXPECT_EQ(q.passes.count("Denoise and tone map"), 1u);
    }
}

TEST(RrRecordFrame, EvaluatedFramesRecordThePreparationEvaluationAndToneMap) {
    RrRig rig;
    auto buffers = rig.frame();
    EXPECT_EQ(buffer_labels(buffers),
              (std::vector<std::string>{"ZEREL viewport", "Native NVIDIA reconstruction",
                                        "Present NVIDIA reconstruction"}));
    EXPECT_EQ(pass_labels(buffers),
              (std::vector<std::string>{"Trace rays", "Initialize NVIDIA output",
                                        "Prepare NVIDIA Ray Reconstruction inputs",
                                        "Tone map NVIDIA Ray Reconstruction output", "Final tone mapping"}));
    // The images reach the runtime in their shader-read and storage states.
    bool transitioned = false;
    for (const auto& c : buffers[0].commands)
        if (const auto* t = std::get_if<gpu::cmd::TransitionResources>(&c))
            transitioned = t->textures.size() == 8;
    EXPECT_TRUE(transitioned);
    EXPECT_EQ(rig.fake.evaluations, 1);
    EXPECT_EQ(rig.fake.numbers["Width"], 32);
    EXPECT_EQ(rig.fake.numbers["Reset"], 1);
    EXPECT_FLOAT_EQ(rig.fake.numbers["Jitter.Offset.X"], -rr_pixel_jitter(0)[0]);
    EXPECT_FLOAT_EQ(rig.fake.numbers["Jitter.Offset.Y"], -rr_pixel_jitter(0)[1]);
    EXPECT_GE(rig.fake.numbers["FrameTimeDeltaInMsec"], 1.0);
    EXPECT_LE(rig.fake.numbers["FrameTimeDeltaInMsec"], 100.0);
    ASSERT_EQ(rig.fake.resources.size(), 2u);  // colour and output, sized as the frame
    for (const NgxBridgeResource& image : rig.fake.resources) {
        EXPECT_EQ(image.width, 32u);
        EXPECT_EQ(image.height, 16u);
        EXPECT_NE(image.image, 0u);
    }
    EXPECT_EQ(rig.r->frame.reconstruction_status, kRrActive);
    EXPECT_EQ(rig.r->frame.reconstruction_frame_index, 1u);
    EXPECT_FALSE(rig.r->frame.reconstruction_reset);
    // With Ray Reconstruction the samples never accumulate.
    EXPECT_EQ(rig.r->frame.accumulated_samples, 4u);

    // The second frame keeps the feature: no clear, no reset, the next jitter.
    buffers = rig.frame();
    EXPECT_EQ(buffers.size(), 3u);
    EXPECT_EQ(pass_labels(buffers),
              (std::vector<std::string>{"Trace rays", "Prepare NVIDIA Ray Reconstruction inputs",
                                        "Tone map NVIDIA Ray Reconstruction output", "Final tone mapping"}));
    EXPECT_EQ(rig.fake.numbers["Reset"], 0);
    EXPECT_FLOAT_EQ(rig.fake.numbers["Jitter.Offset.X"], -rr_pixel_jitter(1)[0]);
    EXPECT_EQ(rig.r->frame.reconstruction_frame_index, 2u);

    // A new size releases the feature and makes new images: the next evaluation creates it again.
    Renderer& r = *rig.r;
    resize_viewport(r.device(), r.error_slot(), r.layouts, r.targets, {48, 16});
    EXPECT_EQ(rig.frame().size(), 3u);
    EXPECT_EQ(rig.fake.releases, 1);
    EXPECT_EQ(rig.fake.numbers["Width"], 48);
    EXPECT_EQ(rig.fake.numbers["Reset"], 1);
    // Dropping the renderer releases the images, the pipeline set and the context.
    rig.r.reset();
    EXPECT_EQ(rig.device->live_objects(), 0u);
    EXPECT_EQ(rig.fake.releases, 2);
    EXPECT_EQ(rig.fake.shutdowns, 1);
}

// The constants of the pipeline each compute pass of the frame sets, by pass label.
std::map<std::string, std::map<std::string, double>> pass_constants(
    const gpu::RecordingDevice& device, const std::vector<gpu::CommandBuffer>& buffers) {
    std::map<std::string, std::map<std::string, double>> found;
    std::string pass;
    for (const auto& b : buffers)
        for (const auto& c : b.commands) {
            if (const auto* begin = std::get_if<gpu::cmd::BeginComputePass>(&c)) pass = begin->label;
            if (const auto* set = std::get_if<gpu::cmd::SetComputePipeline>(&c)) {
                const gpu::ComputePipelineDesc& desc = device.compute_pipeline(set->pipeline);
                found[pass] = effective_constants(device.shader_module(desc.module).source, desc.constants);
                found[pass]["entry " + desc.entry_point] = 1;
            }
        }
    return found;
}

// The reconstruction's trace shares a pixel's primary hit between its samples only when it takes
// more than one; the inputs and output passes never carry that switch, and every pass reuses the
// first sample's guide.
TEST(RrRecordFrame, TheTraceSharesPrimaryHitsWhenAPixelTakesSeveralSamples) {
    for (const uint32_t samples : {1u, 4u}) {
        RrRig rig;
        rig.r->settings.samples_per_frame = samples;
        const auto constants = pass_constants(*rig.device, rig.frame());
        const auto& trace = constants.at("Trace rays");
        EXPECT_EQ(trace.at("entry rr_trace_main"), 1) << samples;
        EXPECT_EQ(trace.at("SHARED_PRIMARY"), samples > 1 ? 1.0 : 0.0) << samples;
        EXPECT_EQ(trace.at("reuse_rr_primary"), 1.0) << samples;
        for (const char* pass :
             {"Prepare NVIDIA Ray Reconstruction inputs", "Tone map NVIDIA Ray Reconstruction output"}) {
            EXPECT_EQ(constants.at(pass).at("SHARED_PRIMARY"), 0.0) << samples << " " << pass;
            EXPECT_EQ(constants.at(pass).at("reuse_rr_primary"), 1.0) << samples << " " << pass;
        }
    }
}

TEST(RrRecordFrame, PipelinesFromTheirOwnThread) {
    RrRig rig(8, true);
    ASSERT_NE(rig.r->rr->slot, nullptr);
    EXPECT_EQ(rig.frame().size(), 3u);
    EXPECT_EQ(rig.r->rr->pipelines, rig.r->rr->slot->wait());
    EXPECT_FALSE(rig.r->rr->built_here);
}

// A material upload in a traced session with Ray Reconstruction on compiles the reconstruction's
// variants once their thread has the tables, so the next frame compiles none of them itself.
TEST(RrRecordFrame, MaterialUploadsPrewarmTheReconstructionPipelines) {
    RrRig rig(8, true);
    const auto rr_compiles = [&](size_t from) {
        const std::vector<std::string> log = rig.device->log();
        return std::count_if(log.begin() + std::ptrdiff_t(from), log.end(), [](const std::string& line) {
            return line.starts_with("create_compute_pipeline rr_");
        });
    };
    const size_t built = rig.device->log().size();
    rig.r->prewarm->prewarm(rig.scene, rig.r->settings, rig.r->hardware_rt(), env_of({}));
    ASSERT_TRUE(eventually([&] { return rig.r->prewarm->idle(); }, "the prewarm thread"));
    EXPECT_EQ(rr_compiles(built), 3);  // the trace, the inputs and the tone map
    const size_t prewarmed = rig.device->log().size();
    EXPECT_EQ(rig.frame().size(), 3u);
    EXPECT_EQ(rr_compiles(prewarmed), 0);
}

TEST(RrRecordFrame, FailedEvaluationDenoisesTheSameFrameThePortableWay) {
    RrRig rig;
    rig.fake.evaluate_code = 0xBAD00003u;
    const auto buffers = rig.frame();
    EXPECT_EQ(buffer_labels(buffers),
              (std::vector<std::string>{"ZEREL viewport", "Present NVIDIA reconstruction"}));
    EXPECT_EQ(pass_labels(buffers),
              (std::vector<std::string>{
                  "Trace rays", "Initialize NVIDIA output", "Prepare NVIDIA Ray Reconstruction inputs",
                  "Reproject temporal denoise history", "Denoise and tone map", "Final tone mapping"}));
    EXPECT_EQ(
        rig.r->frame.reconstruction_status,
        "NVIDIA Ray Reconstruction failed: NVIDIA NGX Ray Reconstruction evaluation failed: 0xbad00003");
    EXPECT_TRUE(rig.r->frame.reconstruction_reset);
    EXPECT_EQ(rig.r->frame.reconstruction_frame_index, 0u);

    // The next frame tries again, as a reset.
    rig.fake.evaluate_code = 1;
    EXPECT_EQ(rig.frame().size(), 3u);
    EXPECT_EQ(rig.fake.numbers["Reset"], 1);
    EXPECT_EQ(rig.r->frame.reconstruction_status, kRrActive);
}

TEST(RrRecordFrame, StartFailuresLeaveThePortablePath) {
    struct Case {
        uint32_t storage_textures;
        NgxResult init_code;
        const char* status;
    };
    const Case cases[] = {
        {4, 1,
         "NVIDIA Ray Reconstruction unavailable: Vulkan device was not created with DLSS resource limits"},
        {8, 0xBAD00001u,
         "NVIDIA Ray Reconstruction unavailable: NVIDIA NGX initialization failed: 0xbad00001"},
    };
    for (const Case& c : cases) {
        RrRig rig(c.storage_textures);
        rig.fake.init_code = c.init_code;
        const auto buffers = rig.frame();
        EXPECT_EQ(buffer_labels(buffers), std::vector<std::string>{"ZEREL viewport"}) << c.status;
        EXPECT_EQ(pass_labels(buffers),
                  (std::vector<std::string>{"Trace rays", "Reproject temporal denoise history",
                                            "Denoise and tone map", "Final tone mapping"}));
        EXPECT_EQ(rig.r->frame.reconstruction_status, c.status);
        EXPECT_EQ(rig.fake.evaluations, 0);
    }
}

// ---- On lavapipe, with the stand-in runtime ----

// A real device traces the reconstruction's frame: its trace and inputs kernels run from the
// production module, and the evaluation is the stand-in's, which records nothing.
class RrFrameOnLavapipe : public GpuTest {};

// Two samples a pixel, so the later one reuses the first's primary hit. Every guide holds the
// material of what it shows beside it: each cube's roughness and metallic, 0.85 and 0 for the
// ground and the sky, no glass flag, and a glossy distance only where the first sample went glossy.
TEST_F(RrFrameOnLavapipe, ATracedFrameKeepsEachGuidesMaterial) {
    const gpu::Adapter* adapter = software_adapter(*instance_);
    gpu::DeviceRequest request;
    request.label = "reconstruction device";
    request.limits.max_storage_buffer_binding_size = request.limits.max_buffer_size = 0;
    request.limits.max_storage_textures_per_shader_stage = 8;
    render::configure_device(*adapter, request, test::device_test_environment());
    std::vector<std::string> errors;
    auto made = instance_->create_device(*adapter, request);
    ASSERT_TRUE(made.ok()) << made.error().one_line();
    std::shared_ptr<gpu::Device> device = std::move(*made);
    device->set_error_callback([&](const std::string& message) { errors.push_back(message); });
    BoundNgxFake fake;  // outlives the renderer, which ends the context
    auto built = Renderer::create(device, GpuErrorSlot(), gpu_test_environment());
    ASSERT_TRUE(built.ok()) << built.error().one_line();
    std::unique_ptr<Renderer> r = std::move(*built);
    constexpr uint32_t w = 16, h = 8;
    trace_with_fake_reconstruction(*r, fake, {w, h}, 2, false);

    struct Cube {
        float x, roughness, metallic;
    };
    const Cube cubes[] = {{-0.6f, 0.25f, 1.0f}, {0.6f, 0.8f, 0.0f}};
    Scene scene;
    for (const Cube& c : cubes) {
        Object cube;
        cube.id = static_cast<uint32_t>(scene.objects.size() + 1);
        cube.transform.position = {c.x, 1.0f, 0.0f};
        cube.material.color = {0.9f, 0.8f, 0.7f};
        cube.material.roughness = c.roughness;
        cube.material.metallic = c.metallic;
        scene.objects.push_back(cube);
    }
    const uint32_t written = r->frame.history_index;
    auto buffers = record_frame(*r, {&scene, OrbitCamera{{0, 1, 0}, 0.0f, 0.0f, 4.0f, 45.0f}});
    ASSERT_FALSE(buffers.empty());
    device->submit(std::move(buffers));
    frame_submitted(*r);
    EXPECT_EQ(r->frame.reconstruction_status, kRrActive);

    const auto read = [&](gpu::Buffer source, uint64_t size) {
        gpu::Buffer readback = device->create_buffer(
            {"guide readback", size, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
        gpu::CommandEncoder encoder("guide readback");
        encoder.copy_buffer(source, 0, readback, 0, size);
        device->submit({std::move(encoder).finish()});
        std::vector<Vec4> values(size / sizeof(Vec4));
        device->map_read(readback, 0, size, [&](Result<std::span<const std::byte>> mapped) {
            if (mapped) std::memcpy(values.data(), mapped->data(), size);
        });
        device->poll(gpu::PollMode::Wait, std::nullopt, kGpuWaitLimitMs);
        device->destroy(readback);
        return values;
    };
    const std::vector<Vec4> guides = read(r->targets->guides[written], w * h * 32);
    const std::vector<Vec4> history = read(r->targets->history[written], w * h * 16);
    std::map<int, Vec4> material_of;  // guide index → the first pixel's lanes
    int glossy = 0;
    for (uint32_t i = 0; i < w * h; ++i) {
        const int index = static_cast<int>(guides[i * 2 + 1].w);
        const Vec4 kept = history[i];
        EXPECT_EQ(kept.w, 0.0f) << i;
        EXPECT_TRUE(kept.z == -1.0f || kept.z >= 0.0f) << i;
        glossy += kept.z >= 0.0f;
        const auto [first, added] = material_of.emplace(index, kept);
        EXPECT_NEAR(kept.x, first->second.x, 1e-6f) << i;
        EXPECT_EQ(kept.y, first->second.y) << i;
    }
    ASSERT_EQ(material_of.size(), 4u) << "sky, ground and the two cubes";
    EXPECT_NEAR(material_of.at(-2).x, 0.85f, 1e-6f);
    EXPECT_NEAR(material_of.at(-1).x, 0.85f, 1e-6f);
    // The cubes' records come in scene order.
    for (int k = 0; k < 2; ++k) {
        EXPECT_NEAR(material_of.at(k).x, cubes[k].roughness, 1e-3f) << k;
        EXPECT_EQ(material_of.at(k).y, cubes[k].metallic) << k;
    }
    EXPECT_GT(glossy, 0);
    EXPECT_TRUE(errors.empty()) << errors.front();
    EXPECT_FALSE(r->error_slot().flagged());
    r.reset();
    device->poll(gpu::PollMode::Wait, std::nullopt, kGpuWaitLimitMs);
}

}  // namespace
}  // namespace zerel::test
