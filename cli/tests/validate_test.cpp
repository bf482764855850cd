// zerel_cli validate: its report lines, the determinism and freshness of
// generator nodes, and the failures for missing files, generator cycles and
// mesh references that no longer match their assets.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "cli/cli.h"
#include "cli/tests/captured_output.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/model/model_files.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/scene_file.h"
#include "procgen/eval/create_node.h"

namespace zerel::cli {
namespace {

namespace fs = std::filesystem;

// Each test gets its own project folder under the system temp directory, with one scene file at
// Scenes/test.zerel. The helpers save a scene there, run the command in-process through run_cli
// and leave its exit code in status_, so a test has to read status_ before it validates again.
class Validate : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.emplace(TempDir::create(fs::temp_directory_path(), TempName{".zerel-validate-"}).value());
        root_ = folder_->path();
        fs::create_directories(root_ / "Scenes");
    }

    // The playground's settings with a crate (id 1) and, placed by the real
    // ops, a sweep wall (node 2) and a grid of crates (node 4, right after the crate).
    Scene generated_scene() {
        // Keeping one object and giving it id 1 fixes the ids of what the ops add: the wall node
        // gets 2 and the grid node 4. The tests write these numbers into generator inputs and
        // expected messages, so the wall has to be created before the grid.
        Scene scene = material_playground_scene();
        scene.objects.resize(1);
        scene.objects[0].id = 1;
        scene.objects[0].name = "Crate";
        // With no script on the crate, it cannot add a script warning to the report that
        // ReportOfAGeneratedScene compares as a whole.
        scene.objects[0].script.reset();
        const GenerationContext context = generation_context(root_, root_ / "Scenes/test.zerel");
        NodeCreateRequest wall;
        wall.op = "sweep";
        wall.name = "Wall";
        // EXPECT rather than ASSERT, because a gtest ASSERT returns without a value and so does
        // not compile in a function that returns a Scene.
        EXPECT_TRUE(create_generator_node(scene, context, wall).ok());
        NodeCreateRequest grid;
        grid.op = "grid";
        grid.name = "Crates";
        grid.inputs = {{"source", 1}};
        EXPECT_TRUE(create_generator_node(scene, context, grid).ok());
        return scene;
    }

    // Saves the scene over the last one and validates it. The flags go before the scene path,
    // which works because the command takes the first argument without a leading `--` as the
    // scene. Passing {} for extra leaves the determinism check out.
    CapturedOutput validate(const Scene& scene, std::vector<std::string> extra = {"--determinism"}) {
        EXPECT_TRUE(save_scene_file(scene, root_ / "Scenes/test.zerel").ok());
        std::vector<std::string> args{"validate", root_.string()};
        args.insert(args.end(), extra.begin(), extra.end());
        args.push_back("Scenes/test.zerel");
        CapturedOutput output;
        status_ = run_cli(args, output);
        return output;
    }

    // Gives the first line of the error without its seven-character prefix, or "ok" when the
    // command succeeded. With the newline at position 27 it takes 20 characters from position 7;
    // with no newline it takes the rest of the text.
    std::string failure(const Scene& scene) {
        const CapturedOutput output = validate(scene);
        if (status_ == 0) return "ok";
        return output.stderr_text.substr(7, output.stderr_text.find('\n') - 7);
    }

    // The pointer leads into scene.objects, so it holds only until that vector grows or shrinks.
    // The tests use it unchecked, so the name must be one the scene has.
    Object* find(Scene& scene, std::string_view name) {
        for (Object& object : scene.objects) {
            if (object.name == name) return &object;
        }
        return nullptr;
    }

    // Optional because the folder is made in SetUp; it is kept as a member so that the TempDir
    // lives as long as the test.
    std::optional<TempDir> folder_;
    fs::path root_;
    // -1 until the first run, which neither the success code 0 nor the failure code 1 can be
    // mistaken for.
    int status_ = -1;
};

