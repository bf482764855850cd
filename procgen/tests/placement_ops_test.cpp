// The grid, array, radial and area scatter ops: keys, positions, rotations,
// scales and seeds of their placements, and their limits.
#include <gtest/gtest.h>

#include <cmath>

#include "procgen/ops/builtin/placement_ops.h"
#include "procgen/tests/op_fixture.h"

namespace zerel {
namespace {

using Members = std::vector<JsonMember>;

// The op name must match a registered op exactly, because the lookup is unwrapped unchecked. A
// test names only the members it changes: with an empty list the grid tests get the op's own 4 by
// 4 lattice with spacing 2.
Params params_for(std::string_view op, Members members) {
    return OpFixture::params_of(*find_generator_op(op).value(), JsonMap::from_members(std::move(members)));
}

TEST(BuiltinOps, RegistryListsTheEightOpsInOrder) {
    std::vector<std::string> names;
    for (const GeneratorOp* op : builtin_generator_ops()) {
        names.push_back(op->name());
        EXPECT_EQ(op->version(), 1u);
        EXPECT_EQ(op->code_stamp(), 0u);
    }
    // Whole vectors are compared, so a new or reordered built-in op has to change this list and
    // the one spelled out in the error text below, which follows the same order.
    EXPECT_EQ(names, (std::vector<std::string>{"array", "grid", "radial", "scatter_area", "heightfield",
                                               "scatter_surface", "sweep", "building_shell"}));
    // Lookup is case sensitive: "Grid" does not find "grid".
    EXPECT_EQ(error_of(find_generator_op("Grid")),
              "Unknown generator op Grid (built in: array, grid, radial, scatter_area, heightfield, "
              "scatter_surface, "
              "sweep, building_shell)");
    // The "project." prefix alone selects the other message, even with no name after it.
    EXPECT_EQ(error_of(find_generator_op("project.")),
              "Unknown project generator project.; build the project's Rust scripts");
    EXPECT_EQ(find_generator_op("scatter_surface").value()->label(), "Surface scatter");
    // Compared with generator_ops() rather than the built-in list, so this check does not depend
    // on how many ops are built in.
    EXPECT_EQ(generator_catalog().as_array().size(), generator_ops().size());
}

TEST(BuiltinOps, EveryDefaultPassesItsOwnCheck) {
    for (const GeneratorOp* op : builtin_generator_ops()) {
        const std::vector<ParamSpec> specs = op->params();
        // The empty map leaves only the defaults to resolve, so an op whose default breaks the
        // rules of its own parameter fails here under its name.
        EXPECT_TRUE(resolve_generator_params(specs, {}).ok()) << op->name();
    }
}

TEST(GridOp, DefaultLatticeAndLayerKeys) {
    const std::vector<Placement> grid = grid_placements(params_for("grid", {}), 1).value();
    ASSERT_EQ(grid.size(), 16u);
    EXPECT_EQ(grid[0].key, "x0.z0");
    EXPECT_EQ(grid[1].key, "x1.z0");
    EXPECT_EQ(grid[15].key, "x3.z3");
    // x runs fastest, then z. Index 6 is 1 * 4 + 2, so x2.z1, and with spacing 2 it lands at (4,
    // 0, 2).
    EXPECT_EQ(grid[6].transform.position, (Vec3{4.0f, 0.0f, 2.0f}));
    EXPECT_EQ(grid[6].transform.scale, (Vec3{1.0f, 1.0f, 1.0f}));

    const std::vector<Placement> layers =
        grid_placements(params_for("grid", {{"count_y", JsonValue(2)}}), 1).value();
    ASSERT_EQ(layers.size(), 32u);
    // The y part appears in a key only above layer 0. Raising count_y from 1 to 2 therefore keeps
    // the sixteen old keys, and index 16 = 4 * 4 opens the second layer as x0.y1.z0. Naming layer
    // 0 as well would change the keys of every single-layer grid.
    EXPECT_EQ(layers[0].key, "x0.z0");
    EXPECT_EQ(layers[16].key, "x0.y1.z0");
    EXPECT_EQ(layers[16].transform.position, (Vec3{0.0f, 2.0f, 0.0f}));
}

TEST(GridOp, CopyLimit) {
    // 1000 * 1 * 1000 copies are refused with the full product in the message. The limit itself is
    // allowed: 256 * 256 = 65536 passes below.
    EXPECT_EQ(error_of(grid_placements(
                  params_for("grid", {{"count_x", JsonValue(1000)}, {"count_z", JsonValue(1000)}}), 1)),
              "Grid of 1000000 copies exceeds 65536");
    EXPECT_EQ(
        grid_placements(params_for("grid", {{"count_x", JsonValue(256)}, {"count_z", JsonValue(256)}}), 1)
            .value()
            .size(),
        65536u);
}

TEST(GridOp, JitterDrawsFromTheKeyStream) {
    const Params jittered = params_for("grid", {{"jitter", JsonValue(0.5)}});
    // Copy 1 is x1.z0, whose lattice point is (2, 0, 0), so the expected values below are offsets
    // of about 0.1136 and 0.0334, both within the jitter of 0.5. Changing how the stream is
    // seeded, or drawing z before x, would move jittered copies and fail these literals.
    const std::vector<Placement> a = grid_placements(jittered, 3).value();
    // Draws 1 and 2 of stream_seed(3, "grid", "x1.z0"), worked out independently.
    EXPECT_FLOAT_EQ(a[1].transform.position.x, 2.1136115f);
    EXPECT_FLOAT_EQ(a[1].transform.position.z, 0.0333913f);
    // Jitter stays in the ground plane, so y is compared exactly.
    EXPECT_EQ(a[1].transform.position.y, 0.0f);
    const std::vector<Placement> again = grid_placements(jittered, 3).value();
    for (size_t i = 0; i < a.size(); ++i) {
        // Exact equality: the same parameters and seed must repeat bit for bit, not just closely.
        EXPECT_EQ(a[i].transform.position, again[i].transform.position);
        // Rebuilds the lattice point from the index with x fastest and four per row: i = 6 gives x
        // = 2 * 2 = 4 and z = 1 * 2 = 2. The 4 and the 2.0f must follow the grid's default count
        // and spacing.
        const Vec3 lattice{static_cast<float>(i % 4) * 2.0f, 0.0f, static_cast<float>(i / 4) * 2.0f};
        // The jitter value bounds each axis by itself and is not a radius, so x and z are checked
        // separately.
        EXPECT_LE(std::fabs(a[i].transform.position.x - lattice.x), 0.5f);
        EXPECT_LE(std::fabs(a[i].transform.position.z - lattice.z), 0.5f);
    }
    EXPECT_NE(grid_placements(jittered, 4).value()[1].transform.position, a[1].transform.position);
}

TEST(ArrayOp, OffsetsTurnsAndScales) {
    const std::vector<Placement> row = array_placements(params_for("array", {}));
    ASSERT_EQ(row.size(), 5u);
    for (size_t i = 0; i < row.size(); ++i) {
        EXPECT_EQ(row[i].key, fmt::format("i{}", i));
        EXPECT_EQ(row[i].transform.position, (Vec3{2.0f * static_cast<float>(i), 0.0f, 0.0f}));
    }
    struct Case {
        JsonValue scale_step;
        size_t item;
        Vec3 scale;
    };
    // The scale step is multiplied in once per item and the result has a floor of 0.001. Item 3
    // with step 2 gets 2 * 2 * 2 = 8; item 4 with step 0.1 would get 0.0001 and is held at 0.001;
    // a step of 1 leaves the scale alone.
    const Case cases[] = {
        {vec(2, 1, 1), 3, {8.0f, 1.0f, 1.0f}},
        {vec(0.1, 1, 1), 4, {0.001f, 1.0f, 1.0f}},
        {vec(1, 1, 1), 4, {1.0f, 1.0f, 1.0f}},
    };
    for (const Case& c : cases) {
        const std::vector<Placement> items = array_placements(
            params_for("array", {{"scale_step", c.scale_step}, {"rotation_step", vec(0, 15, 0)}}));
        EXPECT_EQ(items[c.item].transform.scale, c.scale) << c.item;
        // Rotation, unlike scale, grows by addition: item 4 is turned 4 * 15 = 60 degrees.
        EXPECT_EQ(items[c.item].transform.rotation, (Vec3{0.0f, 15.0f * static_cast<float>(c.item), 0.0f}));
    }
}

TEST(RadialOp, CircleAndArcs) {
    const std::vector<Placement> circle = radial_placements(params_for("radial", {}));
    ASSERT_EQ(circle.size(), 8u);
    EXPECT_EQ(circle[0].key, "r0");
    // Angle 0 points along +Z and the angle grows towards +X, so item 2 of 8, at 90 degrees, sits
    // at (4, 0, 0).
    EXPECT_EQ(circle[0].transform.position, (Vec3{0.0f, 0.0f, 4.0f}));
    EXPECT_EQ(circle[0].transform.rotation, (Vec3{0.0f, 0.0f, 0.0f}));
    // Position goes through sine and cosine, which leave a small residue at 90 degrees, hence the
    // tolerance. The yaw is the angle in degrees and is compared exactly.
    EXPECT_NEAR(circle[2].transform.position.x, 4.0f, 1e-5f);
    EXPECT_NEAR(circle[2].transform.position.z, 0.0f, 1e-5f);
    EXPECT_EQ(circle[2].transform.rotation, (Vec3{0.0f, 90.0f, 0.0f}));

    struct Case {
        int count;
        double arc;
        std::vector<float> angles;
    };
    // A full circle is divided by the count, so the last copy does not fall on the first: 360 / 4
    // = 90. An open arc is divided by count - 1, so both ends are filled: 180 / 2 = 90 gives 0, 90
    // and 180. One copy on an open arc has no gap to divide by and stays at angle 0.
    const Case cases[] = {
        {3, 180.0, {0.0f, 90.0f, 180.0f}}, {1, 90.0, {0.0f}}, {4, 360.0, {0.0f, 90.0f, 180.0f, 270.0f}}};
    for (const Case& c : cases) {
        const std::vector<Placement> arc = radial_placements(
            params_for("radial", {{"count", JsonValue(c.count)}, {"arc", JsonValue(c.arc)}}));
        ASSERT_EQ(arc.size(), c.angles.size());
        for (size_t i = 0; i < arc.size(); ++i) EXPECT_EQ(arc[i].transform.rotation.y, c.angles[i]) << c.arc;
    }
    const std::vector<Placement> unturned =
        radial_placements(params_for("radial", {{"face_centre", JsonValue(false)}}));
    // Item 2 had a yaw of 90 with the default setting; with face_centre off the copies keep a zero
    // rotation.
    EXPECT_EQ(unturned[2].transform.rotation, (Vec3{0.0f, 0.0f, 0.0f}));
}

TEST(PlacementOps, OutputsThroughTheSource) {
    OpFixture fixture;
    // In the default mode the placements become instances of a single item. Each instance is
    // paired with its placement key, and index 5 is 1 * 4 + 1, so x1.z1.
    const OpOutput instanced = fixture.run("grid").value();
    ASSERT_EQ(instanced.items.size(), 1u);
    EXPECT_EQ(instanced.items[0].key, "main");
    EXPECT_EQ(instanced.items[0].object.name, "Rock instances");
    ASSERT_EQ(instanced.items[0].instances.size(), 16u);
    EXPECT_EQ(instanced.items[0].instances[5].first, "x1.z1");

    const OpOutput entities =
        fixture.run("radial", JsonMap::from_members({{"mode", JsonValue("entities")}})).value();
    // In entities mode each placement becomes an item of its own. The placement key serves as the
    // item key and is appended to the source's name.
    ASSERT_EQ(entities.items.size(), 8u);
    EXPECT_EQ(entities.items[3].key, "r3");
    EXPECT_EQ(entities.items[3].object.name, "Rock r3");

    // The id points at no entity in the fixture's scene, and the run must report that instead of
    // returning an empty output.
    fixture.inputs["source"] = 999;
    EXPECT_EQ(error_of(fixture.run("array")), "Input source references missing entity 999");
}

TEST(ScatterAreaOp, CellsStreamsAndSpacing) {
    // The checks below rest on the op's defaults: at most 50 copies, coordinates within 5 of the
    // origin and a spacing of 1.5. Changing a default means changing these numbers.
    const std::vector<Placement> copies = scatter_area_placements(params_for("scatter_area", {}), 7).value();
    EXPECT_LE(copies.size(), 50u);
    // Guards the loops below, which would pass on an empty or nearly empty result.
    EXPECT_GT(copies.size(), 10u);
    for (size_t i = 0; i < copies.size(); ++i) {
        const Vec3 p = copies[i].transform.position;
        EXPECT_EQ(p.y, 0.0f);
        EXPECT_LE(std::fabs(p.x), 5.0f);
        EXPECT_LE(std::fabs(p.z), 5.0f);
        if (i > 0) {
            // Keys rise strictly in string order, which also rules out duplicates.
            EXPECT_LT(copies[i - 1].key, copies[i].key);
        }
        // Compares each pair once. The distance is horizontal, which is enough because y is 0
        // throughout.
        for (size_t j = 0; j < i; ++j) {
            const Vec3 q = copies[j].transform.position;
            EXPECT_GE(std::hypot(p.x - q.x, p.z - q.z), 1.5f) << copies[i].key << " " << copies[j].key;
        }
    }
    // Cell c0.0 of seed 7: draws 1 and 2 of its stream, worked out independently.
    const Params no_jitter =
        params_for("scatter_area", {{"max_count", JsonValue(20000)}, {"yaw_jitter", JsonValue(0.0)}});
    // The large max_count keeps the cap from dropping the cell looked up next. Zero yaw_jitter
    // lets its rotation be compared with exact zeros.
    const std::vector<Placement> all = scatter_area_placements(no_jitter, 7).value();
    const auto cell =
        std::find_if(all.begin(), all.end(), [](const Placement& p) { return p.key == "c0.0"; });
    // Must be an ASSERT, since the iterator is dereferenced right after it.
    ASSERT_NE(cell, all.end());
    EXPECT_EQ(cell->transform.position, (Vec3{0.87436986f, 0.0f, 0.037552625f}));
    EXPECT_EQ(cell->transform.rotation, (Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(cell->transform.scale, (Vec3{1.0f, 1.0f, 1.0f}));
}

TEST(ScatterAreaOp, FewerCopiesAreASubsetAndSeedsRepeat) {
    const std::vector<Placement> many =
        scatter_area_placements(params_for("scatter_area", {{"max_count", JsonValue(40)}}), 11).value();
    // Same seed and other parameters as above, only the cap differs. The smaller set has to be
    // chosen from the same candidates, so lowering max_count removes copies without moving the
    // ones that stay.
    const std::vector<Placement> few =
        scatter_area_placements(params_for("scatter_area", {{"max_count", JsonValue(10)}}), 11).value();
    ASSERT_EQ(few.size(), 10u);
    for (const Placement& p : few) {
        const auto same =
            std::find_if(many.begin(), many.end(), [&](const Placement& q) { return q.key == p.key; });
        // Stops before a missing key would make the next line dereference the end iterator.
        ASSERT_NE(same, many.end());
        EXPECT_EQ(same->transform.position, p.transform.position);
    }
    const std::vector<Placement> again =
        scatter_area_placements(params_for("scatter_area", {{"max_count", JsonValue(40)}}), 11).value();
    // Equal sizes are required before the loop indexes both lists with one counter.
    ASSERT_EQ(again.size(), many.size());
    for (size_t i = 0; i < many.size(); ++i) EXPECT_EQ(again[i].key, many[i].key);
}

TEST(ScatterAreaOp, CellBudget) {
    // 10000 / 0.05 is 200000 cells a side, 40000000000 in all. That exceeds 32 bits, so the count
    // must be worked out in a wider type for the check and the message to hold.
    EXPECT_EQ(
        error_of(scatter_area_placements(params_for("scatter_area", {{"size_x", JsonValue(10000.0)},
                                                                     {"size_z", JsonValue(10000.0)},
                                                                     {"min_distance", JsonValue(0.05)}}),
                                         1)),
        "Scatter area holds 40000000000 cells of min_distance; at most 1048576, raise min_distance or shrink "
        "the "
        "area");
    // 1024 * 1024 = 1048576 cells is exactly the limit and must pass.
    EXPECT_TRUE(scatter_area_placements(params_for("scatter_area", {{"size_x", JsonValue(1024.0)},
                                                                    {"size_z", JsonValue(1024.0)},
                                                                    {"min_distance", JsonValue(1.0)},
                                                                    {"max_count", JsonValue(1)}}),
                                        1)
                    .ok());
    // Narrower than one cell: two columns, only points within the rectangle.
    const std::vector<Placement> narrow =
        scatter_area_placements(params_for("scatter_area", {{"size_x", JsonValue(0.1)}}), 1).value();
    // The rectangle is centred on the origin, so 0.05 is half of size_x.
    for (const Placement& p : narrow) EXPECT_LE(std::fabs(p.transform.position.x), 0.05f);
}

}  // namespace
}  // namespace zerel
