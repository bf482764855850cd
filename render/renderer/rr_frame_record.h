// Ray Reconstruction in the frame recording: starting it (pipelines and the NGX context), sizing
// its eight frame images, and the passes and evaluation of a frame, with the fall-back to the
// portable denoiser when anything fails.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/math/orbit_camera.h"
#include "core/result.h"
#include "render/gpu/gpu.h"
#include "render/lib/viewport_targets.h"
#include "render/ngx_bridge/ray_reconstruction_frame.h"
#include "render/profiling/gpu_timings.h"
#include "render/renderer/rr_pipeline_thread.h"
#include "render/renderer/rr_pipelines.h"

namespace zerel::render {

class Renderer;

// Where the NGX context comes from: the runtime on an NGX-capable device (tests give a fake).
using NgxContextSource = std::function<Result<NgxBridgeContext*>(gpu::Device&)>;
using RrPipelineSet = std::shared_ptr<const RrPipelines>;

struct RrFrameImages {
    std::array<gpu::Texture, 8> textures{};
    std::array<gpu::TextureView, 8> views{};
    gpu::BindGroup bind_group;  // "NVIDIA RR frame images"
    uint64_t size_key = 0;      // width in the low 32 bits, height in the high 32 bits
};

// One frame image as NGX receives it: the texture, its default view and their Vulkan handles.
struct NgxFrameImage {
    gpu::Texture texture;
    gpu::TextureView view;
    NgxBridgeImage native{};
};

// The eight frame images in index order, each with its Vulkan handles and format (97, 100 or 103);
// the first failure destroys what was made and is returned.
Result<std::array<NgxFrameImage, 8>> create_ngx_frame_images(
    gpu::Device& device, RenderSize size, const std::array<gpu::TextureFormat, 8>& formats);

// The renderer's Ray Reconstruction. Without a context source it is unavailable and frames never
// try it; with one, the first frame that wants it takes the pipelines and creates the context.
class RayReconstruction {
public:
    RayReconstruction(gpu::Device& device, NgxContextSource source, std::function<RrPipelineSet()> build,
                      std::shared_ptr<SetOnceSlot<RrPipelineSet>> slot);
    ~RayReconstruction();
    RayReconstruction(const RayReconstruction&) = delete;
    RayReconstruction& operator=(const RayReconstruction&) = delete;

    // Drops the images and bind group and releases the NGX feature (after the GPU is idle).
    void release_frame_resources();
    Status ensure_frame_images(RenderSize size);

    NgxContextSource context_source;
    std::function<RrPipelineSet()> build;
    std::shared_ptr<SetOnceSlot<RrPipelineSet>> slot;  // none: the frame builds the set itself
    std::optional<RrPipelineSet> built_here;
    RrPipelineSet pipelines;
    NgxBridgeContext* context = nullptr;  // the started state
    std::optional<RrFrameImages> images;
    RrFrameState state;  // feature, evaluation time; status and resets mirror the frame's
    float far_distance = 1000.0f;

private:
    gpu::Device& device_;
};

// Makes Ray Reconstruction available to the renderer; with `start_thread` the pipelines compile
// ahead on "zerel-rr-pipelines".
void enable_ray_reconstruction(Renderer& r, NgxContextSource source, bool start_thread);

// Steps 18.1-18.3: start and size; whether Ray Reconstruction is active this frame.
bool prepare_ray_reconstruction(Renderer& r, RenderSize size);

// Step 19: the previous transforms the motion vectors need, written once per scene change.
void upload_previous_transforms(Renderer& r, bool active);

// Timestamp pairs: the inputs pass, the evaluation (an encoder pair) and the tone map.
inline constexpr uint32_t kRrInputsPair = 8, kRrEvaluationPair = 9, kRrPresentPair = 14;

// Step 31, after "Trace rays": the inputs pass, the evaluation on its own command buffer and the
// tone map of its output. On success `encoder` is the new "Present NVIDIA reconstruction" encoder
// and the finished buffers are in `buffers`; false means the portable denoiser runs now, in
// `encoder` (which may have been replaced as well).
bool record_ray_reconstruction(Renderer& r, gpu::CommandEncoder& encoder,
                               std::vector<gpu::CommandBuffer>& buffers, const OrbitCamera& camera,
                               float far_plane, GpuTimings::Frame& timing);

}  // namespace zerel::render
