// The path integrator on the GPU with plain stand-ins for the shading it calls (a uniform sky, a
// flat ground colour, untextured materials): sky pixels, accumulation across frames, a vertex
// count of 0, and thin glass passes that use no path vertex.
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include <gtest/gtest.h>

#include "core/math/orbit_camera.h"
#include "render/shaders/shader_texts.h"
#include "render/tests/gpu_test_device.h"
#include "render/tests/pt_traversal_rig.h"

namespace zerel::test {
namespace {

using namespace zerel::gpu;

constexpr uint32_t kSize = 8;
constexpr uint32_t kPixels = kSize * kSize;

// Uniform sky, no fog, a flat ground colour, the object colour as an untextured material.
constexpr const char* kShadingStandIns = R"(
struct MaterialSurface { vec3 color; vec3 normal; float roughness; float metallic; vec3 emission; float occlusion; };
// No images in this test: sprites read as white, stores work out their value and drop it.
#define textureSize(image, level) ivec3(1)
#define textureLod(image, coordinate, level) vec4(1.0)
#define imageStore(image, p, v) (v)
layout(set = 0, binding = 4, std430) buffer Accumulation { vec4 accumulation[]; };
// The trace cut, as the frame sets it.
layout(set = 0, binding = 16, std430) readonly buffer TraceCut { uint trace_cut; };
layout(set = 0, binding = 5, std430) buffer Guides { vec4 guides[]; };
layout(set = 0, binding = 6, std430) readonly buffer PreviousGuides { vec4 previous_guides[]; };
layout(set = 0, binding = 12, std430) readonly buffer PreviousHistory { vec4 previous_history[]; };
layout(set = 0, binding = 13, std430) buffer History { vec4 history[]; };
vec3 sky_cone(vec3 dir, float spread) { return atmosphere.zenith.rgb; }
vec3 sky(vec3 dir) { return sky_cone(dir, 0.0); }
float fog_opacity(vec3 origin, vec3 dir, float distance, bool is_sky) { return 0.0; }
vec3 fog_inscatter(vec3 dir) { return vec3(0.0); }
vec3 ground_color(vec3 p) { return atmosphere.nadir.rgb; }
float fresnel(float c, float f0) { return f0 + (1.0 - f0) * pow(1.0 - clamp(c, 0.0, 1.0), 5.0); }
vec3 fresnel(float c, vec3 f0) { return f0 + (1.0 - f0) * pow(1.0 - clamp(c, 0.0, 1.0), 5.0); }
vec3 rough_fresnel(float c, vec3 f0, float r) { return f0 + (max(vec3(1.0 - r), f0) - f0) * pow(1.0 - clamp(c, 0.0, 1.0), 5.0); }
vec3 water_body(Object o, vec3 p, vec3 v) { return vec3(0.0); }
vec3 water_sun(vec3 n, vec3 v, float r) { return vec3(0.0); }
float surface_noise(vec2 p) { return 0.5; }
const uint MAP_NORMAL = 1u;
float uv_period(Object o) { return 0.0; }
bool second_array(float layer) { return layer >= 64.5; }
vec3 mesh_tangent(vec3 n, vec4 t) { return t.xyz; }
vec3 mesh_bitangent(vec3 n, vec3 t, float w) { return cross(n, t) * w; }
MaterialSurface sample_surface_grad(Object o, SurfaceFrame f, vec3 gn, vec2 dx, vec2 dy) {
    return MaterialSurface(min(o.color.rgb, vec3(1.0)), gn, clamp(o.material.x, 0.04, 1.0), o.material.y,
                           o.color.rgb * o.material.z, 1.0);
}
MaterialSurface apply_decals(Object o, MaterialSurface s, vec3 p, vec3 gn, vec3 dx, vec3 dy, float level) { return s; }
// Lambert under an inverse-square light, within its radius.
vec3 point_light_brdf(PointLight l, vec3 p, vec3 n, vec3 v, vec3 a, float r, float m) {
    const vec3 d = l.position_radius.xyz - p;
    if (dot(d, d) >= l.position_radius.w * l.position_radius.w) return vec3(0.0);
    return a * max(dot(n, normalize(d)), 0.0) * l.color_intensity.rgb * l.color_intensity.w / dot(d, d);
}
vec3 point_lighting(vec3 p, vec3 n, vec3 v, vec3 a, float r, float m) { return vec3(0.0); }
vec3 lighting(vec3 p, vec3 n, vec3 v, vec3 a, float r, float m, float o) { return vec3(0.0); }
#if defined(trace_main) || defined(rr_trace_main)
layout(local_size_x = 8, local_size_y = 8) in;
#endif
)";

// The display overlay of each pixel over a grey background, into the accumulation buffer.
constexpr const char* kOverlayEntry = R"(
#if defined(overlay_main)
layout(local_size_x = 8, local_size_y = 8) in;
void overlay_main() {
    const uvec2 pixel = gl_GlobalInvocationID.xy;
    accumulation[pixel.y * camera.viewport.x + pixel.x] = vec4(transient_overlay(pixel, vec3(0.25)), 1.0);
}
#endif
)";

