// `zerel_cli lods`: chains for every asset of a fixture project with the
// report lines, cutout parts found by the scene scan, --clear, a failing
// file left unchanged, argument errors and assets outside the project.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "cli/cli.h"
#include "cli/tests/captured_output.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/model/deflate.h"
#include "core/model/model_files.h"
#include "core/model/model_payload.h"
#include "core/process/process.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/scene_file.h"
#include "core/tests/lod_test_meshes.h"
#include "core/tests/test_folder.h"

namespace zerel::cli {
namespace {

namespace fs = std::filesystem;

// Builds small projects in a temporary folder, runs the lods command on them and checks its exit
// status, its output and the assets it leaves on disk. The free functions make the models; the
// LodsCommand fixture writes them below root_, runs the command inside the test process and reads
// the files back with load or contents. run replaces output_, so a test has to look at the text of
// one run before it starts the next. Part of the expected report is built from the reloaded
// assets, which ties the printed numbers to the stored ones. One test starts the built program
// instead.
MeshPart named(MeshPart part, std::string name) {
    part.name = std::move(name);
    return part;
}

// A row of separate quads, each moved by 2 along the first coordinate from the one before. A quad
// gives two triangles, so a count of 32 makes a part of 64.
MeshPart quads_in_a_row(int count, std::string name) {
    MeshPart part;
    part.name = std::move(name);
    for (int i = 0; i < count; ++i) test::add_lod_quad(part, 2.0f * i, 0, 0, 1);
    return part;
}

// The fourth part ("hedge", 80 triangles in 40 quads) is opaque in the model but a
// scene draws it alpha-tested, so it becomes a cutout part.
ModelAsset props_model() {
    // The order of the parts matters: the tests and the scene of write_fixture_project address
    // them by index, 0 to 3.
    ModelAsset model;
    model.name = "props";
    model.parts.push_back(named(test::lod_grid(20, 15, 0.3f), "ground"));
    model.parts.push_back(quads_in_a_row(32, "leaves"));
    // This cutoff makes the leaves a cutout part by the model alone. Their 64 triangles sit
    // exactly on the limit for cards, so they still get levels; one quad fewer would put the part
    // below it.
    model.parts[1].material.alpha_cutoff = 0.5f;
    model.parts.push_back(named(test::lod_tetrahedron(), "pebble"));
    model.parts.push_back(quads_in_a_row(40, "hedge"));
    return model;
}

ModelAsset rigged_model() {
    ModelAsset model;
    model.name = "rigged";
    model.parts.push_back(named(test::lod_grid(20, 15), "body"));
    // A level left over from earlier, so that a test can tell a skipped rigged model whose levels
    // are dropped from one that is not touched at all.
    model.parts[0].lods.push_back(MeshLod{{0, 1, 2}, 0.0f, std::nullopt});
    ModelRig rig;
    rig.nodes.push_back(RigNode{.name = "root"});
    PartRig part;
    // The identity matrix.
    part.bind_world = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    rig.parts.push_back(part);
    model.rig = rig;
    return model;
}

ModelAsset rock_model() {
    ModelAsset model;
    model.name = "rock";
    model.parts.push_back(named(test::lod_sphere(16, 24), "rock"));  // 720 triangles
    return model;
}

// The time of a summary line varies: "(12 ms)" reads "(# ms)".
std::string without_times(const std::string& text) {
    return std::regex_replace(text, std::regex(R"(\(\d+ ms\))"), "(# ms)");
}

// The report line of a part as its stored levels say it.
std::string part_line(size_t index, const MeshPart& part, std::string_view kind) {
    // Three indices make a triangle, so 192 indices print as 64. The numbers come from the
    // reloaded asset, so a comparison with the report proves that both agree, not that the levels
    // themselves are right.
    std::string line = fmt::format("  part {} {}: {}", index, part.name, part.indices.size() / 3);
    for (const MeshLod& level : part.lods)
        line += fmt::format(" -> {} ({:.4f})", level.indices.size() / 3, level.error);
    return line + fmt::format(" [{}]\n", kind);
}

// GoogleTest makes a new fixture object for each test, so no test sees the files or the output of
// another.
class LodsCommand : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = TempDir::create(fs::temp_directory_path(), TempName{".zerel-lods-"});
        ASSERT_TRUE(dir.ok());
        folder_.emplace(std::move(dir).value());
        root_ = folder_->path();
    }

