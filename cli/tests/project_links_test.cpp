// Links in a project folder: every command refuses a folder or scene that
// leads out of the project and writes nothing outside; links that stay inside
// keep working. Also the load warnings each command prints once.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "cli/cli.h"
#include "cli/tests/captured_output.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/image/image.h"
#include "core/model/model_files.h"
#include "core/model/place_model.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/project_manifest.h"
#include "core/scene/scene_file.h"
#include "core/tests/model_fixture_models.h"

namespace zerel::cli {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTriangleObj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

// Every file below `folder` with its bytes, links as their targets.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
    // A sorted map, so two snapshots compare equal whatever order the folder is listed in.
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        const std::string name = entry.path().lexically_relative(folder).generic_string();
        // Links are tested first because is_regular_file follows them: a link to a file would
        // otherwise be recorded as the bytes of its target. The iterator does not descend into
        // linked folders by default.
        if (entry.is_symlink()) {
            files[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_regular_file()) {
            // At most 64 MiB (1 << 26) is read from one file.
            files[name] = read_file_limited(entry.path(), 1 << 26).value();
        } else {
            // Folders get an entry too, so a command that only creates an empty folder still
            // changes the snapshot.
            files[name] = "/";
        }
    }
    return files;
}

// base/project (start scene Scenes/main.zerel holding a crate model), base/outside
// (a scene and an empty folder a link may lead to) and base/src/tri.obj.
class ProjectLinks : public ::testing::Test {
protected:
    // Also called directly by the table test below to get a fresh project for each case, so it
    // must work on a fixture that is already set up: emplace replaces the earlier folder, and the
    // paths are all assigned anew.
    void SetUp() override {
        folder_.emplace(TempDir::create(fs::temp_directory_path(), TempName{".zerel-links-"}).value());
        // Resolved up front, so a temp folder that is itself reached through a link does not show
        // in root_, whose text goes into the expected messages.
        base_ = fs::canonical(folder_->path());
        root_ = base_ / "project";
        outside_ = base_ / "outside";
        fs::create_directories(root_ / "Models");
        fs::create_directories(outside_ / "Scenes");
        fs::create_directories(base_ / "src");
        std::ofstream(base_ / "src/tri.obj") << kTriangleObj;
        fs::create_directories(root_ / "Textures");
        // Just three letters, not a decodable image; dot.png below is a properly encoded one-pixel
        // picture.
        std::ofstream(root_ / "Textures/crate.png") << "png";
        std::ofstream(base_ / "src/dot.png", std::ios::binary)
            << encode_png(Image{1, 1, PixelFormat::R8G8B8A8, {255, 0, 0, 255}}).value();
        ASSERT_TRUE(save_model_asset(test::fixture_model(1), root_ / "Models/crate.zerelasset", true).ok());
        Scene scene = empty_scene();
        ASSERT_TRUE(place_model_asset(test::fixture_model(1), "Models/crate.zerelasset", scene).ok());
        // Tests count on this one stale reference: LinksThatStayInsideKeepWorking expects exactly
        // 1 update, and TexturesThroughALinkSaySo takes the 1 off again.
        scene.objects[0].mesh->triangles += 1;  // stale, so fix-bounds has something to write
        ASSERT_TRUE(save_scene_file(scene, root_ / "Scenes/main.zerel").ok());
        // The outside copy is a complete scene, so a link to it leads to something loadable and
        // the refusal can only come from where it lies.
        ASSERT_TRUE(save_scene_file(scene, outside_ / "Scenes/main.zerel").ok());
        ProjectManifest manifest;
        manifest.name = "Yard";
        manifest.start_scene = "Scenes/main.zerel";
        // Commands given no scene argument, such as {"validate", p}, work on the start scene set
        // here.
        ASSERT_TRUE(save_project_manifest(manifest, root_).ok());
    }

    // Replaces `relative` (file or folder) in the project with a link to `target`.
    void link(const std::string& relative, const fs::path& target) {
        // remove_all deletes a link itself and not what it points to, so replacing an earlier link
        // leaves the outside folder whole. A path that does not exist is no error.
        fs::remove_all(root_ / relative);
        fs::create_directories((root_ / relative).parent_path());
        // A relative target is resolved from the folder of the link, not from the working
        // directory: "real.zerel" for Scenes/main.zerel means Scenes/real.zerel.
        fs::create_symlink(target, root_ / relative);
    }

