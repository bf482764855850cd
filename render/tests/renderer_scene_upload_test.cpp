// Scene upload on the recording fake: draw order, instance-only range writes, buffer growth, the
// change record, viewmodel runs, and the limits of imported meshes.
#include <gtest/gtest.h>

#include "core/thread/worker_pool.h"
#include "render/gpu/recording_device.h"
#include "render/renderer/imported_meshes.h"
#include "render/renderer/raster_order.h"
#include "render/renderer/scene_upload.h"

namespace zerel::test {
namespace {

using namespace zerel::render;

// Sets just the id and the kind; the remaining fields keep their defaults, so a test changes only
// what it is about.
Object shape(uint32_t id, PrimitiveKind kind) {
    Object o;
    o.id = id;
    o.primitive = kind;
    return o;
}

// The reference is enough for ordering and packing tests, as no model is loaded for it. An
// animated mesh is grouped under a key with its object id, such as "a.zmodel#7", and so does not
// share a group with static meshes of the same file.
Object mesh(uint32_t id, std::string path, uint64_t part = 0, bool animated = false) {
    Object o = shape(id, PrimitiveKind::Mesh);
    o.mesh = MeshRef{std::move(path), part};
    if (animated) o.animation = AnimationState{};
    return o;
}

// A SceneUpload on a device that logs its calls, with buffers already made for 4096 instances and
// 1024 lights. The upload works on `buffers` in place, so tests read grown capacities there.
// Members are destroyed in reverse order, which makes the upload go before the device and buffers
// it uses.
struct UploadFixture {
    explicit UploadFixture(gpu::Limits limits = {}) : device({}, 0, limits) {
        buffers.instance_capacity = 4096;
        buffers.light_capacity = 1024;
        // A packed record takes 320 bytes. The size has to agree with instance_capacity above,
        // since growth is decided from the capacity.
        buffers.packed_scene = device.create_buffer({"Packed scene", 4096 * 320, 0});
        buffers.bvh = create_bvh_buffers(device, geometry, 4096, 1024);
        // The callback runs when bind groups must be made again, and here it just counts. It
        // captures `this`, so the fixture must stay where it was constructed.
        upload = std::make_unique<SceneUpload>(device, buffers, geometry, [this] { ++bind_groups; });
    }
    // Returns the buffer writes logged from index `from` on, in call order. Take the log's size
    // just before the step under test, so that the writes of the set-up do not count.
    std::vector<std::string> writes_since(size_t from) const {
        std::vector<std::string> out;
        const auto log = device.log();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].starts_with("write_buffer")) out.push_back(log[i]);
        return out;
    }

    gpu::RecordingDevice device;
    SceneBuffers buffers;
    MeshGeometry geometry;
    std::unique_ptr<SceneUpload> upload;
    int bind_groups = 0;
};

TEST(SceneUpload, DrawOrder) {
    Scene scene;
    scene.objects = {shape(1, PrimitiveKind::Sphere), mesh(2, "b.zmodel"),
                     shape(3, PrimitiveKind::Cube),   mesh(4, "a.zmodel", 1),
                     shape(5, PrimitiveKind::Empty),  mesh(6, "a.zmodel"),
                     mesh(7, "a.zmodel", 0, true),    shape(8, PrimitiveKind::Cube),
                     mesh(9, "a.zmodel", 1)};
    scene.objects[7].instances.resize(3);  // three instances, base not drawn
    // Instance number 0 stands for the object itself and its copies count from 1. Without the
    // base, object 8 gives 1, 2, 3; object 12 below keeps its base and gives 0, 1, 2.
    scene.objects[7].draw_base = false;
    Object hidden = shape(10, PrimitiveKind::Cube);
    hidden.visible = false;
    Object collider = shape(11, PrimitiveKind::Cube);
    collider.collision_only = true;
    Object based = shape(12, PrimitiveKind::Sphere);
    based.instances.resize(2);
    based.draw_base = true;
    scene.objects.push_back(hidden);
    scene.objects.push_back(collider);
    scene.objects.push_back(based);

    std::vector<std::pair<uint32_t, uint32_t>> order;
    // A draw holds an index into scene.objects, which is turned into an id so the expected list
    // reads like the scene.
    for (const Draw& d : scene_draw_list(scene, 1000))
        order.emplace_back(scene.objects[d.object].id, d.instance);
    // Cubes come first, then spheres, then meshes sorted by path and part, and equal keys keep
    // scene order: 4 before 9. The empty object 5, the hidden 10 and the collider 11 give no draw.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {3, 0},  {8, 1}, {8, 2}, {8, 3}, {1, 0}, {12, 0}, {12, 1},
        {12, 2}, {6, 0}, {4, 0}, {9, 0}, {7, 0}, {2, 0},  // "a.zmodel" 0, 1, 1, "a.zmodel#7", "b.zmodel"
    };
    EXPECT_EQ(order, expected);
    // Cut to the limit before the meshes are regrouped: cubes first.
    EXPECT_EQ(scene_draw_list(scene, 3).size(), 3u);
}

