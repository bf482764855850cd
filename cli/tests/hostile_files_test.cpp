// The zerel_cli program given a pipe, a folder or a device where a scene or a
// model asset belongs: every command answers at once with an error naming
// the path, instead of waiting for a writer that never comes. A file that
// does not read, or cannot be written back, is named too.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/model/model_files.h"
#include "core/model/place_model.h"
#include "core/process/process.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/project_manifest.h"
#include "core/scene/scene_file.h"
#include "core/tests/model_fixture_models.h"

namespace zerel::cli {
namespace {

namespace fs = std::filesystem;

enum class Hostile { Pipe, Folder, Device };

class HostileFiles : public ::testing::Test {
protected:
    void SetUp() override {
        folder_.emplace(TempDir::create(fs::temp_directory_path(), TempName{"zerel-hostile-"}).value());
        root_ = fs::canonical(folder_->path());
        ProjectManifest manifest;
        manifest.name = "Yard";
        manifest.start_scene = "Scenes/main.zerel";
        ASSERT_TRUE(save_project_manifest(manifest, root_).ok());
        ASSERT_TRUE(save_scene_file(material_playground_scene(), root_ / "Scenes/main.zerel").ok());
        fs::create_directories(root_ / "Assets");
    }

    // A FIFO, a folder, or a link to /dev/zero at the project-relative path.
    void make(const std::string& relative, Hostile kind) {
        const fs::path path = root_ / relative;
        if (kind == Hostile::Pipe) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
        }
        if (kind == Hostile::Folder) fs::create_directory(path);
        if (kind == Hostile::Device) fs::create_symlink("/dev/zero", path);
    }

