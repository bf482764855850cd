// Ray Reconstruction inside record_frame, on the recording device with the fake runtime: the passes
// and command buffers of an evaluated frame, the evaluation record filled from the frame, and the
// portable denoiser taking over in the same frame when the evaluation or the start fails.
#include <gtest/gtest.h>

#include <map>

#include "core/scene/builtin_scenes.h"
#include "render/gpu/recording_device.h"
#include "render/ngx_bridge/ngx_runtime.h"
#include "render/renderer/renderer.h"
#include "render/tests/env_table.h"
#include "render/tests/ngx_fake.h"
#include "render/tests/raster_rig.h"

namespace zerel::test {
namespace {

using namespace zerel::render;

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
        r->settings.path_trace = true;
        r->settings.nvidia_denoise = true;
        r->settings.samples_per_frame = 4;
        resize_viewport(r->device(), r->error_slot(), r->layouts[LayoutId::PathTraceTarget], r->targets,
                        {32, 16});
        enable_ray_reconstruction(
            *r,
            [this](gpu::Device&) -> Result<NgxBridgeContext*> {
                NgxBridgeContext* context = nullptr;
                const NgxResult code =
                    ngx_bridge_init(nullptr, nullptr, &fake, nullptr, nullptr, u"/", u"/", &context);
                if (ngx_bridge_failed(code)) return ngx_failure("initialization", code);
                return context;
            },
            pipeline_thread);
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
    resize_viewport(r.device(), r.error_slot(), r.layouts[LayoutId::PathTraceTarget], r.targets, {48, 16});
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

TEST(RrRecordFrame, PipelinesFromTheirOwnThread) {
    RrRig rig(8, true);
    ASSERT_NE(rig.r->rr->slot, nullptr);
    EXPECT_EQ(rig.frame().size(), 3u);
    EXPECT_EQ(rig.r->rr->pipelines, rig.r->rr->slot->wait());
    EXPECT_FALSE(rig.r->rr->built_here);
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

}  // namespace
}  // namespace zerel::test
