// `zerel_cli mesh convert`: usage, file collection, conversion both ways and
// failures that leave files as they were.
#include <gtest/gtest.h>

#include <fstream>

#include "cli/cli.h"
#include "cli/model_assets.h"
#include "cli/tests/captured_output.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/model/deflate.h"
#include "core/model/model_files.h"
#include "core/model/model_payload.h"
#include "core/process/process.h"
#include "core/tests/lod_test_meshes.h"
#include "core/tests/model_fixture_models.h"
#include "core/tests/test_folder.h"

namespace zerel::cli {
namespace {

namespace fs = std::filesystem;

// Checks that converting model assets between JSON and binary keeps the model, reports each
// outcome in exact words and leaves failing files alone. The fixture gives a test its own
// temporary folder, in which helpers write assets and read back raw bytes. Most conversions call
// the command in this process and catch its text in a shared output object, which the next call
// clears; others start the real program and read its streams and exit code. The last two tests
// need no folder and check path sorting, file selection and part summaries directly.
class MeshConvert : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = TempDir::create(fs::temp_directory_path(), TempName{".zerel-mesh-convert-"});
        ASSERT_TRUE(dir.ok());
        folder_.emplace(std::move(dir).value());
        root_ = folder_->path();
    }

    // The version picks the fixture model, so a test can later compare the loaded asset with the
    // same fixture. A failed ASSERT here returns from this helper only, and the calling test goes
    // on.
    void write_asset(const fs::path& relative, int version, bool binary) {
        fs::create_directories((root_ / relative).parent_path());
        ASSERT_TRUE(save_model_asset(test::fixture_model(version), root_ / relative, binary).ok());
    }
    void write_text(const fs::path& relative, std::string_view text) {
        // The qualification is needed: the member of the same name hides the namespace function.
        zerel::write_text(root_ / relative, text);
    }
    // The result is dereferenced without a check, so the file must exist and fit the byte limit.
    std::string contents(const fs::path& relative) {
        return *read_file_limited(root_ / relative, kModelAssetByteLimit);
    }
    int run(std::vector<std::string> args) {
        // Clearing first lets a test run the command twice and still compare the whole text of the
        // second run.
        output_ = {};
        args.insert(args.begin(), "mesh");
        return run_cli(args, output_);
    }
    std::string path(const fs::path& relative) { return (root_ / relative).string(); }

    // Empty until SetUp, because creating the folder can fail and gives a Result rather than an
    // object.
    std::optional<TempDir> folder_;
    fs::path root_;
    CapturedOutput output_;
};

// A missing or misspelt subcommand gets the plain usage line, and the match is case-sensitive, so
// "Convert" fails too. A proper "convert" that finds nothing to do gets the longer message. The
// missing folder falls in that second group: its name lacks the asset extension, so it is passed
// over instead of reported as missing.
TEST_F(MeshConvert, UsageAndEmptyLists) {
    const std::string usage = "Error: Usage: zerel_cli mesh convert <asset-or-folder>... [--json]\n";
    const std::string none =
        "Error: No .zerelasset files given; usage: zerel_cli mesh convert <asset-or-folder>... [--json]\n";
    write_text("empty/notes.txt", "x");
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, usage},
        {{"Convert", path("empty")}, usage},
        {{"convert"}, none},
        {{"convert", path("empty")}, none},
        {{"convert", path("missing-folder"), "--binary"}, none},
    };
    for (const auto& [args, report] : cases) {
        EXPECT_EQ(run(args), 1) << report;
        EXPECT_EQ(output_.stderr_text, report);
        EXPECT_EQ(output_.stdout_text, "");
    }
}