    // A failed ASSERT leaves only this helper: the test is marked as failed but its body goes on.
    void write_asset(const fs::path& relative, const ModelAsset& model, bool binary) {
        fs::create_directories((root_ / relative).parent_path());
        ASSERT_TRUE(save_model_asset(model, root_ / relative, binary).ok());
    }
    void write_text(const fs::path& relative, std::string_view text) {
        // The qualification is needed: an unqualified call would find this member, which hides the
        // namespace function, and recurse without end.
        zerel::write_text(root_ / relative, text);
    }
    // Two JSON assets, one binary asset and two scene files, of which one can't be parsed. The
    // broken scene leads to a warning and does not make the run fail.
    void write_fixture_project() {
        write_asset("Assets/props/model.zerelasset", props_model(), false);
        write_asset("Assets/rigged.zerelasset", rigged_model(), false);
        write_asset("Generated/rock.zerelasset", rock_model(), true);
        Scene scene = material_playground_scene();
        scene.objects.clear();
        // Part 3 is drawn with a cutoff of 0.5 and becomes a cutout; part 0 is drawn with 0 and
        // has to stay an ordinary part. Being used by a scene is therefore not enough to change
        // how a part is treated.
        for (uint64_t part : {3u, 0u}) {
            ASSERT_TRUE(scene.add_object(PrimitiveKind::Mesh).ok());
            Object& object = scene.objects.back();
            object.mesh = MeshRef{"Assets/props/model.zerelasset", part, 80, {0, 0, 0}, {79, 1, 0}};
            object.material.alpha_cutoff = part == 3 ? 0.5f : 0.0f;
        }
        fs::create_directories(root_ / "Scenes");
        ASSERT_TRUE(save_scene_file(scene, root_ / "Scenes/main.zerel").ok());
        write_text("Scenes/broken.zerel", "{ not a scene");
    }
    std::string contents(const fs::path& relative) {
        // The result is dereferenced directly, so the file has to exist and keep within the byte
        // limit.
        return *read_file_limited(root_ / relative, kModelAssetByteLimit);
    }
    ModelAsset load(const fs::path& relative) {
        auto model = load_model_asset(root_ / relative);
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a
        // failure the caller gets a model without parts, so check the count before indexing.
        EXPECT_TRUE(model.ok()) << relative;
        return model.ok() ? std::move(model).value() : ModelAsset{};
    }
    int run(std::vector<std::string> rest) {
        // Starts from empty output, so the checks see the text of this run alone.
        output_ = {};
        rest.insert(rest.begin(), {"lods", root_.string()});
        return run_cli(rest, output_);
    }

    std::optional<TempDir> folder_;
    fs::path root_;
    CapturedOutput output_;
};

