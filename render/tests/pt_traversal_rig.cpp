// Ray-cast scenes and the GPU cast kernel for the traversal tests.
#include "render/tests/pt_traversal_rig.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "render/lib/pipeline_variants.h"
#include "render/scene/bvh.h"
#include "render/scene/packed_records.h"
#include "render/scene/scene_tree.h"
#include "render/shaders/shader_texts.h"
#include "render/tests/gpu_test_device.h"

namespace zerel::test {

namespace {

// The walk reads the base's records, group-0 bindings and helpers as stored, with stand-ins for
// the material maps (every albedo texel opaque, every surface UV at the origin: kSurfaceStandIns).
constexpr const char* kPrelude = R"(#version 460
#extension GL_EXT_null_initializer : require
#extension GL_EXT_control_flow_attributes : require
)";

// Stand-ins for the material maps.
constexpr const char* kSurfaceStandIns = R"(
const uint MAP_ALBEDO = 0u, MAP_EMISSIVE = 3u;
struct SurfaceFrame { vec2 uv; vec3 tangent; vec3 bitangent; vec4 color; };
uint uv_mode(Object o) { return 0u; }
SurfaceFrame surface_frame(Object o, vec3 point, vec3 normal) { return SurfaceFrame(vec2(0.0), vec3(1, 0, 0), vec3(0, 0, 1), vec4(1.0)); }
SurfaceFrame projected_surface_frame(Object o, vec3 point, vec3 normal, uint mode) { return surface_frame(o, point, normal); }
vec4 sample_map_level(uint map, vec2 uv, float layer, float level) { return vec4(1.0); }
)";

// Each ray two rows: origin and maximum, direction and kind. A kernel built for one kind holds that
// walk alone (ZEREL_CAST_KIND).
constexpr const char* kCastEntry = R"(
#ifdef ZEREL_TEXEL_SCENE
layout(set = 0, binding = 4) uniform usamplerBuffer ray_texels;
uint ray_count() { return uint(textureSize(ray_texels)) / 2u; }
vec4 ray_row(uint i) { return uintBitsToFloat(texelFetch(ray_texels, int(i))); }
#else
layout(set = 0, binding = 4, std430) readonly buffer Rays { vec4 ray_rows[]; };
uint ray_count() { return uint(ray_rows.length()) / 2u; }
vec4 ray_row(uint i) { return ray_rows[i]; }
#endif
layout(set = 0, binding = 5, std430) writeonly buffer Results { vec4 results[]; };
layout(local_size_x = 64) in;
void cast_main() {
    const uint i = gl_GlobalInvocationID.x;
    if (i >= ray_count()) return;
    const vec4 origin_maximum = ray_row(i * 2u), direction_kind = ray_row(i * 2u + 1u);
    const vec3 origin = origin_maximum.xyz;
    const float maximum = origin_maximum.w;
    const vec3 direction = direction_kind.xyz;
#ifdef ZEREL_CAST_KIND
    const uint kind = ZEREL_CAST_KIND;
#else
    const uint kind = uint(direction_kind.w);
#endif
    if (kind < 2u) {
        const Hit hit = trace_scene(origin, direction, maximum, kind + 1u);
        results[i * 2u] = vec4(hit.distance, float(hit.index), float(hit.triangle), hit.bary.x);
        results[i * 2u + 1u] = vec4(hit.normal, hit.bary.y);
    } else if (kind == 2u) {
        results[i * 2u] = vec4(0.0, trace_occluded(origin, direction, maximum) ? 1.0 : 0.0, -1.0, 0.0);
        results[i * 2u + 1u] = vec4(0.0);
    } else {
        results[i * 2u] = vec4(0.0, 0.0, -1.0, 0.0);
        results[i * 2u + 1u] = vec4(trace_transmittance(origin, direction, maximum), 0.0);
    }
}
)";

