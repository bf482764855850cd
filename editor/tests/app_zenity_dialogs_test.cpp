// The zenity pickers: the argument vector they hand over, the newline-separated
// answer, a cancel, and the failures that must reach the user.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "core/fs/read_file.h"
#include "core/tests/scoped_env.h"
#include "core/tests/test_folder.h"
#include "editor/app/zenity_dialogs.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

// Answers each request with the output the test sets, keeping the request.
struct ScriptedRunner final : ProcessRunner {
    // The request is kept before the answer is given, so it can be inspected even when the answer
    // is an error. The answer stays in force for later calls until a test replaces it.
    Result<ProcessOutput> run(const ProcessRequest& request) override {
        requests.push_back(request);
        return answer;
    }
    Result<ProcessOutput> answer = ProcessOutput{};
    std::vector<ProcessRequest> requests;
};

ProcessOutput exited(int code, std::string out, std::string err = "") {
    ProcessOutput output;
    output.exit_code = code;
    output.stdout_bytes = std::move(out);
    output.stderr_bytes = std::move(err);
    return output;
}

TEST(ZenityDialogs, PickFilesHandsOverAnArgumentVectorAndSplitsLines) {
    auto runner = std::make_shared<ScriptedRunner>();
    // The test keeps its own pointer to the runner to change answers and read requests while the
    // dialogs use it.
    ZenityFileDialogs dialogs(runner);
    struct Case {
        const char* name;
        Result<ProcessOutput> output;
        std::vector<fs::path> picked;
        // Null means that the call must succeed, possibly with an empty list.
        const char* error;
    };
    // Exit code 1 with no output is a cancel and gives an empty list, not an error. The lone
    // newline shows that empty lines are not turned into paths. Of a failing program's stderr only
    // the first line reaches the message, so "more" is dropped.
    const Case cases[] = {
        {"two files, one with blanks and a semicolon",
         exited(0, "/home/u/My models/tree; v2.glb\n/home/u/rock.png\n"),
         {"/home/u/My models/tree; v2.glb", "/home/u/rock.png"},
         nullptr},
        {"no final newline", exited(0, "/a.wav"), {"/a.wav"}, nullptr},
        {"cancelled", exited(1, ""), {}, nullptr},
        {"nothing chosen", exited(0, "\n"), {}, nullptr},
        {"the program fails",
         exited(255, "", "Gtk-WARNING: cannot open display\nmore"),
         {},
         "The file picker failed: Gtk-WARNING: cannot open display"},
        {"the program is missing",
         Error("Starting zenity: No such file or directory"),
         {},
         "The file picker needs the zenity program: Starting zenity: No such file or directory"},
    };
    const FileFilter filter{"Models, images and audio", {"glb", "png"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        runner->answer = c.output;
        Result<std::vector<fs::path>> picked = dialogs.pick_files("Import assets", filter);
        if (c.error) {
            ASSERT_FALSE(picked.ok());
            EXPECT_EQ(picked.error().one_line(), c.error);
            // A failed result holds no list to compare, so the case ends here.
            continue;
        }
        ASSERT_TRUE(picked.ok()) << picked.error().one_line();
        EXPECT_EQ(*picked, c.picked);
    }
    const ProcessRequest& request = runner->requests.back();
    EXPECT_EQ(request.program, "zenity");
    // The separator is a real newline inside one argument. It keeps a path such as "tree; v2.glb"
    // whole, where splitting at blanks or semicolons would break it.
    EXPECT_EQ(request.args, (std::vector<std::string>{
                                "--file-selection", "--multiple", "--separator=\n", "--title=Import assets",
                                "--file-filter=Models, images and audio | *.glb *.png"}));
}

TEST(ZenityDialogs, PickFolderStartsInTheFolderAndCancelGivesNothing) {
    auto runner = std::make_shared<ScriptedRunner>();
    ZenityFileDialogs dialogs(runner);
    runner->answer = exited(0, "/home/u/games\n");
    EXPECT_EQ(dialogs.pick_folder("Export game into", "/home/u"), fs::path("/home/u/games"));
    // The start folder gains a final slash, which makes zenity open inside /home/u rather than
    // select "u" in its parent.
    EXPECT_EQ(runner->requests.back().args,
              (std::vector<std::string>{"--file-selection", "--directory", "--title=Export game into",
                                        "--filename=/home/u/"}));
    std::vector<std::string> reported;
    dialogs.report_failure = [&](std::string text) { reported.push_back(std::move(text)); };
    runner->answer = exited(1, "");
    // A cancel and a failure both return nullopt; only the `report_failure` callback tells them
    // apart, so it must stay silent here and speak in the next case.
    EXPECT_EQ(dialogs.pick_folder("Export game into", ""), std::nullopt);
    EXPECT_EQ(runner->requests.back().args.size(), 3u);  // no start folder
    EXPECT_TRUE(reported.empty());
    runner->answer = Error("Starting zenity: No such file or directory");
    EXPECT_EQ(dialogs.pick_folder("Open ZEREL project", "/home/u"), std::nullopt);
    EXPECT_EQ(reported,
              (std::vector<std::string>{
                  "The file picker needs the zenity program: Starting zenity: No such file or directory"}));
}

TEST(ZenityDialogs, TheRealProgramGetsEachArgumentWhole) {
    TempDir folder = test_folder();
    ScopedEnv env;
    const fs::path bin = folder.path() / "bin";
    write_text(bin / "zenity", "#!/bin/sh\nfor a in \"$@\"; do printf '[%s]' \"$a\"; done > '" +
                                   (folder.path() / "args").string() +
                                   "'\nprintf '/x/a b.glb\\n/x/c.ogg\\n'\n");
    // Without the execute permission the script could not be started as a program.
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    // The script's folder comes first, so it is found ahead of an installed zenity.
    env.set("PATH", (bin.string() + ":/usr/bin:/bin").c_str());
    ZenityFileDialogs dialogs(std::make_shared<SystemProcessRunner>());
    Result<std::vector<fs::path>> picked = dialogs.pick_files("Import assets", {"Audio", {"ogg"}});
    ASSERT_TRUE(picked.ok()) << picked.error().one_line();
    EXPECT_EQ(*picked, (std::vector<fs::path>{"/x/a b.glb", "/x/c.ogg"}));
    // The line break in the expected text is the separator's own newline, passed through intact. A
    // file that cannot be read compares as empty and fails.
    EXPECT_EQ(
        read_file_limited(folder.path() / "args", 4096).value_or(""),
        "[--file-selection][--multiple][--separator=\n][--title=Import assets][--file-filter=Audio | *.ogg]");
}

}  // namespace
}  // namespace zerel::editor