TEST_F(LodsCommand, BuildsChainsForEveryAssetAndReportsThem) {
    write_fixture_project();
    ASSERT_EQ(run({}), 0) << output_.stderr_text;
    EXPECT_EQ(output_.stderr_text,
              fmt::format("warning: {} could not be read; its alpha-tested parts are not known\n",
                          (root_ / "Scenes/broken.zerel").string()));

    const ModelAsset props = load("Assets/props/model.zerelasset");
    const ModelAsset rigged = load("Assets/rigged.zerelasset");
    const ModelAsset rock = load("Generated/rock.zerelasset");
    // Has to stop the test on failure, since the lines below index up to part 3.
    ASSERT_EQ(props.parts.size(), 4u);
    EXPECT_GE(props.parts[0].lods.size(), 2u);
    EXPECT_EQ(props.parts[1].lods.size(), 2u);
    EXPECT_TRUE(props.parts[2].lods.empty());
    EXPECT_GE(props.parts[3].lods.size(), 1u);  // cutout through the scene
    EXPECT_TRUE(rigged.parts[0].lods.empty());  // its old level is gone
    EXPECT_FALSE(rock.parts[0].lods.empty());

    // The pebble is the one part of four below its limit, so it is counted in the header and has
    // no line of its own. The hedge, with 80 triangles, would also fall below 512 if it were not
    // taken as cards.
    const std::string expected =
        "Assets/props/model.zerelasset (# ms), 1 of 4 parts below 512 triangles (64 for cards)\n" +
        part_line(0, props.parts[0], "Simplified") + part_line(1, props.parts[1], "Cards") +
        part_line(3, props.parts[3], "Cards") +
        "Assets/rigged.zerelasset (# ms): rigged, levels skipped\n"
        "Generated/rock.zerelasset (# ms)\n" +
        part_line(0, rock.parts[0], "Simplified");
    EXPECT_EQ(without_times(output_.stdout_text), expected);
    // Pins one chain to fixed numbers, because part_line repeats whatever levels are stored: 64
    // triangles halve to 32 and then to 16.
    EXPECT_EQ(part_line(1, props.parts[1], "Cards"),
              "  part 1 leaves: 64 -> 32 (0.7071) -> 16 (0.7071) [Cards]\n");

    // Each file keeps its encoding; a second run writes the same bytes.
    EXPECT_EQ(contents("Assets/props/model.zerelasset").front(), '{');
    EXPECT_TRUE(contents("Generated/rock.zerelasset").starts_with("ZERELMSH"));
    const std::string first_props = contents("Assets/props/model.zerelasset");
    const std::string first_rock = contents("Generated/rock.zerelasset");
    // The input now has levels already. Equal bytes show that they are replaced and neither added
    // to nor simplified again.
    ASSERT_EQ(run({}), 0);
    EXPECT_EQ(contents("Assets/props/model.zerelasset"), first_props);
    EXPECT_EQ(contents("Generated/rock.zerelasset"), first_rock);
}

// A one-part binary model of several deflate pieces, large enough for a pool to set it up: the
// program deflates its payload while the levels are made, and the file it writes holds the bytes
// a save of the same model writes in one go.
TEST_F(LodsCommand, ALargeBinaryModelGetsTheBytesOfOneSave) {
    ModelAsset model;
    model.name = "field";
    model.parts.push_back(named(test::lod_grid(180, 180, 0.3f), "field"));
    write_asset("Assets/field.zerelasset", model, true);
    // Runs the built executable as its own process, unlike the tests that go through run.
    Result<ProcessOutput> lods =
        run_process({.program = ZEREL_CLI_PATH, .args = {"lods", root_.string(), "Assets/field.zerelasset"}});
    ASSERT_TRUE(lods.ok()) << lods.error().one_line();
    ASSERT_EQ(lods->exit_code, 0) << lods->stderr_bytes;

    const std::string written = contents("Assets/field.zerelasset");
    const ModelAsset levelled = load("Assets/field.zerelasset");
    ASSERT_GE(levelled.parts[0].lods.size(), 3u);
    // Guards the premise of the test: with a payload of few pieces, the comparison below would say
    // little about deflating in pieces.
    ASSERT_GT(build_payload(levelled).size(), 5 * kDeflatePiece);
    const Result<std::vector<uint8_t>> saved = encode_model_asset(levelled, true);
    ASSERT_TRUE(saved.ok());
    // The cast matters where char is signed: the byte 0xFF would read as -1 and differ from 255.
    // Ranges of different length also compare as unequal.
    EXPECT_TRUE(std::ranges::equal(written, *saved, [](char a, uint8_t b) { return uint8_t(a) == b; }));
}

