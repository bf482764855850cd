// Stand-ins of an imported model: the atlas paths, which parts qualify, the
// texture reads (once per file and colour space), the material values handed
// to the baker, failures, and the chain replaced by the stand-in level.
#include <fstream>

#include <gtest/gtest.h>

#include "core/fs/temp_file.h"
#include "core/image/image.h"
#include "core/standin/standin_import.h"
#include "core/tests/standin_fixtures.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// The tests check how an imported model's material and path turn into baker input, then run the
// whole bake against a small project folder on disk. ImportStandIns writes a real leaf texture
// into that folder. bake_import_standins reads textures through the given reader, writes the two
// atlas files beside the model path and edits the lods of the model in place. The tests therefore
// look at three results: the returned reports, the model and the files.
TEST(StandInImport, TexturePaths) {
    struct Case {
        std::string_view model, albedo, normal;
    };
    // A trailing ".zerelasset" is swapped for the new suffix, even when it is the whole path. Any
    // other name keeps its ending and gets the suffix appended, so "zerelasset" without the dot
    // counts as a plain name.
    for (const Case c : {Case{"Assets/tree/model.zerelasset", "Assets/tree/model.standin.png",
                              "Assets/tree/model.standin-normal.png"},
                         Case{".zerelasset", ".standin.png", ".standin-normal.png"},
                         Case{"tree.json", "tree.json.standin.png", "tree.json.standin-normal.png"},
                         Case{"zerelasset", "zerelasset.standin.png", "zerelasset.standin-normal.png"}}) {
        const StandInTexturePaths paths = standin_texture_paths(c.model);
        EXPECT_EQ(paths.albedo, c.albedo) << c.model;
        EXPECT_EQ(paths.normal, c.normal) << c.model;
    }
}

TEST(StandInImport, MaterialValues) {
    Material m;
    m.alpha_cutoff = 0.5f;
    m.stochastic_opacity = true;
    m.texture_offset = {0.25f, -1};
    m.texture_scale = 2;
    m.normal_strength = 0.5f;
    m.opacity = 0.75f;
    const StandInMaterial s =
        standin_material_of(m, linear_texels_from_srgb8(1, 1, {0, 0, 0, 0}), std::nullopt);
    // Stochastic opacity is folded into the cutoff as -1 minus the cutoff, here -1 - 0.5 = -1.5.
    // With the flag off, the cutoff is passed on unchanged.
    EXPECT_EQ(s.alpha_cutoff_code, -1.5f);
    EXPECT_EQ(s.uv_offset, (std::array<float, 2>{0.25f, -1}));
    EXPECT_EQ(s.uv_scale, 2.0f);
    EXPECT_EQ(s.normal_strength, 0.5f);
    EXPECT_EQ(s.opacity, 0.75f);
    m.stochastic_opacity = false;
    EXPECT_EQ(standin_material_of(m, s.albedo, std::nullopt).alpha_cutoff_code, 0.5f);
}

class ImportStandIns : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed assertion in SetUp makes gtest skip the test body, so no test runs against a
        // half-built folder.
        auto dir = TempDir::create(fs::temp_directory_path(), TempName{".zerel-import-standins-"});
        ASSERT_TRUE(dir.ok());
        folder_.emplace(std::move(dir).value());
        root_ = folder_->path();
        fs::create_directories(root_ / "Textures");
        fs::create_directories(root_ / "Assets/tree");
        const auto leaf = encode_png(Image{32, 32, PixelFormat::R8G8B8A8, test::leaf_texture_rgba8(32)});
        ASSERT_TRUE(leaf.ok());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test can read it.
        std::ofstream(root_ / "Textures/leaf.png", std::ios::binary) << *leaf;
    }

    // Reads through the default reader and lists each file read.
    StandInImageReader counting_reader() {
        // The file is listed before it is read, so a failed read would show up too. Paths are made
        // relative to root_ with forward slashes to compare equal on every platform. The lambda
        // captures this and must not outlive the fixture.
        return [this](const fs::path& file) {
            reads_.push_back(file.lexically_relative(root_).generic_string());
            return read_standin_texture(file);
        };
    }

    // Optional because the folder only exists once SetUp has created it.
    std::optional<TempDir> folder_;
    fs::path root_;
    std::vector<std::string> reads_;
};