TEST(SceneUpload, ChangeRecordDecidesTheLevel) {
    UploadFixture f;
    Scene scene;
    scene.objects = {shape(1, PrimitiveKind::Cube), shape(2, PrimitiveKind::Sphere)};
    const PackInputs inputs;
    // Skipping is allowed here, but there is no earlier upload to compare with, so everything is
    // packed. The steps below each build on the state left by the one before.
    EXPECT_EQ(f.upload->update_scene(scene, std::nullopt, nullptr, true, false, inputs),
              UploadLevel::Rebuilt);
    EXPECT_EQ(f.upload->update_scene(scene, std::nullopt, nullptr, true, false, inputs),
              UploadLevel::Skipped);
    // The scene is unchanged, but the second argument went from none to 2. It is part of the
    // change record, so a new value forces a rebuild.
    EXPECT_EQ(f.upload->update_scene(scene, 2u, nullptr, true, false, inputs), UploadLevel::Rebuilt);
    // Nothing changed here either, but the fourth argument forbids skipping and the fifth allows
    // the cheaper path, so the instances alone are updated.
    EXPECT_EQ(f.upload->update_scene(scene, 2u, nullptr, false, true, inputs), UploadLevel::InstancesOnly);
    // Drops the standing of the last upload: the same call would otherwise be skipped, leaving
    // records that point into the old mesh geometry.
    f.upload->invalidate_mesh_geometry();
    EXPECT_EQ(f.upload->update_scene(scene, 2u, nullptr, true, false, inputs), UploadLevel::Rebuilt);
    scene.objects.push_back(shape(3, PrimitiveKind::Cube));
    EXPECT_EQ(f.upload->update_scene(scene, 2u, nullptr, true, false, inputs), UploadLevel::Rebuilt);
    // Objects 1 and 3 are cubes; the sphere is not counted.
    EXPECT_EQ(f.upload->cube_count, 2u);
    // An empty scene packs nothing and keeps the buffers.
    EXPECT_EQ(f.upload->update_scene(Scene{}, 2u, nullptr, true, false, inputs), UploadLevel::Rebuilt);
    EXPECT_TRUE(f.upload->records.empty());
    EXPECT_EQ(f.buffers.instance_capacity, 4096u);
}

