// The import pipeline's checks, names and leftovers, texture downscaling,
// the report lines, and the asset paths of a project.
#include <sys/stat.h>

#include <fstream>

#include "assets/lib/asset_paths.h"
#include "assets/lib/import_asset.h"
#include "assets/lib/texture_intake.h"
#include "assets/tests/import_test_support.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// Drives import_asset in a temporary folder and checks both what it returns and what it leaves on
// disk; other tests call the naming, downscaling, report and path helpers directly. The project is
// a folder below root_ that import_asset creates itself once a source gets far enough. That makes
// the order inside a test matter: refusals that must leave no project behind run before those that
// may create its Assets folder.
class ImportPipeline : public test::ImportFolder {};

TEST(ImportAssetName, FromTheStem) {
    // Characters are replaced one for one, so the two-byte é gives a single underscore and " ("
    // gives two. The last extension alone is dropped, a leading dot does not start one, and 80
    // letters are cut to 60. A stem that is empty or not UTF-8 falls back to "asset".
    const std::pair<std::string, std::string> cases[] = {
        {"Oak Tree (old).glb", "Oak_Tree__old_"},
        {"café.obj", "caf_"},
        {"tree.lod.glb", "tree_lod"},
        {".hidden", "_hidden"},
        {std::string(80, 'a') + ".png", std::string(60, 'a')},
        {"bad\xff.png", "asset"},
        {"folder/", "asset"},
    };
    for (const auto& [source, name] : cases) EXPECT_EQ(import_asset_name(source), name) << source;
}

TEST_F(ImportPipeline, ChecksBeforeTheSourceAndLeftovers) {
    const fs::path project = root_ / "project";
    // The source does not exist either, so getting the size message shows that the size is checked
    // first. 0 and 8193 lie just outside the accepted range.
    for (uint32_t size : {0u, 8193u})
        EXPECT_EQ(import_asset(root_ / "none", project, {.texture_size = size}).error().message(),
                  "Texture dimension must be 1..=8192");
    EXPECT_EQ(import_asset(root_ / "none.png", project, {}).error().message(),
              fmt::format("Asset file does not exist: {}", (root_ / "none.png").string()));
    // A folder gets the same message as a missing path, unlike the pipe below, which exists but is
    // refused for its type.
    EXPECT_EQ(import_asset(root_ / "src", project, {}).error().message(),
              fmt::format("Asset file does not exist: {}", (root_ / "src").string()));
    // A plain open of a FIFO for reading blocks until a writer appears, so the refusal has to come
    // from the file type, before the contents are read.
    ASSERT_EQ(::mkfifo((root_ / "pipe.png").c_str(), 0600), 0);
    EXPECT_EQ(import_asset(root_ / "pipe.png", project, {}).error().message(),
              fmt::format("{} is not a regular file", (root_ / "pipe.png").string()));
    EXPECT_FALSE(fs::exists(project));
    // These sources are regular files, so they pass the earlier checks and fail on their format.
    // README has no extension, and the message puts a phrase in place of the empty text.
    for (const char* name : {"notes.txt", "README"}) {
        const auto result = import_asset(write(name, "x"), project, {});
        const std::string extension = fs::path(name).extension().string();
        EXPECT_EQ(
            result.error().message(),
            fmt::format(
                "Unsupported asset format {}. Models: GLB/glTF, OBJ; images: PNG, JPEG, TGA, BMP, WebP; "
                "audio: WAV, Ogg, MP3, FLAC",
                extension.empty() ? "(no file extension)" : extension));
    }
    EXPECT_TRUE(fs::is_directory(project / "Assets"));
    // One vertex without a face is no model. The failure comes when Assets already exists, and
    // nothing half-made may stay in it.
    EXPECT_FALSE(import_asset(write("broken.obj", "v 0 0 0\n"), project, {}).ok());
    EXPECT_TRUE(fs::is_empty(project / "Assets"));
}

