// Desktop commands against stub programs on PATH: xdg-open and the IDE get an
// argument vector (never a shell), outside paths are refused, and every
// child is reaped. Also the editor-state and script commands.
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "editor/tests/cmd_scene_support.h"
#include "tests/eventually.h"

namespace zerel::command_testing {
namespace {

namespace fs = std::filesystem;

class DesktopTest : public CommandFixture {
protected:
    void SetUp() override {
        CommandFixture::SetUp();
        // The real desktop host, with stub programs that record their arguments.
        command_hosts(*app).desktop = std::make_shared<SystemDesktopHost>();
        bin = folder.path() / "bin";
        fs::create_directories(bin);
        for (const char* program : {"xdg-open", "stub-ide"}) {
            write_text(
                bin / program,
                // Written whole, then renamed: the test never reads a half-written record.
                fmt::format("#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '{0}/{1}.part'\n"
                            "mv '{0}/{1}.part' '{0}/{1}.args'\n",
                            folder.path().string(), program));
            fs::permissions(bin / program, fs::perms::owner_all);
        }
        env.set("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
    }

    std::string recorded(const char* program) {
        fs::path file = folder.path() / (std::string(program) + ".args");
        // A loaded machine may take long to start the stub; the wait ends as soon as it has written.
        EXPECT_TRUE(
            eventually([&] { return fs::exists(file); }, file.string(), std::chrono::milliseconds(10)));
        Result<std::string> text = read_file_limited(file, 4096);
        return text.ok() ? *text : std::string();
    }

    // True once no child of this process is left: a zombie is only peeked at
    // (the command's own reaper must collect it), so this never reaps.
    static bool no_children_left() {
        return eventually(
            [] {
                siginfo_t info{};
                return waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD;
            },
            "every child to end", std::chrono::milliseconds(10));
    }

    fs::path bin;
};

TEST_F(DesktopTest, RevealStartsXdgOpenWithAnArgumentVector) {
    fs::create_directories(project / "Odd; name $(x)");
    write_text(project / "Odd; name $(x)" / "a b.png", "x");
    ok("file.reveal", R"({"path": "Odd; name $(x)/a b.png"})");
    EXPECT_EQ(recorded("xdg-open"), (project / "Odd; name $(x)").string() + "\n");
    EXPECT_TRUE(no_children_left());
}

TEST_F(DesktopTest, OutsidePathsAreRefused) {
    for (const char* arguments :
         {R"({"path": "../elsewhere"})", R"({"path": "Scenes/../../x"})", R"({"path": "/etc"})"})
        EXPECT_FALSE(run("file.reveal", arguments).ok()) << arguments;
    EXPECT_FALSE(run("docs.open", R"({"file": "../../etc/passwd"})").ok());
    EXPECT_FALSE(fs::exists(folder.path() / "xdg-open.args"));
}

TEST_F(DesktopTest, AMissingFileManagerIsReported) {
    env.set("PATH", (folder.path() / "empty").c_str());
    std::string failure = message_of(run("file.reveal", R"({"path": "Scenes"})"));
    EXPECT_EQ(failure,
              "Reveal " + (project / "Scenes").string() + ": Starting xdg-open: No such file or directory");
}

TEST_F(DesktopTest, DocsOpenTheEnginesPage) {
    ok("docs.open", R"({"file": "mcp.md"})");
    std::string args = recorded("xdg-open");
    EXPECT_TRUE(args.ends_with("/docs/mcp.md\n")) << args;
    EXPECT_TRUE(no_children_left());
}

// The opener the install step brings (not a stub): with no desktop it hands the page to $BROWSER.
TEST_F(DesktopTest, DocsOpenThroughTheInstalledOpener) {
    env.set("PATH", "/usr/bin:/bin");
    env.set("DISPLAY", nullptr);
    env.set("WAYLAND_DISPLAY", nullptr);
    env.set("XDG_CURRENT_DESKTOP", nullptr);
    env.set("BROWSER", (bin / "stub-ide").c_str());
    ok("docs.open", R"({"file": "export.md"})");
    std::string args = recorded("stub-ide");
    EXPECT_TRUE(args.ends_with("/docs/export.md\n")) << args;
    EXPECT_TRUE(no_children_left());
}

TEST_F(DesktopTest, IdeOpenStartsTheConfiguredProgramAndReapsIt) {
    env.set("ZEREL_IDE", "stub-ide");
    write_text(project / "Scripts" / "Player.cs", "class Player {}");
    ok("script.open", R"({"path": "Scripts/Player.cs"})");
    EXPECT_EQ(app->script_text, "class Player {}");
    ok("ide.open");
    EXPECT_EQ(recorded("stub-ide"), (project / "Scripts" / "Player.cs").string() + "\n");
    EXPECT_EQ(app->last_activity->text, "Opened Player.cs in the IDE");
    EXPECT_TRUE(no_children_left());
}

TEST_F(DesktopTest, EditorStateCommands) {
    ok("gizmo.tool", R"({"tool": "rotate", "space": "local"})");
    EXPECT_EQ(compact(ok("create.placement", R"({"at_cursor": true, "as_child": 3})")),
              R"({"as_child":false,"at_cursor":true})");
    ok("window.show", R"({"window": "console"})");
    EXPECT_EQ(message_of(run("window.show", R"({"window": "nowhere"})")), "Unknown window nowhere");
    ok("window.show", R"({"window": "palette"})");
    EXPECT_TRUE(app->palette_open);
    ok("window.show", R"({"window": "palette"})");  // the same toggle as Ctrl+P
    EXPECT_FALSE(app->palette_open);
    EXPECT_EQ(message_of(run("mcp.access", R"({"enabled": true})")),
              "MCP startup: MCP access is not available yet");
    EXPECT_EQ(compact(ok("mcp.access", R"({"enabled": false})")), R"({"enabled":false})");
    EXPECT_TRUE(ok("view.frame_all").as_object().contains("target"));
    CommandHosts& hosts = command_hosts(*app);
    EXPECT_EQ(hosts.gizmo_tool, "rotate");
    EXPECT_EQ(hosts.gizmo_space, "local");
    EXPECT_TRUE(hosts.create_at_cursor);
    EXPECT_FALSE(hosts.create_as_child);
    EXPECT_EQ(app->bottom_tab, editor::kConsoleTab);

    EXPECT_EQ(message_of(run("script.backend", R"({"language": "rust"})")),
              "This project has no Rust scripts");
    write_text(project / "RustScripts" / "Cargo.toml", "[package]\n");
    ok("script.backend", R"({"language": "rust"})");
    EXPECT_EQ(app->selected_script_backend, ScriptBackend::Rust);

    write_text(project / "Scripts" / "Player.cs", "old");
    ok("script.open", R"({"path": "Scripts/Player.cs"})");
    app->script_text = "new";
    app->script_modified = true;
    ok("script.save");
    EXPECT_FALSE(app->script_modified);
    EXPECT_EQ(*read_file_limited(project / "Scripts" / "Player.cs", 100), "new");
}

}  // namespace
}  // namespace zerel::command_testing
