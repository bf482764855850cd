// Texture budget planning: the splits and byte totals of the residency planner, single-tier array
// sizes, map image collection, the report line and the alpha coverage of cutout images.
#include <fstream>

#include <gtest/gtest.h>

#include "core/fs/temp_file.h"
#include "render/resources/alpha_coverage.h"

#include "core/scene/scene.h"
#include "render/resources/texture_residency.h"

namespace zerel::test {
namespace {

using namespace zerel::render;

// Requests are built as lists of image sides, given to the planners, and the chosen edges, layers,
// byte totals and refusals are compared with numbers worked out by hand. In the two-tier plan the
// shared array keeps its layer 0 for itself and numbers the images from 1, which is why its layer
// counts are one above the images it holds. Later tests cover which textures a scene asks for, the
// text that reports shrunken images, and the alpha values read back at the edge the plan settled
// on.
std::vector<LayerRequest> sides(std::initializer_list<uint32_t> list, bool high = false) {
    std::vector<LayerRequest> out;
    for (uint32_t side : list) out.push_back({side, high});
    return out;
}

TEST(TextureResidency, PlansOfTheBudget) {
    struct Case {
        const char* name;
        std::vector<LayerRequest> requests;
        bool secondary;
        uint32_t shared_edge, shared_layers, secondary_edge, secondary_layers;
        uint64_t loss, bytes;
    };
    // Loss counts halvings summed over the images. With ten 4096 sides and two tiers, seven images
    // plus layer 0 stay at 4096 and three drop to 2048, so the loss is 3; in a single array all
    // ten drop and it is 10. Two 8192 images both go to the secondary tier, which leaves a 1 × 1
    // shared layer, the last 4 bytes of that total.
    const std::vector<Case> cases = {
        {"three 4096", sides({4096, 4096, 4096}), true, 4096, 4, 1, 0, 0, 4 * 4 * mip_chain_texels(4096)},
        {"ten 4096 with a secondary tier",
         sides({4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096}), true, 4096, 8, 2048, 3, 3,
         782'936'732},
        {"ten 4096 in one array", sides({4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096, 4096}), false,
         2048, 11, 1, 0, 10, 11 * 4 * mip_chain_texels(2048)},
        {"three 8192", sides({8192, 8192, 8192}), true, 4096, 3, 8192, 1, 2,
         3 * 4 * mip_chain_texels(4096) + 4 * mip_chain_texels(8192)},
        {"two 8192", sides({8192, 8192}), true, 1, 1, 8192, 2, 0, 715'827'884},
        {"side 0 plans as 1", sides({0}), true, 1, 2, 1, 0, 0, 8},
    };
    for (const Case& c : cases) {
        const auto plan = plan_texture_residency(c.requests, 8192, kTextureBudget, c.secondary);
        ASSERT_TRUE(plan.ok()) << c.name << ": " << plan.error().one_line();
        EXPECT_EQ(plan->shared_edge, c.shared_edge) << c.name;
        EXPECT_EQ(plan->shared_layers, c.shared_layers) << c.name;
        EXPECT_EQ(plan->secondary_edge, c.secondary_edge) << c.name;
        EXPECT_EQ(plan->secondary_layers, c.secondary_layers) << c.name;
        EXPECT_EQ(plan->loss, c.loss) << c.name;
        EXPECT_EQ(plan->bytes, c.bytes) << c.name;
    }
}

TEST(TextureResidency, AssignmentsKeepRequestOrderAmongEqualEdges) {
    const auto plan = plan_texture_residency(sides({512, 1024, 512, 1024}), 8192, kTextureBudget, true);
    ASSERT_TRUE(plan.ok());
    // Larger sides are numbered first and equal ones keep their request order: the two 1024 images
    // take layers 1 and 2, the 512 images 3 and 4. The list itself stays in request order.
    const std::vector<LayerAssignment> expected = {{0, 3}, {0, 1}, {0, 4}, {0, 2}};
    EXPECT_EQ(plan->assignments, expected);
    // Tier 1 numbers its layers from 0.
    const auto split = plan_texture_residency(sides({8192, 8192, 8192}), 8192, kTextureBudget, true);
    ASSERT_TRUE(split.ok());
    EXPECT_EQ(split->assignments, (std::vector<LayerAssignment>{{0, 1}, {0, 2}, {1, 0}}));
}

TEST(TextureResidency, Failures) {
    const auto requests = sides({16, 16});
    struct Case {
        uint32_t max_edge;
        uint64_t budget;
        bool secondary;
        const char* message;
    };
    // Two images and layer 0 need 12 bytes even at 1 × 1, so 11 is refused; the check after the
    // loop shows that exactly 12 is enough.
    const Case cases[] = {
        {0, kTextureBudget, true, "Invalid texture budget"},
        {8192, 11, false, "Texture budget cannot hold one texel per layer"},  // 3 layers × 4 bytes
    };
    for (const Case& c : cases) {
        const auto plan = plan_texture_residency(requests, c.max_edge, c.budget, c.secondary);
        ASSERT_FALSE(plan.ok());
        EXPECT_EQ(plan.error().message(), c.message);
    }
    EXPECT_TRUE(plan_texture_residency(requests, 8192, 12, false).ok());
}

TEST(TextureResidency, SingleTierArrays) {
    struct Case {
        std::vector<LayerRequest> images;
        uint32_t max_layers;
        uint64_t budget;
        // Holds either an edge or the expected error, so refusals share the table with successes.
        Result<uint32_t> expected;
    };
    // High precision doubles a texel from 4 to 8 bytes. A full 8192 chain then takes 715,827,880
    // bytes, which is over 536,870,912, so the edge is halved to 4096. An empty list still plans
    // an edge of 1, and a budget of 3 bytes cannot hold even one texel.
    const std::vector<Case> cases = {
        {sides({8192}), 256, kTextureBudget, 8192u},
        {sides({8192}, true), 256, kTextureBudget, 8192u},
        {sides({8192}, true), 256, 536'870'912, 4096u},
        {{}, 256, kTextureBudget, 1u},
        {sides({64}), 256, 3, Error("Invalid texture budget")},
        {sides({64, 64}), 2, kTextureBudget, Error("Texture array exceeds the device layer limit")},
    };
    for (const Case& c : cases) {
        const auto edge = plan_image_array_size(c.images, c.max_layers, 16384, c.budget, 8192);
        // Checked first, so that the branches below read a value or an error from both sides
        // alike.
        ASSERT_EQ(edge.ok(), c.expected.ok());
        if (edge.ok())
            EXPECT_EQ(*edge, *c.expected);
        else
            EXPECT_EQ(edge.error().message(), c.expected.error().message());
    }
    EXPECT_EQ(4 * mip_chain_texels(8192), 357'913'940u);
    EXPECT_EQ(8 * mip_chain_texels(8192), 715'827'880u);
    // 3 × 3 is followed directly by 1 × 1, so 9 + 1 texels.
    EXPECT_EQ(mip_chain_texels(3), 10u);
}

TEST(TextureResidency, MapImagesHeroAndShared) {
    Scene scene;
    auto add = [&](std::optional<std::string> base, bool hero) {
        Object object;
        object.material.base_color_texture = std::move(base);
        object.material.hero_texture = hero;
        scene.objects.push_back(object);
    };
    add("b.png", false);
    add("Hero.png", true);
    add("a.png", false);
    add("Hero.png", true);
    const std::vector<ExtraTexture> extra = {{0, "lod/standin.png"}, {1, "normal.png"}};
    const auto sets = collect_map_images(scene, extra, 0);
    ASSERT_TRUE(sets.ok());
    // Two objects name the same hero file, which counts once and stays out of the shared set.
    EXPECT_EQ(sets->hero, (std::set<std::string>{"Hero.png"}));
    EXPECT_EQ(sets->shared, (std::set<std::string>{"a.png", "b.png", "lod/standin.png"}));
    // A second, different hero file is refused for base colour. The same scene passes for type 1,
    // where base colour textures play no part.
    add("Other.png", true);
    const auto refused = collect_map_images(scene, extra, 0);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), "Only one independent hero image per map type is supported");
    EXPECT_TRUE(collect_map_images(scene, extra, 1).ok());
}