// The integrator with the Ray Reconstruction kernels after it, as the reconstruction's module has them.
std::string integrator_source() {
    return traversal_prelude() + kShadingStandIns +
           shader_section("path_tracer_integration.glsl", kDenoiseReads, kAfterDenoiseReads) +
           shader_section("path_tracer_integration.glsl", kPathIntegrator, {}) +
           shader_section("rr_guide_generation.glsl", "#extension", {}) + kOverlayEntry;
}

struct TraceFrame {
    CameraRecord camera;
    std::array<Vec4, 9> atmosphere{};
    std::vector<ObjectRecord> objects = std::vector<ObjectRecord>(1);
    std::vector<Node> nodes = std::vector<Node>(3);
    std::vector<Vec4> geometry = std::vector<Vec4>(12);
    std::vector<Vec4> accumulation = std::vector<Vec4>(kPixels);
    std::vector<Vec4> previous_guides = std::vector<Vec4>(kPixels * 2);
    // A value no trace writes, to tell which pixels' lanes were written.
    std::vector<Vec4> history = std::vector<Vec4>(kPixels, Vec4{-7, -7, -7, -7});
    // The effect lights: the count in the first row's x, then four rows per light.
    std::vector<Vec4> transient_lights = std::vector<Vec4>(1 + 32 * 4);
    uint32_t trace_cut = 0;  // not 0: the frame was dropped
};

struct TraceOutput {
    std::vector<Vec4> accumulation, guides, history;
};

// A camera at (0, 1, 5) looking down −z; the sky colour in zenith, the ground colour in nadir.
TraceFrame sky_frame() {
    TraceFrame f;
    const OrbitCamera eye{{0, 1, 0}, 0.0f, 0.0f, 5.0f, 50.0f};
    f.camera.unprojection = inverse(eye.rotation_view_projection(1.0f));
    const Vec3 p = eye.eye();
    f.camera.position = {p.x, p.y, p.z, 1};
    f.camera.viewport = {kSize, kSize, 0, 0};
    f.camera.settings = {1, 0, 4, 0};
    f.camera.light_sampling = {1, 1, 4, 0};
    f.atmosphere[1] = {0.5f, 0.6f, 0.7f, 1};  // sky
    f.atmosphere[3] = {0.4f, 0.4f, 0.4f, 0};  // ground colour
    return f;
}