    // Runs the command inside the test process and returns its exit code. The captured text is
    // cleared first, so output_ holds the last command's output alone.
    int run(std::vector<std::string> args) {
        output_ = {};
        return run_cli(args, output_);
    }

    // The complete error line with its line break, since the table test compares all of stderr and
    // not a part of it.
    std::string leads_out(std::string_view relative) const {
        return fmt::format("Error: {} leads out of the project folder {}\n", relative, root_.string());
    }
    std::string folder_warning(std::string_view folder) const {
        return fmt::format(
            "warning: zerel-project.json: asset folder {} leads out of the project folder {}; "
            "it is not read\n",
            folder, root_.string());
    }

    // Optional because the folder is only created in SetUp, and replaced when SetUp runs again.
    std::optional<TempDir> folder_;
    fs::path base_, root_, outside_;
    CapturedOutput output_;
};

TEST_F(ProjectLinks, EachCommandRefusesALinkLeadingOutAndWritesNothingOutside) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        std::vector<std::string> args;
        std::string refused;        // the path the error names
        std::string warned_folder;  // an asset folder the load warnings name, if any
    };
    // Each case runs on a fresh fixture: "P" stands for its project, "OBJ" and "PNG" for its sources.
    const std::string p = "P", obj = "OBJ";
    // The table is built once, before the loop calls SetUp, when the paths of the later projects
    // are not known yet. That is why the arguments hold placeholders, and why the arrange lambdas
    // capture by reference and read root_ and outside_ only when called.
    const Case cases[] = {
        {"import into a linked Assets",
         [&] { link("Assets", outside_); },
         {"import", p, obj},
         "Assets",
         "Assets"},
        {"import into a linked Assets/Textures",
         [&] {
             // Assets is a real folder here and only its Textures child is a link, so no load
             // warning is expected and the error names the nested path.
             fs::create_directories(root_ / "Assets");
             link("Assets/Textures", outside_);
         },
         {"import", p, "PNG"},
         "Assets/Textures"},
        {"import placing into a linked start scene",
         [&] { link("Scenes/main.zerel", outside_ / "Scenes/main.zerel"); },
         {"import", p, obj},
         "Scenes/main.zerel"},
        {"validate a scene in a linked Scenes",
         [&] { link("Scenes", outside_ / "Scenes"); },
         {"validate", p},
         "Scenes/main.zerel"},
        {"validate a linked scene argument",
         [&] { link("Scenes/main.zerel", outside_ / "Scenes/main.zerel"); },
         {"validate", p, "Scenes/main.zerel"},
         "Scenes/main.zerel"},
        {"fix-bounds a linked start scene",
         [&] { link("Scenes/main.zerel", outside_ / "Scenes/main.zerel"); },
         {"fix-bounds", p},
         "Scenes/main.zerel"},
        {"place-generator into a linked scene",
         [&] { link("Scenes", outside_ / "Scenes"); },
         {"place-generator", p, "Scenes/main.zerel", "sweep"},
         "Scenes/main.zerel"},
        {"place-generator from a linked template",
         [&] { link("Scenes", outside_ / "Scenes"); },
         {"place-generator", p, "Fresh/new.zerel", "sweep", "--template", "Scenes/main.zerel"},
         "Scenes/main.zerel"},
        {"lods in a linked Assets", [&] { link("Assets", outside_); }, {"lods", p}, "Assets", "Assets"},
        {"new-generator in a linked RustScripts",
         [&] { link("RustScripts", outside_); },
         {"new-generator", p, "forest"},
         "RustScripts/src"},
        {"build-rust into a linked .zerel",
         [&] { link(".zerel", outside_); },
         {"build-rust", p},
         ".zerel/rust/target"},
        {"build-scripts into a linked .zerel",
         [&] { link(".zerel", outside_); },
         {"build-scripts", p},
         ".zerel"},
        {"init into a folder with a linked Scenes",
         [&] {
             // The manifest has to go, since init refuses a folder that already has one before
             // this case could show anything about the link.
             fs::remove(root_ / "zerel-project.json");
             fs::create_directories(outside_ / "Empty");
             link("Scenes", outside_ / "Empty");
         },
         {"init", p, "--empty"},
         "Scenes"},
    };
    for (const Case& c : cases) {
        // The call gtest made before the test body set up a project too; this one replaces it, so
        // even the first case runs on its own fixture.
        SetUp();
        c.arrange();
        const std::map<std::string, std::string> sources{{"P", root_.string()},
                                                         {"OBJ", (base_ / "src/tri.obj").string()},
                                                         {"PNG", (base_ / "src/dot.png").string()}};
        std::vector<std::string> args = c.args;
        // Only an argument that equals a placeholder as a whole is replaced; "Scenes/main.zerel"
        // passes through unchanged.
        for (std::string& arg : args)
            if (sources.contains(arg)) arg = sources.at(arg);
        // Taken after arrange, because a case may itself add to the outside folder, as the init
        // case does with Empty.
        const auto before = snapshot(outside_);
        EXPECT_EQ(run(args), 1) << c.name;
        const std::string warning = c.warned_folder.empty() ? "" : folder_warning(c.warned_folder);
        // Exact equality also fixes the order and the count: for "lods in a linked Assets" the
        // folder warning comes first, then one error, and nothing else.
        EXPECT_EQ(output_.stderr_text, warning + leads_out(c.refused)) << c.name;
        EXPECT_EQ(snapshot(outside_), before) << c.name;
    }
}