// A triangle lying in an axis plane gives a box with no thickness on that axis: corners (0,0,0),
// (1,0,0) and (0,1,0) give (0,0,0) to (1,1,0).
BvhBox triangle_box(Vec3 a, Vec3 b, Vec3 c) {
    return {component_min(component_min(a, b), c), component_max(component_max(a, b), c)};
}

}  // namespace

// Copies the rows, so the caller's triangles stay as they were. Records follow in object order,
// each taking the same number of rows, so a record can be found from walk.x and the object's
// index. The camera must be uploaded after this call, or it carries no walk.x.
std::vector<Vec4> rows_with_walk_records(std::span<const Vec4> rows, std::span<const ObjectRecord> objects,
                                         CameraRecord& camera) {
    std::vector<Vec4> out(rows.begin(), rows.end());
    // Read before the loop appends anything: with 24 triangle rows the first record starts at row
    // 24.
    camera.walk.x = static_cast<uint32_t>(out.size());
    for (const ObjectRecord& object : objects) {
        const WalkRecord walk = walk_record(object);
        out.insert(out.end(), std::begin(walk.inverse_rows), std::end(walk.inverse_rows));
        // The fields keep their exact bits in the float row; a conversion by value would change
        // what a bitwise read on the other side gets.
        out.push_back(std::bit_cast<Vec4>(walk.fields));
    }
    return out;
}

// The text from `from` up to but not including `to`, which is searched for from `from` onward, so
// an earlier occurrence of `to` does not matter. A missing marker fails the running test and gives
// an empty string. The added newline keeps a directive in the next section at the start of its own
// line.
std::string shader_section(std::string_view file, std::string_view from, std::string_view to) {
    const std::string_view text = render::stored_shader_text(file);
    const size_t begin = text.find(from);
    const size_t end = to.empty() ? text.size() : text.find(to, begin);
    EXPECT_NE(begin, std::string_view::npos) << file << ": " << from;
    EXPECT_NE(end, std::string_view::npos) << file << ": " << to;
    // EXPECT records a failure and carries on, so this return is what keeps npos out of substr,
    // which would throw.
    if (begin == std::string_view::npos || end == std::string_view::npos) return {};
    return std::string(text.substr(begin, end - begin)) + "\n";
}

// Collects each line from its "layout(constant_id" to the line's end, the base file's before the
// integration file's. A declaration has to fit on one line, since whatever follows the newline is
// left behind.
std::string production_constant_declarations() {
    std::string declarations;
    for (const std::string_view file : {"path_tracer_base.glsl", "path_tracer_integration.glsl"}) {
        const std::string_view text = render::stored_shader_text(file);
        for (size_t at = text.find("layout(constant_id"); at != std::string_view::npos;
             at = text.find("layout(constant_id", at + 1)) {
            // On a last line without a newline, find gives npos, and substr cuts the oversized
            // length to the end of the text.
            const size_t end = text.find('\n', at);
            declarations.append(text.substr(at, end - at)).push_back('\n');
        }
    }
    return declarations;
}

// The constants derived from the device's limits come first and the key's are appended. Names are
// not compared, so a name present in both lists appears twice in the result.
std::vector<gpu::OverrideConstant> production_constants(const gpu::Device& device,
                                                        std::vector<gpu::OverrideConstant> key) {
    std::vector<gpu::OverrideConstant> constants = render::path_tracer_override_constants(device.limits());
    constants.insert(constants.end(), key.begin(), key.end());
    return constants;
}

std::string traversal_prelude() {
    // The group-0 section opens the non-vertex block that the material textures close.
    return kPrelude + shader_section("path_tracer_base.glsl", "// ---- Records ----", "// ---- Group 1") +
           "#endif\n" + production_constant_declarations() +
           shader_section("path_tracer_base.glsl", "const float PI", "#ifndef ZEREL_VERTEX") +
           shader_section("path_tracer_base.glsl", "// ---- Rays, ground and traces ----",
                          "// ---- Sky, fog, ground and water ----") +
           kSurfaceStandIns +
           shader_section("path_tracer_base.glsl", kSceneTraversal, "#endif  // ZEREL_COMPUTE") +
           shader_section("path_tracer_integration.glsl", kLightSampling, kPathIntegrator);
}

