// The surface scatter op on a plane mesh and on a scaled cube: heights,
// slopes, height bands, exclusions, alignment and sinking.
#include <gtest/gtest.h>

#include <cmath>

#include "core/scene/transform_math.h"
#include "procgen/eval/model_cache.h"
#include "procgen/ops/builtin/placement_ops.h"
#include "procgen/tests/op_fixture.h"

namespace zerel {
namespace {

// A 20 x 20 m square at height 2 tilted by `slope` degrees about Z.
ModelAsset plane_asset(float slope_degrees) {
    // The factor turns degrees into radians, and 10 is half the edge length, so `rise` is the
    // height gained from the centre to the +X edge. At 30 degrees that is about 5.77, giving
    // corners at -3.77 and 7.77; at 0 it is exactly 0, which the exact height comparison on the
    // flat plane relies on.
    const float rise = std::tan(slope_degrees * 0.017453292f) * 10.0f;
    MeshPart part;
    part.name = "plane";
    const std::array<float, 3> corners[] = {
        {-10, 2 - rise, -10}, {10, 2 + rise, -10}, {10, 2 + rise, 10}, {-10, 2 - rise, 10}};
    for (const auto& c : corners) {
        MeshVertex v;
        v.position = c;
        part.vertices.push_back(v);
    }
    // Both triangles are wound so that (b - a) x (c - a) points towards +Y; swapping two indices
    // would turn the face downwards.
    part.indices = {0, 2, 1, 0, 3, 2};
    ModelAsset asset;
    asset.name = "Plane";
    asset.parts.push_back(part);
    return asset;
}

// Adds one mesh object showing the tilted plane and wires its id to the op's "surface" input.
struct SurfaceFixture : OpFixture {
    uint32_t surface = 0;

    explicit SurfaceFixture(float slope = 0.0f) {
        // The slope is part of the path, so the flat and the 30 degree plane get cache entries of
        // their own.
        const std::string path = fmt::format("Models/plane-{}.zerelasset", slope);
        model_cache_insert(path, std::make_shared<const ModelAsset>(plane_asset(slope)));
        surface = scene.add_object(PrimitiveKind::Mesh).value();
        // The new object is last in the list, so `back()` is the one whose id was just stored; 2
        // matches the plane's triangle count.
        scene.objects.back().mesh = MeshRef{path, 0, 2, {}, {}};
        scene.objects.back().transform.position = {0.0f, 0.0f, 0.0f};
        inputs["surface"] = surface;
    }