TEST_F(ProjectLinks, GeneratedMeshesAreNotWrittenThroughALinkedFolder) {
    link("Generated", outside_);
    const auto before = snapshot(outside_);
    EXPECT_EQ(run({"place-generator", root_.string(), "Scenes/wall.zerel", "sweep"}), 1);
    EXPECT_NE(output_.stderr_text.find(
                  fmt::format("Generated/wall leads out of the project folder {}", root_.string())),
              std::string::npos)
        << output_.stderr_text;
    EXPECT_EQ(snapshot(outside_), before);
    // The scene must not be left behind without its meshes, so the refusal has to leave wall.zerel
    // unwritten as well.
    EXPECT_FALSE(fs::exists(root_ / "Scenes/wall.zerel"));
}

TEST_F(ProjectLinks, LinksThatStayInsideKeepWorking) {
    // The start scene is a link to another scene of the project; Assets a link to a folder inside.
    fs::rename(root_ / "Scenes/main.zerel", root_ / "Scenes/real.zerel");
    // This link has a relative target and the one for Assets an absolute target, so both forms are
    // covered.
    link("Scenes/main.zerel", "real.zerel");
    fs::create_directories(root_ / "Library/Assets");
    link("Assets", root_ / "Library/Assets");
    const std::string p = root_.string();

    ASSERT_EQ(run({"fix-bounds", p}), 0) << output_.stderr_text;
    // The message gives the path of the link, as the manifest names it, not the file it leads to.
    EXPECT_EQ(output_.stdout_text,
              fmt::format("Updated 1 mesh references in {}\n", (root_ / "Scenes/main.zerel").string()));
    // Saving must write to the link's target: renaming a new file over the path would turn the
    // link into a plain file and leave real.zerel stale.
    EXPECT_TRUE(fs::is_symlink(root_ / "Scenes/main.zerel"));
    EXPECT_EQ(run({"validate", p}), 0) << output_.stderr_text;

    const size_t objects = load_scene_file(root_ / "Scenes/real.zerel").value().objects.size();
    ASSERT_EQ(run({"import", p, (base_ / "src/tri.obj").string()}), 0) << output_.stderr_text;
    EXPECT_TRUE(fs::is_symlink(root_ / "Scenes/main.zerel"));
    // Counted in real.zerel itself, which shows that the imported object arrived behind the link;
    // the import adds exactly one.
    EXPECT_EQ(load_scene_file(root_ / "Scenes/real.zerel").value().objects.size(), objects + 1);
    bool imported = false;
    // The name of the folder that import creates is left open; any folder in the linked place that
    // holds a model.zerelasset will do.
    for (const auto& entry : fs::directory_iterator(root_ / "Library/Assets"))
        imported = imported || fs::exists(entry.path() / "model.zerelasset");
    EXPECT_TRUE(imported);
    EXPECT_EQ(run({"lods", p}), 0) << output_.stderr_text;
    EXPECT_EQ(output_.stderr_text, "");
}