// The defines pick between the #ifdef branches of the text, so they must stand ahead of all of it
// except the #version line, which GLSL requires first.
std::string traversal_kernel_source(SceneReads reads, std::optional<CastKind> kind) {
    const std::string text = traversal_prelude() + kCastEntry;
    std::string defines;
    if (reads == SceneReads::Texels) defines += "#define ZEREL_TEXEL_SCENE\n";
    // Tests whether a kind was given, not its value, so Camera, which is 0, still defines
    // ZEREL_CAST_KIND as 0u. Occluded gives 2u.
    if (kind) defines += fmt::format("#define ZEREL_CAST_KIND {}u\n", uint32_t(*kind));
    // The position just past the first newline, so the defines begin on the second line.
    const size_t version_end = text.find('\n') + 1;
    return text.substr(0, version_end) + defines + text.substr(version_end);
}

// Appends the triangles to geometry_ and their tree to nodes_, both shared by all meshes, and
// keeps the offsets in meshes_. `corners` must not be empty, because the bounds start from its
// first element. One or two corners left over make no triangle: seven corners give two. Call it
// before finish(), which puts the scene tree after the mesh trees.
uint32_t TraversalRig::add_mesh(const std::vector<Vec3>& corners) {
    Mesh mesh;
    // Every triangle takes kTriangleRows rows, so the row count divided by that is the number of
    // triangles already stored.
    mesh.first_triangle = static_cast<uint32_t>(geometry_.size() / kTriangleRows);
    mesh.count = static_cast<uint32_t>(corners.size() / 3);
    mesh.low = corners.front();
    mesh.high = corners.front();
    std::vector<BvhBox> boxes;
    for (uint32_t t = 0; t < mesh.count; ++t) {
        const Vec3 a = corners[t * 3], b = corners[t * 3 + 1], c = corners[t * 3 + 2];
        // The winding decides the side the normal points to: (0,0,0), (1,0,0), (0,1,0) gives +z.
        const Vec3 n = normalize(cross(b - a, c - a));
        // UVs from the corner positions; vertex alpha 1 except where a test lowers it.
        const Vec4 rows[kTriangleRows] = {{a.x, a.y, a.z, a.x}, {b.x, b.y, b.z, a.z}, {c.x, c.y, c.z, b.x},
                                          {n.x, n.y, n.z, b.z}, {n.x, n.y, n.z, c.x}, {n.x, n.y, n.z, c.z},
                                          {1, 0, 0, 1},         {1, 0, 0, 1},         {1, 0, 0, 1},
                                          {1, 1, 1, 1},         {1, 1, 1, 1},         {1, 1, 1, 1}};
        // The w column of the first six rows holds the x and z of a, b and c in turn, which are
        // the UV pairs; y is not used. The three normal rows are equal, so the triangle has one
        // flat normal.
        geometry_.insert(geometry_.end(), std::begin(rows), std::end(rows));
        boxes.push_back(triangle_box(a, b, c));
        mesh.low = component_min(mesh.low, boxes.back().min);
        mesh.high = component_max(mesh.high, boxes.back().max);
    }
    // Boxes are in triangle order, so a position in this list is also the triangle's position
    // within the mesh.
    const auto binary = build_sah_bvh(boxes);
    EXPECT_TRUE(binary.ok());
    // Taken before the insert, so it is the index where this mesh's nodes will begin. The collapse
    // gets it together with first_triangle because the nodes and triangles go into the shared
    // arrays, not into arrays of their own.
    mesh.root = static_cast<uint32_t>(nodes_.size());
    const auto wide = collapse_to_wide_bvh(*binary, mesh.root, mesh.first_triangle);
    nodes_.insert(nodes_.end(), wide.begin(), wide.end());
    meshes_.push_back(mesh);
    return static_cast<uint32_t>(meshes_.size() - 1);
}

