// The stand-in baker over whole parts: option limits, card layouts, skipped
// sources, records and reports, and the same result on 1 and 8 threads.
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/hash.h"
#include "core/image/image.h"
#include "core/standin/standin_bake.h"
#include "core/tests/standin_fixtures.h"

namespace zerel {
namespace {

StandInSource leaf_source(uint64_t part, uint8_t alpha = 255) {
    std::vector<uint8_t> texels = test::leaf_texture_rgba8(32);
    if (alpha != 255) {
        // Touches just the alpha bytes, every fourth one from index 3. Taking the minimum keeps
        // texels that are already more transparent as they are, so the leaf's outline survives.
        for (size_t i = 3; i < texels.size(); i += 4) texels[i] = std::min<uint8_t>(texels[i], alpha);
    }
    StandInSource source;
    source.source_texture = "Textures/leaf.png";
    source.material.albedo = linear_texels_from_srgb8(32, 32, std::move(texels));
    source.material.alpha_cutoff_code = 0.5f;
    source.part = part;
    return source;
}

// One part per entry, in order, so the index in leaf_counts is the index a source must name. A
// leaf has two triangles: 40 leaves make the 80 triangles that the report test expects.
ModelAsset foliage_model(std::vector<uint32_t> leaf_counts) {
    ModelAsset model;
    model.name = "tree";
    for (uint32_t i = 0; i < leaf_counts.size(); ++i)
        model.parts.push_back(test::foliage_part(leaf_counts[i], i + 1));
    return model;
}

// 64 is the smallest atlas the baker accepts, and one sample per texel keeps the many bakes quick.
StandInOptions small_options() {
    StandInOptions options;
    options.atlas_size = 64;
    options.texel_samples = 1;
    return options;
}

TEST(StandInBake, AtlasSizeMustBeAPowerOfTwoInRange) {
    const ModelAsset model = foliage_model({4});
    struct Case {
        uint32_t size;
        bool accepted;
    };
    // The refused sizes cover both halves of the rule: 32 and 16384 are powers of two outside the
    // range, 100 and 3000 are inside it but not powers of two.
    for (const Case c : {Case{64, true}, Case{2048, true}, Case{8192, true}, Case{0, false}, Case{32, false},
                         Case{100, false}, Case{3000, false}, Case{16384, false}}) {
        StandInOptions options = small_options();
        options.atlas_size = c.size;
        // The part is too small to bake, so accepted sizes allocate nothing.
        const auto bake = bake_standins(model, std::vector{leaf_source(0)}, options, "a.png", "n.png");
        EXPECT_EQ(bake.ok(), c.accepted) << c.size;
        // The error may be read only when the bake failed, hence the test first.
        if (!c.accepted) {
            EXPECT_EQ(bake.error().message(), "Stand-in atlas must be a power of two in 64..=8192") << c.size;
        }
    }
}

TEST(StandInBake, LayoutsAndThresholds) {
    struct Case {
        const char* name;
        StandInKind kind;
        uint32_t around, along;
        uint64_t min_triangles;
        uint32_t leaves;
        uint64_t standin_triangles;  // 0: no stand-in
        size_t vertices;
    };
    const Case cases[] = {
        {"planes 3+1", StandInKind::Planes, 3, 1, 64, 40, 8, 16},
        {"planes none", StandInKind::Planes, 0, 0, 2, 40, 0, 0},
        {"planes slices only", StandInKind::Planes, 0, 2, 2, 40, 4, 8},
        {"shell 1,0 acts as 3,1", StandInKind::Shell, 1, 0, 2, 40, 12, 12},
        {"shell 4,2", StandInKind::Shell, 4, 2, 2, 40, 24, 20},
        {"63 triangles under 64", StandInKind::Planes, 3, 1, 64, 31, 0, 0},  // 62 triangles
        {"64 triangles at 64", StandInKind::Planes, 3, 1, 64, 32, 8, 16},
        {"min 0 acts as 2, 8 cards not cheaper than 8", StandInKind::Planes, 3, 1, 0, 4, 0, 0},
        {"9 triangles beat 8", StandInKind::Planes, 3, 1, 2, 5, 8, 16},  // 10 triangles
    };
    for (const Case& c : cases) {
        const ModelAsset model = foliage_model({c.leaves});
        StandInOptions options = small_options();
        options.kind = c.kind;
        options.around_count = c.around;
        options.along_count = c.along;
        options.min_triangles = c.min_triangles;
        const auto bake = bake_standins(model, std::vector{leaf_source(0)}, options, "a.png", "n.png", 2);
        ASSERT_TRUE(bake.ok()) << c.name << ": " << bake.error().message();
        if (c.standin_triangles == 0) {
            EXPECT_TRUE(bake->standins.empty()) << c.name;
            EXPECT_EQ(bake->atlas_size, 0u) << c.name;
            EXPECT_TRUE(bake->albedo_rgba8.empty() && bake->normal_rgba8.empty()) << c.name;
            // The checks below read standins[0], which does not exist in this case.
            continue;
        }
        ASSERT_EQ(bake->standins.size(), 1u) << c.name;
        const BakedStandIn& s = bake->standins[0];
        EXPECT_EQ(s.indices.size(), c.standin_triangles * 3) << c.name;
        EXPECT_EQ(s.vertices.size(), c.vertices) << c.name;
        EXPECT_EQ(bake->reports[0].standin_triangles, c.standin_triangles) << c.name;
        EXPECT_EQ(bake->albedo_rgba8.size(), 64u * 64 * 4) << c.name;
    }
}

TEST(StandInBake, ShellTopRowIsTheApex) {
    const ModelAsset model = foliage_model({40});
    StandInOptions options = small_options();
    options.kind = StandInKind::Shell;
    options.around_count = 1;
    options.along_count = 0;
    const auto bake = bake_standins(model, std::vector{leaf_source(0)}, options, "a.png", "n.png", 2);
    ASSERT_TRUE(bake.ok());
    // Vertices are stored row by row from the bottom, 4 to a row: 0..3 is the bottom, 4..7 the
    // middle and 8..11 the top.
    const std::vector<MeshVertex>& v = bake->standins.at(0).vertices;
    ASSERT_EQ(v.size(), 12u);  // (3 + 1) columns x (1 + 2) rows
    // All four top vertices share one x and z and lie above the middle row, so the shell closes to
    // a point there.
    for (size_t i = 8; i < 12; ++i) {
        EXPECT_EQ(v[i].position[0], v[8].position[0]) << i;
        EXPECT_EQ(v[i].position[2], v[8].position[2]) << i;
        EXPECT_GT(v[i].position[1], v[4].position[1]) << i;
    }
    EXPECT_EQ(v[3].position, v[0].position);  // the seam column repeats column 0
}

TEST(StandInBake, SkippedSourcesAndRecords) {
    // Part 0 bakes; part 1 is transparent everywhere; part 2 has stochastic
    // opacity with alpha 0.4 (below 0.5 even with a cutoff of 0.3).
    const ModelAsset model = foliage_model({40, 40, 40});
    // Alpha is capped at 102 / 255 = 0.4. That would pass a cutoff of 0.3, so the part being
    // skipped shows that stochastic opacity is judged against 0.5 instead.
    StandInSource stochastic = leaf_source(2, 102);
    stochastic.material.alpha_cutoff_code = -1.3f;
    const std::vector<StandInSource> sources{leaf_source(0), leaf_source(1, 0), stochastic};
    const auto bake = bake_standins(model, sources, small_options(), "Assets/t.standin.png",
                                    "Assets/t.standin-normal.png", 2);
    ASSERT_TRUE(bake.ok()) << bake.error().message();
    // Skipped parts leave no record behind, so the position in standins is not the part's index;
    // use the part field to find the part.
    ASSERT_EQ(bake->standins.size(), 1u);
    const BakedStandIn& s = bake->standins[0];
    EXPECT_EQ(s.part, 0u);
    EXPECT_EQ(s.albedo, "Assets/t.standin.png");
    EXPECT_EQ(s.normal, "Assets/t.standin-normal.png");
    EXPECT_EQ(s.source, "Textures/leaf.png");
    EXPECT_GT(s.depth, 0.0f);
    EXPECT_GT(s.error, 0.0f);
    const StandInReport& r = bake->reports.at(0);
    EXPECT_EQ(r.name, "leaves");
    EXPECT_EQ(r.source_triangles, 80u);
    // Leaves share no vertices with each other, so each of the 40 counts as a piece.
    EXPECT_EQ(r.source_pieces, 40u);
    EXPECT_EQ(r.standin_triangles, 8u);
    EXPECT_EQ(r.error, s.error);
    EXPECT_GT(r.source_coverage, 0.0f);
    EXPECT_GT(r.standin_coverage, 0.0f);
    EXPECT_GT(r.texel_size, 0.0f);
}

// A piece is a group of triangles joined through shared vertex indices. Vertices that no triangle
// uses don't count, so an empty list gives 0. In the last case the third triangle, 2-3-6, joins
// two groups that were separate until then, so groups have to be merged after the fact.
TEST(StandInBake, SourcePieces) {
    EXPECT_EQ(count_source_pieces({}, 3), 0u);
    EXPECT_EQ(count_source_pieces(std::vector<uint32_t>{0, 1, 2}, 3), 1u);
    EXPECT_EQ(count_source_pieces(std::vector<uint32_t>{0, 1, 2, 3, 4, 5}, 6), 2u);
    EXPECT_EQ(count_source_pieces(std::vector<uint32_t>{0, 1, 2, 3, 4, 5, 2, 3, 6}, 7), 1u);
}

// Compares floats for exact equality, not within a tolerance. The way work is split between
// threads must therefore not change the order in which samples are summed, since float addition
// gives other results in another order.
TEST(StandInBake, OneAndEightThreadsAgree) {
    const ModelAsset model = foliage_model({60, 50});
    StandInOptions options = small_options();
    options.atlas_size = 128;
    options.texel_samples = 2;
    const std::vector<StandInSource> sources{leaf_source(0), leaf_source(1)};
    const auto one = bake_standins(model, sources, options, "a.png", "n.png", 1);
    const auto eight = bake_standins(model, sources, options, "a.png", "n.png", 8);
    ASSERT_TRUE(one.ok() && eight.ok());
    EXPECT_EQ(one->albedo_rgba8, eight->albedo_rgba8);
    EXPECT_EQ(one->normal_rgba8, eight->normal_rgba8);
    ASSERT_EQ(one->reports.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(one->standins[i].vertices, eight->standins[i].vertices);
        EXPECT_EQ(one->standins[i].error, eight->standins[i].error);
        EXPECT_EQ(one->standins[i].depth, eight->standins[i].depth);
        EXPECT_EQ(one->reports[i].source_coverage, eight->reports[i].source_coverage);
        EXPECT_EQ(one->reports[i].colour_ratio, eight->reports[i].colour_ratio);
    }
}

// FNV-1a over everything a bake returns: both images, every stand-in mesh and
// every number of the records and reports.
uint64_t bake_hash(const StandInBake& bake) {
    // One running hash over everything, so the order of the calls below is part of the pinned
    // values; moving, adding or dropping a call changes them. The texture paths and names are left
    // out.
    uint64_t h = kFnv1a64Offset;
    const auto bytes = [&h](const auto& values) { h = fnv1a64_update(h, std::as_bytes(std::span(values))); };
    // Hashes the value's bytes as they lie in memory, so its type's width counts, and 0 and -0
    // differ although they compare equal.
    const auto number = [&h](auto value) { h = fnv1a64_update(h, std::as_bytes(std::span(&value, 1))); };
    bytes(bake.albedo_rgba8);
    bytes(bake.normal_rgba8);
    number(bake.atlas_size);
    for (const BakedStandIn& s : bake.standins) {
        number(s.part);
        bytes(s.indices);
        bytes(s.vertices);
        number(s.depth);
        number(s.error);
    }
    for (const StandInReport& r : bake.reports) {
        // Values in a braced list must share one type, hence separate loops for the integers and
        // the floats.
        for (uint64_t value : {r.part_index, r.source_triangles, r.source_pieces, r.standin_triangles})
            number(value);
        for (float value : {r.source_coverage, r.standin_coverage, r.error, r.texel_size, r.colour_ratio.x,
                            r.colour_ratio.y, r.colour_ratio.z})
            number(value);
    }
    return h;
}

// The exact bytes of small bakes of both kinds, one source with a normal
// texture: any change to the sampling, the tree or its traversal, the worker
// split or the finishing shows up here, on 1 and on 8 threads.
TEST(StandInBake, ResultBytesArePinned) {
    // Two parts of different size, so that the atlas holds two charts and the workers have uneven
    // work.
    const ModelAsset model = foliage_model({90, 70});
    std::vector<StandInSource> sources{leaf_source(0), leaf_source(1)};
    std::vector<uint8_t> bumps(8 * 8 * 4);
    // The buffer has 8 * 8 * 4 = 256 bytes, and as 37 is odd, i * 37 % 256 takes each byte value
    // exactly once. The pattern is uneven but the same on every run, which a pinned hash needs.
    for (size_t i = 0; i < bumps.size(); ++i) bumps[i] = static_cast<uint8_t>(i * 37 % 256);
    // Just the second source gets a normal texture and shifted, scaled UVs, so one bake covers the
    // paths with and without them.
    sources[1].material.normal = linear_texels_from_rgba8(8, 8, bumps);
    sources[1].material.normal_strength = 0.8f;
    sources[1].material.uv_scale = 1.5f;
    sources[1].material.uv_offset = {0.25f, 0.0f};
    StandInOptions planes = small_options();
    planes.atlas_size = 128;
    planes.texel_samples = 2;
    // Copied after the atlas size and sample count are set, so both kinds are baked with the same
    // quality settings.
    StandInOptions shell = planes;
    shell.kind = StandInKind::Shell;
    shell.around_count = 6;
    shell.along_count = 2;
    const struct {
        const char* name;
        StandInOptions options;
        uint64_t hash;
    } cases[] = {
        {"planes", planes, 0xacbc08b699935f96ull},
        {"shell", shell, 0xd40b04715517550aull},
    };
    for (const auto& c : cases) {
        // Both runs are held to the same constant, so they must also agree with each other.
        for (unsigned workers : {1u, 8u}) {
            const auto bake = bake_standins(model, sources, c.options, "a.png", "n.png", workers);
            ASSERT_TRUE(bake.ok()) << c.name;
            ASSERT_EQ(bake->standins.size(), 2u) << c.name;
            EXPECT_EQ(bake_hash(*bake), c.hash) << c.name << " on " << workers << " threads";
        }
    }
}

// Bakes the foliage fixture into a 512 atlas and keeps the images in the build
// folder for a person to look at.
TEST(StandInBake, FoliageAtlasArtifact) {
    const ModelAsset model = foliage_model({400});
    // Apart from the atlas size these are the default options, so the images show what a caller
    // gets without tuning.
    StandInOptions options;
    options.atlas_size = 512;
    const auto bake = bake_standins(model, std::vector{leaf_source(0)}, options, "a.png", "n.png");
    ASSERT_TRUE(bake.ok()) << bake.error().message();
    const std::filesystem::path folder = std::filesystem::path(ZEREL_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(folder);
    // The pairs hold pointers so that listing the two images does not copy them; the pixels are
    // copied once, into the Image below.
    for (const auto& [name, pixels] : {std::pair{"foliage.standin.png", &bake->albedo_rgba8},
                                       std::pair{"foliage.standin-normal.png", &bake->normal_rgba8}}) {
        // The width and height must equal options.atlas_size, since the pixel buffer has no size
        // of its own to check against.
        const auto png = encode_png(Image{512, 512, PixelFormat::R8G8B8A8, *pixels});
        ASSERT_TRUE(png.ok());
        std::ofstream(folder / name, std::ios::binary) << *png;
    }
    // The bound below is half the source coverage either way: if the leaves cover 0.6, the cards
    // may cover 0.3 to 0.9.
    const StandInReport& r = bake->reports.at(0);
    // The cards cover the crown about as much as the leaves do.
    EXPECT_NEAR(r.standin_coverage, r.source_coverage, 0.5f * r.source_coverage);
}

}  // namespace
}  // namespace zerel