TEST_F(LodsCommand, ClearRemovesEveryLevel) {
    write_fixture_project();
    // Builds levels first, so that the clearing run has something to remove.
    ASSERT_EQ(run({}), 0);
    // With both options given, clearing wins: the report holds nothing but the removal lines.
    ASSERT_EQ(run({"--clear", "--standins"}), 0) << output_.stderr_text;
    EXPECT_EQ(output_.stdout_text,
              "Assets/props/model.zerelasset: levels of detail removed\n"
              "Assets/rigged.zerelasset: levels of detail removed\n"
              "Generated/rock.zerelasset: levels of detail removed\n");
    for (const char* path : {"Assets/props/model.zerelasset", "Generated/rock.zerelasset"}) {
        for (const MeshPart& part : load(path).parts)
            EXPECT_TRUE(part.lods.empty()) << path << " " << part.name;
    }
    EXPECT_TRUE(contents("Generated/rock.zerelasset").starts_with("ZERELMSH"));
}

TEST_F(LodsCommand, StandinsOnlyKeepsTheChains) {
    write_asset("Assets/rock.zerelasset", rock_model(), false);
    ASSERT_EQ(run({}), 0);
    const ModelAsset built = load("Assets/rock.zerelasset");
    ASSERT_EQ(run({"--standins"}), 0) << output_.stderr_text;
    EXPECT_EQ(without_times(output_.stdout_text), "Assets/rock.zerelasset (# ms)\n");
    EXPECT_EQ(load("Assets/rock.zerelasset"), built);
}

TEST_F(LodsCommand, AFailingFileIsReportedAndLeftUnchanged) {
    write_asset("Assets/good.zerelasset", rock_model(), false);
    // JSON that breaks off in the middle of a value, so reading it fails.
    write_text("Assets/bad.zerelasset", "{\"version\": 1, \"name\": ");
    const std::string bad_before = contents("Assets/bad.zerelasset");
    EXPECT_EQ(run({}), 1);
    EXPECT_TRUE(output_.stderr_text.starts_with("error: Assets/bad.zerelasset: ")) << output_.stderr_text;
    EXPECT_TRUE(output_.stderr_text.ends_with("Error: 1 of 2 mesh files failed; they were left unchanged\n"))
        << output_.stderr_text;
    EXPECT_EQ(contents("Assets/bad.zerelasset"), bad_before);
    // One bad file does not stop the others: the good one gets its levels although the run returns
    // 1.
    EXPECT_FALSE(load("Assets/good.zerelasset").parts[0].lods.empty());
    EXPECT_TRUE(without_times(output_.stdout_text).starts_with("Assets/good.zerelasset (# ms)\n"));
}

TEST_F(LodsCommand, AssetOutsideTheProjectIsRefused) {
    auto other = TempDir::create(fs::temp_directory_path(), TempName{".zerel-lods-outside-"});
    ASSERT_TRUE(other.ok());
    const fs::path outside = other->path() / "rock.zerelasset";
    // A valid asset, so its location is the only reason left to refuse it.
    ASSERT_TRUE(save_model_asset(rock_model(), outside, false).ok());
    const std::string before = *read_file_limited(outside, kModelAssetByteLimit);
    EXPECT_EQ(run({outside.string()}), 1);
    EXPECT_EQ(output_.stderr_text, fmt::format("error: {}: Asset is outside the project\n"
                                               "Error: 1 of 1 mesh files failed; they were left unchanged\n",
                                               outside.string()));
    EXPECT_EQ(*read_file_limited(outside, kModelAssetByteLimit), before);
}