class PtIntegratorGpu : public GpuTest {
protected:
    // `key` adds switch-key constants to the scene's thin glass.
    TraceOutput trace(const TraceFrame& f, const std::vector<gpu::OverrideConstant>& key = {},
                      const std::string& entry = "trace_main") {
        namespace Stage = gpu::Stage;
        std::vector<BindGroupLayoutEntry> entries = {
            {.binding = 0, .stages = Stage::Compute, .type = BindingType::UniformBuffer},
            {.binding = 1, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
            {.binding = 2, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
            {.binding = 3, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
            {.binding = 7, .stages = Stage::Compute, .type = BindingType::UniformBuffer},
            {.binding = 8, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
            {.binding = 11, .stages = Stage::Compute, .type = BindingType::UniformBuffer},
            {.binding = 4, .stages = Stage::Compute, .type = BindingType::StorageBuffer},
            {.binding = 5, .stages = Stage::Compute, .type = BindingType::StorageBuffer},
            {.binding = 6, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
            {.binding = 13, .stages = Stage::Compute, .type = BindingType::StorageBuffer},
            {.binding = 16, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer}};
        // The kernel is large: compile it once per test and key.
        if (!layout_) {
            layout_ = device_->create_bind_group_layout({"trace layout", entries});
            pipeline_layout_ = device_->create_pipeline_layout({"trace", {layout_}});
            module_ = device_->create_shader_module({"trace module", integrator_source()});
        }
        ComputePipeline& pipeline = pipelines_[{entry, key}];
        if (!pipeline) {
            std::vector<gpu::OverrideConstant> constants = {{"THIN_GLASS", 1}};
            constants.insert(constants.end(), key.begin(), key.end());
            pipeline = device_->create_compute_pipeline(
                {"trace", pipeline_layout_, module_, entry, production_constants(*device_, constants)});
        }
        EXPECT_TRUE(pipeline);
        if (!pipeline) return {};
        const BindGroupLayout& layout = layout_;
        const auto upload = [&](const char* label, uint32_t usage, std::span<const std::byte> bytes) {
            Buffer buffer = device_->create_buffer({label, std::max<uint64_t>(bytes.size(), 2064),
                                                    usage | BufferUsage::CopyDst | BufferUsage::CopySrc});
            device_->write_buffer(buffer, 0, bytes);
            return buffer;
        };
        const std::vector<UVec4> particles(2337);
        Buffer accumulation =
            upload("accumulation", BufferUsage::Storage, std::as_bytes(std::span(f.accumulation)));
        Buffer guides = upload("guides", BufferUsage::Storage, std::as_bytes(std::span(f.previous_guides)));
        Buffer history = upload("history", BufferUsage::Storage, std::as_bytes(std::span(f.history)));
        CameraRecord camera = f.camera;
        const std::vector<Vec4> geometry = rows_with_walk_records(f.geometry, f.objects, camera);
        BindGroup group = device_->create_bind_group(
            {"trace group",
             layout,
             {{0,
               BufferBinding{upload("camera", BufferUsage::Uniform, std::as_bytes(std::span(&camera, 1)))}},
              {1,
               BufferBinding{upload("objects", BufferUsage::Storage, std::as_bytes(std::span(f.objects)))}},
              {2, BufferBinding{upload("nodes", BufferUsage::Storage, std::as_bytes(std::span(f.nodes)))}},
              {3,
               BufferBinding{upload("geometry", BufferUsage::Storage, std::as_bytes(std::span(geometry)))}},
              {7,
               BufferBinding{upload("particles", BufferUsage::Uniform, std::as_bytes(std::span(particles)))}},
              {8, BufferBinding{upload("lights", BufferUsage::Storage,
                                       std::as_bytes(std::span(f.transient_lights)))}},
              {11, BufferBinding{upload("atmosphere", BufferUsage::Uniform,
                                        std::as_bytes(std::span(f.atmosphere)))}},
              {4, BufferBinding{accumulation, 0, kPixels * 16}},
              {5, BufferBinding{guides, 0, kPixels * 32}},
              {6, BufferBinding{upload("previous guides", BufferUsage::Storage,
                                       std::as_bytes(std::span(f.previous_guides))),
                                0, kPixels * 32}},
              {13, BufferBinding{history, 0, kPixels * 16}},
              {16, BufferBinding{upload("trace cut", BufferUsage::Storage,
                                        std::as_bytes(std::span(&f.trace_cut, 1)))}}}});
        CommandEncoder encoder("trace");
        encoder.begin_compute_pass("Trace rays");
        encoder.set_pipeline(pipeline);
        encoder.set_bind_group(0, group);
        encoder.dispatch(1, 1, 1);
        encoder.end_pass();
        device_->submit({std::move(encoder).finish()});
        const auto as_vec4 = [](const std::vector<std::byte>& bytes) {
            std::vector<Vec4> values(bytes.size() / sizeof(Vec4));
            std::memcpy(values.data(), bytes.data(), values.size() * sizeof(Vec4));
            return values;
        };
        return {as_vec4(read_buffer(accumulation, kPixels * 16)), as_vec4(read_buffer(guides, kPixels * 32)),
                as_vec4(read_buffer(history, kPixels * 16))};
    }

    BindGroupLayout layout_;
    PipelineLayout pipeline_layout_;
    ShaderModule module_;
    std::map<std::pair<std::string, std::vector<gpu::OverrideConstant>>, ComputePipeline> pipelines_;
};

TEST_F(PtIntegratorGpu, SkyGroundAccumulationAndVertexCount) {
    const TraceOutput out = trace(sky_frame());
    ASSERT_EQ(out.accumulation.size(), kPixels);
    for (uint32_t i = 0; i < kPixels; ++i) {
        EXPECT_NEAR(out.accumulation[i].x, 0.5f, 1e-6f) << i;
        EXPECT_NEAR(out.accumulation[i].z, 0.7f, 1e-6f) << i;
        EXPECT_EQ(out.accumulation[i].w, 1.0f);
        EXPECT_EQ(out.guides[i * 2 + 1].w, -2.0f) << i;
    }

    // With the ground: frames average into the accumulation, and zero vertices trace one.
    TraceFrame first = sky_frame();
    first.atmosphere[8] = {1, 0, 0, 0};  // the ground plane on: half the picture
    const TraceOutput a = trace(first);
    TraceFrame alone = first;
    alone.camera.temporal.x = 4;
    const TraceOutput b = trace(alone);
    TraceFrame second = alone;
    second.camera.viewport.z = 4;
    second.accumulation = a.accumulation;
    second.previous_guides = a.guides;
    const TraceOutput both = trace(second);
    int ground_pixels = 0;
    for (uint32_t i = 0; i < kPixels; ++i) {
        EXPECT_NEAR(both.accumulation[i].y, (a.accumulation[i].y + b.accumulation[i].y) * 0.5f, 1e-5f) << i;
        EXPECT_EQ(both.guides[i * 2 + 1].w, a.guides[i * 2 + 1].w) << i;  // guides carried over
        ground_pixels += a.guides[i * 2 + 1].w == -1.0f;
        EXPECT_TRUE(std::isfinite(a.accumulation[i].x));
        EXPECT_LE(a.accumulation[i].x, 30.0f);
    }
    EXPECT_GT(ground_pixels, 0);
    EXPECT_LT(ground_pixels, int(kPixels));

    TraceFrame none = first;
    none.camera.light_sampling.z = 0;
    TraceFrame one = first;
    one.camera.light_sampling.z = 1;
    EXPECT_EQ(trace(none).accumulation, trace(one).accumulation);
}

// A dropped frame's trace cut stops both trace entry points, the path tracer's and the
// reconstruction's: they write no lane of the guides, the accumulation or the history; without
// the cut both write the sky's guides.
TEST_F(PtIntegratorGpu, TheTraceCutStopsBothTraceEntryPoints) {
    for (const char* entry : {"trace_main", "rr_trace_main"}) {
        TraceFrame f = sky_frame();
        f.accumulation.assign(kPixels, Vec4{-7, -7, -7, -7});
        f.previous_guides.assign(kPixels * 2, Vec4{-7, -7, -7, -7});  // the rig fills the guides from these
        const TraceOutput traced = trace(f, {}, entry);
        f.trace_cut = 1;
        const TraceOutput cut = trace(f, {}, entry);
        ASSERT_EQ(traced.guides.size(), kPixels * 2) << entry;
        ASSERT_EQ(cut.guides.size(), kPixels * 2) << entry;
        for (uint32_t i = 0; i < kPixels; ++i) {
            EXPECT_EQ(traced.guides[i * 2 + 1].w, -2.0f) << entry << " " << i << ": the sky's guide";
            for (int k = 0; k < 4; ++k) {
                EXPECT_EQ(cut.accumulation[i][k], -7.0f) << entry << " " << i;
                EXPECT_EQ(cut.guides[i * 2][k], -7.0f) << entry << " " << i;
                EXPECT_EQ(cut.guides[i * 2 + 1][k], -7.0f) << entry << " " << i;
                EXPECT_EQ(cut.history[i][k], -7.0f) << entry << " " << i;
            }
        }
    }
}

TEST_F(PtIntegratorGpu, GlassPassesUseNoPathVertex) {
    // A clear pane filling the view; one path vertex. Passing uses no vertex and reaches the sky;
    // a reflection uses the only vertex and ends the path.
    TraceFrame f = sky_frame();
    f.camera.light_sampling.z = 1;
    f.camera.settings.z = 64;
    TraversalRig rig;
    rig.ground = {};
    ObjectRecord& pane = rig.add_object(0.0f, Mat4::translation({0, 1, 2}));
    pane.model.columns[0].x = pane.model.columns[1].y = 40;
    pane.model.columns[2].z = 0.01f;
    pane.inverse_model = inverse(pane.model);
    pane.optics = {1.0f, 0.04f, 0, 0};
    pane.water_bed = {0.5f, 1.0f, 0.25f, 0};
    pane.color = {1, 1, 1, 1};
    rig.finish();
    const render::TraversalScene scene = rig.scene();
    f.objects = rig.objects;
    f.nodes.assign(scene.nodes.begin(), scene.nodes.end());
    f.camera.viewport.w = 1;
    f.camera.offsets.x = scene.scene_root;
    double sum = 0;
    const TraceOutput out = trace(f);
    for (const Vec4& v : out.accumulation) sum += v.x;
    const double mean = sum / kPixels;
    // Two crossings: each passes with 1 − reflectance (about 0.96 near normal incidence).
    const double pass = 0.96 * 0.96;
    EXPECT_NEAR(mean, 0.5 * 0.5 * 0.5 * pass, 0.02) << "sky × tint² × passes";
    EXPECT_GT(mean, 0.1);
}

// A frame traced for Ray Reconstruction: the jittered pixel-centre ray for every sample, and the
// frame's first sample writing the guides.
TraceFrame reconstruction_frame(TraversalRig& rig) {
    TraceFrame f = sky_frame();
    f.camera.reconstruction = {0.25f, -0.25f, 1.0f, 0.0f};
    f.camera.temporal.x = 4;
    if (rig.objects.empty()) return f;
    rig.finish();
    const render::TraversalScene scene = rig.scene();
    f.objects = rig.objects;
    f.nodes.assign(scene.nodes.begin(), scene.nodes.end());
    f.camera.viewport.w = static_cast<uint32_t>(rig.objects.size());
    f.camera.offsets.x = scene.scene_root;
    return f;
}

// A box slab facing the camera (+z) with its front face at depth `z`, wide enough to fill the view.
ObjectRecord& add_wall(TraversalRig& rig, float z, float thickness) {
    ObjectRecord& wall = rig.add_object(0.0f, Mat4::translation({0, 1, z - thickness * 0.5f}));
    wall.model.columns[0].x = wall.model.columns[1].y = 40;
    wall.model.columns[2].z = thickness;
    wall.inverse_model = inverse(wall.model);
    return wall;
}

constexpr float kEyeZ = 5.0f;   // the camera looks down −z from (0, 1, 5)
constexpr float kBackZ = 8.0f;  // a wall behind the camera that mirrors reflect into

// The jittered camera ray of pixel `i`, as the kernel unprojects it.
Vec3 pixel_ray(const TraceFrame& f, uint32_t i) {
    const float u = (float(i % kSize) + 0.5f + f.camera.reconstruction.x) / float(kSize);
    const float v = (float(i / kSize) + 0.5f + f.camera.reconstruction.y) / float(kSize);
    const Vec4 p = f.camera.unprojection * Vec4{2.0f * u - 1.0f, 1.0f - 2.0f * v, 1.0f, 1.0f};
    return normalize(p.xyz() * (1.0f / p.w));
}

// The guide sample writes each pixel's material beside its guide: roughness and metallic, the
// distance its glossy bounce travelled (−1 when it went diffuse) and no glass flag. The portable
// mode leaves that buffer to the temporal history.
TEST_F(PtIntegratorGpu, ReconstructionGuidesCarryTheFirstSampleMaterial) {
    struct Case {
        const char* name;
        bool wall;
        float roughness, metallic;
        bool reconstruction;
        float guide_index;  // of every pixel, or −3 for "sky above, ground below"
        float kept_roughness, kept_metallic;
        bool mirrored;  // the glossy distance reaches the wall behind the camera
    };
    const Case cases[] = {
        {"metal mirror", true, 0.04f, 1.0f, true, 0.0f, 0.04f, 1.0f, true},
        {"rough dielectric", true, 0.9f, 0.0f, true, 0.0f, 0.9f, 0.0f, false},
        {"sky and ground", false, 0, 0, true, -3.0f, 0.85f, 0.0f, false},
        {"portable mode", true, 0.04f, 1.0f, false, 0.0f, -7.0f, -7.0f, false},
    };
    for (const Case& c : cases) {
        TraversalRig rig;
        rig.ground = {};
        if (c.wall) {
            ObjectRecord& wall = add_wall(rig, 0.0f, 1.0f);
            wall.color = {1, 1, 1, 1};
            wall.material.x = c.roughness;
            wall.material.y = c.metallic;
            add_wall(rig, kBackZ + 1.0f, 1.0f).color = {0.2f, 0.2f, 0.2f, 1};
        }
        TraceFrame f = reconstruction_frame(rig);
        if (!c.wall) f.atmosphere[8] = {1, 0, 0, 0};  // the ground plane
        if (!c.reconstruction) f.camera.reconstruction = {};
        const TraceOutput out = trace(f);
        ASSERT_EQ(out.history.size(), kPixels) << c.name;
        int glossy = 0, grounds = 0;
        for (uint32_t i = 0; i < kPixels; ++i) {
            const Vec4 depth = out.guides[i * 2], albedo = out.guides[i * 2 + 1], kept = out.history[i];
            if (c.guide_index >= -1.0f) {
                EXPECT_EQ(albedo.w, c.guide_index) << c.name << " " << i;
                EXPECT_NEAR(depth.z, 1.0f, 1e-5f) << c.name << " " << i;
            } else {
                EXPECT_TRUE(albedo.w == -2.0f || albedo.w == -1.0f) << c.name << " " << i;
                grounds += albedo.w == -1.0f;
            }
            EXPECT_NEAR(kept.x, c.kept_roughness, 1e-6f) << c.name << " " << i;
            EXPECT_EQ(kept.y, c.kept_metallic) << c.name << " " << i;
            if (!c.reconstruction) {
                EXPECT_EQ(kept.z, -7.0f) << c.name << " " << i;
                EXPECT_EQ(kept.w, -7.0f) << c.name << " " << i;
                continue;
            }
            EXPECT_EQ(kept.w, 0.0f) << c.name << " " << i;
            if (kept.z == -1.0f) continue;
            ++glossy;
            // Mirrored straight back: the distance to the back wall grows with the guide's depth
            // as the camera's distance to the mirror does.
            if (c.mirrored)
                EXPECT_NEAR(kept.z, kBackZ * depth.w / kEyeZ, 0.05f) << c.name << " " << i;
            else
                EXPECT_GE(kept.z, 0.0f) << c.name << " " << i;
        }
        if (c.mirrored) {
            EXPECT_GT(glossy, int(kPixels) * 3 / 4) << c.name;
        }
        if (c.guide_index == -3.0f) {
            EXPECT_GT(grounds, 0) << c.name;
            EXPECT_LT(grounds, int(kPixels)) << c.name;
        }
        if (c.reconstruction && !c.mirrored) {
            EXPECT_LT(glossy, int(kPixels) / 2) << c.name;
        }
    }
}

// A clear pane at z = 2 in front of a grey wall at z = 0, both filling the view. The pane reflects
// much, so that guide samples both pass and reflect among the pixels.
TraceFrame pane_before_wall() {
    TraversalRig rig;
    rig.ground = {};
    ObjectRecord& pane = add_wall(rig, 2.0f, 0.01f);
    pane.optics = {1.0f, 0.3f, 0, 0};
    pane.water_bed = {0.5f, 1.0f, 0.25f, 0};
    pane.color = {1, 1, 1, 1};
    ObjectRecord& wall = add_wall(rig, 0.0f, 1.0f);
    wall.color = {0.6f, 0.6f, 0.6f, 1};
    wall.material.x = 0.9f;
    return reconstruction_frame(rig);
}

// Pixel i's guide is the wall seen through the pane: its whole distance, and its albedo passed by
// 1 − reflectance at |d.z| for each of the two crossings, times the tint.
void expect_wall_through_pane(const TraceFrame& f, const TraceOutput& out, uint32_t i) {
    const Vec4 depth = out.guides[i * 2], albedo = out.guides[i * 2 + 1];
    const float dz = -pixel_ray(f, i).z;
    const float pass = 1.0f - (0.3f + 0.7f * std::pow(1.0f - dz, 5.0f));
    EXPECT_EQ(albedo.w, 1.0f) << i;
    EXPECT_NEAR(depth.w * dz, kEyeZ, 0.01f) << i;
    EXPECT_NEAR(albedo.x, 0.6f * 0.25f * pass * pass, 2e-3f) << i;
    EXPECT_NEAR(albedo.y, 0.6f * pass * pass, 2e-3f) << i;
    EXPECT_NEAR(albedo.z, 0.6f * 0.0625f * pass * pass, 2e-3f) << i;
}

// A guide sample that meets mostly clear glass looks through it: the guide is the wall behind. When
// the sample reflects off the pane instead, the guide is the pane and the glass flag is set.
TEST_F(PtIntegratorGpu, ReconstructionGuidesLookThroughClearGlass) {
    const TraceFrame f = pane_before_wall();
    const TraceOutput out = trace(f);
    int through = 0, flagged = 0;
    for (uint32_t i = 0; i < kPixels; ++i) {
        const Vec4 depth = out.guides[i * 2], albedo = out.guides[i * 2 + 1], kept = out.history[i];
        if (kept.w == 1.0f) {
            // Reflected off the pane's front or back face.
            ++flagged;
            EXPECT_EQ(albedo.w, 0.0f) << i;
            EXPECT_EQ(kept.x, 0.5f) << i;
            EXPECT_NEAR(depth.w * -pixel_ray(f, i).z, kEyeZ - 2.0f, 0.02f) << i;
            continue;
        }
        ++through;
        EXPECT_EQ(kept.w, 0.0f) << i;
        EXPECT_NEAR(kept.x, 0.9f, 1e-6f) << i;
        expect_wall_through_pane(f, out, i);
    }
    EXPECT_GT(through, 0);
    EXPECT_GT(flagged, 0);
}

// The inputs pass looks through the glass where the first sample was flagged and writes that guide
// back for the passes after it: then every pixel's guide is the wall.
TEST_F(PtIntegratorGpu, TheInputsPassLooksThroughFlaggedGlass) {
    const TraceFrame f = pane_before_wall();
    const TraceOutput traced = trace(f);
    TraceFrame inputs = f;
    inputs.previous_guides = traced.guides;  // the rig fills the guides from these
    inputs.history = traced.history;
    const TraceOutput out = trace(inputs, {}, "rr_inputs_main");
    int flagged = 0;
    for (uint32_t i = 0; i < kPixels; ++i) {
        flagged += traced.history[i].w == 1.0f;
        expect_wall_through_pane(f, out, i);
    }
    EXPECT_GT(flagged, 0);
}

// With several samples per pixel, the later samples take the first sample's primary hit and
// surface from workgroup memory: the frame comes out as when every sample traces its own.
TEST_F(PtIntegratorGpu, SharedPrimaryHitsMatchFreshTraces) {
    TraversalRig rig;
    ObjectRecord& wall = add_wall(rig, -2.0f, 1.0f);
    wall.color = {0.7f, 0.5f, 0.3f, 1};
    wall.material.x = 0.3f;
    ObjectRecord& ball = rig.add_object(1.0f, Mat4::translation({0.4f, 1.2f, 1.0f}));
    ball.color = {0.9f, 0.9f, 0.9f, 1};
    ball.material = {0.1f, 1.0f, 0.0f, 1.0f};
    TraceFrame f = reconstruction_frame(rig);
    f.atmosphere[8] = {1, 0, 0, 0};
    f.camera.settings.z = 4;
    const TraceOutput fresh = trace(f, {{"SHARED_PRIMARY", 0}});
    const TraceOutput shared = trace(f, {{"SHARED_PRIMARY", 1}});
    ASSERT_EQ(shared.accumulation.size(), kPixels);
    std::set<float> indices;
    for (uint32_t i = 0; i < kPixels; ++i) {
        indices.insert(fresh.guides[i * 2 + 1].w);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(shared.accumulation[i][k], fresh.accumulation[i][k]) << i;
            EXPECT_EQ(shared.guides[i * 2][k], fresh.guides[i * 2][k]) << i;
            EXPECT_EQ(shared.guides[i * 2 + 1][k], fresh.guides[i * 2 + 1][k]) << i;
            EXPECT_EQ(shared.history[i][k], fresh.history[i][k]) << i;
        }
    }
    // The wall, the ball and the ground are all in view.
    EXPECT_EQ(indices, (std::set<float>{-1.0f, 0.0f, 1.0f}));
}

// Under Ray Reconstruction the display overlay takes the surface from the first sample's guide and
// material lanes instead of tracing the display ray again: the guide's jittered depth, moved onto
// the display ray, lights the wall as the traced reference does. Sky guides keep the background.
TEST_F(PtIntegratorGpu, TheOverlayReusesTheFirstSampleGuide) {
    for (const bool wall : {true, false}) {
        TraversalRig rig;
        rig.ground = {};
        if (wall) add_wall(rig, 0.0f, 1.0f).color = {0.8f, 0.6f, 0.4f, 1};
        TraceFrame f = reconstruction_frame(rig);
        f.transient_lights[0].x = std::bit_cast<float>(1u);
        f.transient_lights[1] = {0.3f, 1.4f, 0.5f, 20.0f};  // position, radius
        f.transient_lights[2] = {1.0f, 0.9f, 0.8f, 2.0f};   // colour, intensity
        const TraceOutput traced = trace(f);
        TraceFrame display = f;
        display.previous_guides = traced.guides;
        display.history = traced.history;
        const TraceOutput reused = trace(display, {}, "overlay_main");
        const TraceOutput reference = trace(display, {{"reuse_rr_primary", 0}}, "overlay_main");
        int lit = 0;
        for (uint32_t i = 0; i < kPixels; ++i) {
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(reused.accumulation[i][k], reference.accumulation[i][k],
                            1e-3f * std::max(reference.accumulation[i][k], 1.0f))
                    << wall << " " << i;
            lit += reused.accumulation[i].x > 0.26f;
            if (!wall) {
                EXPECT_EQ(reused.accumulation[i].x, 0.25f) << i;
            }
        }
        if (wall) {
            EXPECT_EQ(lit, int(kPixels));
        }
    }
}

}  // namespace
}  // namespace zerel::test
