// zerel_cli generate, new-generator and place-generator, and project
// generators through the real child: this program started with `generate`
// on stand-in scripts libraries that export the generator function table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>

#include "cli/cli.h"
#include "cli/tests/captured_output.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/hash.h"
#include "core/json/json_writer.h"
#include "core/model/model_files.h"
#include "core/process/process.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/scene_file.h"
#include "core/trust/trust_record.h"
#include "procgen/eval/create_node.h"
#include "procgen/ops/generator_op.h"
#include "procgen/project/generator_runner.h"
#include "procgen/project/project_generators.h"
#include "script/engine_root.h"

namespace zerel::cli {
namespace {

namespace fs = std::filesystem;

struct CliRun {
    int status = 0;
    std::string out, err;
};

CliRun cli(std::vector<std::string> args) {
    CapturedOutput output;
    const int status = run_cli(args, output);
    return CliRun{status, output.stdout_text, output.stderr_text};
}

// The first line of a failed command's report, without "Error: ".
std::string failure(const CliRun& run) {
    // A word no refusal uses, so an unexpected success shows up as a plain mismatch in the tables
    // below.
    if (run.status == 0) return "ok";
    const size_t at = run.err.find("Error: ");
    if (at == std::string::npos) return run.err;
    // Skips the 7 characters of "Error: " and stops before the newline: for "Error: abc\n" the
    // count is 10 - 0 - 7 = 3, giving "abc". Without a newline the count becomes huge and substr
    // stops at the end of the text. Warnings printed earlier and causes printed later are dropped.
    return run.err.substr(at + 7, run.err.find('\n', at) - at - 7);
}

// A runner on a fixture library, which the child loads only once it is trusted: in the configuration
// folder a test set, else in one of these tests' own, never the user's.
GeneratorRunner fixture_runner(const char* library) {
    // Made on the first call and shared by later ones until the process ends, because the
    // environment variable may go on naming it.
    static const TempDir own_config =
        TempDir::create(fs::temp_directory_path(), TempName{".zerel-gen-config-"}).value();
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // A value under the temporary directory, such as the one ProjectFolder sets, is kept; anything
    // else is replaced. This has to come before trust_library, which records trust in the folder
    // that the variable names.
    if (config == nullptr || !fs::path(config).string().starts_with(fs::temp_directory_path().string()))
        ::setenv("XDG_CONFIG_HOME", own_config.path().c_str(), 1);
    // A path with no file behind it is passed on without trust, so that the child gets to report
    // the loading error itself.
    if (fs::exists(library)) {
        EXPECT_TRUE(trust_library(library).ok()) << library;
    }
    return GeneratorRunner::make(ZEREL_CLI_PATH, {"generate"}, library);
}

// Turns success and failure alike into one string, so a test can compare either with the text it
// expects.
std::string run_outcome(const GeneratorRunner& runner, const JsonValue& request) {
    Result<JsonValue> result = runner.run(request);
    return result.ok() ? json_to_compact_text(result.value()) : result.error().one_line();
}

// The fixture library searches for the exact text "call":"list", so it depends on the request
// being written compactly, with no space after the colon.
JsonValue list_call() { return JsonValue(JsonMap::from_members({{"call", JsonValue("list")}})); }

// A project folder with its own per-user configuration folder (trust record).
class ProjectFolder : public ::testing::Test {
protected:
    // The project lies one level below the temporary folder, which leaves room for the
    // configuration folder beside it rather than inside it.
    void SetUp() override {
        folder_.emplace(TempDir::create(fs::temp_directory_path(), TempName{".zerel-gen-cli-"}).value());
        root_ = folder_->path() / "project";
        fs::create_directories(root_ / "Scenes");
        const char* previous = std::getenv("XDG_CONFIG_HOME");
        // Copied into a string at once, since the pointer from getenv may not outlive the setenv
        // that follows.
        previous_config_ = previous ? std::optional<std::string>(previous) : std::nullopt;
        ::setenv("XDG_CONFIG_HOME", (folder_->path() / "config").c_str(), 1);
        // The registered generators belong to the whole process, so they are cleared before and
        // after a test; otherwise one test's ops could be found by the next.
        set_project_generators({});
    }
    // Unset and set-but-empty are different states, so a variable that did not exist before is
    // removed instead of being set to an empty string.
    void TearDown() override {
        if (previous_config_) {
            ::setenv("XDG_CONFIG_HOME", previous_config_->c_str(), 1);
        } else {
            ::unsetenv("XDG_CONFIG_HOME");
        }
        set_project_generators({});
    }