// Fills a record with defaults for a shape spanning -0.5 to 0.5 in its own space; the caller may
// adjust it through the reference. The next object added can move the vector's storage, so finish
// with the reference first. A caller that changes `model` must set inverse_model too, since it is
// computed once here.
ObjectRecord& TraversalRig::add_object(float shape, const Mat4& model, uint32_t flags) {
    ObjectRecord& record = objects.emplace_back();
    record.model = model;
    record.inverse_model = inverse(model);
    record.material = {0.5f, 0.0f, 0.0f, shape};
    record.texture_info = {0.0f, 1.0f, 0.0f, 1.0f};
    record.bounds_min = {-0.5f, -0.5f, -0.5f, 0.0f};
    record.bounds_max = {0.5f, 0.5f, 0.5f, 0.0f};
    record.surface_settings = {1.0f, 0.0f, 0.0f, 0.0f};
    // Stored as a number, not as raw bits; a float holds whole numbers exactly up to 2^24, so
    // higher flag bits could be lost.
    record.water_absorption.w = float(flags);
    return record;
}

// `mesh` must be a number add_mesh returned; it is not checked. The mesh's offsets go into the
// record, and its own bounds replace the unit cube. Those bounds are in mesh space, without
// `model` applied.
ObjectRecord& TraversalRig::add_mesh_object(uint32_t mesh, const Mat4& model, uint32_t flags) {
    ObjectRecord& record = add_object(2.0f, model, flags);
    const Mesh& m = meshes_[mesh];
    record.geometry = {m.root, m.first_triangle, m.count, 0};
    record.bounds_min = {m.low.x, m.low.y, m.low.z, 0.0f};
    record.bounds_max = {m.high.x, m.high.y, m.high.z, 0.0f};
    return record;
}

// Puts the scene tree behind the mesh trees in nodes_. Objects moved or added afterwards are not
// in the tree. A second call appends another tree and points scene_root_ at it.
void TraversalRig::finish() {
    scene_root_ = static_cast<uint32_t>(nodes_.size());
    const auto tree = build_scene_tree(objects, scene_root_);
    // A failed ASSERT returns from finish() alone, so the test goes on with neither the scene tree
    // nor the filler rows below added.
    ASSERT_TRUE(tree.ok());
    nodes_.insert(nodes_.end(), tree->begin(), tree->end());
    // Buffers are never empty on the GPU.
    if (geometry_.empty()) geometry_.resize(kTriangleRows);
    if (nodes_.empty()) nodes_.resize(3);
}

// Call finish() first: until then scene_root_ is 0 and nodes_ holds mesh trees alone.
render::TraversalScene TraversalRig::scene() const {
    render::TraversalScene scene;
    scene.objects = objects;
    scene.nodes = nodes_;
    scene.geometry_data = geometry_;
    scene.object_count = static_cast<uint32_t>(objects.size());
    scene.scene_root = scene_root_;
    scene.sequence = sequence;
    scene.ground = ground;
    return scene;
}

// Gives the CPU walk's answer in the same fields that the kernel's two result rows are read into,
// so the two can be compared field by field.
CastResult TraversalRig::cast_on_cpu(const CastRay& ray) const {
    // Kept in a named local so that it lives as long as the traversal built on it.
    const render::TraversalScene traversal_scene = scene();
    render::RayTraversal traversal(traversal_scene);
    CastResult result;
    switch (ray.kind) {
        case CastKind::Camera:
        case CastKind::Secondary: {
            // The kernel passes kind + 1 in this place: 1 for Camera, 2 for Secondary.
            const uint32_t visibility =
                ray.kind == CastKind::Camera ? render::kCameraRays : render::kSecondaryRays;
            const render::TraceHit hit =
                traversal.trace_scene(ray.origin, ray.direction, ray.maximum, visibility);
            return {hit.distance, hit.index, hit.triangle, hit.normal, hit.bary};
        }
        case CastKind::Occluded:
            // Distance and triangle keep their defaults, 0 and -1, the values the kernel writes
            // for an occlusion ray.
            result.index = traversal.trace_occluded(ray.origin, ray.direction, ray.maximum) ? 1 : 0;
            result.normal = {};
            return result;
        case CastKind::Transmittance:
            // Replaces the default of -2, since the kernel writes 0 here for transmittance.
            result.index = 0;
            result.normal = traversal.trace_transmittance(ray.origin, ray.direction, ray.maximum);
            return result;
    }
    // Reached for a value outside the four kinds, and recognisable by the index of -2.
    return result;
}