TEST_F(LodsCommand, PathArgumentsChooseTheFiles) {
    write_fixture_project();
    // A folder stands for the assets in it, and relative paths start at the project. Generated is
    // named first, yet the props come first in the report, so the order of the arguments does not
    // decide the order of the output.
    ASSERT_EQ(run({"Generated", "Assets/props/model.zerelasset", "--no-standins"}), 0) << output_.stderr_text;
    const std::string out = without_times(output_.stdout_text);
    EXPECT_TRUE(out.starts_with("Assets/props/model.zerelasset (# ms)")) << out;
    EXPECT_NE(out.find("Generated/rock.zerelasset (# ms)\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("rigged"), std::string::npos) << out;
}

TEST_F(LodsCommand, ArgumentErrors) {
    // The accepted cases need an asset to work on; in a project without one the command fails
    // whatever the options are.
    write_asset(
        "Assets/tiny.zerelasset",
        [] {
            ModelAsset model;
            model.parts.push_back(test::lod_tetrahedron());
            return model;
        }(),
        false);
    struct Case {
        std::vector<std::string> arguments;
        std::string error;  // empty: the run succeeds
    };
    const std::string planes = "planes: 1..=16 vertical, 0..=8 horizontal";
    const std::string shell = "shell: 3..=64 sectors, 1..=32 bands";
    const std::string counts = "--standin-kind counts are two numbers, e.g. planes:4,1";
    // Covers both ends of each range and the first value outside: planes:16,8 and planes:1,0 pass,
    // planes:17,0 and planes:4,9 do not. Numbers are not trimmed, so the space in "4, 1" is an
    // error, and an unknown option such as --fast is taken as a path.
    const Case cases[] = {
        {{"--standin-kind", "planes"}, ""},
        {{"--standin-kind", "planes:"}, ""},
        {{"--standin-kind", "shell"}, ""},
        {{"--standin-kind", "planes:16,8"}, ""},
        {{"--standin-kind", "planes:1,0"}, ""},
        {{"--standin-kind", "shell:3,1"}, ""},
        {{"--standin-kind", "shell:64,32"}, ""},
        {{"--standin-kind", "planes:0,1"}, planes},
        {{"--standin-kind", "planes:17,0"}, planes},
        {{"--standin-kind", "planes:4,9"}, planes},
        {{"--standin-kind", "shell:2,1"}, shell},
        {{"--standin-kind", "shell:65,1"}, shell},
        {{"--standin-kind", "shell:12,0"}, shell},
        {{"--standin-kind", "shell:12,33"}, shell},
        {{"--standin-kind", "planes:4"}, counts},
        {{"--standin-kind", "planes:4,1,2"}, counts},
        {{"--standin-kind", "planes:4, 1"}, "invalid digit found in string"},
        {{"--standin-kind", "planes:4,"}, "cannot parse integer from empty string"},
        {{"--standin-kind", "planes:4,99999999999"}, "number too large to fit in target type"},
        {{"--standin-kind", "Planes:4,1"}, "--standin-kind is planes[:V,H] or shell[:S,B]"},
        {{"--standin-kind", "planes", "--standin-kind"}, "--standin-kind needs planes[:V,H] or shell[:S,B]"},
        {{"--fast"}, fmt::format("{} does not exist", (root_ / "--fast").string())},
    };
    for (const Case& c : cases) {
        const int status = run(c.arguments);
        const std::string what = fmt::format("{}", fmt::join(c.arguments, " "));
        if (c.error.empty()) {
            EXPECT_EQ(status, 0) << what << ": " << output_.stderr_text;
        } else {
            EXPECT_EQ(status, 1) << what;
            // The whole text is compared, so a bad argument gives this single line, and the empty
            // standard output shows that no asset was reported before it.
            EXPECT_EQ(output_.stderr_text, "Error: " + c.error + "\n") << what;
            EXPECT_EQ(output_.stdout_text, "") << what;
        }
    }
}

// Finding nothing to do counts as a failure with a usage hint, not as an empty success. The text
// file makes sure that the project is not simply an empty folder.
TEST_F(LodsCommand, ProjectWithoutModelAssets) {
    write_text("Scenes/readme.txt", "no models here");
    EXPECT_EQ(run({}), 1);
    EXPECT_EQ(
        output_.stderr_text,
        "Error: No .zerelasset files found; usage: zerel_cli lods <project> [asset-or-folder...] [--clear] "
        "[--standins | --no-standins]\n");
}

}  // namespace
}  // namespace zerel::cli