TEST_F(ProjectLinks, TexturesThroughALinkSaySo) {
    fs::create_directories(outside_ / "Textures");
    std::ofstream(outside_ / "Textures/wood.png") << "png";
    // The target exists and holds wood.png, so the texture is refused for its place and not for
    // being absent. The link replaces the project's own Textures folder along with crate.png.
    link("Textures", outside_ / "Textures");
    Scene scene = load_scene_file(root_ / "Scenes/main.zerel").value();
    // Undoes the stale count from SetUp, leaving the texture as the one thing for validate to
    // object to.
    scene.objects[0].mesh->triangles -= 1;
    scene.objects[0].material.base_color_texture = "Textures/wood.png";
    ASSERT_TRUE(save_scene_file(scene, root_ / "Scenes/main.zerel").ok());
    EXPECT_EQ(run({"validate", root_.string()}), 1);
    EXPECT_EQ(output_.stderr_text, folder_warning("Textures") + leads_out("Textures/wood.png"));
}

TEST_F(ProjectLinks, AnAbsoluteSceneArgumentIsTheUsersChoice) {
    // The same file is refused in the table test when reached through a link in the project; named
    // by its absolute path it is accepted and may be rewritten.
    EXPECT_EQ(run({"fix-bounds", root_.string(), (outside_ / "Scenes/main.zerel").string()}), 0)
        << output_.stderr_text;
}

TEST_F(ProjectLinks, LoadWarningsArePrintedOncePerCommand) {
    const std::string p = root_.string();
    struct Case {
        std::string manifest;
        std::string cause;
    };
    const Case cases[] = {
        {"{", "Reading"},
        {R"({"name": "Yard", "start_scene": "Scenes/main.zerel", "asset_folders": ["/etc"]})",
         "asset_folders must be a project-relative path without '..'"},
        {R"({"name": "Yard", "start_scene": "Scenes/main.zerel", "asset_folders": ["../outside"]})",
         "asset_folders must be a project-relative path without '..'"},
    };
    const std::string warning = "; using the folder layout instead\n";
    for (const Case& c : cases) {
        // Opening truncates the previous manifest, and the temporary stream closes at the end of
        // the statement, so the commands read the complete new text.
        std::ofstream(root_ / "zerel-project.json") << c.manifest;
        for (const std::vector<std::string>& args : {std::vector<std::string>{"validate", p},
                                                     {"fix-bounds", p},
                                                     {"lods", p},
                                                     {"import", p, "none.obj"}}) {
            // The exit code is ignored on purpose: import is given a file that does not exist, and
            // only the warnings matter here.
            run(args);
            const std::string& err = output_.stderr_text;
            const size_t end = err.find(warning);
            EXPECT_TRUE(err.starts_with("warning: ") && end != std::string::npos) << args[0] << ": " << err;
            // The cause has to stand inside the warning, before its closing words. A cause that is
            // absent gives npos, the largest value, and fails this too.
            EXPECT_LT(err.find(c.cause), end) << err;
            // Searches on from just past the first match, so a second copy of the warning fails.
            // If there was no first match, end + 1 wraps to 0 and finds nothing, but the check
            // above has already failed.
            EXPECT_EQ(err.find(warning, end + 1), std::string::npos) << args[0] << ": " << err;
        }
    }
    // Commands that read no project print nothing of it.
    EXPECT_EQ(run({"mesh", "convert", (root_ / "Models/crate.zerelasset").string()}), 0);
    // The manifest on disk is still the last faulty one, so an empty stderr shows that it was not
    // read.
    EXPECT_EQ(output_.stderr_text, "");
}

}  // namespace
}  // namespace zerel::cli