// Packed while none of their textures has arrived (every layer 0), the records' draws take the raster
// variants they take once the textures are in: which variants a session compiles, and a later start finds
// in the driver's cache, does not depend on how far the streaming had got by the first frames.
TEST(SceneUpload, DrawVariantsDoNotWaitForStreamedMaps) {
    UploadFixture f;
    Scene scene;
    for (uint32_t id = 1; id <= 4; ++id) scene.objects.push_back(shape(id, PrimitiveKind::Cube));
    // Object 0 names an albedo map, 1 a normal map, 2 none and 3 just an emissive map. As all four
    // are cubes, record order equals scene order and the indices below match.
    scene.objects[0].material.base_color_texture = "albedo.png";
    scene.objects[1].material.normal_texture = "normal.png";
    scene.objects[3].material.emissive_texture = "glow.png";
    f.upload->update_scene(scene, std::nullopt, nullptr, false, false, PackInputs{});
    SceneUpload& up = *f.upload;
    for (const PackedObject& p : up.records) EXPECT_EQ(p.record.texture_info.x, 0.0f);
    // Albedo and normal maps set a record's flag. The emissive map does not; it sets the
    // scene-wide any_extra_maps instead.
    EXPECT_EQ(up.named_maps, (std::vector<uint8_t>{1, 1, 0, 0}));
    EXPECT_TRUE(up.any_extra_maps) << "the emissive map is named";
    const std::vector<uint32_t> order{0, 1, 2, 3};
    // Gives the no-maps bit for the half-open range [start, end) of the draw order. `up` is
    // captured by reference, so later calls see the layers and flags as they are by then.
    const auto bits = [&](uint32_t start, uint32_t end) {
        return shared_draw_bits(up.records, order, start, end, up.named_maps) & kUvDrawNoMaps;
    };
    const uint32_t streaming[] = {bits(0, 1), bits(1, 2), bits(0, 2), bits(2, 3), bits(3, 4)};
    // The bit is set only if no record in the range names an albedo or normal map. The
    // emissive-only record 3 therefore has it, and the range 0 to 2 does not.
    EXPECT_EQ(std::vector(std::begin(streaming), std::end(streaming)),
              (std::vector<uint32_t>{0, 0, 0, kUvDrawNoMaps, kUvDrawNoMaps}));
    // The albedo and the normal map arrive in layers of their own.
    up.records[0].record.texture_info.x = 3.0f;
    up.records[1].record.texture_info.z = 2.0f;
    const uint32_t arrived[] = {bits(0, 1), bits(1, 2), bits(0, 2), bits(2, 3), bits(3, 4)};
    EXPECT_EQ(std::vector(std::begin(arrived), std::end(arrived)),
              std::vector(std::begin(streaming), std::end(streaming)));
    // A scene without maps keeps the variants without their reads.
    for (Object& o : scene.objects) o.material = Material{};
    f.upload->update_scene(scene, std::nullopt, nullptr, false, false, PackInputs{});
    EXPECT_EQ(up.named_maps, (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_FALSE(up.any_extra_maps);
    EXPECT_EQ(bits(0, 4), kUvDrawNoMaps);
}

TEST(SceneUpload, InstanceOnlyUpdateWritesChangedRanges) {
    UploadFixture f;
    Scene scene;
    for (uint32_t i = 0; i < 10; ++i) scene.objects.push_back(shape(i + 1, PrimitiveKind::Cube));
    const PackInputs inputs;
    f.upload->update_scene(scene, std::nullopt, nullptr, false, false, inputs);
    const uint64_t hash = f.upload->instance_hash;
    // Taken after the first full upload, so that upload's writes are left out of the comparison.
    const size_t from = f.device.log().size();
    for (size_t i : {2u, 3u, 7u}) scene.objects[i].transform.position.x += 1.0f;
    EXPECT_EQ(f.upload->update_scene(scene, std::nullopt, nullptr, false, true, inputs),
              UploadLevel::InstancesOnly);
    const uint32_t packed = f.buffers.packed_scene.id;
    // Each entry is buffer, offset and size. Records 2 and 3 are neighbours and merge into one
    // write at 2 × 320 = 640 of 2 × 320 = 640 bytes; record 7 is written alone at 7 × 320 = 2240.
    EXPECT_EQ(f.writes_since(from),
              (std::vector<std::string>{fmt::format("write_buffer {} 640 640", packed),
                                        fmt::format("write_buffer {} 2240 320", packed)}));
    EXPECT_NE(f.upload->instance_hash, hash);
    EXPECT_EQ(f.upload->upload_key, f.upload->instance_hash);
    EXPECT_EQ(f.upload->records[2].record.model.columns[3].x, 1.0f);
    // Moving them back restores the hash: XOR terms cancel.
    for (size_t i : {2u, 3u, 7u}) scene.objects[i].transform.position.x -= 1.0f;
    f.upload->update_scene(scene, std::nullopt, nullptr, false, true, inputs);
    EXPECT_EQ(f.upload->instance_hash, hash);
    // In-place writes keep the buffers, so the bind groups stay valid and the callback is not
    // called.
    EXPECT_EQ(f.bind_groups, 0);
}

TEST(SceneUpload, BuffersGrowToPowersOfTwoWithinTheLimit) {
    struct Case {
        uint64_t needed, limit, capacity;
    };
    // 5000 rounds up to 8192 unless the limit is lower, when the limit itself is the capacity,
    // power of two or not. Zero still gives 1, so that a buffer is not empty.
    for (const Case c : {Case{5000, 100000, 8192}, Case{5000, 6000, 6000}, Case{1, 100, 1}, Case{0, 100, 1},
                         Case{4097, 4097, 4097}}) {
        EXPECT_EQ(grown_capacity(c.needed, c.limit), c.capacity) << c.needed << " " << c.limit;
    }
    UploadFixture f;
    Scene scene;
    Object many = shape(1, PrimitiveKind::Cube);
    // More than the 4096 instances the fixture has room for, so the packed and the tree buffers
    // are replaced at the next power of two, with a single call of the bind group callback.
    many.instances.resize(5000);
    scene.objects.push_back(many);
    const size_t from = f.device.log().size();
    f.upload->update_scene(scene, std::nullopt, nullptr, false, false, {});
    EXPECT_EQ(f.buffers.instance_capacity, 8192u);
    EXPECT_EQ(f.bind_groups, 1);
    EXPECT_EQ(f.device.buffer(f.buffers.packed_scene).size, 8192u * 320);
    EXPECT_EQ(f.device.buffer(f.buffers.bvh.nodes).size, 3u * 8191 * 48);
    // Each slot's previous transform and walk record, then the light list.
    EXPECT_EQ(f.device.buffer(f.buffers.bvh.geometry).size, 8192u * 128 + 1024 * 16);
    EXPECT_FALSE(f.upload->upload_key.has_value());
    (void)from;
}

TEST(SceneUpload, InstanceLimitFollowsTheStorageLimits) {
    gpu::Limits limits;
    limits.max_storage_buffer_binding_size = limits.max_buffer_size = 320 * 3000;
    UploadFixture f(limits);
    // Two buffers limit the count. Packed records allow 960000 / 320 = 3000; the geometry buffer,
    // after 16384 bytes of lights, allows 943616 / 128 = 7372. The smaller one holds.
    EXPECT_EQ(f.upload->current_instance_limit(), std::min<uint64_t>(3000, (320 * 3000 - 1024 * 16) / 128));
    Scene scene;
    Object many = shape(1, PrimitiveKind::Cube);
    many.instances.resize(5000);
    scene.objects.push_back(many);
    f.upload->update_scene(scene, std::nullopt, nullptr, false, false, {});
    // Instances past the limit are left out of the upload and the call does not fail.
    EXPECT_EQ(f.upload->records.size(), 3000u);
    // The same cut every step: nothing to do.
    EXPECT_EQ(f.upload->update_scene(scene, std::nullopt, nullptr, true, false, {}), UploadLevel::Skipped);
}

TEST(SceneUpload, ViewmodelRuns) {
    std::vector<PackedObject> records(10);
    for (size_t i : {5u, 6u, 8u}) {
        records[i].record.water_absorption.w = 8.0f;
        records[i].record.surface_settings.x = 1.0f;
    }
    records[7].record.water_absorption.w = 8.0f;  // translucent: opacity below 1, no cutout
    // The search covers records 4 to 8, as the end is exclusive, and the runs are half-open too.
    // Records 5 and 6 join as {5, 7}, the translucent record 7 breaks the run, and 8 stands alone
    // as {8, 9}.
    EXPECT_EQ(viewmodel_instance_runs(records, 4, 9),
              (std::vector<std::pair<uint32_t, uint32_t>>{{5, 7}, {8, 9}}));
}

TEST(ImportedMeshes, StorageLimitMessages) {
    gpu::Limits limits;
    limits.max_storage_buffer_binding_size = limits.max_buffer_size = 16ull << 20;
    const Status triangles = check_mesh_storage(limits, 100'000, 10);
    ASSERT_FALSE(triangles.ok());
    EXPECT_EQ(
        triangles.error().message(),
        "Mesh geometry exceeds the GPU storage-buffer limit: 100000 unique triangles need 19 MiB, but one "
        "binding holds 16 MiB (about 43690 triangles). Instance repeated meshes, reduce unique geometry, or "
        "create the device with `zerel_render::configure_device` (see docs/performance.md, \"Geometry "
        "budget\")");
    // The triangles now fit and the nodes do not, so each of the two is held against the limit
    // with a message of its own.
    const Status nodes = check_mesh_storage(limits, 1000, 400'000);
    ASSERT_FALSE(nodes.ok());
    EXPECT_EQ(nodes.error().message(), "Mesh BVH exceeds the GPU storage-buffer limit");
    EXPECT_TRUE(check_mesh_storage(limits, 1000, 1000).ok());
}

TEST(ImportedMeshes, SharedStaticMeshesAndTheirFailures) {
    gpu::RecordingDevice device;
    auto asset = std::make_shared<ModelAsset>();
    MeshPart part;
    for (int i = 0; i < 3; ++i) part.vertices.push_back({});
    part.vertices[1].position = {1, 0, 0};
    part.vertices[2].position = {0, 1, 0};
    part.indices = {0, 1, 2};
    asset->parts.push_back(part);
    ModelMap models{{"m.zmodel", asset}};
    Object a = mesh(1, "m.zmodel");
    // The reference carries its own triangle count and bounds, set here to match the single
    // triangle of the model.
    a.mesh->triangles = 1;
    a.mesh->max = {1, 1, 0};
    // The same path and part as `a`, so both objects share one uploaded mesh and its triangle is
    // stored once.
    Object b = a;
    b.id = 2;
    Object collider = a;
    collider.collision_only = true;
    // A collider is not drawn, so its missing model neither fails the upload nor adds a mesh.
    collider.mesh->path = "missing.zmodel";
    const std::vector<Object> objects = {a, b, collider};
    const auto set = upload_imported_models(device, objects, models, {}, true);
    ASSERT_TRUE(set.ok()) << set.error().one_line();
    EXPECT_EQ(set->meshes.size(), 1u);
    EXPECT_EQ(set->geometry.triangles.size(), 1u);

    // Reused from the cache: the same GPU buffers.
    const auto again = upload_imported_models(device, objects, models, set->cache, true);
    ASSERT_TRUE(again.ok());
    // Passing the first result's cache back in lets the mesh be reused; equal handles show that no
    // second copy was made.
    EXPECT_EQ(again->meshes.begin()->second->buffers, set->meshes.begin()->second->buffers);

    // A reference its model cannot draw leaves that object out while the other models are uploaded; a
    // model that did not load is told by its loader, a part past the model's by the set.
    struct Case {
        Object object;
        std::optional<std::string> reference_error;
    };
    Object missing = a;
    missing.mesh->path = "missing.zmodel";
    Object bad_part = a;
    bad_part.mesh->part = 3;
    for (const Case& c : {Case{missing, std::nullopt},
                          Case{bad_part, fmt::format("{}: Mesh part does not exist", a.name)}}) {
        // Object `b` stays valid in both cases, so exactly one mesh and one triangle must remain
        // whatever happens to the other object.
        const std::vector<Object> two = {c.object, b};
        const auto left_out = upload_imported_models(device, two, models, {}, true);
        ASSERT_TRUE(left_out.ok()) << left_out.error().one_line();
        EXPECT_EQ(left_out->meshes.size(), 1u);
        EXPECT_EQ(left_out->geometry.triangles.size(), 1u);
        EXPECT_EQ(left_out->reference_error, c.reference_error);
    }
    // Unlike the two references above, animating a model without a rig fails the whole upload,
    // even though its mesh could be drawn still.
    Object unrigged = a;
    unrigged.animation = AnimationState{};
    const std::vector<Object> one = {unrigged};
    const auto failed = upload_imported_models(device, one, models, {}, true);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().message(), "Animation requires a rigged model");
}

// A scene the device cannot hold with its levels of detail is refused before a triangle record, a
// tree or a buffer is made, with the count the validation prints; without the levels it fits.
TEST(ImportedMeshes, TooLargeForTheDeviceIsRefusedBeforeBuilding) {
    gpu::Limits limits;
    // Room for ten triangles, between the 6 of the finest level and the 12 with the coarser level
    // added.
    limits.max_storage_buffer_binding_size = limits.max_buffer_size = 10 * kTriangleBytes;
    gpu::RecordingDevice device({}, 0, limits);
    auto asset = std::make_shared<ModelAsset>();
    MeshPart part;
    for (int i = 0; i < 3; ++i) part.vertices.push_back({});
    part.vertices[1].position = {1, 0, 0};
    part.vertices[2].position = {0, 1, 0};
    // The same triangle six times over. The level below repeats these indices, and repeated
    // triangles are counted one by one: 6 + 6 = 12.
    for (int t = 0; t < 6; ++t) part.indices.insert(part.indices.end(), {0, 1, 2});
    part.lods.push_back(MeshLod{part.indices});
    asset->parts.push_back(part);
    const ModelMap models{{"m.zmodel", asset}};
    Object object = mesh(1, "m.zmodel");
    object.mesh->triangles = 6;
    object.mesh->max = {1, 1, 0};
    const std::vector<Object> objects = {object};
    EXPECT_EQ(planned_mesh_geometry(objects, models, true).triangles, 12u);

    const auto refused = upload_imported_models(device, objects, models, {}, true);
    ASSERT_FALSE(refused.ok());
    // Sizes are rounded up to whole MiB, so a handful of triangles is still reported as 1 MiB.
    EXPECT_TRUE(refused.error().message().starts_with(
        "Mesh geometry exceeds the GPU storage-buffer limit: 12 unique triangles need 1 MiB"))
        << refused.error().message();
    EXPECT_EQ(device.log(), std::vector<std::string>{}) << "buffers were made for a refused scene";

    // The last argument leaves out the coarser levels, so 6 triangles are held against room for 10
    // and the upload goes through.
    const auto finest = upload_imported_models(device, objects, models, {}, false);
    ASSERT_TRUE(finest.ok()) << finest.error().one_line();
    EXPECT_EQ(finest->geometry.triangles.size(), 6u);
}

}  // namespace
}  // namespace zerel::test

namespace zerel::test {
namespace {

TEST(SceneUpload, PackingOnThePoolMatchesTheSerialPacking) {
    Scene scene;
    for (uint32_t i = 0; i < 500; ++i) {
        // Every third object is a sphere, starting with the first. Since cubes are drawn before
        // spheres, draw order differs from scene order, and the workers must put each record at
        // its draw position.
        Object o = shape(i + 1, i % 3 ? PrimitiveKind::Cube : PrimitiveKind::Sphere);
        // Positions differ from object to object, so a record packed into the wrong slot shows up
        // in the comparison.
        o.transform.position = {static_cast<float>(i), 1.0f, -static_cast<float>(i)};
        o.transform.rotation = {static_cast<float>(i % 90), 0.0f, 0.0f};
        scene.objects.push_back(o);
    }
    auto pool = build_worker_pool(3);
    ASSERT_TRUE(pool.ok());
    // Two fixtures with a device and buffers each, so neither upload can find state left by the
    // other.
    UploadFixture serial, parallel;
    serial.upload->update_scene(scene, 7u, nullptr, false, false, {});
    // Passing the pool is the one difference from the serial call, where the null pool packs on
    // the calling thread.
    parallel.upload->update_scene(scene, 7u, pool->get(), false, false, {});
    EXPECT_EQ(parallel.upload->records, serial.upload->records);
    // The instance hash is an XOR of terms, so the order in which workers finish must not change
    // it.
    EXPECT_EQ(parallel.upload->instance_hash, serial.upload->instance_hash);
    EXPECT_EQ(parallel.upload->material_hash, serial.upload->material_hash);
}

}  // namespace
}  // namespace zerel::test
