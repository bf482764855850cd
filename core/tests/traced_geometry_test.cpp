// The path tracer's triangles counted from the models before an upload: which objects share a copy,
// which levels count, and the refusal's figures at the edge of a binding.
#include "core/model/traced_geometry.h"

#include <gtest/gtest.h>

#include <map>

namespace zerel {
namespace {

// A part of `finest` triangles with one level of detail of `coarse` triangles.
ModelAsset model(uint64_t finest, uint64_t coarse, bool rigged) {
    MeshPart part;
    part.indices.assign(finest * 3, 0);
    part.lods.push_back(MeshLod{std::vector<uint32_t>(coarse * 3, 0)});
    ModelAsset asset;
    asset.parts.push_back(part);
    if (rigged) asset.rig = ModelRig{};
    return asset;
}

Object mesh_object(uint32_t id, std::string path, bool animated = false, bool collider = false) {
    Object object;
    object.id = id;
    object.mesh = MeshRef{std::move(path), 0};
    if (animated) object.animation = AnimationState{};
    object.collision_only = collider;
    return object;
}

TEST(TracedGeometry, CountsEachUploadedCopyWithItsLevels) {
    const std::map<std::string, ModelAsset> models{{"plain", model(20, 5, false)},
                                                   {"rigged", model(40, 10, true)}};
    EXPECT_EQ(part_triangles(models.at("plain"), 0).with_levels, 25u);
    EXPECT_EQ(part_triangles(models.at("rigged"), 0).with_levels, 40u);  // a rigged model uploads one level
    const std::vector<Object> objects = {
        mesh_object(1, "plain"),
        mesh_object(2, "plain"),               // shares the first copy
        mesh_object(3, "plain", false, true),  // collision only: not drawn
        mesh_object(4, "rigged"),              // the rest pose, one level
        mesh_object(5, "rigged", true),        // each animated object poses its own copy
        mesh_object(6, "rigged", true),
        mesh_object(7, "plain", true),  // animated: the finest level alone
        mesh_object(8, "missing"),      // the upload refuses it on its own account
    };
    const PartTriangleLookup lookup = [&](const MeshRef& ref) -> std::optional<PartTriangles> {
        const auto found = models.find(ref.path);
        if (found == models.end()) return std::nullopt;
        return part_triangles(found->second, ref.part);
    };
    const TracedGeometry with_levels = scene_traced_geometry(objects, lookup, true);
    EXPECT_EQ(with_levels.meshes, 5u);
    EXPECT_EQ(with_levels.triangles, 25u + 40 + 40 + 40 + 20);
    const TracedGeometry finest = scene_traced_geometry(objects, lookup, false);
    EXPECT_EQ(finest.meshes, 5u);
    EXPECT_EQ(finest.triangles, 20u + 40 + 40 + 40 + 20);
}

TEST(TracedGeometry, RefusalAtTheEdgeOfABinding) {
    const uint64_t binding = 128ull << 20;
    const uint64_t fit = binding / kTracedTriangleBytes;
    EXPECT_EQ(traced_geometry_overflow(fit, binding), std::nullopt);
    EXPECT_EQ(
        traced_geometry_overflow(fit + 1, binding),
        "Mesh geometry exceeds the GPU storage-buffer limit: 699051 unique triangles need 129 MiB, but one "
        "binding holds 128 MiB (about 655360 triangles). Instance repeated meshes, reduce unique geometry, "
        "or create the device with `zerel_render::configure_device` (see docs/performance.md, \"Geometry "
        "budget\")");
    // A binding smaller than the room kept for the rest holds about no triangles.
    EXPECT_NE(traced_geometry_overflow(1, 100)->find("(about 0 triangles)"), std::string::npos);
}

// The stored finest counts are checked first, with no model asked for; then every level.
TEST(TracedGeometry, StoredCountsBeforeTheModels) {
    const uint64_t binding = 100 * kTracedTriangleBytes;
    std::vector<Object> objects = {mesh_object(1, "a"), mesh_object(2, "b")};
    int asked = 0;
    const PartTriangleLookup lookup = [&](const MeshRef& ref) -> std::optional<PartTriangles> {
        ++asked;
        return PartTriangles{ref.triangles, ref.triangles * 2};
    };
    const auto named = [](const std::optional<std::string>& message) {
        return message ? message->substr(0, message->find(" unique")) : std::string("fits");
    };
    const struct {
        uint64_t a, b;
        std::string expected;
        int asked;
    } cases[] = {
        {30, 20, "fits", 2},
        {30, 30, "Mesh geometry exceeds the GPU storage-buffer limit: 120", 2},  // with the levels
        {60, 50, "Mesh geometry exceeds the GPU storage-buffer limit: 110", 0},  // the stored counts alone
    };
    for (const auto& c : cases) {
        objects[0].mesh->triangles = c.a;
        objects[1].mesh->triangles = c.b;
        asked = 0;
        EXPECT_EQ(named(scene_geometry_overflow(objects, lookup, true, binding)), c.expected)
            << c.a << " " << c.b;
        EXPECT_EQ(asked, c.asked);
    }
}

}  // namespace
}  // namespace zerel
