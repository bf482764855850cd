// The Export game window driven through synthetic input on an editor without
// a window: its defaults, the folder rule, the Export button's checks, and a
// whole export started from it.
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "core/fs/read_file.h"
#include "editor/command/command_hosts.h"
#include "editor/export/export_task.h"
#include "editor/tests/ui_shell_fixture.h"
#include "editor/ui/export/export_dialog.h"
#include "tests/eventually.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

class ExportDialog : public ShellInput {
protected:
    // Opened as the palette entry opens it.
    void open() {
        command_hosts(*app).dialog_request = "export";
        frame();
        frame();
    }
};

TEST_F(ExportDialog, OpensWithTheProjectNameAndTheDefaultFolder) {
    open();
    ASSERT_TRUE(app->export_dialog_open);
    const std::string name = project_name(app->project_root);
    EXPECT_EQ(app->export_name, name);
    EXPECT_EQ(app->export_output,
              default_export_folder(app->project_root, name, app->export_target).string());
    // A typed name stays when the window opens again; the folder follows it.
    app->export_dialog_open = false;
    app->export_name = "Court";
    open();
    EXPECT_EQ(app->export_name, "Court");
    EXPECT_EQ(app->export_output, (app->project_root / "Builds" / "Court-linux-x64").string());
    // A chosen folder is kept whatever the target becomes.
    click("Folder");
    play(R"([{"text":"x"}])");
    frame();
    EXPECT_TRUE(app->export_output_edited);
    const std::string typed = app->export_output;
    EXPECT_NE(typed, (app->project_root / "Builds" / "Court-linux-x64").string());
    click("Target");
    frame();
    click("Windows x64");
    frame();
    EXPECT_EQ(app->export_target.id, "windows-x64");
    EXPECT_EQ(app->export_output, typed);
}

TEST_F(ExportDialog, BlankFieldsKeepExportDisabledAndValuesAreTrimmed) {
    open();
    app->export_name = "  \t";
    frame();
    click("Export");
    EXPECT_TRUE(ran.empty());
    app->export_name = "  Court ";
    app->export_output = " relative/out ";
    app->export_output_edited = true;
    frame();
    click("Export");
    ASSERT_EQ(ran.size(), 1u);
    EXPECT_EQ(ran[0], R"(export {"name":"Court","output":"relative/out","target":"linux-x64"})");
    // The command's refusal is its own error; the window stays open.
    EXPECT_TRUE(app->export_dialog_open);
    EXPECT_EQ(last_toast(), "output must be an absolute folder");
}

TEST(ExportDialogText, FirstLineOfAFailure) {
    const std::pair<const char*, const char*> cases[] = {
        {"one", "one"}, {"one\ntwo", "one"}, {"one\r\ntwo", "one"}, {"", ""}, {"\nsecond", ""}};
    for (const auto& [text, line] : cases) EXPECT_EQ(first_line(text), line) << text;
}

// The whole export from the window: the button, the running line, then the
// outcome the window shows and the folder it names.
TEST_F(ExportDialog, ExportsTheGameAndShowsWhereItWent) {
    open();
    const fs::path out = folder.path() / "out" / "Court";
    app->export_name = "Court";
    app->export_output = out.string();
    app->export_output_edited = true;
    frame();
    click("Export");
    ASSERT_TRUE(app->export_job) << last_toast();
    frame();
    EXPECT_TRUE(harness.find("Export progress"));
    ASSERT_TRUE(eventually(
        [&] {
            poll_export(*app);
            return !app->export_job;
        },
        "the export to finish", std::chrono::milliseconds(10)));
    frame();
    ASSERT_TRUE(app->export_result);
    EXPECT_TRUE(app->export_result->ok) << app->export_result->text;
    // The outcome line lies inside the window, not below its edge.
    frame();
    const std::optional<ImRect> done = harness.find("Export done");
    ASSERT_TRUE(done);
    const ImGuiWindow* window = ImGui::FindWindowByName("Export game");
    ASSERT_NE(window, nullptr);
    EXPECT_LE(done->Max.y, window->InnerClipRect.Max.y + 0.5f);
    EXPECT_EQ(app->export_result->text, (out / "Court").string());
    EXPECT_TRUE(fs::is_regular_file(out / "zerel-game.json"));
    EXPECT_TRUE(fs::is_regular_file(out / "game/Scenes/main.zerel"));
}

// A long progress line and a long failure line wrap inside the window.
TEST_F(ExportDialog, LongLinesStayInsideTheWindow) {
    open();
    const std::string long_path = "/a/folder/" + std::string(200, 'x') + "/player";
    const auto inside = [&](const char* item) {
        frame();
        frame();
        const std::optional<ImRect> line = harness.find(item);
        ASSERT_TRUE(line) << item;
        const ImGuiWindow* window = ImGui::FindWindowByName("Export game");
        ASSERT_NE(window, nullptr);
        EXPECT_LE(line->Max.x, window->InnerClipRect.Max.x + 0.5f) << item;
        EXPECT_LE(line->Max.y, window->InnerClipRect.Max.y + 0.5f) << item;
    };
    app->export_result = ExportOutcome{false, "This ZEREL installation has no player (" + long_path + ")"};
    inside("Export failure");
    app->export_result = ExportOutcome{true, long_path};
    inside("Export done");
}

}  // namespace
}  // namespace zerel::editor