// Uploads the rig's contents once, so the rig must be finished before, and later changes to it do
// not reach this caster. The device is held by reference and must outlive it. Check ready() for a
// failed pipeline.
GpuCaster::GpuCaster(gpu::Device& device, const TraversalRig& rig, SceneReads reads,
                     std::optional<CastKind> kind)
    : device_(device), kind_(kind) {
    using gpu::BindingType;
    namespace Stage = gpu::Stage;
    // Covers the nodes, the geometry and the rays. It has to agree with ZEREL_TEXEL_SCENE, which
    // the same `reads` value sets in the kernel source.
    const BindingType rows =
        reads == SceneReads::Texels ? BindingType::TexelBuffer : BindingType::ReadOnlyStorageBuffer;
    gpu::BindGroupLayoutDesc layout{
        "cast layout",
        {{.binding = 0, .stages = Stage::Compute, .type = BindingType::UniformBuffer},
         {.binding = 1, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
         {.binding = 2, .stages = Stage::Compute, .type = rows},
         {.binding = 3, .stages = Stage::Compute, .type = rows},
         {.binding = 4, .stages = Stage::Compute, .type = rows},
         {.binding = 5, .stages = Stage::Compute, .type = BindingType::StorageBuffer},
         {.binding = 11, .stages = Stage::Compute, .type = BindingType::UniformBuffer}}};
    // The texel reads bind the objects a second time, as the renderer's scene layout does.
    if (reads == SceneReads::Texels)
        layout.entries.push_back({.binding = 6, .stages = Stage::Compute, .type = BindingType::TexelBuffer});
    layout_ = device.create_bind_group_layout(layout);
    // Remembered for load(), whose bind group must list the same bindings as this layout,
    // including 6.
    object_texels_ = reads == SceneReads::Texels;
    pipeline_layout_ = device.create_pipeline_layout({"cast", {layout_}});
    gpu::ShaderModule module =
        device.create_shader_module({"cast module", traversal_kernel_source(reads, kind)});
    // The renderer compiles the coverage tests in only for a scene with a tested object.
    const bool tested =
        std::ranges::any_of(rig.objects, [](const ObjectRecord& o) { return o.surface_settings.y != 0.0f; });
    std::vector<gpu::OverrideConstant> key;
    // add_object leaves surface_settings.y at 0, so a test wanting alpha tests must set it before
    // the caster is made.
    if (tested) key.emplace_back("UV_MODES", render::kUvAlphaTests);
    pipeline_ = device.create_compute_pipeline(
        {"cast", pipeline_layout_, module, "cast_main", production_constants(device, std::move(key))});

    CameraRecord camera;
    camera.viewport.w = static_cast<uint32_t>(rig.objects.size());
    camera.offsets.x = rig.scene_root_;
    camera.temporal.x = rig.sequence;
    // Must come before the camera upload, because it writes walk.x into `camera`.
    const std::vector<Vec4> geometry = rows_with_walk_records(rig.geometry_, rig.objects, camera);
    const auto upload = [&](const char* label, uint32_t usage, std::span<const std::byte> bytes) {
        gpu::Buffer buffer = device.create_buffer(
            {label, std::max<uint64_t>(bytes.size(), 16), usage | gpu::BufferUsage::CopyDst});
        // A rig without objects has no bytes to write but still needs a buffer to bind, hence the
        // minimum of 16 bytes above.
        if (!bytes.empty()) device.write_buffer(buffer, 0, bytes);
        return buffer;
    };
    camera_ = upload("cast camera", gpu::BufferUsage::Uniform, std::as_bytes(std::span(&camera, 1)));
    objects_ = upload("cast objects", gpu::BufferUsage::Storage, std::as_bytes(std::span(rig.objects)));
    nodes_ = upload("cast nodes", gpu::BufferUsage::Storage, std::as_bytes(std::span(rig.nodes_)));
    geometry_ = upload("cast geometry", gpu::BufferUsage::Storage, std::as_bytes(std::span(geometry)));
    std::array<Vec4, 9> atmosphere{};  // the ground record is the last
    atmosphere[8] = rig.ground;
    atmosphere_ = upload("cast atmosphere", gpu::BufferUsage::Uniform, std::as_bytes(std::span(atmosphere)));
}

GpuCaster::~GpuCaster() { release_batch(); }

// A nonzero batch_bytes_ means that the batch's buffers and group exist. Clearing it makes a
// second call do nothing, so load() and the destructor can both call this.
void GpuCaster::release_batch() {
    if (batch_bytes_ == 0) return;
    device_.destroy(group_);
    for (gpu::Buffer buffer : {input_, output_, readback_}) device_.destroy(buffer);
    batch_bytes_ = 0;
}

// Results come in ray order, one per ray; no rays, or a failed readback, give an empty list.
std::vector<CastResult> GpuCaster::cast(const std::vector<CastRay>& rays) {
    load(rays);
    run();
    return read_results();
}

void GpuCaster::load(const std::vector<CastRay>& rays) {
    if (kind_) {
        // A kernel built for one kind ignores the kind in the ray, so a mismatched ray would get
        // the answer to a different question.
        for (const CastRay& ray : rays)
            EXPECT_EQ(ray.kind, *kind_) << "a ray of another kind than the kernel's";
    }
    std::vector<Vec4> packed;
    packed.reserve(rays.size() * 2);
    for (const CastRay& ray : rays) {
        packed.push_back({ray.origin.x, ray.origin.y, ray.origin.z, ray.maximum});
        // The kernel turns this back with uint(), which is exact for 0 to 3.
        packed.push_back({ray.direction.x, ray.direction.y, ray.direction.z, float(uint32_t(ray.kind))});
    }
    // A ray takes two rows and so does its result, so one size serves all three buffers: 100 rays
    // are 200 rows, 3200 bytes.
    const uint64_t size = packed.size() * sizeof(Vec4);
    // The buffers of one batch size are kept for the next cast: a benchmark casting the same batch
    // over and over measures the walk, not the driver making and clearing buffers.
    batch_rays_ = static_cast<uint32_t>(rays.size());
    // With batch_bytes_ at 0, run() and read_results() return at once.
    if (size == 0) return release_batch();
    // The size must match exactly, not just fit: the kernel takes its ray count from the length of
    // the bound buffer, so a larger buffer would have it cast leftover rays as well.
    if (size != batch_bytes_) {
        // This resets batch_bytes_ to 0, so the new size is stored after it.
        release_batch();
        batch_bytes_ = size;
        input_ =
            device_.create_buffer({"cast rays", size, gpu::BufferUsage::Storage | gpu::BufferUsage::CopyDst});
        output_ = device_.create_buffer(
            {"cast results", size, gpu::BufferUsage::Storage | gpu::BufferUsage::CopySrc});
        readback_ = device_.create_buffer(
            {"cast readback", size, gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
        gpu::BindGroupDesc group{"cast group",
                                 layout_,
                                 {{0, gpu::BufferBinding{camera_}},
                                  {1, gpu::BufferBinding{objects_}},
                                  {2, gpu::BufferBinding{nodes_}},
                                  {3, gpu::BufferBinding{geometry_}},
                                  {4, gpu::BufferBinding{input_}},
                                  {5, gpu::BufferBinding{output_}},
                                  {11, gpu::BufferBinding{atmosphere_}}}};
        if (object_texels_) group.entries.push_back({6, gpu::BufferBinding{objects_}});
        group_ = device_.create_bind_group(group);
    }
    // Runs for a kept buffer too, since an equal size says nothing about the rays being the same.
    device_.write_buffer(input_, 0, std::as_bytes(std::span(packed)));
}

void GpuCaster::run() {
    if (batch_bytes_ == 0) return;
    gpu::CommandEncoder encoder("cast");
    encoder.begin_compute_pass("cast pass");
    encoder.set_pipeline(pipeline_);
    encoder.set_bind_group(0, group_);
    // Rounds up to whole groups of 64: 100 rays need 2 groups, 128 invocations, and the last 28
    // leave at the kernel's ray_count() test.
    encoder.dispatch((batch_rays_ + 63) / 64);
    encoder.end_pass();
    device_.submit({std::move(encoder).finish()});
    // Waits for the submitted work, so that timing run() covers the kernel and not just its
    // submission.
    device_.poll(gpu::PollMode::Wait, std::nullopt, kGpuWaitLimitMs);
}

std::vector<CastResult> GpuCaster::read_results() {
    if (batch_bytes_ == 0) return {};
    gpu::CommandEncoder encoder("cast readback");
    // The results buffer is not created for mapping, so its contents go through readback_.
    encoder.copy_buffer(output_, 0, readback_, 0, batch_bytes_);
    device_.submit({std::move(encoder).finish()});
    std::vector<Vec4> values;
    // The callback fills `values` by reference, so the poll below must come before `values` is
    // read. If mapping fails it stays empty, and so does the returned list.
    device_.map_read(readback_, 0, batch_bytes_, [&](Result<std::span<const std::byte>> mapped) {
        if (!mapped) return;
        values.resize(mapped->size() / sizeof(Vec4));
        std::memcpy(values.data(), mapped->data(), values.size() * sizeof(Vec4));
    });
    device_.poll(gpu::PollMode::Wait, std::nullopt, kGpuWaitLimitMs);
    std::vector<CastResult> results;
    for (size_t i = 0; i + 1 < values.size(); i += 2) {
        const Vec4 a = values[i], b = values[i + 1];
        // Undoes the kernel's packing: the index and triangle travel as floats, and the two
        // barycentrics sit in the w of the first and second row.
        results.push_back({a.x, int32_t(a.y), int32_t(a.z), b.xyz(), {a.w, b.w}});
    }
    return results;
}

// Makes its pipeline and buffers anew on each call, unlike GpuCaster, and reads the scene through
// storage buffers. Two input rows yield one output row, and an unpaired last row yields none. A
// pipeline that cannot be made fails the test and returns an empty list.
std::vector<Vec4> run_query_kernel(gpu::Device& device, const KernelScene& scene, const std::string& kernel,
                                   const char* entry, const std::vector<Vec4>& inputs,
                                   std::vector<gpu::OverrideConstant> constants) {
    using gpu::BindingType;
    namespace BufferUsage = gpu::BufferUsage;
    namespace Stage = gpu::Stage;
    gpu::BindGroupLayout layout = device.create_bind_group_layout(
        {"query layout",
         {{.binding = 0, .stages = Stage::Compute, .type = BindingType::UniformBuffer},
          {.binding = 1, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
          {.binding = 2, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
          {.binding = 3, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
          {.binding = 4, .stages = Stage::Compute, .type = BindingType::ReadOnlyStorageBuffer},
          {.binding = 5, .stages = Stage::Compute, .type = BindingType::StorageBuffer},
          {.binding = 7, .stages = Stage::Compute, .type = BindingType::UniformBuffer},
          {.binding = 11, .stages = Stage::Compute, .type = BindingType::UniformBuffer}}});
    gpu::PipelineLayout pipeline_layout = device.create_pipeline_layout({"query", {layout}});
    gpu::ShaderModule module = device.create_shader_module({"query module", traversal_prelude() + kernel});
    gpu::ComputePipeline pipeline = device.create_compute_pipeline(
        {"query", pipeline_layout, module, entry, production_constants(device, std::move(constants))});
    EXPECT_TRUE(pipeline);
    if (!pipeline) return {};
    const auto upload = [&](const char* label, uint32_t usage, std::span<const std::byte> bytes) {
        gpu::Buffer buffer = device.create_buffer(
            {label, std::max<uint64_t>(bytes.size(), 320), usage | BufferUsage::CopyDst});
        device.write_buffer(buffer, 0, bytes);
        return buffer;
    };
    // A copy, because the scene is const and the next line sets walk.x; the upload below must use
    // this copy.
    CameraRecord camera = scene.camera;
    const std::vector<Vec4> geometry = rows_with_walk_records(scene.geometry, scene.objects, camera);
    // One row per input pair, and at least one so the buffer is not empty: 10 inputs give 5 rows,
    // 80 bytes.
    const uint64_t size = std::max<uint64_t>(inputs.size() / 2, 1) * sizeof(Vec4);
    gpu::Buffer output =
        device.create_buffer({"query results", size, BufferUsage::Storage | BufferUsage::CopySrc});
    gpu::Buffer readback =
        device.create_buffer({"query readback", size, BufferUsage::MapRead | BufferUsage::CopyDst});
    gpu::BindGroup group = device.create_bind_group(
        {"query group",
         layout,
         {{0,
           gpu::BufferBinding{upload("camera", BufferUsage::Uniform, std::as_bytes(std::span(&camera, 1)))}},
          {1, gpu::BufferBinding{upload("objects", BufferUsage::Storage,
                                        std::as_bytes(std::span(scene.objects)))}},
          {2,
           gpu::BufferBinding{upload("nodes", BufferUsage::Storage, std::as_bytes(std::span(scene.nodes)))}},
          {3,
           gpu::BufferBinding{upload("geometry", BufferUsage::Storage, std::as_bytes(std::span(geometry)))}},
          {4, gpu::BufferBinding{upload("inputs", BufferUsage::Storage, std::as_bytes(std::span(inputs)))}},
          {5, gpu::BufferBinding{output}},
          {7, gpu::BufferBinding{upload("particles", BufferUsage::Uniform,
                                        std::as_bytes(std::span(scene.particles)))}},
          {11, gpu::BufferBinding{upload("atmosphere", BufferUsage::Uniform,
                                         std::as_bytes(std::span(scene.atmosphere)))}}}});
    gpu::CommandEncoder encoder("query");
    encoder.begin_compute_pass("query pass");
    encoder.set_pipeline(pipeline);
    encoder.set_bind_group(0, group);
    // Counts on the kernel declaring groups of 64. With 130 inputs there are 65 pairs and 2
    // groups, so `entry` also runs for indices past the last pair and has to allow for them.
    encoder.dispatch(static_cast<uint32_t>((inputs.size() / 2 + 63) / 64));
    encoder.end_pass();
    // Recorded after the pass in the same encoder, so the copy sees the finished results and one
    // submission does both.
    encoder.copy_buffer(output, 0, readback, 0, size);
    device.submit({std::move(encoder).finish()});
    std::vector<Vec4> values;
    device.map_read(readback, 0, size, [&](Result<std::span<const std::byte>> mapped) {
        if (!mapped) return;
        values.resize(mapped->size() / sizeof(Vec4));
        std::memcpy(values.data(), mapped->data(), values.size() * sizeof(Vec4));
    });
    // Runs the map callback, so `values` is filled before the buffers are destroyed.
    device.poll(gpu::PollMode::Wait, std::nullopt, kGpuWaitLimitMs);
    device.destroy(readback);
    device.destroy(output);
    // Fixes the length at one row per pair: it drops the spare row made for empty input, and after
    // a failed map it fills with default rows.
    values.resize(inputs.size() / 2);
    return values;
}

}  // namespace zerel::test