    // Calls the placement function directly with the given overrides, so a test sees keys and
    // transforms rather than scene objects. Use it only where the op is expected to succeed, since
    // the result is unwrapped without a check.
    std::vector<Placement> place(std::vector<JsonMember> params) {
        const GeneratorOp& op = *find_generator_op("scatter_surface").value();
        const OpRequest request{scene, inputs, context, 3, node, {}};
        return scatter_surface_placements(request, params_of(op, JsonMap::from_members(std::move(params))))
            .value();
    }
};

TEST(ScatterSurfaceOp, FlatPlaneAtHeightTwo) {
    SurfaceFixture fixture;
    const std::vector<Placement> copies = fixture.place({});
    // Also keeps the loop below from passing on an empty result.
    ASSERT_GT(copies.size(), 20u);
    for (size_t i = 0; i < copies.size(); ++i) {
        const Transform& t = copies[i].transform;
        EXPECT_EQ(t.position.y, 2.0f);
        // A turn about Y alone, whatever Euler angles express it.
        const Vec3 up =
            transform_vector(transform_matrix(Transform{{}, t.rotation, {1, 1, 1}}), {0.0f, 1.0f, 0.0f});
        // A tilt of just one degree would give cos(1°) = 0.99985 and fail this tolerance.
        EXPECT_NEAR(up.y, 1.0f, 1e-5f);
        EXPECT_GE(t.scale.x, 0.8f);
        EXPECT_LT(t.scale.x, 1.2f);
        // Compares each pair once; spacing is measured in the XZ plane, ignoring height.
        for (size_t j = 0; j < i; ++j) {
            const Vec3 q = copies[j].transform.position;
            EXPECT_GE(std::hypot(t.position.x - q.x, t.position.z - q.z), 2.0f);
        }
    }
    // The same request has to yield the same keys in the same order. The sizes are asserted first
    // because the loop indexes both lists.
    const std::vector<Placement> again = fixture.place({});
    ASSERT_EQ(again.size(), copies.size());
    for (size_t i = 0; i < copies.size(); ++i) EXPECT_EQ(again[i].key, copies[i].key);
}

TEST(ScatterSurfaceOp, LimitsOfSlopeHeightAreaAndExclusion) {
    SurfaceFixture slope30(30.0f);
    EXPECT_TRUE(slope30.place({}).size() > 0);  // 30 degrees is under the default 35
    // One degree below the plane's slope is enough to reject the whole surface.
    EXPECT_TRUE(slope30.place({{"max_slope", JsonValue(29.0)}}).empty());
    EXPECT_FALSE(slope30.place({{"max_slope", JsonValue(90.0)}}).empty());

    SurfaceFixture flat;
    // The limit is inclusive: a level face has slope 0 and still passes a maximum of 0.
    EXPECT_FALSE(flat.place({{"max_slope", JsonValue(0.0)}}).empty());
    // The plane lies at 2, wholly below a band that starts at 2.5.
    EXPECT_TRUE(flat.place({{"min_height", JsonValue(2.5)}}).empty());
    // The area is centred on the origin, so a size of 4 allows x and z from -2 to 2.
    for (const Placement& p : flat.place({{"size_x", JsonValue(4.0)}, {"size_z", JsonValue(4.0)}})) {
        EXPECT_LE(std::fabs(p.transform.position.x), 2.0f);
        EXPECT_LE(std::fabs(p.transform.position.z), 2.0f);
    }
    const uint32_t blocker = flat.scene.add_object(PrimitiveKind::Cube).value();
    // Scaled by 4, the cube reaches from -2 to 2 in x and z, but its top is at 0.5, well below the
    // plane at 2. Exclusion therefore has to work in plan, and the check at 2.5 demands a further
    // 0.5 of clearance around the footprint.
    flat.scene.objects.back().transform =
        Transform{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {4.0f, 1.0f, 4.0f}};
    JsonArray exclude{JsonValue(blocker)};
    for (const Placement& p : flat.place({{"exclude", JsonValue(exclude)}})) {
        const bool inside =
            std::fabs(p.transform.position.x) <= 2.5f && std::fabs(p.transform.position.z) <= 2.5f;
        EXPECT_FALSE(inside) << p.key;
    }
}

TEST(ScatterSurfaceOp, AlignAndSink) {
    SurfaceFixture slope30(30.0f);
    // Without yaw jitter the rotation comes from the alignment alone, so the up vector can be
    // predicted.
    const std::vector<Placement> aligned =
        slope30.place({{"align", JsonValue(true)}, {"yaw_jitter", JsonValue(0.0)}, {"sink", JsonValue(0.3)}});
    ASSERT_FALSE(aligned.empty());
    const Mat4 m = transform_matrix(aligned[0].transform);
    // Normalized because the matrix also carries the copy's random scale.
    const Vec3 up = normalize(transform_vector(m, {0.0f, 1.0f, 0.0f}));
    const float s = std::sin(30.0f * 0.017453292f), c = std::cos(30.0f * 0.017453292f);
    // The plane climbs towards +X, so its normal leans back to (-sin 30°, cos 30°, 0), about
    // (-0.5, 0.866, 0).
    EXPECT_NEAR(up.x, -s, 1e-5f);
    EXPECT_NEAR(up.y, c, 1e-5f);
    const std::vector<Placement> plain = slope30.place({{"yaw_jitter", JsonValue(0.0)}});
    // Element 0 must be the same point in both runs, so neither align nor sink may disturb the
    // sampling. Sinking goes straight down: along the normal the drop would be only 0.3 * 0.866 =
    // 0.26.
    EXPECT_NEAR(aligned[0].transform.position.y, plain[0].transform.position.y - 0.3f, 1e-5f);
    EXPECT_EQ(plain[0].transform.rotation, (Vec3{0.0f, 0.0f, 0.0f}));
}

TEST(ScatterSurfaceOp, CubeSurfaceAndUnusableSurfaces) {
    OpFixture fixture;
    const uint32_t cube = fixture.scene.add_object(PrimitiveKind::Cube).value();
    fixture.scene.objects.back().transform =
        Transform{{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}, {20.0f, 1.0f, 20.0f}};
    fixture.inputs["surface"] = cube;
    const GeneratorOp& op = *find_generator_op("scatter_surface").value();
    const OpRequest request{fixture.scene, fixture.inputs, fixture.context, 1, fixture.node, {}};
    const std::vector<Placement> copies =
        scatter_surface_placements(request, OpFixture::params_of(op, {})).value();
    ASSERT_FALSE(copies.empty());
    // The cube is 1 high and centred on the origin, so its top is at 0.5; a copy on a side or the
    // bottom would fail here.
    for (const Placement& p : copies) EXPECT_EQ(p.transform.position.y, 0.5f);

    // One edit that makes the surface unusable, with the exact error expected for it.
    struct Case {
        std::function<void(Object&)> change;
        std::string message;
    };
    const Case cases[] = {
        {[](Object& o) { o.visible = false; }, "The surface has no visible meshes or cubes"},
        {[](Object& o) { o.collision_only = true; }, "The surface has no visible meshes or cubes"},
        {[](Object& o) { o.primitive = PrimitiveKind::Sphere; },
         "The surface has no visible meshes or cubes"},
        {[](Object& o) { o.primitive = PrimitiveKind::Mesh; }, "Mesh entity without a mesh"},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case keeps one edit from leaking into the next.
        OpFixture broken = fixture;
        // Index 2 has to be the cube added above, which relies on `OpFixture` starting with two
        // objects.
        c.change(broken.scene.objects[2]);
        EXPECT_EQ(error_of(broken.run("scatter_surface")), c.message);
    }
    fixture.inputs.erase("surface");
    EXPECT_EQ(error_of(scatter_surface_placements(
                  OpRequest{fixture.scene, fixture.inputs, fixture.context, 1, fixture.node, {}},
                  OpFixture::params_of(op, {}))),
              "Missing input surface");
}

TEST(ScatterSurfaceOp, SurfaceSizeIsCheckedBeforeTheGridIsBuilt) {
    // A part of `triangles` copies of one large triangle, instanced 65536 times.
    const auto surface_of = [](size_t triangles) {
        ModelAsset asset = plane_asset(0.0f);
        // Drops the plane's own two triangles so that the count is exactly `triangles`.
        asset.parts[0].indices.clear();
        for (size_t i = 0; i < triangles; ++i)
            asset.parts[0].indices.insert(asset.parts[0].indices.end(), {0, 2, 1});
        const std::string path = fmt::format("Models/many-{}.zerelasset", triangles);
        model_cache_insert(path, std::make_shared<const ModelAsset>(std::move(asset)));
        OpFixture fixture;
        const uint32_t id = fixture.scene.add_object(PrimitiveKind::Mesh).value();
        Object& object = fixture.scene.objects.back();
        object.mesh = MeshRef{path, 0, triangles, {}, {}};
        object.instances.assign(65536, Instance{});
        // Without the base object only the instances count, which keeps the total at `triangles` *
        // 65536.
        object.draw_base = false;
        fixture.inputs["surface"] = id;
        return fixture;
    };
    // 300 * 65536 = 19660800 triangles, over the limit; 256 per instance would meet it exactly.
    EXPECT_EQ(error_of(surface_of(300).run("scatter_surface")),
              "The surface has more than 16777216 triangles; use a simpler surface or fewer instances");
    // 65536 triangles pass the first check, so the cell count has to stop this one: 67108864 /
    // 65536 = 1024, and the large triangle covers more cells than that.
    EXPECT_EQ(error_of(surface_of(1).run("scatter_surface")),
              "The surface's triangles cover more than 67108864 grid cells; use a simpler surface");
}

}  // namespace
}  // namespace zerel