TEST_F(ImportPipeline, ImagesBecomePngTexturesOnce) {
    const fs::path project = root_ / "project";
    const fs::path source = write_png("Photo.JPG", 300, 100);  // a PNG whatever its name says
    const auto first = import_asset(source, project, {.texture_size = 30});
    const auto second = import_asset(source, project, {.texture_size = 30});
    ASSERT_TRUE(first.ok() && second.ok());
    // Importing the same file again makes a second asset under another suffix instead of replacing
    // the first.
    EXPECT_NE(first->path, second->path);
    EXPECT_TRUE(first->path.starts_with("Assets/Textures/Photo-"));
    EXPECT_EQ(first->warnings, std::vector<std::string>{"Texture 300 × 100 resized to fit 30 pixels"});
    const auto image = open_image(project / first->path);
    ASSERT_TRUE(image.ok());
    // The longer side sets the scale: 300 becomes 30, a tenth, so 100 becomes 10.
    EXPECT_EQ(std::pair(image->width, image->height), std::pair(30u, 10u));
}

TEST_F(ImportPipeline, StagingStaysOutOfAssetsAndKilledImportsAreCleanedUp) {
    const fs::path project = root_ / "project";
    const fs::path staging = import_staging_folder(project);
    // A killed import's folder, hours old, and one another import is filling now.
    fs::create_directories(staging / "import-Kill01" / "Assets" / "Photo-Kill01");
    std::ofstream(staging / "import-Kill01" / "Assets" / "Photo-Kill01" / "texture-0.png") << "partial";
    // Set after the contents are made, since adding an entry to a folder renews its modification
    // time.
    fs::last_write_time(staging / "import-Kill01", fs::file_time_type::clock::now() - std::chrono::hours(2));
    Result<TempDir> running = TempDir::create(staging, kImportStagingName);
    ASSERT_TRUE(running.ok());
    // This folder gets the same age as the killed one, so age alone cannot be what spares it. The
    // TempDir is still held here, which marks its import as running.
    fs::last_write_time(running->path(), fs::file_time_type::clock::now() - std::chrono::hours(2));
    fs::create_directories(staging / "import-Other1");  // just made, its lock not taken yet

    const auto imported = import_asset(write_png("Photo.png", 8, 8), project, {});
    ASSERT_TRUE(imported.ok()) << imported.error().one_line();
    EXPECT_TRUE(fs::is_regular_file(project / imported->path));
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(staging))
        left.push_back(entry.path().filename().string());
    // The exact list also proves that the import above removed its own staging folder. Both lists
    // are sorted because directory_iterator promises no order.
    std::vector<std::string> kept{"import-Other1", running->path().filename().string()};
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
    // The partial files of a killed import must be discarded, not moved into the project as an
    // asset.
    EXPECT_FALSE(fs::exists(project / "Assets" / "Photo-Kill01"));
}

TEST(TextureIntake, DownscaleSizesAndNotes) {
    struct Case {
        uint32_t width, height, size, new_width, new_height;
    };
    // Both sides shrink by one factor: 4096 × 1024 is halved to 2048 × 512. A side equal to the
    // limit is left alone. For 6000 × 3 the factor is 1/60, which would take 3 to 0.05, so the
    // short side is held at 1.
    const Case cases[] = {
        {4096, 1024, 2048, 2048, 512}, {2048, 2048, 2048, 2048, 2048}, {6000, 3, 100, 100, 1}};
    for (const Case& c : cases) {
        Image image{.width = c.width, .height = c.height, .format = PixelFormat::R8, .pixels = {}};
        // R8 takes one byte a pixel. The cast makes the product a size_t rather than a 32-bit one.
        image.pixels.resize(std::size_t(c.width) * c.height);
        std::vector<std::string> notes;
        const Image out = downscale_texture(image, c.size, notes);
        EXPECT_EQ(std::pair(out.width, out.height), std::pair(c.new_width, c.new_height));
        // One note is expected when either side exceeds the limit, and none for the 2048 square.
        EXPECT_EQ(notes.size(), c.width > c.size || c.height > c.size ? 1u : 0u);
    }
}

