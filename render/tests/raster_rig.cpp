// The GPU test rig for raster frames.
#include "render/tests/raster_rig.h"

#include <cmath>
#include <cstring>
#include <filesystem>
#include <numbers>

#include <gtest/gtest.h>

#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "core/scene/builtin_scenes.h"
#include "core/tests/scene_cameras.h"
#include "render/lib/bind_group_layouts.h"
#include "render/lib/shader_assembly.h"
#include "render/renderer/builtin_meshes.h"
#include "render/renderer/frame_uniforms.h"
#include "render/renderer/post_stack.h"
#include "render/renderer/raster_order.h"
#include "render/renderer/raster_slices.h"
#include "render/renderer/ray_traversal.h"
#include "render/renderer/renderer.h"
#include "render/renderer/transient_lights.h"
#include "render/scene/packed_records.h"
#include "render/tests/gpu_test_device.h"

namespace zerel::test {

namespace {

using namespace gpu;

// Draws the cubes and spheres of a scene in one raster frame and returns its pixels, depths and
// draw count. render_raster_scene packs objects into records, fills the other bindings with blank
// or placeholder resources, records sky, instanced draws and post stack into one encoder, submits
// it whole or in slices, and fetches the result with read_back. Cubes come before spheres in the
// records, draw spans and mesh arrays alike, and the draw loop relies on that shared order.
// Further helpers compare and save images, load shader text and list pass labels.
struct RigVertex {
    float position[3];
    float normal[3];
    float uv[2];
    float tangent[4];
    float color[4];
};
// The vertex layout in raster_pipeline repeats this stride and the offsets 0, 12, 24, 32 and 48 by
// hand, so a changed field must be changed there too.
static_assert(sizeof(RigVertex) == 64);

struct RigMesh {
    std::vector<RigVertex> vertices;
    std::vector<uint32_t> indices;
};

// Builds a unit cube with four vertices of its own for each face, 24 in all, because the faces at
// a corner need different normals.
RigMesh cube_mesh() {
    const Vec3 faces[6][2] = {{{1, 0, 0}, {0, 0, -1}}, {{-1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}},
                              {{0, -1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}},  {{0, 0, -1}, {-1, 0, 0}}};
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    RigMesh mesh;
    for (uint32_t f = 0; f < 6; ++f) {
        // As v = n × u, the cross product u × v is n again, so the corners run counter-clockwise
        // seen from outside. For the first face v is (0, 1, 0), and corner (−1, −1) lands at (0.5,
        // −0.5, 0.5).
        const Vec3 n = faces[f][0], u = faces[f][1], v = cross(n, u);
        for (const auto& c : corners) {
            const Vec3 p = (n + u * c[0] + v * c[1]) * 0.5f;
            mesh.vertices.push_back({{p.x, p.y, p.z}, {n.x, n.y, n.z}, {0, 0}, {1, 0, 0, 1}, {1, 1, 1, 1}});
        }
        for (uint32_t i : {0u, 1u, 2u, 0u, 2u, 3u}) mesh.indices.push_back(4 * f + i);
    }
    return mesh;
}

// Builds a sphere of radius 0.5 from 33 rows of 49 vertices. The last column repeats the first at
// a full turn, so the index pattern needs no wrap-around at the seam.
RigMesh sphere_mesh() {
    RigMesh mesh;
    const float pi = std::numbers::pi_v<float>;
    for (int i = 0; i <= 32; ++i)
        for (int j = 0; j <= 48; ++j) {
            const float phi = i * pi / 32, theta = j * 2 * pi / 48;
            const Vec3 n{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
            mesh.vertices.push_back(
                {{n.x * 0.5f, n.y * 0.5f, n.z * 0.5f}, {n.x, n.y, n.z}, {0, 0}, {1, 0, 0, 1}, {1, 1, 1, 1}});
        }
    for (uint32_t i = 0; i < 32; ++i)
        for (uint32_t j = 0; j < 48; ++j) {
            const uint32_t a = 49 * i + j;
            // a + 1 is the next column and a + 49 the next row, which winds both triangles
            // counter-clockwise seen from outside, as on the cube. In the pole rows one of the two
            // has no area and draws nothing.
            for (uint32_t k : {a, a + 1, a + 49, a + 1, a + 50, a + 49}) mesh.indices.push_back(k);
        }
    return mesh;
}

// Creates a buffer and fills it from the span. Empty data still gives a buffer of min_size, so it
// can be bound, and the write is skipped.
template <typename T>
Buffer upload(Device& device, const char* label, uint32_t usage, std::span<const T> data,
              uint64_t min_size = 16) {
    const uint64_t size = std::max<uint64_t>(data.size_bytes(), min_size);
    Buffer b = device.create_buffer({label, size, usage | BufferUsage::CopyDst});
    if (!data.empty()) device.write_buffer(b, 0, std::as_bytes(data));
    return b;
}

// Writes no bytes: the callers count on a fresh buffer reading as zero.
Buffer zero_buffer(Device& device, const char* label, uint32_t usage, uint64_t size) {
    return device.create_buffer({label, size, usage | BufferUsage::CopyDst});
}

// One white texel stands for a whole material map or sprite array. The view is D2Array although
// there is a single layer, because the shader's binding is an array texture.
TextureView placeholder_array(Device& device, const char* label) {
    Texture t = device.create_texture(
        {label, 1, 1, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::TextureBinding | TextureUsage::CopyDst});
    const uint8_t white[4] = {255, 255, 255, 255};
    device.write_texture({t}, std::as_bytes(std::span(white)), 4, {1, 1, 1});
    return device.create_view(t, {label, ViewDimension::D2Array});
}

// Layer 0 white, layer 1 a checker of 2-texel squares.
TextureView checker_array(Device& device, const char* label) {
    constexpr uint32_t kSize = 8;
    Texture t = device.create_texture({label, kSize, kSize, 2, 1, TextureFormat::Rgba8Unorm,
                                       TextureUsage::TextureBinding | TextureUsage::CopyDst});
    // Everything starts white, alpha included; the loop then darkens the odd squares of layer 1,
    // whose texels begin at byte 8 × 8 × 4 = 256. For x = 2, y = 0 the sum 1 + 0 is odd, so bytes
    // 264 to 266 become 40 and the alpha at 267 stays 255.
    std::vector<uint8_t> texels(kSize * kSize * 4 * 2, 255);
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            if ((x / 2 + y / 2) % 2)
                for (int c = 0; c < 3; ++c) texels[kSize * kSize * 4 + (y * kSize + x) * 4 + c] = 40;
    device.write_texture({t}, std::as_bytes(std::span(texels)), kSize * 4, {kSize, kSize, 2});
    return device.create_view(t, {label, ViewDimension::D2Array});
}

TextureView placeholder_2d(Device& device, const char* label) {
    Texture t =
        device.create_texture({label, 1, 1, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::TextureBinding});
    return device.create_view(t, {label});
}

// Makes either the instanced object pipeline (ordered) or the background one, which takes no
// vertex buffers. The two fragment entries get different constants, so uv_modes has no effect on
// the background and sky_features none on the objects.
RenderPipeline raster_pipeline(Device& device, PipelineLayout layout, ShaderModule module, const char* label,
                               const char* vertex, const char* fragment, bool ordered, uint32_t uv_modes,
                               uint32_t sky_features = 15) {
    RenderPipelineDesc desc;
    desc.label = label;
    desc.layout = layout;
    desc.vertex_module = desc.fragment_module = module;
    desc.vertex_entry = vertex;
    desc.fragment_entry = fragment;
    if (ordered) {
        // Slot 0 steps per vertex through RigVertex, slot 1 per instance through 320-byte object
        // records.
        desc.vertex_buffers = {{64,
                                false,
                                {{VertexFormat::Float32x3, 0, 0},
                                 {VertexFormat::Float32x3, 12, 1},
                                 {VertexFormat::Float32x2, 24, 2},
                                 {VertexFormat::Float32x4, 32, 3},
                                 {VertexFormat::Float32x4, 48, 4}}},
                               {320, true, render::instance_record_attributes()}};
        desc.fragment_constants = {{"UV_MODES", static_cast<double>(uv_modes)}};
    } else {
        desc.fragment_constants = {{"SKY_IMAGES", static_cast<double>(sky_features)}};
    }
    desc.targets = {{TextureFormat::Rgba16Float}};
    // Larger depth wins, which fits the clear to 0 in the raster pass: nearer surfaces have the
    // greater value. A pipeline with the opposite comparison would reject what is drawn over the
    // cleared target.
    desc.depth_stencil = DepthStencilState{TextureFormat::Depth32Float, true, CompareFunction::GreaterEqual};
    return device.create_render_pipeline(desc);
}

// Copies the buffer into a mappable one and blocks until its bytes arrive. If the mapping fails
// the result is empty, so callers size their output by what came back and not by what they asked
// for.
std::vector<std::byte> read_back(Device& device, Buffer buffer, uint64_t size) {
    Buffer readback = device.create_buffer({"readback", size, BufferUsage::MapRead | BufferUsage::CopyDst});
    CommandEncoder encoder("readback");
    encoder.copy_buffer(buffer, 0, readback, 0, size);
    device.submit({std::move(encoder).finish()});
    std::vector<std::byte> bytes;
    device.map_read(readback, 0, size, [&](Result<std::span<const std::byte>> mapped) {
        if (mapped) bytes.assign(mapped->begin(), mapped->end());
    });
    // The map callback fills bytes while the device is polled, so this wait has to come before the
    // buffer is destroyed and the bytes are returned.
    device.poll(PollMode::Wait, std::nullopt, kGpuWaitLimitMs);
    device.destroy(readback);
    return bytes;
}

}  // namespace

// Gives the share of pixels whose largest red, green or blue difference exceeds the tolerance;
// alpha is ignored. With tolerance 2, (10, 20, 30) against (10, 23, 30) differs by 3 and counts
// once. Pixels are compared up to the end of the shorter image and divided by the count of a; two
// empty images give 0.
double differing_share(const Image& a, const Image& b, int tolerance) {
    size_t differing = 0;
    for (size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4) {
        int worst = 0;
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])));
        differing += worst > tolerance;
    }
    return double(differing) / double(std::max<size_t>(a.pixels.size() / 4, 1));
}

