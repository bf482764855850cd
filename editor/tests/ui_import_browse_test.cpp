// The import window's Browse…: the picked files go to the import, a picker
// failure is reported, a cancel does nothing, and no pick starts while an
// import runs.
#include <gtest/gtest.h>

#include "editor/tests/cmd_scene_support.h"
#include "editor/tests/ui_shell_fixture.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

class ImportBrowse : public ShellInput {};

TEST_F(ImportBrowse, PickedFilesGoToTheImport) {
    const fs::path tree = folder.path() / "a tree.glb", rock = folder.path() / "rock.png";
    write_text(tree, "glTF");
    write_text(rock, "png");
    host.dialogs->file_answers.push_back(Error("The file picker needs the zenity program: not found"));
    host.dialogs->file_answers.push_back(std::vector<fs::path>());  // cancelled
    host.dialogs->file_answers.push_back(std::vector<fs::path>{tree, rock});
    // An import that runs until the test ends.
    auto imports = std::make_shared<command_testing::FakeImports>();
    command_hosts(*app).imports = imports;
    ui.import_window_open = true;
    frame();
    frame();

    click("Browse imports");
    ASSERT_FALSE(app->toasts.empty());
    EXPECT_EQ(app->toasts.back().message, "The file picker needs the zenity program: not found");
    EXPECT_EQ(app->toasts.back().kind, ToastKind::Error);
    click("Browse imports");
    EXPECT_TRUE(imports->started.empty());
    click("Browse imports");
    ASSERT_EQ(imports->started.size(), 1u);
    EXPECT_EQ(imports->started[0], (std::vector<fs::path>{tree, rock}));

    ASSERT_EQ(host.dialogs->filters.size(), 3u);
    EXPECT_EQ(host.dialogs->titles.back(), "Import assets");
    EXPECT_EQ(host.dialogs->filters[0].name, "Models, images and audio");
    EXPECT_EQ(host.dialogs->filters[0].extensions,
              (std::vector<std::string>{"glb", "gltf", "obj", "png", "jpg", "jpeg", "tga", "bmp", "webp",
                                        "wav", "ogg", "mp3", "flac"}));

    // The import runs: the button is disabled, no picker opens and the progress shows.
    frame();
    EXPECT_TRUE(harness.find("Import progress"));
    click("Browse imports");
    EXPECT_EQ(host.dialogs->filters.size(), 3u);
}

}  // namespace
}  // namespace zerel::editor