// The expected lines follow scene order, so Crates comes before Wall although it was created
// later. The one mesh part is the sweep wall: 16 triangles of 192 bytes are 3072 bytes, which
// prints as 0.0 MiB. The five objects include the two generator nodes. No freshness line appears,
// since both nodes have just run.
TEST_F(Validate, ReportOfAGeneratedScene) {
    Scene scene = generated_scene();
    const CapturedOutput output = validate(scene);
    EXPECT_EQ(status_, 0) << output.stderr_text;
    EXPECT_EQ(output.stdout_text,
              "Validated 0 effect templates and 0 sprites\n"
              "Deterministic: Crates (grid)\n"
              "Deterministic: Wall (sweep)\n"
              "Geometry: 16 unique triangles in 1 mesh parts, 0.0 MiB of path-traced triangle data (budget "
              "2048 MiB, "
              "about 11141120 triangles)\n"
              "Valid scene: Material playground · 5 objects\n");

    // A parameter changed by hand since the last run: reported, not failed.
    find(scene, "Crates")->generator->params.insert_or_assign("count_x", JsonValue(2));
    // Freshness is checked without --determinism too, and a stale node leaves the exit code at 0.
    const CapturedOutput stale = validate(scene, {});
    EXPECT_EQ(status_, 0);
    EXPECT_NE(stale.stdout_text.find(
                  "Generator Crates (4): Inputs, upstream nodes or parameters changed since the last run\n"),
              std::string::npos)
        << stale.stdout_text;
}

TEST_F(Validate, Failures) {
    struct Case {
        std::function<void(Scene&)> change;
        std::string message;
    };
    // Each entry breaks one thing in a fresh scene. A `{}` in a message stands for the path of the
    // wall's mesh asset.
    const Case cases[] = {
        {[&](Scene& s) { find(s, "Crate")->material.base_color_texture = "Textures/bark.png"; },
         "Missing texture Textures/bark.png (used by Crate)"},
        {[&](Scene& s) { s.atmosphere.sky.hdri = "Sky/noon.hdr"; }, "Missing sky image Sky/noon.hdr"},
        {[&](Scene& s) {
             // Node 2 now reads node 4 and node 4 reads node 2, in place of the crate, so neither
             // can run first.
             find(s, "Wall")->generator->inputs = {{"source", 4}};
             find(s, "Crates")->generator->inputs = {{"source", 2}};
         },
         "Generator dependency cycle among Crates (4), Wall (2)"},
        {[&](Scene& s) { find(s, "Sweep wall")->mesh->max.x += 0.01f; },
         "Stored bounds for {} part 0 no longer match the asset; run `zerel_cli fix-bounds <project> "
         "[scene-file]`"},
        {[&](Scene& s) { find(s, "Sweep wall")->mesh->triangles += 1; },
         "Triangle count of {} part 0 no longer matches the asset; run `zerel_cli fix-bounds <project> "
         "[scene-file]`"},
        {[&](Scene& s) { find(s, "Sweep wall")->mesh->part = 1; }, "Invalid mesh part reference"},
        {[&](Scene& s) { find(s, "Wall")->generator->op = "spiral"; },
         "1 generator nodes failed the determinism check"},
    };
    for (const Case& c : cases) {
        Scene scene = generated_scene();
        // The path is read before the change. It is passed to every message, as fmt ignores
        // arguments that a format string does not use; fmt::runtime is needed because the string
        // is not a compile-time constant.
        const std::string mesh = find(scene, "Sweep wall")->mesh->path;
        c.change(scene);
        EXPECT_EQ(failure(scene), fmt::format(fmt::runtime(c.message), mesh));
    }

    // The error on stderr gives just the number of failed nodes. The reason for each goes to
    // stdout, so it needs a look at the report itself.
    Scene unknown = generated_scene();
    find(unknown, "Wall")->generator->op = "spiral";
    const CapturedOutput output = validate(unknown);
    EXPECT_NE(
        output.stdout_text.find("Could not evaluate Wall (spiral): Unknown generator op spiral (built in: "),
        std::string::npos)
        << output.stdout_text;
}