TEST_F(ImportStandIns, QualifyingPartsGetTheirStandIn) {
    ModelAsset model;
    for (uint32_t i = 0; i < 6; ++i) model.parts.push_back(test::foliage_part(40, i + 1));
    model.parts[1].material.normal_texture = "Textures/leaf.png";  // the same file in linear space
    model.parts[2].material.uv_mode = UvMode::Box;
    model.parts[3].material.water = true;
    model.parts[4].material.base_color_texture.reset();
    model.parts[5].material.alpha_cutoff = 0.0f;  // not alpha-tested
    for (MeshPart& part : model.parts) part.lods = {MeshLod{{0, 1, 2}, 0.5f, std::nullopt}};
    const CutoutMaterialTable table = cutout_material_table(model.parts);
    EXPECT_EQ(table.size(), 5u);

    StandInOptions options;
    options.atlas_size = 128;
    const auto reports =
        bake_import_standins(model, "Assets/tree/model.zerelasset", root_, table, options, counting_reader());
    ASSERT_TRUE(reports.ok()) << reports.error().message();
    // Parts 0 and 1 share one colour read, and the second read is the same file as part 1's normal
    // map. reads_ keeps growing, so this check has to come before the second bake.
    EXPECT_EQ(reads_, (std::vector<std::string>{"Textures/leaf.png", "Textures/leaf.png"}));
    ASSERT_EQ(reports->size(), 2u);
    EXPECT_EQ((*reports)[0].part_index, 0u);
    EXPECT_EQ((*reports)[1].part_index, 1u);
    for (uint64_t i = 0; i < 6; ++i) {
        ASSERT_EQ(model.parts[i].lods.size(), 1u) << i;
        // Every part started with one plain level, so the count alone proves nothing; the standin
        // value tells a replaced chain from an untouched one.
        EXPECT_EQ(model.parts[i].lods[0].standin.has_value(), i < 2) << i;
    }
    EXPECT_EQ(model.parts[0].lods[0].standin->albedo, "Assets/tree/model.standin.png");
    EXPECT_TRUE(fs::is_regular_file(root_ / "Assets/tree/model.standin.png"));
    EXPECT_TRUE(fs::is_regular_file(root_ / "Assets/tree/model.standin-normal.png"));

    // Nothing qualifies any more: the old atlas files go.
    model.parts[0].material.uv_mode = UvMode::World;
    model.parts[1].material.thin_glass = ThinGlass{};
    // The table is built anew because the materials have just changed. A bake without qualifying
    // parts is a success with an empty report list, not an error.
    const auto none = bake_import_standins(model, "Assets/tree/model.zerelasset", root_,
                                           cutout_material_table(model.parts), options, counting_reader());
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
    EXPECT_FALSE(fs::exists(root_ / "Assets/tree/model.standin.png"));
    EXPECT_FALSE(fs::exists(root_ / "Assets/tree/model.standin-normal.png"));
}

TEST_F(ImportStandIns, TextureFailuresNameTheTexture) {
    ModelAsset model;
    model.parts.push_back(test::foliage_part(40));
    const ModelAsset before = model;
    struct Case {
        std::string texture, cause;
    };
    std::ofstream(root_ / "Textures/broken.png") << "not an image";
    // The folder is a sibling of root_, so the link created inside Textures looks local by its
    // path but resolves outside the project.
    const fs::path outside = root_.parent_path() / (root_.filename().string() + "-outside");
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, root_ / "Textures/linked");
    const std::string leads_out = fmt::format("leads out of the project folder {}", root_.string());
    // Neither outside.png nor linked/leaf.png is ever created, yet the expected cause is leaving
    // the project folder and not a missing file.
    const Case cases[] = {
        {"Textures/missing.png", "Reading image"},
        {"Textures/broken.png", ""},
        {"../outside.png", "../outside.png " + leads_out},
        {"Textures/linked/leaf.png", "Textures/linked/leaf.png " + leads_out},
    };
    for (const Case& c : cases) {
        model.parts[0].material.base_color_texture = c.texture;
        const auto reports = bake_import_standins(model, "Assets/tree/model.zerelasset", root_,
                                                  cutout_material_table(model.parts), StandInOptions{});
        ASSERT_FALSE(reports.ok()) << c.texture;
        // message() gives only the outermost context, while one_line() also carries the underlying
        // cause.
        EXPECT_EQ(reports.error().message(), fmt::format("Reading {} for stand-ins", c.texture));
        EXPECT_NE(reports.error().one_line().find(c.cause), std::string::npos) << reports.error().one_line();
        // A failed bake must leave the levels as they were; the next case also reuses this model.
        EXPECT_EQ(model.parts[0].lods, before.parts[0].lods);
    }
    fs::remove_all(outside);
}

}  // namespace
}  // namespace zerel
