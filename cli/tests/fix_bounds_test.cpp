// `zerel_cli fix-bounds`: which scene it opens, which references it rewrites,
// when it writes, and the failures that leave the scene file alone.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>

#include "cli/cli.h"
#include "cli/model_assets.h"
#include "cli/project_scene.h"
#include "cli/tests/captured_output.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/model/model_files.h"
#include "core/model/model_validation.h"
#include "core/model/place_model.h"
#include "core/process/process.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/project_manifest.h"
#include "core/scene/scene_file.h"
#include "core/tests/model_fixture_models.h"

namespace zerel::cli {
namespace {

namespace fs = std::filesystem;

// Runs the fix-bounds command inside the test process on a throwaway project and judges it by exit
// status, captured text and the scene file left on disk. The fixture writes models, scene and
// manifest, and keeps the freshly placed scene in memory. Tests that need stale references change
// a copy of that scene, save it and then run the command, so one case's damage never builds on
// another's. The last test repeats a success and a refusal through the real program as a child
// process.
std::optional<TempDir> make_temp_dir() {
    auto dir = TempDir::create(fs::temp_directory_path(), TempName{".zerel-fix-bounds-"});
    if (!dir.ok()) return std::nullopt;
    return std::move(dir).value();
}

// A project with two models and the scene Scenes/main.zerel (its start scene)
// holding the crate's two parts and the lamp's one part, placed fresh.
class FixBounds : public ::testing::Test {
protected:
    // The placing order fixes the positions that the tests index: objects 0 and 1 are the crate's
    // parts 0 and 1, and object 2 is the lamp's single part. A failed ASSERT here is fatal, so
    // gtest skips the test body.
    void SetUp() override {
        folder_ = make_temp_dir();
        ASSERT_TRUE(folder_);
        root_ = folder_->path();
        fs::create_directories(root_ / "Models");
        ASSERT_TRUE(save_model_asset(test::fixture_model(1), root_ / "Models/crate.zerelasset", true).ok());
        ASSERT_TRUE(save_model_asset(test::fixture_model(2), root_ / "Models/lamp.zerelasset", false).ok());
        Scene scene = empty_scene();
        ASSERT_TRUE(place_model_asset(test::fixture_model(1), "Models/crate.zerelasset", scene).ok());
        ASSERT_TRUE(place_model_asset(test::fixture_model(2), "Models/lamp.zerelasset", scene).ok());
        ASSERT_TRUE(save_scene_file(scene, main_scene()).ok());
        // Kept as it was when its references matched the models; edit_references copies it and
        // never changes it.
        placed_ = scene;
        ProjectManifest manifest;
        manifest.name = "Yard";
        manifest.start_scene = "Scenes/main.zerel";
        ASSERT_TRUE(save_project_manifest(manifest, root_).ok());
    }

    fs::path main_scene() const { return root_ / "Scenes/main.zerel"; }

    // On a failed load the test is marked failed and gets an empty scene, so a caller must check
    // the object count before it indexes.
    Scene load(const fs::path& path) {
        auto scene = load_scene_file(path);
        EXPECT_TRUE(scene.ok()) << scene.error().one_line();
        return scene.ok() ? *scene : Scene{};
    }
    // Saves the freshly placed scene with its references changed (by object position).
    void edit_references(const std::function<void(std::vector<Object>&)>& change, const fs::path& path = {}) {
        // No path means the start scene. The ASSERT below needs a void function and leaves just
        // this helper, not the calling test.
        const fs::path target = path.empty() ? main_scene() : path;
        Scene scene = placed_;
        change(scene.objects);
        ASSERT_TRUE(save_scene_file(scene, target).ok());
    }
    std::string contents(const fs::path& path) { return *read_file_limited(path, kSceneFileLimit); }
    int run(std::vector<std::string> args) {
        // Cleared first, so the text compared after a run comes from that run alone.
        output_ = {};
        args.insert(args.begin(), "fix-bounds");
        return run_cli(args, output_);
    }
    // The wording stays plural for a count of 1, and a count of 0 is still reported.
    std::string updated(uint64_t count, const fs::path& scene) {
        return fmt::format("Updated {} mesh references in {}\n", count, scene.string());
    }