// A rig's quaternions and matrices are math types: a short one in a model the
// scene uses is reported with their names.
TEST_F(Validate, ShortRigRotationsAndMatricesAreNamedAsMathTypes) {
    struct Case {
        std::string from;
        std::string to;
        std::string message;
    };
    // The second replacement closes the first matrix after two numbers and leaves the rest of the
    // list as it was, so the file is still well-formed JSON and fails on the length alone.
    const Case cases[] = {
        {R"("rotation":[0.0,0.0,0.0,1.0])", R"("rotation":[0.0,0.0,1.0])",
         "invalid length 3, expected a sequence of 4 f32 values"},
        {R"("inverse_bind":[[1.0,0.0,0.0,0.0,0.0,1.0,0.0,0.0,0.0,0.0,1.0,0.0,-0.5,-1.0,0.0,1.0])",
         R"("inverse_bind":[[1.0,0.0])", "invalid length 2, expected a sequence of 16 f32values"},
    };
    // Starting from a scene without objects makes the imported model the one mesh that validate
    // has to load.
    Scene empty = material_playground_scene();
    empty.objects.clear();
    ASSERT_TRUE(save_scene_file(empty, root_ / "Scenes/test.zerel").ok());
    CapturedOutput imported;
    // Needs the assimp sample models installed at this path; if the import fails, the test ends
    // here. --json matters because the cases below edit the asset as text.
    ASSERT_EQ(
        run_cli({"import", root_.string(), "/usr/share/assimp/models/glTF2/simple_skin/simple_skin.gltf",
                 (root_ / "Scenes/test.zerel").string(), "--json", "--no-lods"},
                imported),
        0)
        << imported.stderr_text;
    // "Imported " is 9 characters long, so begin is the first character of the asset path, which
    // runs to the end of that line.
    const std::size_t begin = imported.stdout_text.find("Imported ") + 9;
    const fs::path asset =
        root_ / imported.stdout_text.substr(begin, imported.stdout_text.find('\n', begin) - begin);
    const std::string original = read_file_limited(asset, 1 << 24).value();
    for (const Case& c : cases) {
        std::string text = original;
        const std::size_t at = text.find(c.from);
        ASSERT_NE(at, std::string::npos) << c.from;
        // The stream is a temporary, closed at the end of this statement, so the whole file is on
        // disk before validate reads it.
        std::ofstream(asset, std::ios::binary | std::ios::trunc) << text.replace(at, c.from.size(), c.to);
        CapturedOutput output;
        EXPECT_EQ(run_cli({"validate", root_.string(), "Scenes/test.zerel"}, output), 1);
        EXPECT_NE(output.stderr_text.find(c.message + " at line 1 column "), std::string::npos)
            << output.stderr_text;
    }
}

// The ids of a baked record's keys are integers: a number with a fraction or
// an exponent there is a float, and the file does not read.
TEST_F(Validate, BakedKeysWithFloatIdsDoNotRead) {
    struct Case {
        std::string key;
        std::string message;
    };
    // The key's text is parsed as a number inside its quotes. 1e3 is therefore reported by its
    // value, 1000.0, while 7a reads as 7 and then fails where the closing quote should be.
    const Case cases[] = {
        {"1.5", "invalid type: floating point `1.5`, expected u32"},
        {"1e3", "invalid type: floating point `1000.0`, expected u32"},
        {"7a", "expected `\"`"},
    };
    Scene scene = generated_scene();
    find(scene, "Crate")->baked = Baked{*find(scene, "Crates")->generator, {{7, "x0.z0"}}};
    ASSERT_TRUE(save_scene_file(scene, root_ / "Scenes/test.zerel").ok());
    const std::string original = read_file_limited(root_ / "Scenes/test.zerel", 1 << 24).value();
    for (const Case& c : cases) {
        std::string text = original;
        const std::size_t at = text.find(R"("7": "x0.z0")");
        ASSERT_NE(at, std::string::npos);
        // at is the opening quote, so at + 1 replaces the single character 7 and keeps both
        // quotes: "7" becomes "1.5".
        std::ofstream(root_ / "Scenes/test.zerel", std::ios::binary | std::ios::trunc)
            << text.replace(at + 1, 1, c.key);
        CapturedOutput output;
        EXPECT_EQ(run_cli({"validate", root_.string(), "Scenes/test.zerel"}, output), 1);
        EXPECT_NE(output.stderr_text.find(c.message + " at line "), std::string::npos) << output.stderr_text;
    }
}

