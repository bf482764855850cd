// Hardware ray-tracing maintenance against the recording device: instances, BLAS builds and the
// choice between incremental, dynamic-only and full TLAS rebuilds.
#include <gtest/gtest.h>

#include "render/accel/hardware_rt.h"
#include "render/scene/alpha_split.h"
#include "render/tests/env_table.h"

namespace zerel::render {
namespace {

// The shape goes into material.w and the ray flags into water_absorption.w, both as floats. Shape
// 1 gives the sphere's procedural box, 0 the cube and 2 a mesh. The bounds stay at -1 to 1 on the
// three axes unless a caller replaces them.
ObjectRecord flagged_object(float shape, float flags = 7.0f) {
    ObjectRecord r{};
    r.material.w = shape;
    r.water_absorption.w = flags;
    r.bounds_min = {-1, -1, -1, 0};
    r.bounds_max = {1, 1, 1, 0};
    return r;
}

// Node and first triangle, together with a variant, form the key that has_blas looks up, so they
// must match the part that was mapped or built.
ObjectRecord mesh(uint32_t node, uint32_t first, uint32_t count, float flags = 7.0f) {
    ObjectRecord r = flagged_object(2.0f, flags);
    r.geometry = {node, first, count, 0};
    return r;
}

// Only a.x varies with the index. As b is (0, 1, 0) and c is (0, 0, 1), a single z coordinate is
// enough to tell the two windings apart.
std::vector<TriangleRecord> triangles(size_t n) {
    std::vector<TriangleRecord> t(n);
    for (size_t i = 0; i < n; ++i) t[i].a = {float(i), 0, 0, 0}, t[i].b = {0, 1, 0, 0}, t[i].c = {0, 0, 1, 0};
    return t;
}

// Members are initialised in declaration order, so device has to stand before rt, which is
// constructed from it.
struct Rig {
    RecordingAccelDevice device;
    HardwareRt rt;
    std::vector<ObjectRecord> objects;
    std::vector<SplitProxyRecord> proxies;
    std::vector<TriangleRecord> tris = triangles(64);
    // Changed by hand when a test edits a record in place; a frame with the same hash and the same
    // objects leaves the TLAS alone.
    uint64_t hash = 1;