TEST_F(MeshConvert, BothWaysLeaveEqualAssets) {
    write_asset("Models/a.zerelasset", 1, false);
    write_asset("Models/sub/b.zerelasset", 3, true);
    write_asset("Models/.hidden/c.zerelasset", 2, false);
    write_asset("Models/.d.zerelasset", 2, false);
    write_text("Models/notes.txt", "not a model");
    // If folder links were followed, b would turn up again under Models/link and add a third line
    // to the report compared below.
    fs::create_directory_symlink(root_ / "Models/sub", root_ / "Models/link");
    std::string hidden_before = contents("Models/.hidden/c.zerelasset");
    // Sizes are taken before the run because conversion overwrites the files in place.
    std::size_t a_json = fs::file_size(root_ / "Models/a.zerelasset");
    std::size_t b_binary = fs::file_size(root_ / "Models/sub/b.zerelasset");

    ASSERT_EQ(run({"convert", path("Models")}), 0) << output_.stderr_text;
    std::size_t a_binary = fs::file_size(root_ / "Models/a.zerelasset");
    // b is binary already, yet it is still processed and reported, with the same size on both
    // sides of the arrow.
    EXPECT_EQ(output_.stdout_text, fmt::format("{}: {} -> {} bytes (Binary)\n{}: {} -> {} bytes (Binary)\n",
                                               path("Models/a.zerelasset"), a_json, a_binary,
                                               path("Models/sub/b.zerelasset"), b_binary, b_binary));
    EXPECT_TRUE(contents("Models/a.zerelasset").starts_with("ZERELMSH"));
    EXPECT_EQ(contents("Models/.hidden/c.zerelasset"), hidden_before) << "hidden entries are skipped";

    // "--json" anywhere among the paths; the hidden file named directly is converted.
    ASSERT_EQ(run({"convert", path("Models/a.zerelasset"), "--json", path("Models/.d.zerelasset")}), 0);
    // The report follows sorted order, not argument order: ".d" comes before "a" although it was
    // named last. The size of a returns exactly to a_json, so the round trip restores the original
    // length.
    EXPECT_EQ(output_.stdout_text,
              fmt::format("{}: {} -> {} bytes (Json)\n{}: {} -> {} bytes (Json)\n",
                          path("Models/.d.zerelasset"), fs::file_size(root_ / "Models/.d.zerelasset"),
                          fs::file_size(root_ / "Models/.d.zerelasset"), path("Models/a.zerelasset"),
                          a_binary, a_json));
    for (auto [file, version] : {std::pair{"Models/a.zerelasset", 1}, {"Models/sub/b.zerelasset", 3}}) {
        auto loaded = load_model_asset(root_ / file);
        ASSERT_TRUE(loaded.ok()) << loaded.error().one_line();
        EXPECT_EQ(*loaded, test::fixture_model(version)) << file;
    }
}

// The file is listed once by name and once through its folder, and the list keeps duplicates. The
// second pass reads the binary file the first one wrote, so it must accept its own output.
TEST_F(MeshConvert, SameFileTwiceIsConvertedTwice) {
    write_asset("a.zerelasset", 1, false);
    ASSERT_EQ(run({"convert", path("a.zerelasset"), root_.string()}), 0) << output_.stderr_text;
    EXPECT_EQ(std::count(output_.stdout_text.begin(), output_.stdout_text.end(), '\n'), 2);
}

TEST_F(MeshConvert, BadFileIsReportedAndLeftUnchanged) {
    write_asset("Models/a.zerelasset", 1, false);
    // Valid JSON without a name. The text is 13 characters long, so the parser notices the missing
    // field at the closing brace, which gives the "column 13" expected below.
    write_text("Models/b.zerelasset", "{\"version\":1}");
    write_asset("Models/c.zerelasset", 2, false);

    EXPECT_EQ(run({"convert", path("Models")}), 1);
    EXPECT_EQ(output_.stderr_text,
              fmt::format(
                  "error: Loading model {}: Invalid JSON model asset: missing field `name` at line 1 column "
                  "13\nError: 1 of 3 mesh files could not be converted; they were left unchanged\n",
                  path("Models/b.zerelasset")));
    // One line each for a and c: c sorts after the bad file, so a file that fails to load does not
    // stop the run.
    EXPECT_EQ(std::count(output_.stdout_text.begin(), output_.stdout_text.end(), '\n'), 2);
    EXPECT_EQ(contents("Models/b.zerelasset"), "{\"version\":1}");
    EXPECT_TRUE(contents("Models/c.zerelasset").starts_with("ZERELMSH"));
}

