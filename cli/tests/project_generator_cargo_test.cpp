// A project generator from end to end with the real cargo: a new Rust
// project, a generator from the template, the scripts built, the generator
// placed into a scene and the scene validated as deterministic.
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/fs/temp_file.h"
#include "core/process/process.h"
#include "core/scene/scene_file.h"

namespace zerel::cli {
namespace {

namespace fs = std::filesystem;

#ifdef ZEREL_CARGO

// Runs the built program as a child process, so the tests see the exit code and output that a user
// would. Each call is a fresh process, and one step hands its work to the next only through files.
ProcessOutput zerel_cli(const fs::path& config, std::vector<std::string> args) {
    ProcessRequest request;
    request.program = ZEREL_CLI_PATH;
    request.args = std::move(args);
    const char* path = std::getenv("PATH");
    // The folder of ZEREL_CARGO goes first in PATH, so a bare `cargo` finds that one before any
    // other; an unset PATH counts as empty. The target folder is a sibling of `config`, so the
    // steps of one test share it inside their own temp folder. Offline, cargo fails on a crate it
    // would have to download.
    request.env_changes = {
        {"PATH", fs::path(ZEREL_CARGO).parent_path().string() + ":" + (path ? path : "")},
        {"XDG_CONFIG_HOME", config.string()},
        {"CARGO_TARGET_DIR", (config.parent_path() / "cargo-target").string()},
        {"CARGO_NET_OFFLINE", "true"},
    };
    request.timeout = std::chrono::minutes(5);
    return run_process(request).value();
}

// Each command run on `project` in turn; false, with the failure reported, when one fails.
bool run_steps(const fs::path& config, const std::string& project,
               const std::vector<std::vector<std::string>>& steps) {
    for (std::vector<std::string> step : steps) {
        // {"init", "--rust"} becomes {"init", project, "--rust"}. The loop takes each step by copy
        // for this, and a step must hold at least the command name, since begin() + 1 is not valid
        // on an empty list.
        step.insert(step.begin() + 1, project);
        const ProcessOutput output = zerel_cli(config, step);
        if (output.exit_code != 0) {
            // ADD_FAILURE records the failure without leaving the function; the false that follows
            // lets the caller's ASSERT_TRUE stop the test.
            ADD_FAILURE() << step[0] << ": " << output.stderr_bytes << output.stdout_bytes;
            return false;
        }
    }
    return true;
}

TEST(ProjectGeneratorWithCargo, InitNewGeneratorBuildPlaceValidate) {
    const TempDir folder =
        TempDir::create(fs::temp_directory_path(), TempName{"zerel-procgen-cargo-"}).value();
    const fs::path config = folder.path() / "config";
    const std::string p = (folder.path() / "p").string();
    ASSERT_TRUE(run_steps(config, p, {{"init", "--rust"}}));
    // Names the scripts could not compile with are refused, and the scripts still build.
    for (const char* name : {"fn", "material", "zerel_game"}) {
        const ProcessOutput refused = zerel_cli(config, {"new-generator", p, name});
        EXPECT_EQ(refused.exit_code, 1) << name;
        EXPECT_NE(refused.stderr_bytes.find(fmt::format(
                      "Error: {} is a name Rust or the generator template already uses; choose another name",
                      name)),
                  std::string::npos)
            << refused.stderr_bytes;
    }
    // The order matters: the generator has to be in the sources before the build, and built before
    // project.trees can be placed.
    ASSERT_TRUE(run_steps(config, p, {{"new-generator", "trees"}, {"build-rust"}}));
    const ProcessOutput placed =
        zerel_cli(config, {"place-generator", p, "Scenes/test.zerel", "project.trees"});
    ASSERT_EQ(placed.exit_code, 0) << placed.stderr_bytes;
    EXPECT_TRUE(placed.stdout_bytes.starts_with(
        "Project generators: project.trees\nPlaced project.trees as entity 1 with 6 outputs in "))
        << placed.stdout_bytes;
    const Scene scene = load_scene_file(fs::path(p) / "Scenes/test.zerel").value();
    // The generator's own entity and its 6 outputs make 7, so the scene held nothing else. The
    // generator comes first, which puts its first output at index 1.
    ASSERT_EQ(scene.objects.size(), 7u);
    EXPECT_EQ(scene.objects[1].name, "Pillar 0");
    EXPECT_EQ(scene.objects[1].generated->key, "p0");
    // 2.5 has an exact float value, so plain equality is enough.
    EXPECT_EQ(scene.objects[2].transform.position.x, 2.5f);

    const ProcessOutput validated = zerel_cli(config, {"validate", p, "Scenes/test.zerel", "--determinism"});
    EXPECT_EQ(validated.exit_code, 0) << validated.stderr_bytes;
    // The line gives the entity's name, then its generator in brackets. No --name was passed, so
    // "Trees 1" is the name that placing chose.
    EXPECT_NE(validated.stdout_bytes.find("Deterministic: Trees 1 (project.trees)\n"), std::string::npos)
        << validated.stdout_bytes;
}

// A fresh Rust project whose scripts define no generators, built: its start scene takes a built-in op
// and still validates.
TEST(ProjectGeneratorWithCargo, BuiltInOpInAProjectWithoutGenerators) {
    const TempDir folder =
        TempDir::create(fs::temp_directory_path(), TempName{"zerel-procgen-cargo-"}).value();
    const fs::path config = folder.path() / "config";
    const std::string p = (folder.path() / "p").string();
    ASSERT_TRUE(run_steps(config, p, {{"init", "--rust"}, {"build-rust"}}));
    // The start scene already has objects, so the check after placing is relative: with 10 before,
    // 11 would be the new node alone and 12 is the least that passes.
    const size_t before = load_scene_file(fs::path(p) / "Scenes/first_person.zerel").value().objects.size();
    const ProcessOutput placed =
        zerel_cli(config, {"place-generator", p, "Scenes/first_person.zerel", "building_shell", "--name",
                           "CLI building", "--position", "12,0,0"});
    ASSERT_EQ(placed.exit_code, 0) << placed.stderr_bytes;
    EXPECT_TRUE(placed.stdout_bytes.starts_with("Placed building_shell as entity ")) << placed.stdout_bytes;
    const Scene scene = load_scene_file(fs::path(p) / "Scenes/first_person.zerel").value();
    EXPECT_GT(scene.objects.size(), before + 1) << "the node and its outputs";

    const ProcessOutput validated =
        zerel_cli(config, {"validate", p, "Scenes/first_person.zerel", "--determinism"});
    EXPECT_EQ(validated.exit_code, 0) << validated.stderr_bytes;
    EXPECT_NE(validated.stdout_bytes.find("Deterministic: CLI building (building_shell)\n"),
              std::string::npos)
        << validated.stdout_bytes;
}

#endif  // ZEREL_CARGO

}  // namespace
}  // namespace zerel::cli