    std::optional<TempDir> folder_;
    fs::path root_;
};

TEST_F(HostileFiles, CommandsAnswerAtOnceNamingThePath) {
    struct Case {
        Hostile kind;
        std::vector<std::string> args;    // after the program; "{}" is the project folder
        std::vector<std::string> errors;  // parts of the standard error; "{}" is the project folder
    };
    const std::string not_regular = "{}/Scenes/bad.zerel is not a regular file";
    const std::string asset_not_regular =
        "error: Assets/m.zerelasset: {}/Assets/m.zerelasset is not a regular file";
    const Case cases[] = {
        {Hostile::Pipe, {"validate", "{}", "Scenes/bad.zerel"}, {not_regular}},
        {Hostile::Folder, {"validate", "{}", "Scenes/bad.zerel"}, {not_regular}},
        {Hostile::Device,
         {"validate", "{}", "Scenes/bad.zerel"},
         {"Scenes/bad.zerel leads out of the project folder {}"}},
        {Hostile::Pipe, {"fix-bounds", "{}", "Scenes/bad.zerel"}, {not_regular}},
        {Hostile::Folder, {"fix-bounds", "{}", "Scenes/bad.zerel"}, {not_regular}},
        {Hostile::Device,
         {"fix-bounds", "{}", "Scenes/bad.zerel"},
         {"Scenes/bad.zerel leads out of the project folder {}"}},
        // Every scene is read for its alpha-tested parts: a pipe among them is passed over.
        {Hostile::Pipe,
         {"lods", "{}"},
         {"warning: {}/Scenes/bad.zerel could not be read", asset_not_regular}},
        {Hostile::Pipe, {"lods", "{}", "Assets/m.zerelasset"}, {asset_not_regular}},
        {Hostile::Device,
         {"lods", "{}", "Assets/m.zerelasset"},
         {"{}/Assets/m.zerelasset is not a regular file"}},
    };
    for (const Case& c : cases) {
        for (const char* path : {"Scenes/bad.zerel", "Assets/m.zerelasset"}) {
            std::error_code ignored;
            fs::remove(root_ / path, ignored);
            make(path, c.kind);
        }
        std::vector<std::string> args;
        for (const std::string& arg : c.args) args.push_back(arg == "{}" ? root_.string() : arg);
        SCOPED_TRACE(fmt::format("{}", fmt::join(args, " ")));
        Result<ProcessOutput> run = run_process({.program = ZEREL_CLI_PATH, .args = args});
        ASSERT_TRUE(run.ok()) << run.error().one_line();
        EXPECT_EQ(run->exit_code, 1);
        for (const std::string& error : c.errors) {
            const std::string expected = fmt::format(fmt::runtime(error), root_.string());
            EXPECT_NE(run->stderr_bytes.find(expected), std::string::npos) << run->stderr_bytes;
        }
    }
}

// A scene file that is there but does not read: each command that loads it says which file failed, not
// only where in it.
TEST_F(HostileFiles, DamagedSceneIsNamed) {
    const std::vector<std::vector<std::string>> commands = {
        {"validate", "{}", "Scenes/bad.zerel"},
        {"fix-bounds", "{}", "Scenes/bad.zerel"},
        {"place-generator", "{}", "Scenes/bad.zerel", "grid"},
        {"place-generator", "{}", "Scenes/new.zerel", "grid", "--template", "Scenes/bad.zerel"},
        {"export", "{}", "--scene", "Scenes/bad.zerel", "--output", "{}/Builds/out"},
    };
    const std::string damaged[] = {"not a scene", R"({"objects": 7})", std::string("{\"obj", 4)};
    for (const std::string& content : damaged) {
        std::ofstream(root_ / "Scenes/bad.zerel", std::ios::binary | std::ios::trunc) << content;
        for (const std::vector<std::string>& command : commands) {
            std::vector<std::string> args;
            for (const std::string& arg : command) {
                args.push_back(fmt::format(fmt::runtime(arg), root_.string()));
            }
            SCOPED_TRACE(fmt::format("{} with {}", fmt::join(args, " "), content));
            Result<ProcessOutput> run = run_process({.program = ZEREL_CLI_PATH, .args = args});
            ASSERT_TRUE(run.ok()) << run.error().one_line();
            EXPECT_EQ(run->exit_code, 1);
            const std::string named = fmt::format("Reading {}/Scenes/bad.zerel", root_.string());
            EXPECT_NE(run->stderr_bytes.find(named), std::string::npos) << run->stderr_bytes;
        }
    }
}

// A scene or model asset a command rewrites, or the model an import writes, that cannot be written (here
// the file size limit is 0, as on a full disk): the error names the file, the files the command reads keep
// their bytes, and no temporary file is left beside them.
TEST_F(HostileFiles, FailedWriteIsNamed) {
    Scene scene = material_playground_scene();
    ASSERT_TRUE(save_model_asset(test::fixture_model(1), root_ / "Assets/m.zerelasset", true).ok());
    ASSERT_TRUE(place_model_asset(test::fixture_model(1), "Assets/m.zerelasset", scene).ok());
    scene.objects.back().mesh->triangles += 1;  // stale, so that fix-bounds rewrites the scene
    ASSERT_TRUE(save_scene_file(scene, root_ / "Scenes/main.zerel").ok());
    std::ofstream(root_ / "box.obj") << "v 0 0 0\nv 1 0 0\nv 1 1 0\nf 1 2 3\n";
    struct Case {
        std::vector<std::string> args;  // after the program; "{}" is the project folder
        const char* file;               // the file the command reads and would rewrite
        const char* named;              // what its failure names; "{}" is the project folder
    };
    const Case cases[] = {
        {{"fix-bounds", "{}", "Scenes/main.zerel"}, "Scenes/main.zerel", "Saving {}/Scenes/main.zerel"},
        {{"place-generator", "{}", "Scenes/main.zerel", "grid", "--input", "source=1"},
         "Scenes/main.zerel",
         "Saving {}/Scenes/main.zerel"},
        {{"mesh", "convert", "{}/Assets/m.zerelasset", "--json"},
         "Assets/m.zerelasset",
         "Writing model {}/Assets/m.zerelasset"},
        {{"import", "{}", "{}/box.obj", "{}/Scenes/main.zerel"}, "Scenes/main.zerel", "Writing Assets/box-"},
    };
    for (const Case& c : cases) {
        const fs::path file = root_ / c.file;
        const std::string before = read_file_limited(file, kMiB).value();
        std::vector<std::string> args = {"-c", R"(trap "" XFSZ; ulimit -f 0; exec "$0" "$@")", ZEREL_CLI_PATH};
        for (const std::string& arg : c.args) args.push_back(fmt::format(fmt::runtime(arg), root_.string()));
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
        Result<ProcessOutput> run = run_process({.program = "/bin/sh", .args = args});
        ASSERT_TRUE(run.ok()) << run.error().one_line();
        EXPECT_EQ(run->exit_code, 1);
        const std::string named = fmt::format(fmt::runtime(c.named), root_.string());
        EXPECT_NE(run->stderr_bytes.find(named), std::string::npos) << run->stderr_bytes;
        EXPECT_EQ(read_file_limited(file, kMiB).value(), before);
        for (const auto& entry : fs::directory_iterator(file.parent_path()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".zerel-")) << entry.path();
    }
    std::vector<std::string> assets;
    for (const auto& entry : fs::directory_iterator(root_ / "Assets")) assets.push_back(entry.path().filename());
    EXPECT_EQ(assets, std::vector<std::string>{"m.zerelasset"}) << "a failed import keeps no bundle";
}

}  // namespace
}  // namespace zerel::cli