// Containers written by Python's zlib whose payload inflates past what the
// parts need: the program names the inflater's status and keeps the file.
TEST_F(MeshConvert, PayloadPastItsPartsIsReportedByTheProgram) {
    Result<ProcessOutput> fixtures = run_process(
        {.program = "python3",
         .args = {std::string(ZEREL_SOURCE_DIR) + "/core/tests/data/model_fixtures.py", root_.string()}});
    ASSERT_TRUE(fixtures.ok()) << fixtures.error().one_line();
    ASSERT_TRUE(fixtures->success()) << fixtures->stderr_bytes;
    for (const char* name : {"deflate-1-more", "deflate-100-more", "deflate-one-more"}) {
        const std::string file = path(fmt::format("corrupt/{}.zerelasset", name));
        const std::string before = contents(fmt::format("corrupt/{}.zerelasset", name));
        // This local result hides the fixture's run(), as the test needs the real program's exit
        // code and stderr.
        Result<ProcessOutput> run =
            run_process({.program = ZEREL_CLI_PATH, .args = {"mesh", "convert", file, "--json"}});
        ASSERT_TRUE(run.ok()) << run.error().one_line();
        EXPECT_EQ(run->exit_code, 1) << name;
        EXPECT_EQ(run->stderr_bytes,
                  fmt::format(
                      "error: Loading model {}: Binary mesh payload does not decompress (HasMoreOutput); the "
                      "file is corrupt\nError: 1 of 1 mesh files could not be converted; they were left "
                      "unchanged\n",
                      file));
        EXPECT_EQ(contents(fmt::format("corrupt/{}.zerelasset", name)), before) << name;
    }
}

// A payload of several deflate pieces, as the program writes it, is one raw
// stream to Python's zlib: its checksum holds, it inflates to the payload and
// ends with its final block at the end of the file.
TEST_F(MeshConvert, PythonsZlibReadsAPayloadOfSeveralPieces) {
    ModelAsset model{
        .version = 1, .name = "field", .parts = {test::lod_grid(180, 180, 0.3f)}, .rig = std::nullopt};
    model.parts[0].name = "field";
    const LargeVector<uint8_t> payload = build_payload(model);
    // Guards the premise of the test: with a smaller grid the payload could fit one piece and the
    // joins between pieces would go untested.
    ASSERT_GT(payload.size(), 3 * kDeflatePiece);
    ASSERT_TRUE(save_model_asset(model, root_ / "field.zerelasset", false).ok());
    {
        // The inner scope closes the stream, so the bytes are on disk before Python opens the
        // file.
        std::ofstream raw(root_ / "payload.bin", std::ios::binary);
        raw.write(reinterpret_cast<const char*>(payload.data()),
                  static_cast<std::streamsize>(payload.size()));
    }
    Result<ProcessOutput> converted =
        run_process({.program = ZEREL_CLI_PATH, .args = {"mesh", "convert", path("field.zerelasset")}});
    ASSERT_TRUE(converted.ok()) << converted.error().one_line();
    ASSERT_EQ(converted->exit_code, 0) << converted->stderr_bytes;

    // The four fields start at byte 12 and take 4 + 8 + 8 + 4 = 24 bytes, ending at 36, while the
    // body starts at 40. The checksum covers the body as stored, header and compressed payload
    // together. The window value -15 makes zlib expect raw deflate without its own header or
    // trailer.
    const char* check = R"(import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
raw = open(sys.argv[2], "rb").read()
assert data[:8] == b"ZERELMSH", "magic"
flags, header_size, payload_size, checksum = struct.unpack_from("<IQQI", data, 12)
assert flags == 1, flags
body = data[40:]
assert len(body) == header_size + payload_size, "sizes"
assert zlib.crc32(body) == checksum, "checksum"
inflater = zlib.decompressobj(-15)
inflated = inflater.decompress(body[header_size:])
assert inflater.eof and inflater.unused_data == b"", "one stream to the end"
assert inflated == raw, "payload"
print("ok")
)";
    Result<ProcessOutput> read = run_process(
        {.program = "python3", .args = {"-c", check, path("field.zerelasset"), path("payload.bin")}});
    ASSERT_TRUE(read.ok()) << read.error().one_line();
    // A failed Python assert prints nothing to stdout, and its label shows up in the stderr added
    // here.
    EXPECT_EQ(read->stdout_bytes, "ok\n") << read->stderr_bytes;
}