TEST_F(Validate, ExistingFilesPass) {
    Scene scene = generated_scene();
    fs::create_directories(root_ / "Textures");
    // Plain text is enough for a .png here, since validate asks whether the file exists and does
    // not decode it.
    std::ofstream(root_ / "Textures/bark.png") << "not checked here";
    find(scene, "Crate")->material.base_color_texture = "Textures/bark.png";
    EXPECT_EQ(failure(scene), "ok");
    // A folder with a texture's name still counts as missing, because the check wants a regular
    // file.
    fs::create_directories(root_ / "Textures/folder.png");
    find(scene, "Crate")->material.normal_texture = "Textures/folder.png";
    EXPECT_EQ(failure(scene), "Missing texture Textures/folder.png (used by Crate)");
}

// Play runs the scene flattened: a script on an entity others are parented to
// leaves them in place, and on an empty root it moves nothing that is seen.
TEST_F(Validate, WarnsOfScriptsOnGroupRoots) {
    Scene scene = generated_scene();
    scene.objects.resize(1);
    // A copy, not a reference: add() pushes to scene.objects, which may move its elements.
    const Object crate = scene.objects[0];
    const auto add = [&](uint32_t id, std::string name, PrimitiveKind primitive,
                         std::optional<uint32_t> parent, std::optional<std::string> script) {
        Object object = crate;
        object.id = id;
        object.name = std::move(name);
        object.primitive = primitive;
        object.parent = parent;
        object.script = std::move(script);
        object.visible = true;
        scene.objects.push_back(std::move(object));
    };
    // A chain of Engine, Block, Piston and Bolt. All descendants count, so Engine has 3 entities
    // under it and Piston 1. Engine is Empty, so its script moves nothing visible; Piston has a
    // shape of its own; Bolt has no children and gets no warning.
    add(10, "Engine", PrimitiveKind::Empty, std::nullopt, "spinner");
    add(11, "Block", PrimitiveKind::Cube, 10, std::nullopt);
    add(12, "Piston", PrimitiveKind::Cube, 11, "spinner");
    add(13, "Bolt", PrimitiveKind::Cube, 12, "spinner");
    const CapturedOutput output = validate(scene, {});
    EXPECT_EQ(status_, 0) << output.stderr_text;
    const auto warning = [](std::string_view entity, std::string_view moved, std::string_view under) {
        return fmt::format(
            "Warning: {} uses script spinner but is the root of a group: Play runs the scene "
            "flattened, so its script moves {} and leaves the {} under it in place; put "
            "the script on an entity without children\n",
            entity, moved, under);
    };
    EXPECT_NE(output.stdout_text.find(warning("Engine (id 10)", "nothing", "3 entities")), std::string::npos)
        << output.stdout_text;
    EXPECT_NE(output.stdout_text.find(warning("Piston (id 12)", "only its own shape", "1 entity")),
              std::string::npos)
        << output.stdout_text;
    EXPECT_EQ(output.stdout_text.find("Bolt (id 13) uses"), std::string::npos) << output.stdout_text;
}

TEST_F(Validate, ListsWhatKilledSavesLeftAndLeavesItThere) {
    fs::create_directories(root_ / "Levels");
    const fs::path left = root_ / "Levels/.zerel-save-Kill01";
    std::ofstream(left) << "partial";
    // Set after the write above has closed the file, since writing would renew the time. One hour
    // past the limit makes this file stale, while the one written next is too new to be listed.
    fs::last_write_time(left, fs::file_time_type::clock::now() - kStaleTempAge - std::chrono::hours(1));
    std::ofstream(root_ / "Levels/.zerel-save-Other1") << "another save, under way";
    const CapturedOutput output = validate(generated_scene(), {});
    EXPECT_EQ(status_, 0) << output.stderr_text;
    EXPECT_NE(
        output.stdout_text.find("Warning: Levels/.zerel-save-Kill01 was left by an interrupted scene save; "
                                "it is removed when the project is next opened or a scene saved there\n"),
        std::string::npos)
        << output.stdout_text;
    EXPECT_EQ(output.stdout_text.find("Other1"), std::string::npos);
    EXPECT_TRUE(fs::exists(left));
}

}  // namespace
}  // namespace zerel::cli