    // The stand-in library installed where a Rust build puts the scripts library.
    fs::path install_library(bool trusted, const char* fixture = ZEREL_FIXTURE_GENERATORS) {
        const fs::path library = native_gameplay_library_path(root_);
        // No build has run in this project, so the folder for the library does not exist yet.
        fs::create_directories(library.parent_path());
        // Overwriting lets a test install a second time, as the trust test does to go from refused
        // to accepted.
        fs::copy_file(fixture, library, fs::copy_options::overwrite_existing);
        // Trust is given to the installed copy, not to the fixture it came from.
        if (trusted) {
            EXPECT_TRUE(trust_library(library).ok());
        }
        return library;
    }

    // Scenes/base.zerel with one cube (id 1) to copy.
    void write_base_scene() {
        // Starts from a built-in scene and drops all but its first object. With id 1 fixed, tests
        // can pass "source=1" and expect the next node to be entity 2.
        Scene scene = material_playground_scene();
        scene.objects.resize(1);
        scene.objects[0].id = 1;
        scene.objects[0].name = "Crate";
        ASSERT_TRUE(save_scene_file(scene, root_ / "Scenes/base.zerel").ok());
    }

    std::optional<TempDir> folder_;
    fs::path root_;
    // Empty when the variable was not set before the test.
    std::optional<std::string> previous_config_;
};

TEST(GenerateCommand, OptionsAndChildFailures) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // An option with nothing after it counts as absent. In the second case both options are
    // lacking and --lib is the one named, so it is checked first.
    const Case cases[] = {
        {{"generate", "--request", "r.json"}, "generate needs --lib"},
        {{"generate", "--lib"}, "generate needs --lib"},
        {{"generate", "--lib", "a.so", "--request"}, "generate needs --request"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(cli(c.args)), c.message) << c.args.back();

    const JsonValue list = list_call();
    struct Child {
        const char* library;
        std::string contains;
    };
    // Three ways to fail in the child: the library lacks the entry point, the entry point returns
    // null for the version, or the file cannot be loaded.
    const Child children[] = {
        {ZEREL_FIXTURE_GENERATORS_NO_EXPORT,
         "The Rust scripts export no generators (zerel_procgen::export_generators!)"},
        {ZEREL_FIXTURE_GENERATORS_OTHER_ABI,
         "The Rust scripts were built for another generator ABI; rebuild them"},
        {"/no/such/library.so", "Loading /no/such/library.so"},
    };
    for (const Child& c : children) {
        const std::string text = run_outcome(fixture_runner(c.library), list);
        // The runner puts the exit code in front of the child's error output. The reason is
        // searched for rather than compared whole, because the rest of a loading error comes from
        // the system.
        EXPECT_TRUE(text.starts_with("Generator process failed (exit code: 1): Error: ")) << text;
        EXPECT_NE(text.find(c.contains), std::string::npos) << text;
    }
}

TEST(GenerateCommand, TheLibraryAnswersTheRequestBytes) {
    const GeneratorRunner runner = fixture_runner(ZEREL_FIXTURE_GENERATORS);
    const std::string listed = run_outcome(runner, list_call());
    // The fixture writes name before label and doc, and wraps the list in "ok". The runner's
    // result is the bare list, and its text has the keys in sorted order.
    EXPECT_TRUE(listed.starts_with(R"([{"doc":"A row of pillars","label":"Pillars","name":"pillars")"))
        << listed;
    // A quote and a letter outside ASCII would change if the text were escaped twice or re-encoded
    // on the way to the library.
    const JsonValue echo = JsonValue(JsonMap::from_members(
        {{"call", JsonValue("generate")}, {"op", JsonValue("echo")}, {"text", JsonValue("quote \" and é")}}));
    const JsonValue reply = runner.run(echo).value();
    // The fixture returns the request it received as a JSON string, so after decoding it must
    // equal the text that was sent, byte for byte.
    EXPECT_EQ(reply.as_object().find("echo")->as_string(), json_to_compact_text(echo));
    // The fixture has no branch for this op and replies with an error object. The child itself
    // succeeds, so the message arrives without the "Generator process failed" prefix.
    EXPECT_EQ(run_outcome(runner, JsonValue(JsonMap::from_members(
                                      {{"call", JsonValue("generate")}, {"op", JsonValue("broken")}}))),
              "The generator broke");
    // The child's error text keeps its words around a byte that is not UTF-8.
    EXPECT_EQ(run_outcome(runner, JsonValue(JsonMap::from_members(
                                      {{"call", JsonValue("generate")}, {"op", JsonValue("garbled")}}))),
              "Generator process failed (exit code: 1): garbled \uFFFD reply");
}

TEST_F(ProjectFolder, ListedGeneratorsRegisterAndEvaluate) {
    const GeneratorRunner runner = fixture_runner(ZEREL_FIXTURE_GENERATORS);
    // Names get the "project." prefix and keep the order of the library's list.
    EXPECT_EQ(load_project_generators(runner).value(),
              (std::vector<std::string>{"project.pillars", "project.echo", "project.broken"}));
    const GeneratorOp* pillars = find_generator_op("project.pillars").value();
    EXPECT_EQ(pillars->label(), "Pillars");
    EXPECT_EQ(pillars->version(), 3u);
    // The stamp is the FNV-1a hash of the library file's bytes, so a rebuild with other bytes
    // gives another stamp even if the listed version stays 3.
    EXPECT_EQ(pillars->code_stamp(), fnv1a64(read_file_limited(ZEREL_FIXTURE_GENERATORS, 1 << 30).value()));
    ASSERT_EQ(pillars->params().size(), 1u);
    // The fixture lists this op with a name and nothing else, so the label falls back to the name.
    EXPECT_EQ(find_generator_op("project.broken").value()->label(), "broken");
    // A parameter listed without a default has none in the catalog's schema.
    const JsonValue catalog = generator_catalog();
    const auto echo = std::find_if(
        catalog.as_array().begin(), catalog.as_array().end(),
        [](const JsonValue& op) { return *op.as_object().find("op") == JsonValue("project.echo"); });
    ASSERT_NE(echo, catalog.as_array().end());
    // The parameter of kind "entity" is offered as an input and is absent from the schema below,
    // which describes just the plain values.
    EXPECT_EQ(json_to_compact_text(*echo->as_object().find("inputs")), R"(["source"])");
    // The description joins label and doc, "Flag" and "On", into "Flag. On".
    EXPECT_EQ(
        json_to_compact_text(*echo->as_object().find("schema")),
        R"({"additionalProperties":false,"properties":{"flag":{"description":"Flag. On","type":"boolean"}},)"
        R"("required":[],"type":"object"})");

    Scene scene = material_playground_scene();
    const GenerationContext context = generation_context(root_, root_ / "Scenes/a.zerel");
    NodeCreateRequest request;
    request.op = "project.pillars";
    // Differs from the listed default of 3, so 4 outputs prove that the parameter reached the
    // library.
    request.params = JsonMap::from_members({{"count", JsonValue(4)}});
    const uint32_t node = create_generator_node(scene, context, request).value();
    size_t outputs = 0;
    // Adds 1 for an object generated by this node and 0 otherwise; the first operand keeps objects
    // without a generated record from being dereferenced.
    for (const Object& object : scene.objects) outputs += object.generated && object.generated->node == node;
    EXPECT_EQ(outputs, 4u);

    NodeCreateRequest broken;
    broken.op = "project.broken";
    EXPECT_EQ(create_generator_node(scene, context, broken).error().one_line(), "The generator broke");
}

TEST_F(ProjectFolder, PlaceGeneratorWithBuiltInOpAndNoLibrary) {
    write_base_scene();
    // A 3 by 2 grid gives 6 instances inside a single output object, so the scene ends with 3
    // objects: the crate, the node and that output. The seed "+7" must read as 7.
    const CliRun placed = cli({"place-generator", root_.string(), "Scenes/base.zerel", "grid", "--params",
                               R"({"count_x":3,"count_z":2})", "--input", "source=1", "--seed", "+7"});
    ASSERT_EQ(placed.status, 0) << placed.err;
    // The elapsed time stands between the two compared parts and differs from run to run, so the
    // line is not compared whole.
    EXPECT_TRUE(placed.out.starts_with("Placed grid as entity 2 with 1 outputs in ")) << placed.out;
    EXPECT_TRUE(
        placed.out.ends_with(fmt::format(" s · 3 objects in {}\n", (root_ / "Scenes/base.zerel").string())))
        << placed.out;
    const Scene scene = load_scene_file(root_ / "Scenes/base.zerel").value();
    EXPECT_EQ(scene.objects[1].generator->seed, 7u);
    EXPECT_EQ(scene.objects[2].instances.size(), 6u);

    // A new scene keeps the template's settings, not its objects.
    const CliRun fresh = cli({"place-generator", root_.string(), "Scenes/new.zerel", "sweep", "--template",
                              "Scenes/base.zerel", "--name", "Wall", "--position", "1,2,3"});
    ASSERT_EQ(fresh.status, 0) << fresh.err;
    const Scene made = load_scene_file(root_ / "Scenes/new.zerel").value();
    EXPECT_EQ(made.objects[0].name, "Wall");
    EXPECT_EQ(made.objects[0].transform.position, (Vec3{1.0f, 2.0f, 3.0f}));
    // The node and its mesh output; the template's crate would have made it 3.
    EXPECT_EQ(made.objects.size(), 2u);
}

// A wall that turns by 135 degrees at the node's origin: its mitred corner
// lies at the mitre side (the summed sides divided by their length) times
// half the width times the mitre stretch, to the last bit.
TEST_F(ProjectFolder, PlacedSweepHasExactMitredCorner) {
    write_base_scene();
    // The path runs along +x to the origin and then back towards -x and +z, a turn of 135 degrees.
    const CliRun placed = cli({"place-generator", root_.string(), "Scenes/base.zerel", "sweep", "--params",
                               R"({"points":[[-4,0,0],[0,0,0],[-4,0,4]]})"});
    ASSERT_EQ(placed.status, 0) << placed.err;
    const Scene scene = load_scene_file(root_ / "Scenes/base.zerel").value();
    const auto wall = std::find_if(scene.objects.begin(), scene.objects.end(),
                                   [](const Object& object) { return object.mesh.has_value(); });
    ASSERT_NE(wall, scene.objects.end());
    const ModelAsset asset = load_model_asset(root_ / wall->mesh->path).value();
    std::vector<Vec3> corners;
    for (const MeshVertex& vertex : asset.parts.at(0).vertices) {
        const Vec3 p{vertex.position[0], vertex.position[1], vertex.position[2]};
        // Keeps the wall's base vertices near the origin. The two path ends, 4 or more units away,
        // fall outside the box.
        if (std::fabs(p.x) < 1.0f && std::fabs(p.z) < 1.0f && p.y == 0.0f) corners.push_back(p);
    }
    // Faces may repeat a position, and unique removes just neighbours, so sorting comes first.
    // Sorting by x is enough because the two expected corners differ in x.
    std::sort(corners.begin(), corners.end(), [](Vec3 a, Vec3 b) { return a.x < b.x; });
    corners.erase(std::unique(corners.begin(), corners.end()), corners.end());
    // Half the width is 0.15. The sides (0, 0, 1) and (-0.7071, 0, -0.7071) sum to (-0.7071, 0,
    // 0.2929), which normalizes to (-0.9239, 0, 0.3827). The stretch is 1 / cos(67.5°) = 2.6131,
    // so the corner is 0.15 * 2.6131 times that side: x = -0.3621 and z = 0.15. The other corner
    // is its mirror through the origin.
    const std::vector<Vec3> expected{{-0.3621320128440857f, 0.0f, 0.15000000596046448f},
                                     {0.3621320128440857f, 0.0f, -0.15000000596046448f}};
    EXPECT_EQ(corners, expected) << wall->mesh->path;
}

TEST_F(ProjectFolder, PlaceGeneratorRefusals) {
    const std::string usage =
        "Usage: place-generator <project> <scene-file> <op> [--params <json>] [--seed <n>] [--name <name>] "
        "[--position x,y,z] [--input <name>=<id>] [--template <scene-file>]";
    const std::string p = root_.string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Some cases pin how arguments are read. A missing value is reported before an unknown option
    // is, so "--fast" alone and "--fast 1" fail differently. An input splits at its first "=",
    // which leaves "b=3" as the id of "a=b=3". Spaces after the commas of a position are not
    // trimmed.
    const Case cases[] = {
        {{"place-generator", p, "Scenes/a.zerel"}, usage},
        {{"place-generator", p, "Scenes/a.zerel", "sweep", "--seed"}, "--seed needs a value. " + usage},
        {{"place-generator", p, "Scenes/a.zerel", "sweep", "--seed", "-1"}, "invalid digit found in string"},
        {{"place-generator", p, "Scenes/a.zerel", "sweep", "--position", "1,2"}, "--position x,y,z"},
        {{"place-generator", p, "Scenes/a.zerel", "sweep", "--position", "1, 2, 3"}, "invalid float literal"},
        {{"place-generator", p, "Scenes/a.zerel", "sweep", "--input", "source"}, "--input name=id"},
        {{"place-generator", p, "Scenes/a.zerel", "sweep", "--input", "a=b=3"},
         "invalid digit found in string"},
        {{"place-generator", p, "Scenes/a.zerel", "sweep", "--params", "[1]"},
         "--params must be a JSON object"},
        {{"place-generator", p, "Scenes/a.zerel", "sweep", "--fast", "1"}, usage},
        {{"place-generator", p, "Scenes/a.zerel", "sweep", "--fast"}, "--fast needs a value. " + usage},
        {{"place-generator", p, "Scenes/a.zerel", "project.trees"},
         "Unknown project generator project.trees; build the project's Rust scripts"},
        {{"new-generator", p}, "Usage: new-generator <project> <name>"},
        {{"new-generator", p, "trees"}, "This project has no RustScripts crate; create a Rust project first"},
    };
    for (const Case& c : cases) EXPECT_EQ(failure(cli(c.args)), c.message) << c.args.back();
    // None of the refusals above may leave a scene file behind.
    EXPECT_FALSE(fs::exists(root_ / "Scenes/a.zerel"));

    // A position past a float's range is infinite, which the scene refuses, rather than the origin.
    for (const char* position : {"1e39,0,0", "0,-1e400,0"}) {
        // The largest float is about 3.4e38, so 1e39 overflows a float but fits a double, while
        // -1e400 overflows both.
        ProcessRequest request;
        request.program = ZEREL_CLI_PATH;
        request.args = {"place-generator", p, "Scenes/a.zerel", "sweep", "--position", position};
        const ProcessOutput placed = run_process(request).value();
        EXPECT_EQ(placed.exit_code, 1) << position << ": " << placed.stdout_bytes;
        EXPECT_EQ(placed.stderr_bytes, "Error: Nonfinite transform on Sweep 1\n") << position;
    }
    EXPECT_FALSE(fs::exists(root_ / "Scenes/a.zerel"));
}

// A placement whose scene is not saved, refused by the scene rules or not written, takes back the meshes
// its node wrote; the meshes the scene had before stay.
TEST_F(ProjectFolder, UnsavedPlacementLeavesNoMeshes) {
    write_base_scene();
    const std::string p = root_.string();
    // This sweep's mesh is the one that has to outlive the failures below.
    ASSERT_EQ(cli({"place-generator", p, "Scenes/base.zerel", "sweep"}).status, 0);
    const auto meshes = [&](const char* folder) {
        std::vector<std::string> names;
        std::error_code error;
        // With an error code, a folder that does not exist gives an empty list instead of an
        // exception. Directory order is unspecified, hence the sort.
        for (fs::directory_iterator it(root_ / folder, error), end; !error && it != end; it.increment(error))
            names.push_back(it->path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    const std::vector<std::string> kept = meshes("Generated/base");
    ASSERT_EQ(kept.size(), 1u);
    // Scenes/blocked becomes a regular file, so no scene can be saved beneath that name.
    std::ofstream(root_ / "Scenes/blocked") << "a file where the scene's folder belongs";
    // The first case is refused by the scene rules, the others fail while saving. The blocked
    // scenes are named base and new: one checks that the mesh already in Generated/base survives,
    // the other that no Generated/new stays behind.
    const struct {
        std::vector<std::string> args;
        std::string failure;
    } cases[] = {
        {{"place-generator", p, "Scenes/base.zerel", "sweep", "--position", "1e39,0,0"},
         "Nonfinite transform on Sweep 2"},
        {{"place-generator", p, "Scenes/blocked/base.zerel", "sweep"},
         fmt::format("Saving {}/Scenes/blocked/base.zerel", p)},
        {{"place-generator", p, "Scenes/blocked/new.zerel", "sweep"},
         fmt::format("Saving {}/Scenes/blocked/new.zerel", p)},
    };
    for (const auto& c : cases) {
        // Just the first line is compared, which leaves out the system's own reason for a failed
        // save.
        EXPECT_EQ(failure(cli(c.args)), c.failure) << c.args[2];
        EXPECT_EQ(meshes("Generated/base"), kept) << c.args[2];
    }
    EXPECT_FALSE(fs::exists(root_ / "Generated/new"));
}

// A position past a float's range is infinite and refused by the scene rules, never placed at 0;
// a leading "+" is a number's sign.
TEST_F(ProjectFolder, PlacedPositionsPastAFloatAreRefused) {
    const struct {
        const char* position;
        const char* error;  // empty: placed
    } cases[] = {{"1e39,0,0", "Nonfinite transform on Wall"},
                 {"0,-1e400,0", "Nonfinite transform on Wall"},
                 {"+1,2,3", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        // Removed before each case, so neither a placed scene nor its absence carries over;
        // removing a file that does not exist is no error.
        fs::remove(root_ / "Scenes/far.zerel");
        const auto run = run_process({.program = ZEREL_CLI_PATH,
                                      .args = {"place-generator", root_.string(), "Scenes/far.zerel", "sweep",
                                               "--name", "Wall", "--position", c.position}});
        ASSERT_TRUE(run.ok());
        // The empty string marks the case that is expected to be placed.
        if (*c.error != 0) {
            EXPECT_EQ(run->exit_code, 1);
            EXPECT_NE(run->stderr_bytes.find(fmt::format("Error: {}", c.error)), std::string::npos)
                << run->stderr_bytes;
            EXPECT_FALSE(fs::exists(root_ / "Scenes/far.zerel"));
        } else {
            ASSERT_EQ(run->exit_code, 0) << run->stderr_bytes;
            EXPECT_EQ(load_scene_file(root_ / "Scenes/far.zerel")->objects[0].transform.position,
                      (Vec3{1.0f, 2.0f, 3.0f}));
        }
    }
}

TEST_F(ProjectFolder, ProjectGeneratorsLoadOnlyFromATrustedLibrary) {
    const fs::path library = install_library(false);
    const CliRun refused = cli({"place-generator", root_.string(), "Scenes/a.zerel", "project.pillars"});
    EXPECT_EQ(failure(refused),
              "Unknown project generator project.pillars; build the project's Rust scripts");
    // The reason for the refusal is printed apart from the "Error: " line that failure() picks
    // out, so it is looked up in the whole error output.
    EXPECT_NE(refused.err.find(
                  fmt::format("{} was not built or allowed by this user, so it is not loaded; build it "
                              "with `zerel_cli build-rust {}`",
                              library.string(), root_.string())),
              std::string::npos)
        << refused.err;

    // The program itself, which starts itself again as the generator child.
    install_library(true);
    ProcessRequest request;
    request.program = ZEREL_CLI_PATH;
    // The scene does not exist yet, so the node becomes entity 1; a count of 5 gives 5 outputs.
    request.args = {"place-generator", root_.string(), "Scenes/a.zerel",
                    "project.pillars", "--params",     R"({"count":5})"};
    const ProcessOutput placed = run_process(request).value();
    ASSERT_EQ(placed.exit_code, 0) << placed.stderr_bytes;
    EXPECT_TRUE(
        placed.stdout_bytes.starts_with("Project generators: project.pillars, project.echo, project.broken\n"
                                        "Placed project.pillars as entity 1 with 5 outputs in "))
        << placed.stdout_bytes;
}

// Each copy's yaw and scale are draws 4 and 5 of its cell's stream: with seed 1 and the defaults, cell
// c-1.-1 turns by 169.056 degrees, and by a scale jitter of 0.5 gets 0.714178.
TEST_F(ProjectFolder, ScatterCopiesTakeYawAndScaleFromTheirCellsDraws) {
    write_base_scene();
    Scene base = load_scene_file(root_ / "Scenes/base.zerel").value();
    base.objects[0].transform = Transform{};  // the copies' own turn and scale only
    ASSERT_TRUE(save_scene_file(base, root_ / "Scenes/base.zerel").ok());
    ProcessRequest request;
    request.program = ZEREL_CLI_PATH;
    // The mode "entities" makes each copy an object with a transform of its own to read, where the
    // grid test's copies are instances inside one object.
    request.args = {"place-generator",
                    root_.string(),
                    "Scenes/base.zerel",
                    "scatter_area",
                    "--params",
                    R"({"mode":"entities","scale_jitter":0.5})",
                    "--input",
                    "source=1",
                    "--seed",
                    "1"};
    const ProcessOutput placed = run_process(request).value();
    ASSERT_EQ(placed.exit_code, 0) << placed.stderr_bytes;
    const Scene scene = load_scene_file(root_ / "Scenes/base.zerel").value();
    // Found by its key, which names the cell, so the check does not depend on the order in which
    // the copies are stored.
    const auto copy = std::find_if(scene.objects.begin(), scene.objects.end(), [](const Object& object) {
        return object.generated && object.generated->key == "c-1.-1";
    });
    ASSERT_NE(copy, scene.objects.end());
    // Exact equality is meant: another order of draws or a different rounding on the way to
    // degrees would change the last bits and move every saved scatter.
    EXPECT_EQ(copy->transform.rotation.y, 169.0560302734375f);
    EXPECT_EQ(copy->transform.scale, (Vec3{0.7141779065132141f, 0.7141779065132141f, 0.7141779065132141f}));
}

// A terrain over the storage binding every device holds: validate's warning names the limit of the
// device layer the engine runs on.
TEST_F(ProjectFolder, ValidateWarnsOfTheBindingEveryVulkanDeviceHolds) {
    write_base_scene();
    ProcessRequest request;
    request.program = ZEREL_CLI_PATH;
    // The terrain is made large enough to pass the limit named in the warning, where 128 MiB over
    // 655360 triangles comes to 204.8 bytes per triangle.
    request.args = {"place-generator", root_.string(), "Scenes/base.zerel",
                    "heightfield",     "--params",     R"({"size_x":290,"size_z":290})"};
    const ProcessOutput placed = run_process(request).value();
    ASSERT_EQ(placed.exit_code, 0) << placed.stderr_bytes;
    request.args = {"validate", root_.string(), "Scenes/base.zerel"};
    const ProcessOutput validated = run_process(request).value();
    // Exceeding the limit is a warning on standard output, so validation still ends with status 0.
    EXPECT_EQ(validated.exit_code, 0) << validated.stderr_bytes;
    EXPECT_NE(
        validated.stdout_bytes.find(
            "Warning: geometry exceeds Vulkan's default 128 MiB storage binding (about 655360 triangles). "
            "Custom tools must create their device with `zerel_render::configure_device`, and GPUs whose "
            "`maxStorageBufferRange` is smaller cannot load this scene\n"),
        std::string::npos)
        << validated.stdout_bytes;
}

// The program, whose generator child answers the list with a key given twice and a failure beside a
// result that repeats one: the list keeps the last, the failure keeps the library's own words.
TEST_F(ProjectFolder, RepeatedKeysFailOnlyGenerateResults) {
    install_library(true, ZEREL_FIXTURE_GENERATORS_REPEATED_KEYS);
    // Each call starts a new program, so the library is listed afresh and nothing registered by
    // the first placement helps the second.
    auto place = [&](const char* op) {
        ProcessRequest request;
        request.program = ZEREL_CLI_PATH;
        request.args = {"place-generator", root_.string(), "Scenes/a.zerel", op};
        return run_process(request).value();
    };
    // This variant gives "doc" twice for pillars, and the list must still be accepted with its
    // three ops.
    const ProcessOutput placed = place("project.pillars");
    ASSERT_EQ(placed.exit_code, 0) << placed.stderr_bytes;
    EXPECT_TRUE(placed.stdout_bytes.starts_with(
        "Project generators: project.pillars, project.echo, project.broken\n"))
        << placed.stdout_bytes;
    const ProcessOutput broken = place("project.broken");
    EXPECT_EQ(broken.exit_code, 1);
    EXPECT_NE(broken.stderr_bytes.find("The generator broke"), std::string::npos) << broken.stderr_bytes;
    // The reply carries an error together with an "ok" whose "items" key is repeated. The error
    // has to be read first; judging the result first would replace the library's message with a
    // complaint about its form.
    EXPECT_EQ(broken.stderr_bytes.find("does not match the contract"), std::string::npos)
        << broken.stderr_bytes;
}

// A Rust project's gameplay library that exports no generators, built by this user: built-in ops are
// placed and validated without it; only a project op asks it, and its answer is the error.
TEST_F(ProjectFolder, BuiltInOpsNeedNoGeneratorExport) {
    write_base_scene();
    install_library(true, ZEREL_FIXTURE_GENERATORS_NO_EXPORT);
    auto program = [&](std::vector<std::string> args) {
        ProcessRequest request;
        request.program = ZEREL_CLI_PATH;
        request.args = std::move(args);
        return run_process(request).value();
    };
    const std::string p = root_.string();
    // The installed library would fail if it were asked for its generators, so a successful
    // placement shows that a built-in op does not depend on it.
    const ProcessOutput placed = program({"place-generator", p, "Scenes/base.zerel", "building_shell",
                                          "--name", "CLI building", "--position", "12,0,0"});
    ASSERT_EQ(placed.exit_code, 0) << placed.stderr_bytes;
    EXPECT_TRUE(placed.stdout_bytes.starts_with("Placed building_shell as entity 2 with "))
        << placed.stdout_bytes;
    // The report names the node by its given name, followed by its op in brackets.
    const ProcessOutput validated = program({"validate", p, "Scenes/base.zerel", "--determinism"});
    EXPECT_EQ(validated.exit_code, 0) << validated.stderr_bytes;
    EXPECT_NE(validated.stdout_bytes.find("Deterministic: CLI building (building_shell)\n"),
              std::string::npos)
        << validated.stdout_bytes;

    // The same library and scene as before; just the op's "project." prefix makes the program turn
    // to the library and report its failure.
    const ProcessOutput project_op = program({"place-generator", p, "Scenes/base.zerel", "project.pillars"});
    EXPECT_EQ(project_op.exit_code, 1);
    EXPECT_NE(project_op.stderr_bytes.find("The Rust scripts export no generators"), std::string::npos)
        << project_op.stderr_bytes;
    // Still the count from the successful placement, so the failed one added neither a node nor
    // outputs.
    EXPECT_EQ(load_scene_file(root_ / "Scenes/base.zerel").value().objects.size(), 4u)
        << "the crate, the building node and its two outputs";
}

}  // namespace
}  // namespace zerel::cli