TEST(TextureResidency, ReportLine) {
    // An image counts as reduced when its longer side exceeds the resident edge. 1024 × 512 at
    // 1024 is whole, while 300 × 8000 at 4096 is not.
    std::vector<ResidencyReportRow> rows = {
        {"Textures/rock.png", "base_color", "secondary", 4096, 4096, 2048, false},
        {"Textures/moss.png", "normal", "shared", 1024, 512, 1024, false},
        {"Textures/sky.png", "emissive", "hero", 300, 8000, 4096, true},
    };
    EXPECT_EQ(residency_report_line(rows),
              "ZEREL texture budget: 2 of 3 images resident below authored resolution: base_color "
              "Textures/rock.png 4096x4096 -> 2048 (secondary); emissive Textures/sky.png 300x8000 -> 4096 "
              "(hero)\n");
    rows.erase(rows.begin());
    rows.pop_back();
    // Only the whole image is left, and then there is no line at all, not one that reports zero.
    EXPECT_EQ(residency_report_line(rows), std::nullopt);
}

}  // namespace
}  // namespace zerel::test

namespace zerel::test {
namespace {

TEST(AlphaCoverage, SampledAtTheResidentEdge) {
    namespace fs = std::filesystem;
    auto project = *TempDir::create(fs::temp_directory_path(), {"zerel-coverage-"});
    Image image{4, 4, PixelFormat::R8G8B8A8, std::vector<uint8_t>(64, 200)};
    // Alpha is the fourth byte of each texel. 51 is exactly a fifth of 255 and differs from the
    // colour bytes, so reading a wrong channel would show.
    for (size_t i = 3; i < 64; i += 4) image.pixels[i] = 51;
    std::ofstream(project.path() / "cut.png", std::ios::binary) << *encode_png(image);
    auto cutout = [](std::string texture) {
        Object o;
        o.primitive = PrimitiveKind::Mesh;
        o.mesh = MeshRef{"m.zmodel", 0};
        o.material.alpha_cutoff = 0.5f;
        o.material.double_sided = true;
        o.material.base_color_texture = std::move(texture);
        return o;
    };
    // One object has both a file and a row, one has no row, and one has a row but no file.
    const std::vector<Object> objects = {cutout("cut.png"), cutout("norow.png"), cutout("gone.png")};
    const std::vector<ResidencyReportRow> rows = {{"cut.png", "base_color", "shared", 4, 4, 2, false},
                                                  {"gone.png", "base_color", "shared", 4, 4, 2, false},
                                                  {"other.png", "normal", "shared", 4, 4, 4, false}};
    const auto coverage = load_alpha_coverage(project.path(), objects, {}, rows);
    // The two incomplete objects are left out and do not make the load fail.
    ASSERT_EQ(coverage.size(), 1u);
    const AlphaCoverage& c = coverage.at("cut.png");
    // The edge comes from the row's resident size, not from the 4 × 4 file; flat alpha stays
    // unchanged when shrunk, so the four values compare exactly.
    EXPECT_EQ(c.edge, 2u);
    EXPECT_EQ(c.alphas, std::vector<float>(4, 51 / 255.0f));
}

}  // namespace
}  // namespace zerel::test
