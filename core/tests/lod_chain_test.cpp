// Level-of-detail chains: the triangle thresholds, empty chains, the halving
// passes, the chain invariants, rigged models, and results that do not
// depend on the number of threads.
#include <gtest/gtest.h>

#include "core/lod/lod_chain.h"
#include "core/lod/quadric_simplifier.h"
#include "core/tests/lod_test_meshes.h"

namespace zerel {
namespace {

using test::add_lod_quad;

// A failed build is recorded by the non-fatal EXPECT and comes back as an empty chain. A test that
// expects no levels therefore still fails on an error, while one that reads chain[0] must check
// for an empty chain first. The cutout flag and the options trade places against build_part_lods.
std::vector<MeshLod> chain_of(const MeshPart& part, bool cutout, const LodOptions& options = {},
                              unsigned processors = 0) {
    auto chain = build_part_lods(part, options, cutout, processors);
    EXPECT_TRUE(chain.ok());
    return chain.ok() ? std::move(chain).value() : std::vector<MeshLod>{};
}

// The part's own triangle count is not in the result: entry 0 is the first reduced level. A part
// of 64 triangles with levels of 32 and 16 gives {32, 16}.
std::vector<size_t> triangle_counts(const std::vector<MeshLod>& chain) {
    std::vector<size_t> counts;
    for (const MeshLod& level : chain) counts.push_back(level.indices.size() / 3);
    return counts;
}

// Unit quads placed 2 apart leave gaps between them, so each is a connected piece of its own. A
// quad is two triangles over four vertices: 32 quads make 64 triangles.
MeshPart quads_in_a_row(int count) {
    MeshPart part;
    part.name = "cards";
    for (int i = 0; i < count; ++i) add_lod_quad(part, 2.0f * i, 0, 0, 1);
    return part;
}

// Dropping three indices takes away one triangle and leaves the vertices alone: a 16 × 16 grid
// goes from 512 triangles to 511.
MeshPart grid_without_last_triangle(int columns, int rows) {
    MeshPart part = test::lod_grid(columns, rows);
    part.indices.resize(part.indices.size() - 3);
    return part;
}

// Both vertices lie at (1, 2, 3) and differ only in their other attributes, so the triangles have
// no area and the part has no extent, however many indices it holds.
MeshPart part_at_one_point(int triangles) {
    MeshPart part;
    part.vertices = {test::lod_vertex(1, 2, 3), test::lod_vertex(1, 2, 3, 1, 0, 0)};
    for (int i = 0; i < triangles; ++i) part.indices.insert(part.indices.end(), {0, 1, 0});
    return part;
}

// Triangle i spans x from 2i to 2i + 1 and has three vertices of its own. No edge or position is
// shared with a neighbour, so there is no interior edge to collapse.
MeshPart separate_triangles(int count) {
    MeshPart part;
    for (int i = 0; i < count; ++i) {
        const uint32_t base = uint32_t(part.vertices.size());
        part.vertices.push_back(test::lod_vertex(2.0f * i, 0, 0));
        part.vertices.push_back(test::lod_vertex(2.0f * i + 1, 0, 0));
        part.vertices.push_back(test::lod_vertex(2.0f * i, 1, 0));
        part.indices.insert(part.indices.end(), {base, base + 1, base + 2});
    }
    return part;
}

// chain_of also expects success, so the rows without levels must yield a valid empty chain and not
// an error.
TEST(LodChain, WhenLevelsAreBuilt) {
    LodOptions one_triangle;
    one_triangle.min_triangles = 1;
    LodOptions no_minimum;
    no_minimum.min_triangles = 0;
    struct Case {
        const char* name;
        MeshPart part;
        bool cutout;
        LodOptions options;
        bool levels;
    };
    // The first four rows sit on both sides of a default threshold: 511 against 512 triangles for
    // ordinary parts, 63 against 64 for cutout ones. The rows with 600 triangles, and the
    // connected cutout grid with 512, are above their thresholds, so their shape and not their
    // count must leave them without levels. The last three rows lower the minimum as far as 0,
    // where the count alone no longer rules out a tiny or empty part.
    const Case cases[] = {
        {"ordinary, 511 triangles", grid_without_last_triangle(16, 16), false, {}, false},
        {"ordinary, 512 triangles", test::lod_grid(16, 16), false, {}, true},
        {"cutout, 63 triangles",
         [] {
             // Keeping 189 of the 192 indices leaves the last quad with a single triangle, which
             // puts the part one short of 64.
             auto p = quads_in_a_row(32);
             p.indices.resize(63 * 3);
             return p;
         }(),
         true,
         {},
         false},
        {"cutout, 64 triangles", quads_in_a_row(32), true, {}, true},
        {"all positions equal", part_at_one_point(600), false, {}, false},
        {"cutout of one connected piece", test::lod_grid(16, 16), true, {}, false},
        {"every position locked", separate_triangles(600), false, {}, false},
        {"one triangle, minimum 1", separate_triangles(1), false, one_triangle, false},
        {"one triangle, minimum 0", separate_triangles(1), false, no_minimum, false},
        {"no vertices", MeshPart{}, false, no_minimum, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(!chain_of(c.part, c.cutout, c.options).empty(), c.levels) << c.name;
    }
}

// Each pass aims at half of what is left: 600 to 300, then 300 to 150, and no third level follows.
// The lower bound of 257 on the first level catches a pass that removes far more than its half.
TEST(LodChain, OrdinaryPassesHalveUntilTheMinimum) {
    const MeshPart part = test::lod_grid(20, 15);  // 600 triangles
    const std::vector<MeshLod> chain = chain_of(part, false);
    const std::vector<size_t> counts = triangle_counts(chain);
    ASSERT_EQ(counts.size(), 2u);
    EXPECT_LE(counts[0], 300u);
    EXPECT_GT(counts[0], 256u);
    EXPECT_LE(counts[1], 150u);
    for (const MeshLod& level : chain) {
        EXPECT_NEAR(level.error, 0.0f, 1e-6f);  // a flat grid loses no shape
        EXPECT_FALSE(level.standin.has_value());
    }
}

// 32 quads become 16 and then 8, which is 32 and 16 triangles. Whole pieces are dropped instead of
// edges being collapsed.
TEST(LodChain, CutoutLevelsKeepHalfThePieces) {
    const MeshPart part = quads_in_a_row(32);
    const std::vector<MeshLod> chain = chain_of(part, true);
    EXPECT_EQ(triangle_counts(chain), (std::vector<size_t>{32, 16}));
    // Half the diagonal of a unit quad, √2 / 2 or about 0.707, is the radius of a dropped piece.
    // Both levels drop quads of the same size, so the error does not grow from one to the next.
    for (const MeshLod& level : chain) EXPECT_FLOAT_EQ(level.error, float(std::sqrt(2.0) / 2));
    // Levels are the part's own triangles, unchanged, in the part's order.
    for (size_t i = 0; i < chain[0].indices.size(); i += 6) {
        // A quad's six indices start with its lowest vertex, and its two triangles share the
        // diagonal from base to base + 2. A quad that lost one triangle or was re-indexed would
        // break this pattern.
        const uint32_t base = chain[0].indices[i];
        EXPECT_EQ(std::vector<uint32_t>(chain[0].indices.begin() + i, chain[0].indices.begin() + i + 6),
                  (std::vector<uint32_t>{base, base + 1, base + 2, base, base + 2, base + 3}));
    }
}

// Appends a flat grid of `columns` × `rows` quads at (x, y) as one more piece.
void add_grid_piece(MeshPart& part, int columns, int rows, float x, float y) {
    MeshPart grid = test::lod_grid(columns, rows);
    // The base must be read before the vertices are appended, because the grid's indices count
    // from its own vertex 0.
    const uint32_t base = uint32_t(part.vertices.size());
    for (MeshVertex& vertex : grid.vertices) {
        vertex.position[0] += x;
        vertex.position[1] += y;
        part.vertices.push_back(vertex);
    }
    for (uint32_t index : grid.indices) part.indices.push_back(base + index);
}

// With cells of side 1, an 8 × 4 piece has a radius of √20, about 4.47. At x = 20 the part is 28 ×
// 4 with a radius near 14.1, so half of it, 7.07, allows the drop. At 8.5 it is 16.5 × 4 with a
// radius near 8.49, and half of that, 4.24, does not.
TEST(LodChain, CutoutPairKeepsTheLargerPieceWithinTheLimit) {
    struct Case {
        const char* name;
        float second_x;     // where the second 8 × 4 piece (listed first) lies
        int small_columns;  // a smaller piece instead, when not 0
        std::vector<size_t> counts;
    };
    // The surviving piece has 8 × 4 × 2 = 64 triangles, and one piece alone has no partner, so
    // there is no second level. An empty list stands for an empty chain.
    const Case cases[] = {
        {"equal pieces far apart keep the first in key order", 20, 0, {64}},
        {"a dropped piece beyond half the part's radius ends the chain", 8.5f, 0, {}},
        {"a small partner is dropped", 8.5f, 4, {64}},
    };
    for (const Case& c : cases) {
        MeshPart part;
        if (c.small_columns != 0) {
            add_grid_piece(part, c.small_columns, 2, c.second_x, 0);
        } else {
            add_grid_piece(part, 8, 4, c.second_x, 0);
        }
        // Both offsets are taken between the two appends and mark where the piece at the origin
        // begins. It is listed second on purpose: keeping whichever piece comes first in the part
        // would fail here.
        const uint32_t first_vertex = uint32_t(part.vertices.size());
        const size_t first_triangle = part.indices.size() / 3;
        add_grid_piece(part, 8, 4, 0, 0);
        const std::vector<MeshLod> chain = chain_of(part, true);
        EXPECT_EQ(triangle_counts(chain), c.counts) << c.name;
        if (chain.empty()) continue;
        // The piece at the origin stays: its indices, in order, unchanged.
        EXPECT_EQ(chain[0].indices,
                  std::vector<uint32_t>(part.indices.begin() + 3 * first_triangle, part.indices.end()))
            << c.name;
        EXPECT_GE(chain[0].indices.front(), first_vertex);
    }
}

TEST(LodChain, InvariantsHoldOnALongChain) {
    const MeshPart sphere = test::lod_sphere(40, 64);  // 4,992 triangles
    // These looser limits let the chain run long: six halvings of 4,992 still leave about 78
    // triangles, well above 16, so the triangle minimum is not what stops it.
    LodOptions options;
    options.min_level_triangles = 16;
    options.error_scale = 1.0f;
    for (const LodOptions& o : {options, LodOptions{}}) {
        const std::vector<MeshLod> chain = chain_of(sphere, false, o);
        ASSERT_FALSE(chain.empty());
        EXPECT_LE(chain.size(), 6u);
        // Starting from the full part makes the first level prove that it is smaller too. Counts
        // must fall strictly, while errors may stay equal but not shrink.
        size_t previous = sphere.indices.size() / 3;
        float previous_error = 0.0f;
        for (const MeshLod& level : chain) {
            EXPECT_LT(level.indices.size() / 3, previous);
            EXPECT_GE(level.error, previous_error);
            for (uint32_t index : level.indices) EXPECT_LT(index, sphere.vertices.size());
            previous = level.indices.size() / 3;
            previous_error = level.error;
        }
        EXPECT_GT(chain.back().error, 0.0f);
        // Within the bound: error_scale times the radius, half the box diagonal √12.
        EXPECT_LE(chain.back().error, float(o.error_scale * std::sqrt(3.0)));
    }
    // Exactly six levels with the looser limits shows that the cap on the number of levels is
    // reached, not merely respected.
    EXPECT_EQ(chain_of(sphere, false, options).size(), 6u);
}

TEST(LodChain, SameChainOnAnyNumberOfThreadsAndEveryRun) {
    const MeshPart part = test::lod_grid(48, 40, 0.8f);
    // The one-processor chain is the reference. The loop builds with 1 again to compare two runs
    // of the same setting, and the minimum of two levels keeps empty chains from matching
    // trivially.
    const std::vector<MeshLod> reference = chain_of(part, false, {}, 1);
    ASSERT_GE(reference.size(), 2u);
    for (unsigned processors : {1u, 2u, 8u}) {
        EXPECT_EQ(chain_of(part, false, {}, processors), reference) << processors << " processors";
    }
}

// Parts large enough for a pool to set up their attributes beside the welding: texture
// coordinates, none (the normal's attributes only), and all zero but one infinite (all five
// attributes, scaled by zero).
TEST(LodChain, LargePartsOfEachAttributeKindGiveOneChainOnAnyNumberOfThreads) {
    MeshPart infinite_u = test::lod_grid(140, 120, 0.8f);
    // Clearing the coordinates first leaves the infinite u as the only value that is not zero.
    for (MeshVertex& vertex : infinite_u.vertices) vertex.uv = {0.0f, 0.0f};
    infinite_u.vertices[1000].uv[0] = std::numeric_limits<float>::infinity();
    const struct {
        const char* name;
        MeshPart part;
    } cases[] = {
        {"texture coordinates", test::lod_grid(140, 120, 0.8f)},
        {"normals only", test::lod_sphere(130, 130)},
        {"one infinite u", infinite_u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Ties the meshes to the constant: if kParallelPrimePositions grows past their size, the
        // test fails here instead of quietly covering small parts only.
        ASSERT_GE(c.part.vertices.size(), kParallelPrimePositions);
        const std::vector<MeshLod> reference = chain_of(c.part, false, {}, 1);
        ASSERT_GE(reference.size(), 2u);
        for (unsigned processors : {2u, 8u}) {
            EXPECT_EQ(chain_of(c.part, false, {}, processors), reference) << processors << " processors";
        }
    }
}

// Chains that their error limit ends while the counts would let them go on
// (at the first level, and after one and two): the levels measured beside
// later collapses end each where measuring each level in turn does.
TEST(LodChain, ErrorLimitEndsTheChainAsOnOneThread) {
    const MeshPart part = test::lod_grid(96, 80, 0.8f);
    for (float scale : {0.001f, 0.003f, 0.01f}) {
        LodOptions options;
        options.error_scale = scale;
        const std::vector<MeshLod> reference = chain_of(part, false, options, 1);
        // The part has 96 × 80 × 2 = 15,360 triangles, so a third level would still hold about
        // 1,920. A chain this short was ended by its error limit and not by its counts.
        EXPECT_LT(reference.size(), 3u) << scale;
        for (unsigned processors : {2u, 8u}) {
            EXPECT_EQ(chain_of(part, false, options, processors), reference)
                << scale << ", " << processors << " processors";
        }
    }
}

// Parts built side by side, two of them large enough for the pool's threads to
// fill their first queues while other parts take the other threads.
TEST(LodChain, PartsSideBySideGiveEachPartsOwnChain) {
    std::vector<MeshPart> parts;
    parts.push_back(test::lod_hard_cube(60));
    parts.push_back(test::lod_grid(24, 20, 0.6f));
    parts.push_back(test::lod_sphere(130, 130));
    parts.push_back(quads_in_a_row(32));
    // Flags match the parts by index; only the row of separate quads is treated as cutout.
    const std::vector<bool> cutout = {false, false, false, true};
    for (unsigned processors : {2u, 4u}) {
        const auto chains = build_parts_lods(parts, LodOptions{}, cutout, processors);
        ASSERT_EQ(chains.size(), parts.size());
        for (size_t i = 0; i < parts.size(); ++i) {
            ASSERT_TRUE(chains[i].ok()) << i;
            // The expected chain is built from the part alone on one thread, so neither its
            // neighbours nor the way threads are shared out may change the result.
            EXPECT_EQ(chains[i].value(), chain_of(parts[i], cutout[i], {}, 1))
                << processors << " processors, part " << i;
        }
        EXPECT_FALSE(chains[0].value().empty());
    }
}

TEST(LodChain, ModelLevelsAndReports) {
    // The four parts take different routes: an ordinary grid, a cutout by alpha cutoff, a cutout
    // by stochastic opacity, and a grid of 8 triangles that is too small for levels but arrives
    // with an old one.
    ModelAsset model;
    model.parts.push_back(test::lod_grid(16, 16));
    model.parts.push_back(quads_in_a_row(32));
    model.parts[1].material.alpha_cutoff = 0.5f;
    model.parts.push_back(quads_in_a_row(32));
    model.parts[2].material.stochastic_opacity = true;
    model.parts.push_back(test::lod_grid(2, 2));
    model.parts[3].lods.push_back(MeshLod{{0, 1, 2}, 0.0f, std::nullopt});

    auto reports = generate_model_lods(model, LodOptions{});
    ASSERT_TRUE(reports.ok());
    ASSERT_EQ(reports->size(), 4u);
    EXPECT_EQ((*reports)[0].method, LodMethod::Quadric);
    EXPECT_EQ((*reports)[1].method, LodMethod::Cutout);
    // A report's triangle list begins with the full part, so it is one longer than its list of
    // errors: 64, 32 and 16 triangles go with two errors.
    EXPECT_EQ((*reports)[1].triangles, (std::vector<uint64_t>{64, 32, 16}));
    EXPECT_EQ((*reports)[1].errors.size(), 2u);
    EXPECT_EQ((*reports)[2].method, LodMethod::Cutout);
    EXPECT_EQ((*reports)[3].method, LodMethod::None);
    EXPECT_EQ((*reports)[3].triangles, (std::vector<uint64_t>{8}));
    EXPECT_TRUE(model.parts[3].lods.empty());  // old levels are dropped
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(model.parts[i].lods.size() + 1, (*reports)[i].triangles.size());

    // A rigged model gets no levels at all, also where it had some.
    model.rig = ModelRig{};
    reports = generate_model_lods(model, LodOptions{});
    ASSERT_TRUE(reports.ok());
    for (size_t i = 0; i < model.parts.size(); ++i) {
        EXPECT_TRUE(model.parts[i].lods.empty()) << i;
        EXPECT_EQ((*reports)[i].method, LodMethod::None) << i;
        EXPECT_EQ((*reports)[i].triangles.size(), 1u) << i;
        EXPECT_TRUE((*reports)[i].errors.empty()) << i;
    }
}

TEST(LodChain, CutoutMaterials) {
    struct Case {
        float alpha_cutoff;
        bool stochastic;
        float opacity;
        bool cutout;
    };
    // Only a cutoff above zero or stochastic opacity makes a cutout; low opacity alone does not.
    // The NaN row needs a test such as cutoff > 0, which is false for NaN, where a negated cutoff
    // <= 0 would be true.
    const Case cases[] = {{0.0f, false, 1.0f, false},  {0.5f, false, 1.0f, true},
                          {-1.0f, false, 1.0f, false}, {std::nanf(""), false, 1.0f, false},
                          {0.0f, true, 1.0f, true},    {0.0f, false, 0.2f, false}};
    for (const Case& c : cases) {
        Material material;
        material.alpha_cutoff = c.alpha_cutoff;
        material.stochastic_opacity = c.stochastic;
        material.opacity = c.opacity;
        EXPECT_EQ(is_cutout_material(material), c.cutout) << c.alpha_cutoff << " " << c.stochastic;
    }
}

}  // namespace
}  // namespace zerel