TEST(ImportReport, WarningsAndLevelLines) {
    ImportContext context;
    // The second "a" is dropped and the order of first appearance is kept.
    for (const char* text : {"a", "b", "a", "c"}) add_import_warning(context, text);
    EXPECT_EQ(context.warnings, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(import_report_text(context.warnings), "a\nb\nc");
    const LodReport reports[] = {
        {.name = "Trunk", .triangles = {1200, 600, 300}, .errors = {}, .method = LodMethod::Quadric},
        {.name = "Twig", .triangles = {40}, .errors = {}, .method = LodMethod::None}};
    // Twig has a single level, so there is no chain to report and it gets no line.
    EXPECT_EQ(lod_report_entries(reports), std::vector<std::string>{"Trunk [1200, 600, 300]"});
}

TEST_F(ImportPipeline, AssetScanAndPaths) {
    const fs::path project = root_ / "scan";
    // Rock.PNG counts despite its upper-case extension. Hidden files and folders, notes.txt and
    // tree.glb are left out, and so is t.tga, whose folder is not among the asset folders listed
    // below.
    for (const char* file :
         {"Assets/Rock.PNG", "Assets/Audio/clip.ogg", "Assets/.cache/x.png", "Assets/.hidden.png",
          "Assets/m/tree.glb", "Assets/m/model.zerelasset", "Textures/t.tga", "Assets/notes.txt"})
        write(fs::path("scan") / file, "");
    std::string deep = "Assets";
    // Builds 17 nested folders with a file in each. The expected list stops at level 16, so the
    // deepest file is passed over without an error or a skipped entry.
    for (int level = 1; level <= 17; ++level) {
        deep += "/d";
        write(fmt::format("scan/{}/level{}.wav", deep, level), "");
    }
    // Assets/Audio lies inside Assets, so clip.ogg is reachable twice yet must be listed once. The
    // folder Missing does not exist and must not fail the scan.
    write(
        "scan/zerel-project.json",
        R"({"version": 1, "name": "Scan", "start_scene": "Scenes/a.zerel", "asset_folders": ["Assets", "Assets/Audio", "Missing"]})");
    // A name that is not UTF-8 is left out and named, with U+FFFD in its place; the rest is listed.
    write("scan/Assets/caf\xe9.png", "");
    // When the folder's own name is at fault, the folder is reported once and inner.png is not
    // mentioned.
    write("scan/Assets/n\xe9w/inner.png", "");
    const auto assets = scan_project_assets(project);
    ASSERT_TRUE(assets.ok()) << assets.error().one_line();
    EXPECT_EQ(assets->skipped, (std::vector<std::string>{"Assets/caf\uFFFD.png", "Assets/n\uFFFDw"}));
    std::vector<std::string> expected{"Assets/Audio/clip.ogg", "Assets/Rock.PNG",
                                      "Assets/m/model.zerelasset"};
    std::string level_path = "Assets";
    for (int level = 1; level <= 16; ++level) {
        level_path += "/d";
        expected.push_back(fmt::format("{}/level{}.wav", level_path, level));
    }
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(assets->files, expected);

    EXPECT_EQ(asset_relative_path("/p/root", "/p/root/Assets/a.png").value(), "Assets/a.png");
    EXPECT_EQ(asset_relative_path("/p/root", "/p/other/a.png").error().message(), "prefix not found");
    EXPECT_EQ(asset_relative_path("/p/root", "/p/root/bad\xff").error().message(),
              "Asset path must be UTF-8");
    Scene scene;
    // No model exists at these paths, so the message shows that the form of the path is judged
    // before a file is looked for.
    for (const char* path : {"../model.zerelasset", "/abs/model.zerelasset"})
        EXPECT_EQ(load_project_model(path, project, scene).error().message(),
                  "Model path must be project-relative");
}

}  // namespace
}  // namespace zerel