// Unlike an asset that does not parse, a listed asset that is missing stops the run at once, with
// a single error and no summary count.
TEST_F(MeshConvert, MissingListedFileEndsTheRun) {
    write_asset("a.zerelasset", 1, false);
    write_asset("c.zerelasset", 1, false);
    std::string c_before = contents("c.zerelasset");
    EXPECT_EQ(run({"convert", path("a.zerelasset"), path("b.zerelasset"), path("c.zerelasset")}), 1);
    EXPECT_EQ(output_.stderr_text, "Error: No such file or directory (os error 2)\n");
    EXPECT_TRUE(contents("a.zerelasset").starts_with("ZERELMSH")) << "earlier files stay converted";
    EXPECT_EQ(contents("c.zerelasset"), c_before) << "later files are not touched";
}

// A link named on the command line converts the asset it leads to and stays a link, as in lods, so the
// scenes that name either path see the converted file.
TEST_F(MeshConvert, ALinkConvertsTheAssetItLeadsTo) {
    write_asset("Models/real/model.zerelasset", 1, true);
    // The target is relative to the link's own folder, Models, not to the working directory.
    fs::create_symlink("real/model.zerelasset", root_ / "Models/alias.zerelasset");
    const auto converted = run_process(
        {.program = ZEREL_CLI_PATH, .args = {"mesh", "convert", path("Models/alias.zerelasset"), "--json"}});
    ASSERT_TRUE(converted.ok());
    ASSERT_EQ(converted->exit_code, 0) << converted->stderr_bytes;
    // Writing a new file over the link's path would also leave a loadable asset there, but would
    // cut it off from the real one.
    EXPECT_TRUE(fs::is_symlink(root_ / "Models/alias.zerelasset"));
    EXPECT_TRUE(contents("Models/real/model.zerelasset").starts_with("{")) << "the linked asset is now JSON";
    EXPECT_TRUE(load_model_asset(root_ / "Models/alias.zerelasset").ok());
}

TEST(ModelAssetPaths, SortOrderAndExtension) {
    // Comparing whole strings would put "a b.zerelasset" before "a/b.zerelasset", since a space
    // sorts below a slash. The repeated entry must survive sorting.
    std::vector<fs::path> paths{"b/a.zerelasset", "a/b/c.zerelasset", "a.zerelasset",
                                "a/b.zerelasset", "a b.zerelasset",   "a.zerelasset"};
    sort_paths(paths);
    // Component by component: "a" comes before "a b.zerelasset", "b" before "b.zerelasset".
    EXPECT_EQ(paths, (std::vector<fs::path>{"a/b/c.zerelasset", "a/b.zerelasset", "a b.zerelasset",
                                            "a.zerelasset", "a.zerelasset", "b/a.zerelasset"}));
    std::vector<fs::path> files;
    // None of these files is created here, so a path with the right extension is accepted by name
    // alone. Upper case does not match, and ".zerelasset" counts as a bare file name with no
    // extension.
    for (const char* name : {"x.zerelasset", "x.ZERELASSET", ".zerelasset", "x.zerelasset.bak", "x"})
        ASSERT_TRUE(collect_model_assets(name, files).ok());
    EXPECT_EQ(files, std::vector<fs::path>{"x.zerelasset"});
}

TEST(ModelAssetPaths, PartSummary) {
    // Four indices make one triangle: 4 / 3 rounds down and the leftover index is ignored.
    MeshPart part = test::fixture_part("p", 0, 3, {0, 1, 2, 0});
    MeshPartSummary summary = mesh_part_summary(part);
    EXPECT_EQ(summary.triangles, 1u);
    EXPECT_EQ(summary.min[0], 0.0f);
    EXPECT_EQ(summary.max[0], 1.0f);
    MeshPartSummary empty = mesh_part_summary(MeshPart{});
    // Without points the bounds stay inverted, minimum above maximum, so merging them with real
    // bounds changes nothing.
    EXPECT_EQ(empty.min[1], std::numeric_limits<float>::infinity());
    EXPECT_EQ(empty.max[1], -std::numeric_limits<float>::infinity());
}

}  // namespace
}  // namespace zerel::cli