    std::optional<TempDir> folder_;
    fs::path root_;
    Scene placed_;
    CapturedOutput output_;
};

TEST_F(FixBounds, MatchingReferencesLeaveTheFileAlone) {
    // An old timestamp exposes a rewrite even when the new bytes equal the old ones: any write
    // would move the time forward by about an hour.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(main_scene(), old_time);
    const std::string before = contents(main_scene());
    ASSERT_EQ(run({root_.string()}), 0) << output_.stderr_text;
    EXPECT_EQ(output_.stdout_text, updated(0, main_scene()));
    EXPECT_EQ(output_.stderr_text, "");
    EXPECT_EQ(contents(main_scene()), before);
    EXPECT_EQ(fs::last_write_time(main_scene()), old_time);
}

TEST_F(FixBounds, StaleReferencesAreRewritten) {
    struct StaleCase {
        std::string name;
        std::function<void(std::vector<Object>&)> change;
        // Counts references, not changed fields or models: replacing all of min on one object adds
        // 1.
        uint64_t rewritten;
    };
    // The first case moves a bound by 0.00005 and still expects a rewrite, so the command must
    // compare exactly rather than with validation's tolerance.
    const std::vector<StaleCase> cases = {
        {"within the tolerance validation accepts", [](auto& o) { o[0].mesh->min.x += 0.00005f; }, 1},
        {"triangle count one more", [](auto& o) { o[2].mesh->triangles += 1; }, 1},
        {"both parts of one model",
         [](auto& o) {
             // Two references into the same model file, each stale in a different corner, count as
             // 2.
             o[0].mesh->max.z = 7;
             o[1].mesh->min = {-5, -5, -5};
         },
         2},
        {"every reference",
         [](auto& o) {
             for (auto& object : o) object.mesh->triangles = 99;
         },
         3},
        // The crate base's lowest y is -0, which equals +0.
        {"negative zero stored as zero", [](auto& o) { o[0].mesh->min.y = 0.0f; }, 0},
    };
    for (const auto& c : cases) {
        edit_references(c.change);
        ASSERT_EQ(run({root_.string()}), 0) << c.name << ": " << output_.stderr_text;
        EXPECT_EQ(output_.stdout_text, updated(c.rewritten, main_scene())) << c.name;
        Scene fixed = load(main_scene());
        // Guards the loop below: with no objects it would check nothing and pass.
        ASSERT_EQ(fixed.objects.size(), 3u);
        for (const Object& object : fixed.objects) {
            // The expected numbers come from the model file that the reference names, read again
            // from disk, and not from the reference that was just fixed.
            auto model = load_model_asset(root_ / object.mesh->path);
            ASSERT_TRUE(model.ok());
            const MeshPart& part = model->parts.at(object.mesh->part);
            const MeshPartSummary summary = mesh_part_summary(part);
            EXPECT_EQ(object.mesh->triangles, summary.triangles) << c.name;
            EXPECT_EQ(object.mesh->max, summary.max) << c.name;
            EXPECT_TRUE(check_mesh_reference(*object.mesh, part).ok()) << c.name;
        }
        // The fixed bounds must survive saving and loading as the very same floats, or the exact
        // comparison would call them stale again.
        ASSERT_EQ(run({root_.string()}), 0);
        EXPECT_EQ(output_.stdout_text, updated(0, main_scene())) << c.name << ": a second run finds nothing";
    }
}

TEST_F(FixBounds, WhichSceneIsOpened) {
    // The start scene stays fresh here, so a count of 1 shows that another scene was opened. The
    // first_person scene stays stale until the last run of this test. The third argument, after
    // the scene, has no effect.
    edit_references([](auto& o) { o[0].mesh->triangles = 40; }, root_ / "Scenes/other.zerel");
    edit_references([](auto& o) { o[0].mesh->triangles = 40; }, root_ / "Scenes/first_person.zerel");
    ASSERT_EQ(run({root_.string(), "Scenes/other.zerel", "ignored"}), 0) << output_.stderr_text;
    EXPECT_EQ(output_.stdout_text, updated(1, root_ / "Scenes/other.zerel"));

    // An absolute scene replaces the project folder; models still come from the project.
    edit_references([](auto& o) { o[1].mesh->triangles = 40; }, root_ / "Scenes/other.zerel");
    // Joining a folder with an absolute path yields the absolute path alone, so the report must
    // show it without the project folder in front.
    const fs::path absolute = fs::absolute(root_ / "Scenes/other.zerel");
    ASSERT_EQ(run({root_.string(), absolute.string()}), 0) << output_.stderr_text;
    EXPECT_EQ(output_.stdout_text, updated(1, absolute));

    // Without a manifest (or with one that does not read) the start scene is discovered.
    for (const char* manifest : {"", "{"}) {
        // The empty string stands for no manifest at all. In the other case the temporary stream
        // closes at the end of its statement, so the broken text is on disk before the next check.
        if (*manifest == 0)
            fs::remove(root_ / kManifestFileName);
        else
            std::ofstream(root_ / kManifestFileName) << manifest;
        EXPECT_EQ(project_start_scene_path(root_), root_ / "Scenes/first_person.zerel");
    }
    // The unreadable manifest is still in place, and the one stale reference is the edit made at
    // the start of the test.
    ASSERT_EQ(run({root_.string()}), 0) << output_.stderr_text;
    EXPECT_EQ(output_.stdout_text, updated(1, root_ / "Scenes/first_person.zerel"));
}

TEST_F(FixBounds, FailuresLeaveTheSceneFile) {
    // The model out there is valid and readable, so the refusal can only come from where the link
    // leads.
    std::optional<TempDir> outside = make_temp_dir();
    ASSERT_TRUE(outside);
    const fs::path outside_folder = outside->path();
    ASSERT_TRUE(save_model_asset(test::fixture_model(1), outside_folder / "crate.zerelasset", true).ok());
    fs::create_directory_symlink(outside_folder, root_ / "Models/outside");

    struct FailureCase {
        std::string name;
        std::function<void(std::vector<Object>&)> change;
        std::vector<std::string> args;
        std::string report;
    };
    const std::string root = root_.string();
    const std::vector<FailureCase> cases = {
        {"part index past the parts",
         [](auto& o) {
             o[2].mesh->triangles = 1;
             // The crate has parts 0 and 1, so 5 is out of range, while the lamp's reference could
             // still be fixed; a partial write would show in the file.
             o[1].mesh->part = 5;
         },
         {root},
         "Error: Models/crate.zerelasset has no part 5\n"},
        {"missing model",
         [](auto& o) { o[2].mesh->path = "Models/gone.zerelasset"; },
         {root},
         fmt::format("Error: Reading model {}/Models/gone.zerelasset\n\nCaused by:\n    No such file or "
                     "directory (os error 2)\n",
                     root)},
        {"model through a link out of the project",
         [](auto& o) { o[1].mesh->path = "Models/outside/crate.zerelasset"; },
         {root},
         fmt::format("Error: Models/outside/crate.zerelasset leads out of the project folder {}\n", root)},
        {"missing scene",
         [](auto&) {},
         {root, "Scenes/none.zerel"},
         fmt::format("Error: Reading {}/Scenes/none.zerel\n\nCaused by:\n    No such file or directory (os "
                     "error 2)\n",
                     root)},
    };
    for (const auto& c : cases) {
        // The case's own change runs after the loop and wins: in the first case the lamp ends with
        // 1 triangle, not 77.
        edit_references([&](auto& o) {
            for (auto& object : o) object.mesh->triangles = 77;  // stale everywhere
            c.change(o);
        });
        // Read after the edit, so the comparison is with the stale scene. For the missing scene it
        // also shows that the start scene is not fixed in its place.
        const std::string before = contents(main_scene());
        EXPECT_EQ(run(c.args), 1) << c.name;
        EXPECT_EQ(output_.stdout_text, "") << c.name;
        EXPECT_EQ(output_.stderr_text, c.report) << c.name;
        EXPECT_EQ(contents(main_scene()), before) << c.name;
    }
}

// The installed program prints the same lines and exit status.
TEST_F(FixBounds, ProgramEndToEnd) {
    edit_references([](auto& o) { o[1].mesh->max.x = 9; });
    auto fixed = run_process({.program = ZEREL_CLI_PATH, .args = {"fix-bounds", root_.string()}});
    ASSERT_TRUE(fixed.ok());
    EXPECT_EQ(fixed->exit_code, 0);
    EXPECT_EQ(fixed->stdout_bytes, updated(1, main_scene()));
    EXPECT_EQ(fixed->stderr_bytes, "");

    // The edit starts from the placed scene again, so the earlier max.x of 9 is gone. Index 2 is
    // the first one past the crate's two parts.
    edit_references([](auto& o) { o[0].mesh->part = 2; });
    auto refused = run_process({.program = ZEREL_CLI_PATH, .args = {"fix-bounds", root_.string()}});
    ASSERT_TRUE(refused.ok());
    EXPECT_EQ(refused->exit_code, 1);
    EXPECT_EQ(refused->stdout_bytes, "");
    EXPECT_EQ(refused->stderr_bytes, "Error: Models/crate.zerelasset has no part 2\n");
}

}  // namespace
}  // namespace zerel::cli
