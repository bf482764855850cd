// A raster frame without the renderer object, for GPU tests: placeholder textures, the scene,
// material and probe bind groups, the built-in cube and sphere, the "Sky and ground" and
// "Instanced PBR" pipelines, and the post stack into an 8-bit image.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/image/image.h"
#include "core/math/orbit_camera.h"
#include "core/scene/scene.h"
#include "render/gpu/gpu.h"
#include "render/scene/gpu_records.h"

namespace zerel::test {

struct RasterRender {
    Image image;               // RGBA8, rows top to bottom
    std::vector<float> depth;  // reversed depth per pixel
    uint32_t draws = 0;
};

// Renders the scene's cubes and spheres (meshes and textures are not uploaded here); with
// `slice_instances`, the frame goes to the device in slices of that many instances, one after another.
// `sky_features` is the background's SKY_IMAGES, all of the sky compiled in unless given. The
// albedo and normal arrays hold a checker at layer 1, which the scene's records use only as
// `edit_record` sets them. With `draw_variants` each draw takes the variant of what its records
// share, as the renderer's draws do.
RasterRender render_raster_scene(gpu::Device& device, const Scene& scene, const OrbitCamera& camera,
                                 uint32_t width, uint32_t height, uint32_t uv_modes = 0,
                                 std::optional<uint32_t> slice_instances = std::nullopt,
                                 uint32_t sky_features = 15,
                                 const std::function<void(ObjectRecord&)>& edit_record = {},
                                 bool draw_variants = false);

// Share of pixels whose largest channel difference exceeds `tolerance`.
double differing_share(const Image& a, const Image& b, int tolerance);

// The GLSL text of render/shaders/<name>.
std::string shader_file(const char* name);

// Writes a PNG under build/test-artifacts/.
void keep_artifact(const std::string& name, const Image& image);

// The material playground seen from the front, as its golden images were made.
OrbitCamera playground_camera();

// The labels of the render and compute passes the buffers begin, in order.
std::vector<std::string> pass_labels(const std::vector<gpu::CommandBuffer>& buffers);

}  // namespace zerel::test
