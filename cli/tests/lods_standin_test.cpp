// `zerel_cli lods --standins` on a project with an alpha-tested foliage model:
// the atlas PNGs beside the model (decoded by Python's zlib), the stand-in
// level that replaces the part's chain, and the report line.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "cli/cli.h"
#include "cli/tests/captured_output.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/image/image.h"
#include "core/model/model_files.h"
#include "core/process/process.h"
#include "core/tests/standin_fixtures.h"

namespace zerel::cli {
namespace {

namespace fs = std::filesystem;

// "<width> <height> <bit depth> <colour type> <rows whole>" of a PNG, as
// Python's zlib reads it.
std::string png_summary(const fs::path& png) {
    ProcessRequest request;
    request.program = "python3";
    request.args = {std::string(ZEREL_TEST_DATA) + "/png_summary.py", png.string()};
    const auto output = run_process(request);
    EXPECT_TRUE(output.ok() && output->success()) << (output.ok() ? output->stderr_bytes : "");
    return output.ok() ? output->stdout_bytes : "";
}

// Opaque texels (alpha >= 128) per row band of a rectangle of the image.
std::vector<size_t> opaque_per_band(const Image& image, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
                                    uint32_t bands) {
    std::vector<size_t> counts(bands, 0);
    for (uint32_t y = y0; y < y1; ++y) {
        for (uint32_t x = x0; x < x1; ++x) {
            if (image.pixels[(static_cast<size_t>(y) * image.width + x) * 4 + 3] >= 128) {
                ++counts[(y - y0) * bands / (y1 - y0)];
            }
        }
    }
    return counts;
}

TEST(LodsStandIns, WritesTheAtlasAndReplacesTheChain) {
    auto dir = TempDir::create(fs::temp_directory_path(), TempName{".zerel-standins-"});
    ASSERT_TRUE(dir.ok());
    const fs::path root = dir->path();
    fs::create_directories(root / "Assets/tree");
    fs::create_directories(root / "Textures");
    const auto leaf = encode_png(Image{32, 32, PixelFormat::R8G8B8A8, test::leaf_texture_rgba8(32)});
    ASSERT_TRUE(leaf.ok());
    std::ofstream(root / "Textures/leaf.png", std::ios::binary) << *leaf;
    ModelAsset model;
    model.name = "tree";
    model.parts.push_back(test::foliage_part(120));
    ASSERT_TRUE(save_model_asset(model, root / "Assets/tree/model.zerelasset", false).ok());

    CapturedOutput output;
    ASSERT_EQ(run_cli({"lods", root.string(), "--standins"}, output), 0) << output.stderr_text;
    const std::regex line(
        R"(Assets/tree/model\.zerelasset \(\d+ ms\)
  part 0 leaves: 240 triangles \(120 cards\) -> stand-in 8 triangles \((\d+\.\d{4})\), texel \d+\.\d{4}, coverage (\d\.\d{3}) -> (\d\.\d{3}), colour \d+\.\d\d/\d+\.\d\d/\d+\.\d\d
)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(output.stdout_text, match, line)) << output.stdout_text;
    EXPECT_GT(std::stod(match[2]), 0.0);

    const auto baked = load_model_asset(root / "Assets/tree/model.zerelasset");
    ASSERT_TRUE(baked.ok());
    ASSERT_EQ(baked->parts[0].lods.size(), 1u);
    const MeshLod& level = baked->parts[0].lods[0];
    ASSERT_TRUE(level.standin.has_value());
    EXPECT_EQ(level.indices.size(), 24u);
    EXPECT_EQ(level.standin->albedo, "Assets/tree/model.standin.png");
    EXPECT_EQ(level.standin->normal, "Assets/tree/model.standin-normal.png");
    EXPECT_EQ(level.standin->source, "Textures/leaf.png");

    const fs::path albedo_file = root / "Assets/tree/model.standin.png";
    EXPECT_EQ(png_summary(albedo_file), "2048 2048 8 6 1\n");
    EXPECT_EQ(png_summary(root / "Assets/tree/model.standin-normal.png"), "2048 2048 8 6 1\n");

    // The first card looks at the crown from the side: a cone, its bottom
    // band of rows far more covered than its top band.
    const auto image = open_image(albedo_file);
    ASSERT_TRUE(image.ok());
    ASSERT_EQ(image->format, PixelFormat::R8G8B8A8);
    const auto& card = level.standin->vertices;  // corners: bottom left, bottom right, top left, top right
    const auto texel = [](float uv) { return static_cast<uint32_t>(std::lround(uv * 2048.0f)); };
    const std::vector<size_t> bands = opaque_per_band(*image, texel(card[0].uv[0]), texel(card[2].uv[1]),
                                                      texel(card[1].uv[0]), texel(card[0].uv[1]), 4);
    EXPECT_GT(bands[3], 2 * bands[0]) << bands[0] << " " << bands[3];
    EXPECT_GT(bands[0], 0u);

    const fs::path artifacts = fs::path(ZEREL_BINARY_DIR) / "test-artifacts";
    fs::create_directories(artifacts);
    fs::copy_file(root / "Assets/tree/model.standin.png", artifacts / "lods-tree.standin.png",
                  fs::copy_options::overwrite_existing);

    // Baking again without a qualifying texture fails and keeps the file.
    fs::remove(root / "Textures/leaf.png");
    const std::string before =
        *read_file_limited(root / "Assets/tree/model.zerelasset", kModelAssetByteLimit);
    EXPECT_EQ(run_cli({"lods", root.string(), "--standins"}, output), 1);
    EXPECT_NE(output.stderr_text.find("Reading Textures/leaf.png for stand-ins"), std::string::npos)
        << output.stderr_text;
    EXPECT_EQ(*read_file_limited(root / "Assets/tree/model.zerelasset", kModelAssetByteLimit), before);
}

}  // namespace
}  // namespace zerel::cli