// Reads at most 4 MiB. A file that can't be read fails the test but does not stop it: the caller
// goes on with an empty string.
std::string shader_file(const char* name) {
    auto text = read_file_limited(std::filesystem::path(ZEREL_SOURCE_DIR) / "render/shaders" / name, 4 << 20);
    EXPECT_TRUE(text.ok()) << name;
    return text ? *text : std::string();
}

// A failed ASSERT leaves this function but not the test that called it, so the test still runs its
// later checks.
void keep_artifact(const std::string& name, const Image& image) {
    const auto folder = std::filesystem::path(ZEREL_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(folder);
    auto png = encode_png(image);
    ASSERT_TRUE(png.ok());
    ASSERT_TRUE(write_file_atomically(folder / name, *png, kSharedTempName).ok());
}

// With slice_instances the recorded frame is split before submission; with draw_variants the
// objects are drawn by the renderer's own pipelines, not the rig's. Neither changes how the
// records are packed or ordered, so the outputs can be compared with those of a plain call.
RasterRender render_raster_scene(Device& device, const Scene& scene, const OrbitCamera& camera,
                                 uint32_t width, uint32_t height, uint32_t uv_modes,
                                 std::optional<uint32_t> slice_instances, uint32_t sky_features,
                                 const std::function<void(ObjectRecord&)>& edit_record, bool draw_variants) {
    auto layouts = render::create_bind_group_layouts(device, false);
    const std::string base = shader_file("path_tracer_base.glsl");
    const std::string raster = shader_file("raster_scene.glsl");
    render::ShaderTexts texts{base, {}, {}, raster, {}, {}};
    ShaderModule module = device.create_shader_module({"PBR raster", render::raster_module_source(texts)});
    PipelineLayout raster_layout = layouts.pipeline_layout("Raster layout");
    RenderPipeline sky = raster_pipeline(device, raster_layout, module, "Sky and ground", "vs_background",
                                         "fs_background", false, 0, sky_features);
    RenderPipeline pbr = raster_pipeline(device, raster_layout, module, "Instanced PBR", "vs_ordered",
                                         "fs_main", true, uv_modes);

    // Packed records: cubes first, then spheres, as the scene upload orders its draws.
    std::vector<ObjectRecord> records;
    std::vector<render::DrawSpan> draws;
    for (PrimitiveKind kind : {PrimitiveKind::Cube, PrimitiveKind::Sphere}) {
        const uint32_t first = static_cast<uint32_t>(records.size());
        PackContext context;
        for (const Object& object : scene.objects) {
            if (!object.visible || object.primitive != kind) continue;
            // Index 0 is the object itself and 1 onwards its instances. With three instances and
            // draw_base off, k runs from 1 to 3 and gives three records; with it on, four.
            const size_t count = object.instances.size() + 1;
            for (size_t k = object.draw_base ? 0 : 1; k < count; ++k) {
                records.push_back(pack_object_record(object, k, context).record);
                // Edits come before the ordering and the uploads, so the draw kinds, the storage
                // buffer and the instance buffer all see the edited record.
                if (edit_record) edit_record(records.back());
            }
        }
        // A span is added even when the scene has no object of this kind: its position, 0 for
        // cubes and 1 for spheres, later picks the mesh.
        draws.push_back({first, static_cast<uint32_t>(records.size())});
    }
    const auto order = render::raster_instance_order(static_cast<uint32_t>(records.size()), draws, {});

    render::CameraInputs inputs{width, height, true, static_cast<uint32_t>(records.size())};
    const CameraRecord camera_record = render::camera_record(scene, camera, inputs);
    const render::AtmosphereRecord atmosphere = render::atmosphere_record(scene, {});
    const auto lights = render::build_transient_lights({}, {}, camera.eye(), false);

    Buffer camera_buffer = upload(device, "Camera", BufferUsage::Uniform, std::span(&camera_record, 1));
    // The minimum of 320 bytes is one record, so a scene without visible objects still has
    // something to bind.
    Buffer objects =
        upload(device, "Packed scene", BufferUsage::Storage, std::span<const ObjectRecord>(records), 320);
    Buffer nodes = zero_buffer(device, "Scene BVH nodes", BufferUsage::Storage, 48);
    Buffer geometry = zero_buffer(device, "Scene geometry", BufferUsage::Storage, 16);
    Buffer particles = zero_buffer(device, "Bounded world particle ray list", BufferUsage::Uniform, 37392);
    Buffer transient =
        upload(device, "Bounded transient point lights", BufferUsage::Storage, std::span(&lights.world, 1));
    Buffer atmosphere_buffer =
        upload(device, "Scene atmosphere", BufferUsage::Uniform, std::span(&atmosphere, 1));
    Buffer layers = zero_buffer(device, "Material layers", BufferUsage::Uniform, 57344);
    Buffer probes = zero_buffer(device, "Viewmodel lighting probes", BufferUsage::Storage, 7168);
    Buffer grid = zero_buffer(device, "Viewmodel probe grid", BufferUsage::Uniform, 32);
    SamplerDesc sampler_desc{"Repeating material sampler", AddressMode::Repeat, AddressMode::Repeat};
    sampler_desc.mag_filter = sampler_desc.min_filter = sampler_desc.mipmap_filter = FilterMode::Linear;
    Sampler sampler = device.create_sampler(sampler_desc);
    TextureView sprites = placeholder_array(device, "Effect sprite array");
    TextureView sky_image = placeholder_2d(device, "Equirectangular sky");
    TextureView backdrop = placeholder_2d(device, "Sky backdrop");

    BindGroup scene_group = device.create_bind_group({"Scene",
                                                      layouts[render::LayoutId::Scene],
                                                      {{0, BufferBinding{camera_buffer}},
                                                       {1, BufferBinding{objects}},
                                                       {2, BufferBinding{nodes}},
                                                       {3, BufferBinding{geometry}},
                                                       {7, BufferBinding{particles}},
                                                       {8, BufferBinding{transient}},
                                                       {9, sprites},
                                                       {10, sampler},
                                                       {11, BufferBinding{atmosphere_buffer}},
                                                       {12, sky_image},
                                                       {13, backdrop}}});
    std::vector<BindGroupEntry> material_entries{{1, sampler}, {11, sampler}, {12, BufferBinding{layers}}};
    // Bindings 0 and 2 get the checker and the other maps plain white, so a material that samples
    // layer 1 shows a pattern that reveals its texture coordinates.
    for (uint32_t b : {0u, 2u})
        material_entries.push_back({b, checker_array(device, "Resident material map array")});
    for (uint32_t b : {3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u})
        material_entries.push_back({b, placeholder_array(device, "Resident material map array")});
    BindGroup material_group = device.create_bind_group(
        {"Material textures", layouts[render::LayoutId::MaterialTextures], material_entries});
    BindGroup probe_group =
        device.create_bind_group({"Viewmodel probe sampling",
                                  layouts[render::LayoutId::ViewmodelProbeSampling],
                                  {{0, BufferBinding{probes}}, {1, BufferBinding{grid}}}});

    const RigMesh meshes[2] = {cube_mesh(), sphere_mesh()};
    Buffer vertex_buffers[2], index_buffers[2];
    for (int i = 0; i < 2; ++i) {
        vertex_buffers[i] =
            upload(device, "RigMesh vertices", BufferUsage::Vertex, std::span(meshes[i].vertices));
        index_buffers[i] =
            upload(device, "RigMesh indices", BufferUsage::Index, std::span(meshes[i].indices));
    }
    // The instance buffer holds copies in draw order, while the storage buffer keeps the packing
    // order. That lets a draw take a run of neighbouring instances.
    std::vector<ObjectRecord> ordered;
    for (const uint32_t index : order.order) ordered.push_back(records[index]);
    Buffer records_buffer = upload(device, "Raster instance records", BufferUsage::Vertex,
                                   std::span<const ObjectRecord>(ordered), 320);

    Texture hdr = device.create_texture({"Linear HDR scene and effects", width, height, 1, 1,
                                         TextureFormat::Rgba16Float,
                                         TextureUsage::RenderAttachment | TextureUsage::TextureBinding});
    Texture depth = device.create_texture({"Viewport depth", width, height, 1, 1, TextureFormat::Depth32Float,
                                           TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    Texture color = device.create_texture({"Viewport color", width, height, 1, 1, TextureFormat::Rgba8Unorm,
                                           TextureUsage::RenderAttachment | TextureUsage::CopySrc});
    TextureView hdr_view = device.create_view(hdr, {"hdr"});
    TextureView depth_view = device.create_view(depth, {"depth"});
    TextureView color_view = device.create_view(color, {"color"});

    RasterRender result;
    // The renderer's table of the scene pass's pipelines, which outlives the frame's submission.
    const std::shared_ptr<render::RasterVariants> variants =
        draw_variants ? render::instanced_raster_variants(device, raster_layout, module, {}) : nullptr;
    CommandEncoder encoder("ZEREL viewport");
    encoder.begin_render_pass({"Raster scene",
                               {{hdr_view, LoadOp::Clear, StoreOp::Store, {0, 0, 0, 1}}},
                               DepthAttachment{depth_view, LoadOp::Clear, StoreOp::Store, 0.0f}});
    // The three groups are bound once for the whole pass. They stay valid across the pipeline
    // changes because the pipelines share raster_layout.
    encoder.set_bind_group(0, scene_group);
    encoder.set_bind_group(1, material_group);
    encoder.set_bind_group(2, probe_group);
    encoder.set_pipeline(sky);
    // The background is one triangle made without vertex buffers, and it counts as the first draw
    // in the result.
    encoder.draw(3, 1);
    result.draws = 1;
    encoder.set_pipeline(pbr);
    encoder.set_vertex_buffer(1, records_buffer);
    std::vector<PackedObject> packed;
    // Stays in packing order, as shared_draw_bits gets the order list beside it and a run of
    // positions in that list.
    for (const ObjectRecord& record : records) packed.push_back({.record = record});
    // With draw variants, runs of records of one draw kind take the renderer's own pipelines.
    const std::optional<float> ground =
        atmosphere.ground.x > 0.5f ? std::optional(atmosphere.ground.y - render::kGroundBias) : std::nullopt;
    // Takes a position in the draw order, not a record index. Without draw variants the answer is
    // the same for each position, so a range becomes a single run.
    const auto kind_of = [&](uint32_t i) {
        return draw_variants ? render::raster_draw_kind(records[order.order[i]], ground)
                             : render::RasterDraw::kOther;
    };
    for (const auto& range : order.ranges) {
        const int mesh = static_cast<int>(range.draw_record);
        encoder.set_vertex_buffer(0, vertex_buffers[mesh]);
        encoder.set_index_buffer(index_buffers[mesh], IndexFormat::Uint32);
        for (uint32_t run = range.start; run < range.end;) {
            const render::RasterDraw kind = kind_of(run);
            // Extends the run while the kind stays the same. For positions 4 to 6 of kinds A, A, B
            // the runs are [4, 6) and [6, 7). Runs end with their range, since the next range may
            // use another mesh.
            uint32_t stop = run + 1;
            while (stop < range.end && kind_of(stop) == kind) ++stop;
            // A hidden run is neither drawn nor counted, so result.draws can be lower than the
            // number of runs.
            if (kind != render::RasterDraw::kHidden) {
                // Without variants the pipeline set before the loop remains in use.
                if (draw_variants)
                    encoder.set_pipeline(
                        variants->get(uv_modes | render::shared_draw_bits(packed, order.order, run, stop) |
                                      render::raster_draw_bits(kind)));
                // The last argument is the first instance. It can be run itself because the
                // instance buffer was filled in the same order.
                encoder.draw_indexed(static_cast<uint32_t>(meshes[mesh].indices.size()), stop - run, 0, 0,
                                     run);
                ++result.draws;
            }
            run = stop;
        }
    }
    encoder.end_pass();

    auto post_layouts = layouts;
    auto post = render::create_post_stack_objects(device, layouts[render::LayoutId::PostStack],
                                                  layouts.pipeline_layout("Post stack"),
                                                  shader_file("post_stack.glsl"));
    render::PostStackState post_state;
    // Reads the HDR target the raster pass has just stored and writes the colour target copied
    // below, so it has to be recorded after end_pass and before the copies.
    render::record_post_stack(device, encoder, post, post_state,
                              {&scene.post,
                               scene.exposure,
                               {},
                               std::chrono::steady_clock::now(),
                               hdr_view,
                               color_view,
                               width,
                               height});
    // Colour and depth both take 4 bytes a texel, and rows are copied without padding, so pixel
    // (x, y) is element y × width + x in either result.
    Buffer pixels = device.create_buffer(
        {"pixels", uint64_t(width) * height * 4, BufferUsage::CopyDst | BufferUsage::CopySrc});
    Buffer depths = device.create_buffer(
        {"depths", uint64_t(width) * height * 4, BufferUsage::CopyDst | BufferUsage::CopySrc});
    encoder.copy_texture_to_buffer({color}, {pixels, 0, width * 4}, {width, height, 1});
    encoder.copy_texture_to_buffer({depth}, {depths, 0, width * 4}, {width, height, 1});
    std::vector<CommandBuffer> buffers{std::move(encoder).finish()};
    std::optional<render::RasterFrameParts> parts;
    // The split may give nothing; then the buffers are submitted whole, as without slicing.
    if (slice_instances) parts = render::split_raster_frame(buffers, *slice_instances);
    if (parts) {
        // The slices go first and in order, because the part after them works on what they have
        // drawn.
        for (std::vector<CommandBuffer>& slice : parts->slices) device.submit(std::move(slice));
        device.submit(std::move(parts->after));
    } else {
        device.submit(std::move(buffers));
    }

    const auto color_bytes = read_back(device, pixels, uint64_t(width) * height * 4);
    const auto depth_bytes = read_back(device, depths, uint64_t(width) * height * 4);
    result.image.width = width;
    result.image.height = height;
    result.image.pixels.resize(color_bytes.size());
    std::memcpy(result.image.pixels.data(), color_bytes.data(), color_bytes.size());
    result.depth.resize(depth_bytes.size() / 4);
    std::memcpy(result.depth.data(), depth_bytes.data(), depth_bytes.size());
    return result;
}

OrbitCamera playground_camera() { return material_playground_camera(); }

// Lists the labels of render and compute passes in the order they were recorded, across the
// buffers in turn; other commands are passed over.
std::vector<std::string> pass_labels(const std::vector<gpu::CommandBuffer>& buffers) {
    std::vector<std::string> labels;
    for (const auto& buffer : buffers)
        for (const gpu::Command& c : buffer.commands) {
            if (auto* r = std::get_if<gpu::cmd::BeginRenderPass>(&c)) labels.push_back(r->label);
            if (auto* p = std::get_if<gpu::cmd::BeginComputePass>(&c)) labels.push_back(p->label);
        }
    return labels;
}

}  // namespace zerel::test