    explicit Rig(AccelLimits limits = {}, std::map<std::string, std::string> env = {}, uint32_t capacity = 16,
                 uint32_t dynamic_capacity = 16)
        : device(limits), rt(device, test::env_of(std::move(env)), capacity, dynamic_capacity) {}
    RtScene scene() {
        // Gives newly pushed objects a default proxy record, which keeps the two arrays the same
        // length.
        proxies.resize(objects.size());
        return {objects, proxies, hash, 0, false};
    }
    RtPipelineSwitches frame(RtSwitches switches = {}) {
        return rt.maintain(scene(), switches, tris, "ZEREL viewport");
    }
};

TEST(AccelInstances, ShapesPickTheirBlasTransformAndMask) {
    Rig rig;
    ObjectRecord sphere = flagged_object(1.0f);
    sphere.model.columns[3] = {5, 6, 7, 1};
    const TlasInstance s = rig.rt.tlas_instance(sphere, 3, nullptr);
    // The transform is three rows of four: entries 0 and 5 lie on the diagonal, and entry 3 is the
    // x translation from columns[3].
    EXPECT_EQ(s.transform[0], 1.001f);
    EXPECT_EQ(s.transform[5], 1.001f);
    EXPECT_EQ(s.transform[3], 5.0f);  // the translation column is not scaled
    EXPECT_EQ(rig.device.labels.at(s.blas.get()), "Shared RT procedural AABB BLAS");
    EXPECT_EQ(s.custom, 3u);

    const TlasInstance box = rig.rt.tlas_instance(flagged_object(0.0f, 7.0f), 0, nullptr);
    EXPECT_EQ(box.transform[0], 1.0f);
    EXPECT_EQ(rig.device.labels.at(box.blas.get()), "Shared RT cube BLAS");
    // Flags 7 are the three low bits; the box carries 0x10 as well, which makes 0x17.
    EXPECT_EQ(box.mask, 0x17);

    // Node 10 has no BLAS in this rig, so the mesh falls back to the procedural box stretched over
    // its bounds: the x extent 2 - 0 plus 2e-5 of padding gives the scale.
    ObjectRecord missing = mesh(10, 0, 4);
    missing.bounds_min = {0, 0, 0, 0};
    missing.bounds_max = {2, 4, 6, 0};
    const TlasInstance m = rig.rt.tlas_instance(missing, 1, nullptr);
    EXPECT_EQ(rig.device.labels.at(m.blas.get()), "Shared RT procedural AABB BLAS");
    EXPECT_FLOAT_EQ(m.transform[0], 2.0f + 2e-5f);
    EXPECT_FLOAT_EQ(m.transform[7], 2.0f);  // centre z
}

TEST(AccelInstances, ProbeBitsComeFromTheEnvironment) {
    struct Case {
        const char* text;
        uint8_t bits;
    };
    // Surrounding spaces and a leading plus are accepted, while a word or a negative number yields
    // no bits. 16 selects bits 1 and 4, 8 selects bit 0.
    for (const Case& c : {Case{"16", 0x12}, Case{" +16 ", 0x12}, Case{"8", 1}, Case{"x", 0}, Case{"-8", 0}})
        EXPECT_EQ(alpha_probe_bits(alpha_probe_value(std::string(c.text))), c.bits) << c.text;

    Rig rig({}, {{"ZEREL_ALPHA_PROBE", "16"}});
    EXPECT_EQ(rig.rt.probe_bits(), 0x12);
    ObjectRecord alpha_box = flagged_object(0.0f, 7.0f);
    // Marks the box as alpha tested, which here takes it off the cube BLAS and onto the procedural
    // one.
    alpha_box.surface_settings.y = 1.0f;
    const TlasInstance box = rig.rt.tlas_instance(alpha_box, 0, nullptr);
    EXPECT_EQ(rig.device.labels.at(box.blas.get()), "Shared RT procedural AABB BLAS");
    // The probe bits are cleared from the ordinary box mask: 0x17 without 0x12 leaves 0x05.
    EXPECT_EQ(box.mask, 0x05);  // hidden from secondary and wide secondary rays
}

TEST(AccelBlas, PrimitiveLimitDropsTheTwoSidedVariant) {
    // The numbers sit right at the edge: 1000 triangles in both windings make 6000 positions, one
    // more than 5999, while a single winding makes 3000 and fits.
    Rig rig(AccelLimits{5999, 8, 1u << 24});
    rig.tris = triangles(1000);
    // The plain variant is listed twice around the two-sided one, so a repeated request and a
    // refused one share the same call.
    rig.rt.build_mesh_blases(
        {{{7, 0, 1000, 0}, 0}, {{7, 0, 1000, 0}, kVariantTwoSided}, {{7, 0, 1000, 0}, 0}}, rig.tris);
    EXPECT_TRUE(rig.rt.has_blas({7, 0, 0}));
    EXPECT_FALSE(rig.rt.has_blas({7, 0, kVariantTwoSided}));
    EXPECT_EQ(rig.device.last_positions.size(), 3000u);
}

TEST(AccelBlas, GeometryFlagsFollowVariantSplitAndProbe) {
    struct Case {
        const char* probe;
        PartTemplate part;
        uint8_t variant;
        std::vector<GeometryFlags> flags;
    };
    // NonOpaque normally leaves the geometry without flags so that the alpha test can run; probe 1
    // turns it opaque, as does the top bit of the part's flag word. The low bits of that word
    // count opaque triangles at the end: with 1 of 4, three stay tested and one forms a second,
    // opaque geometry.
    const Case cases[] = {
        {"0", {1, 0, 4, 0}, kVariantNonOpaque, {GeometryFlags::None}},
        {"1", {1, 0, 4, 0}, kVariantNonOpaque, {GeometryFlags::Opaque}},
        {"0", {1, 0, 4, 0}, kVariantGlass, {GeometryFlags::NoDuplicateAnyHit}},
        {"0", {1, 0, 4, 0x80000000u}, kVariantNonOpaque, {GeometryFlags::Opaque}},
        {"0", {1, 0, 4, 1}, kVariantNonOpaque, {GeometryFlags::None, GeometryFlags::Opaque}},
    };
    for (const Case& c : cases) {
        // The probe reaches HardwareRt through the constructor's environment, hence a new rig per
        // row.
        Rig rig({}, {{"ZEREL_ALPHA_PROBE", c.probe}});
        rig.rt.build_mesh_blases({{c.part, c.variant}}, rig.tris);
        std::vector<GeometryFlags> flags;
        for (const auto& g : rig.device.last_geometries) flags.push_back(g.flags);
        EXPECT_EQ(flags, c.flags) << c.probe << " " << int(c.variant);
    }
    Rig rig;
    rig.rt.build_mesh_blases({{{1, 2, 3, 0}, kVariantTwoSided}}, rig.tris);
    // Three triangles in two windings of three vertices make 18. The check has to stop the test on
    // failure, because index 10 is read next.
    ASSERT_EQ(rig.device.last_positions.size(), 18u);
    // Index 10 is the second vertex of a reversed triangle, so it holds c with z = 1; in the
    // forward order it would be b with z = 0.
    EXPECT_EQ(rig.device.last_positions[10].z, 1.0f);  // the second copy winds (a, c, b)
}

TEST(AccelBlas, AlphaCutPartsAreBuiltFromTheirSubTriangleRecords) {
    // Two parent triangles; the tested geometry is the lower-left half of the first, the opaque core
    // the whole second. The records are written by the alpha split itself.
    std::vector<TriangleRecord> tris(2);
    tris[0].a = {0, 0, 0, 0}, tris[0].b = {2, 0, 0, 0}, tris[0].c = {0, 2, 0, 0};
    tris[1].a = {5, 0, 0, 0}, tris[1].b = {6, 0, 0, 0}, tris[1].c = {5, 1, 0, 0};
    SplitMesh split;
    // Three pairs of weights along a-b and a-c, then the parent index. On parent 0 the pair (0.5,
    // 0) lands on (1, 0, 0) and (0, 0.5) on (0, 1, 0).
    split.tested = {SubTriangle{0, 0, 0.5f, 0, 0, 0.5f, 0}};
    split.opaque = {SubTriangle{0, 0, 1, 0, 0, 1, 1}};
    // Adds the records to tris, so the parents and the records that refer to them share one list;
    // the part below must use the slot, count and flag word returned here.
    const SplitPlacement placement = write_split(tris, split, 0, 7, false, false);
    const PartTemplate part{7, placement.first_record_slot, placement.record_count, placement.flag_word};
    struct Case {
        uint8_t variant;
        std::vector<BlasGeometry> geometries;
        std::vector<Vec3> positions;
    };
    // The tested geometry comes first and the opaque one follows. With both windings a geometry
    // holds its forward and reversed copies together, so its vertex count doubles from 3 to 6 and
    // the opaque range starts at 6 instead of 3.
    const Case cases[] = {
        {kVariantNonOpaque,
         {{0, 3, GeometryFlags::None}, {3, 3, GeometryFlags::Opaque}},
         {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {5, 0, 0}, {6, 0, 0}, {5, 1, 0}}},
        {kVariantNonOpaque | kVariantTwoSided,
         {{0, 6, GeometryFlags::None}, {6, 6, GeometryFlags::Opaque}},
         {{0, 0, 0},
          {1, 0, 0},
          {0, 1, 0},
          {0, 0, 0},
          {0, 1, 0},
          {1, 0, 0},
          {5, 0, 0},
          {6, 0, 0},
          {5, 1, 0},
          {5, 0, 0},
          {5, 1, 0},
          {6, 0, 0}}},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.rt.build_mesh_blases({{part, c.variant}}, tris);
        EXPECT_TRUE(rig.rt.has_blas({7, part.first, c.variant})) << int(c.variant);
        EXPECT_EQ(rig.device.last_positions, c.positions) << int(c.variant);
        ASSERT_EQ(rig.device.last_geometries.size(), c.geometries.size());
        for (size_t g = 0; g < c.geometries.size(); ++g) {
            EXPECT_EQ(rig.device.last_geometries[g].first_vertex, c.geometries[g].first_vertex);
            EXPECT_EQ(rig.device.last_geometries[g].vertex_count, c.geometries[g].vertex_count);
            EXPECT_EQ(rig.device.last_geometries[g].flags, c.geometries[g].flags);
        }
    }
    // A record naming a parent outside the list is refused rather than read.
    std::vector<TriangleRecord> broken = tris;
    broken.resize(placement.first_record_slot + 1);
    const uint32_t outside = 99;
    // The parent index is stored as raw bits in a float field, so it is copied bytewise; assigning
    // 99.0f would store a different bit pattern.
    std::memcpy(&broken[placement.first_record_slot].a.x, &outside, 4);
    // A new rig, so that has_blas cannot find a BLAS from the cases above.
    Rig rig;
    rig.rt.build_mesh_blases({{part, kVariantNonOpaque}}, broken);
    EXPECT_FALSE(rig.rt.has_blas({7, part.first, kVariantNonOpaque}));
}

TEST(AccelTlas, ResizeIsClampedToTheDeviceInstanceLimit) {
    // The third limit is the instance count, 20, and the TLAS starts with 4 slots.
    Rig rig(AccelLimits{1u << 29, 8, 20}, {}, 4);
    for (uint32_t i = 0; i < 10; ++i) rig.objects.push_back(flagged_object(0.0f));
    rig.frame();
    // 16 is the next power of two that holds 10 objects. For 20 objects it would be 32, which the
    // device limit cuts to 20.
    EXPECT_EQ(rig.rt.static_tlas().slots.size(), 16u);
    for (uint32_t i = 0; i < 10; ++i) rig.objects.push_back(flagged_object(0.0f));
    rig.frame();
    EXPECT_EQ(rig.rt.static_tlas().slots.size(), 20u);
    // The back copy has to grow along with the static TLAS, since a level-of-detail job swaps the
    // two.
    EXPECT_EQ(rig.rt.back_tlas()->slots.size(), 20u);
}

TEST(AccelTlas, RebuildChoices) {
    Rig rig;
    // Part 3 is mapped but no object uses it yet; it is the level that object 1 switches to later.
    rig.rt.set_part_map(std::vector<PartTemplate>{{1, 0, 4, 0}, {2, 4, 4, 0}, {3, 8, 4, 0}});
    rig.objects = {mesh(1, 0, 4), mesh(2, 4, 4), flagged_object(0.0f)};
    const RtPipelineSwitches first = rig.frame();
    EXPECT_TRUE(first.hardware_only);  // the BLAS check built the missing parts first
    EXPECT_EQ(rig.rt.full_rebuilds(), 1u);
    EXPECT_EQ(rig.device.labels.at(rig.rt.static_tlas().slots[0]->blas.get()), "Shared RT mesh BLAS");

    rig.frame();  // nothing changed
    EXPECT_EQ(rig.rt.full_rebuilds(), 1u);

    // A level-of-detail switch of object 1 with a pending change list: one incremental update.
    rig.objects[1] = mesh(3, 8, 4);
    // The new level's BLAS is built before the frame, so the update can point the slot at it.
    rig.rt.build_mesh_blases({{{3, 8, 4, 0}, 0}}, rig.tris);
    rig.hash = 2;
    // The list names object 1 and carries the same hash, 2, as the scene it leads to.
    rig.rt.set_pending_changes({1}, 2);
    rig.frame();
    EXPECT_EQ(rig.rt.incremental_updates(), 1u);
    EXPECT_EQ(rig.rt.full_rebuilds(), 1u);
    EXPECT_EQ(rig.rt.modified(), std::vector<uint32_t>{1});

    // A moved object without a change list: full rebuild.
    rig.objects[2].model.columns[3] = {1, 0, 0, 1};
    rig.hash = 3;
    rig.frame();
    EXPECT_EQ(rig.rt.full_rebuilds(), 2u);
}

TEST(AccelTlas, AnimatedMeshesRewriteOnlyTheDynamicTlasUntilTheyOverflow) {
    // The last argument leaves room for two instances in the dynamic TLAS.
    Rig rig({}, {}, 16, 2);
    rig.rt.set_part_map(std::vector<PartTemplate>{{1, 0, 4, 0}, {2, 4, 4, 0}, {3, 8, 4, 0}});
    rig.objects = {mesh(1, 0, 4), mesh(2, 4, 4)};
    const uint32_t two[] = {1, 2};
    rig.rt.rebuild_animated_set(two);
    EXPECT_TRUE(rig.frame().dynamic_tlas);
    EXPECT_FALSE(rig.rt.dynamic_overflow());
    // An animated object lives in the dynamic TLAS under its own index, and its static slot stays
    // empty so that rays do not meet it twice.
    EXPECT_FALSE(rig.rt.static_tlas().slots[0].has_value());
    EXPECT_TRUE(rig.rt.dynamic_tlas().slots[1].has_value());

    const PartTemplate reposed[] = {{1, 0, 4, 0}};
    rig.rt.rebuild_part_blases(reposed, rig.tris);
    // Counters are read before the frame, so the checks below measure differences and do not
    // depend on how many rebuilds the setup took.
    const uint64_t rebuilds = rig.rt.full_rebuilds(), rewrites = rig.rt.dynamic_rewrites();
    rig.frame();
    EXPECT_EQ(rig.rt.full_rebuilds(), rebuilds);
    EXPECT_EQ(rig.rt.dynamic_rewrites(), rewrites + 1);

    // D = 2 with three animated instances: the third stays static and re-posing rebuilds everything.
    rig.objects.push_back(mesh(2, 4, 4));
    rig.hash = 9;
    rig.frame();
    EXPECT_TRUE(rig.rt.dynamic_overflow());
    EXPECT_TRUE(rig.rt.static_tlas().slots[2].has_value());
    // The re-posed part is node 1, which still fits the dynamic TLAS, yet the overflow alone
    // forces a full rebuild. The new object caused the first of the two, this the second.
    rig.rt.rebuild_part_blases(reposed, rig.tris);
    rig.frame();
    EXPECT_EQ(rig.rt.full_rebuilds(), rebuilds + 2);
}

TEST(AccelTlas, TwinTakesSecondaryAndShadowRays) {
    Rig rig;
    ObjectRecord leaf = mesh(1, 0, 4, 4.0f);  // shadow rays only
    leaf.surface_settings = {0, 1, 1, 0};     // alpha tested, double-sided
    rig.objects = {leaf};
    rig.rt.set_part_map(std::vector<PartTemplate>{{1, 0, 4, 0}});
    // The first switch turns twins on; the BLASes for both variants are built within this frame
    // from the part map.
    rig.frame({true, false});
    ASSERT_TRUE(rig.rt.has_blas({1, 0, 3}) && rig.rt.has_blas({1, 0, 1}));
    EXPECT_EQ(rig.rt.static_tlas().slots[0]->mask, 0);  // f & 1
    ASSERT_TRUE(rig.rt.static_tlas().slots[1].has_value());
    // The flags 4 go entirely to the twin, which takes the next free slot after the single object,
    // so slot 2 is free afterwards.
    EXPECT_EQ(rig.rt.static_tlas().slots[1]->mask, 4);
    EXPECT_EQ(rig.rt.next_free_slot(), 2u);
    // The hash and the objects are unchanged, so the switch alone triggers this rebuild, which
    // also has to clear the twin's slot.
    rig.frame({false, false});  // switching twins off rebuilds in full
    EXPECT_EQ(rig.rt.full_rebuilds(), 2u);
    EXPECT_EQ(rig.rt.next_free_slot(), 1u);
    EXPECT_FALSE(rig.rt.static_tlas().slots[1].has_value());
}

TEST(AccelLodJob, BackCopyIsCaughtUpUpdatedAndSwapped) {
    Rig rig;
    rig.rt.set_part_map(std::vector<PartTemplate>{{1, 0, 4, 0}, {3, 8, 4, 0}});
    rig.objects = {mesh(1, 0, 4), flagged_object(0.0f)};
    rig.frame();
    rig.rt.build_mesh_blases({{{3, 8, 4, 0}, 0}}, rig.tris);
    // Object 0 goes to the new level through the change itself; rig.objects still holds the old
    // record.
    const RtLodChange change{0, mesh(3, 8, 4), {}};
    auto job = rig.rt.prepare_lod_job(rig.scene(), std::span(&change, 1));
    ASSERT_TRUE(job.has_value());
    EXPECT_EQ(rig.rt.back_tlas(), nullptr);        // lent to the job
    EXPECT_TRUE(job->tlas->slots[1].has_value());  // caught up from the static TLAS
    // There is one back copy, so a second job is refused while the first holds it.
    EXPECT_FALSE(rig.rt.prepare_lod_job(rig.scene(), std::span(&change, 1)).has_value());
    const Tlas* old_static = &rig.rt.static_tlas();
    // The job is moved into the build below, so what the take-back needs for its checks is copied
    // first, without the TLAS.
    const TlasBuildJob kept{nullptr, {}, job->changed_slots, job->changes, job->dynamic_stamp, job->delta};
    auto built = HardwareRt::build_lod_tlas(rig.device, std::move(*job));
    EXPECT_TRUE(rig.rt.take_back_lod_job(kept, std::move(built)));
    EXPECT_NE(rig.rt.static_tlas().slots[0]->blas, rig.rt.back_tlas()->slots[0]->blas);  // the new level
    // Comparing addresses shows that the two TLASes trade places and no contents are copied.
    EXPECT_EQ(rig.rt.back_tlas(), old_static);
    EXPECT_EQ(rig.rt.modified(), std::vector<uint32_t>{0});
    EXPECT_EQ(rig.device.calls.back(), "submit Level-of-detail RT TLAS");
}

TEST(AccelLodJob, AStaleJobIsNotSwappedIn) {
    Rig rig;
    rig.rt.set_part_map(std::vector<PartTemplate>{{1, 0, 4, 0}});
    rig.objects = {mesh(1, 0, 4)};
    rig.frame();
    const RtLodChange change{0, mesh(1, 0, 4), {}};
    auto job = rig.rt.prepare_lod_job(rig.scene(), std::span(&change, 1));
    ASSERT_TRUE(job.has_value());
    // Comes between preparing the job and taking it back, which is what makes the result stale.
    rig.rt.full_invalidation();  // the scene changed under the job
    const TlasBuildJob kept{nullptr, {}, job->changed_slots, job->changes, job->dynamic_stamp, job->delta};
    const Tlas* static_before = &rig.rt.static_tlas();
    EXPECT_FALSE(rig.rt.take_back_lod_job(kept, HardwareRt::build_lod_tlas(rig.device, std::move(*job))));
    EXPECT_EQ(&rig.rt.static_tlas(), static_before);
    // Though its result is refused, the job still hands the back copy back, so later jobs are
    // possible.
    EXPECT_NE(rig.rt.back_tlas(), nullptr);
    EXPECT_EQ(rig.rt.copy_cursor(), 0u);
    // A thread that returned nothing leaves a fresh back copy.
    rig.frame();
    auto again = rig.rt.prepare_lod_job(rig.scene(), std::span(&change, 1));
    ASSERT_TRUE(again.has_value());
    // A null result stands for a failed build: nothing is swapped, and a back copy of the static
    // TLAS's size must exist again.
    EXPECT_FALSE(rig.rt.take_back_lod_job(*again, nullptr));
    EXPECT_EQ(rig.rt.back_tlas()->slots.size(), rig.rt.static_tlas().slots.size());
}

}  // namespace
}  // namespace zerel::render
