// Project listings, read_file, logs, jobs, build diagnostics and the scene
// validation report through the command layer.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "editor/command/command_handlers.h"
#include "editor/tests/cmd_object_support.h"

namespace zerel::editor {
namespace {

using command_testing::compact;

// Adds file writing to CommandFixture. A test puts files below the project folder and then sends
// commands: run gives back the reply as text, with failures starting with "error: ", while answer
// gives a parsed value for checks on single fields.
class InspectProjectTest : public CommandFixture {
protected:
    // An ofstream does not create folders, so the parents are made first. Binary mode keeps the
    // byte count exact, which the 1 MiB cases rely on, and the temporary stream closes at the end
    // of its statement, so the text is on disk before the next command runs.
    void write(const std::filesystem::path& relative, std::string_view text = "x") {
        std::filesystem::create_directories((project / relative).parent_path());
        std::ofstream(project / relative, std::ios::binary) << text;
    }
};

TEST_F(InspectProjectTest, ListFilesSkipsHiddenBuildFoldersAndLinks) {
    // Scripts/bin/Debug/x.dll shows that bin is skipped below the top level too, not just directly
    // in the project.
    for (std::string_view skipped : {"node_modules/a.js", "target/debug/x", "bin/tool", "obj/o.o",
                                     ".zerel/state", "Scripts/bin/Debug/x.dll", ".hidden"}) {
        write(skipped);
    }
    write("bin");  // the name alone is skipped, file or folder
    // The folder made for bin/tool has to go before a plain file can take the same name.
    std::filesystem::remove_all(project / "bin");
    write("bin");
    write("Scripts/Player.cs");
    write("Assets/Textures/wall.png");
    // If the link were followed, Linked/Player.cs would turn up as an extra path; the expected
    // list has the script once, under Scripts.
    std::filesystem::create_symlink(project / "Scripts", project / "Linked");
    std::string deep = "Deep";
    // The file of level n lies inside n folders: f1.txt in Deep, f2.txt in Deep/d, and f17.txt in
    // Deep followed by sixteen d folders.
    for (int level = 1; level <= 17; ++level) {
        write(std::filesystem::path(deep) / fmt::format("f{}.txt", level));
        deep += "/d";
    }
    const JsonValue page = answer("project.list_files", R"({"limit":500})");
    std::vector<std::string> paths;
    for (const JsonValue& item : at(page, "items").as_array()) paths.push_back(item.as_string());
    std::vector<std::string> expected = {"Assets/Textures/wall.png"};
    std::string folder = "Deep";
    for (int level = 1; level <= 17; ++level) {
        expected.push_back(fmt::format("{}/f{}.txt", folder, level));
        // The append also runs after the last push, so folder ends one "/d" longer than the folder
        // of f17.txt. The erase below cuts these two characters off to rebuild that path.
        folder += "/d";
    }
    // This test does not write the main scene; it is already in the project the fixture supplies.
    expected.push_back("Scenes/main.zerel");
    expected.push_back("Scripts/Player.cs");
    // The list was not built in sorted order: Deep/d/f2.txt sorts before Deep/f1.txt, because 'd'
    // comes before 'f'.
    std::sort(expected.begin(), expected.end());
    // Files 16 folder levels below the project are listed, 17 are not.
    expected.erase(std::find(expected.begin(), expected.end(),
                             fmt::format("{}/f17.txt", folder.substr(0, folder.size() - 2))));
    EXPECT_EQ(paths, expected);
}

TEST_F(InspectProjectTest, ListFilesFailsPastOneHundredThousandEntries) {
    std::filesystem::create_directories(project / "Many" / "z");
    // The loop makes exactly 100,000 files, so what comes on top, such as the folder z and the
    // main scene, takes the project past the limit.
    for (int i = 0; i < 100000; ++i) {
        const std::string name = (project / "Many" / fmt::format("{}", i)).string();
        const int fd = ::open(name.c_str(), O_CREAT | O_WRONLY, 0600);
        // Stops at the first file that can't be created; otherwise a full disk would show up later
        // as a puzzling listing result. Each descriptor is closed at once, since a process can
        // hold just a limited number.
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    // Too many entries fail the whole command; it does not answer with a shortened list.
    EXPECT_EQ(run("project.list_files", "{}"), "error: Project file listing exceeds 100,000 entries");
}

TEST_F(InspectProjectTest, ReadFileLimits) {
    // 1048576 is 1024 * 1024, the largest size still read. The next file is one byte longer and is
    // refused.
    write("Notes/exact.txt", std::string(1048576, 'a'));
    write("Notes/over.txt", std::string(1048577, 'a'));
    // The byte 0xff never occurs in UTF-8, so this file fails at its first byte.
    write("Notes/bad.txt", "\xff\xfe");
    write(".zerel/secret.txt", "s");
    // A blocking open of a pipe for reading waits for a writer, and there is none here. If
    // read_file opened it that way before looking at the file type, the test would hang instead of
    // failing.
    ASSERT_EQ(::mkfifo((project / "Notes" / "pipe").c_str(), 0600), 0);
    EXPECT_EQ(at(answer("project.read_file", R"({"path":"Notes/exact.txt"})"), "text").as_string().size(),
              1048576u);
    struct Case {
        std::string_view path, expected;
    };
    const Case cases[] = {
        {"Notes/over.txt", "error: Text file exceeds 1 MiB"},
        {".zerel/secret.txt", "error: Hidden project state is not exposed"},
        {"../x", "error: Path must be relative to the project without traversal"},
        {"Notes/pipe", "error: Notes/pipe is not a regular file"},
        {"Notes/bad.txt", "error: Notes/bad.txt is not valid UTF-8"},
    };
    for (const Case& c : cases) {
        // Doubled braces are literal ones in fmt, so the path ../x is sent as {"path":"../x"}.
        EXPECT_EQ(run("project.read_file", fmt::format(R"({{"path":"{}"}})", c.path)), c.expected) << c.path;
    }
    // The wording for a missing file is left open; it just has to be an error.
    EXPECT_NE(run("project.read_file", R"({"path":"Notes/missing.txt"})").find("error:"), std::string::npos);
}

TEST_F(InspectProjectTest, SceneAndAssetListings) {
    write("Scenes/a.zerel");
    write("Scenes/b.prail");
    write("Scenes/c.txt");
    // The extension is compared with its case: D.ZEREL is missing from the expected scenes
    // although a.zerel is listed.
    write("Scenes/D.ZEREL");
    EXPECT_EQ(run("scene.list", "{}"),
              R"({"scenes":["Scenes/a.zerel","Scenes/b.prail","Scenes/main.zerel"]})");
    for (std::string_view name : {"a.png", "b.png", "c.png", "d.wav", "e.ogg"})
        write(std::filesystem::path("Assets") / name);
    write("Assets/.hidden.png");
    // next_offset is the offset plus the items returned, here 0 + 2, as long as more remain. The
    // total of 5 also shows that .hidden.png is not counted.
    EXPECT_EQ(run("asset.list", R"({"limit":2})"),
              R"({"items":["Assets/a.png","Assets/b.png"],"next_offset":2,"total":5})");
    // Offset 4 of 5 leaves one item, and a null next_offset marks the end.
    EXPECT_EQ(run("asset.list", R"({"limit":2,"offset":4})"),
              R"({"items":["Assets/e.ogg"],"next_offset":null,"total":5})");
    // The query ignores case, and total counts the matches, not the five assets.
    EXPECT_EQ(run("asset.list", R"({"query":"D.WAV"})"),
              R"({"items":["Assets/d.wav"],"next_offset":null,"total":1})");
}

TEST_F(InspectProjectTest, LogsPageByIdAfterTheRingWrapped) {
    app->console_log.clear();
    // Restarting the sequence makes the id of each entry equal the number in its text, whatever
    // was logged before.
    app->console_sequence = 0;
    for (int i = 1; i <= 350; ++i) app->push_notification(fmt::format("line {}", i), i % 50 == 0);
    // Entries 11 to 50 were dropped, so the page starts at 51 instead of 11. Without a limit it
    // holds 100 entries, 51 to 150, and next_after is the last of them.
    const JsonValue after_ten = answer("logs.get", R"({"after":10})");
    const JsonArray& logs = at(after_ten, "logs").as_array();
    ASSERT_EQ(logs.size(), 100u);
    EXPECT_EQ(compact(logs.front()), R"({"error":false,"id":51,"message":"line 51"})");
    EXPECT_EQ(compact(at(after_ten, "next_after")), "150");
    EXPECT_EQ(compact(at(after_ten, "latest")), "350");
    // With nothing newer the cursor stays at 350, so a caller can go on polling with the same
    // value.
    EXPECT_EQ(run("logs.get", R"({"after":350})"), R"({"latest":350,"logs":[],"next_after":350})");
    // Seven errors were pushed, but id 50 fell out of the log, which leaves six.
    const JsonValue errors = answer("logs.get", R"({"errors_only":true,"limit":300})");
    std::vector<uint64_t> ids;
    for (const JsonValue& entry : at(errors, "logs").as_array()) ids.push_back(at(entry, "id").as_unsigned());
    EXPECT_EQ(ids, (std::vector<uint64_t>{100, 150, 200, 250, 300, 350}));
}

TEST_F(InspectProjectTest, JobsAreEvictedAfterSixtyFourNewerOnes) {
    const uint64_t first = app->start_job("import");
    EXPECT_EQ(run("job.get", fmt::format(R"({{"job_id":{}}})", first)),
              fmt::format(R"({{"id":{},"kind":"import","status":"running"}})", first));
    // The first job is never finished, so being in the running state does not protect a job from
    // eviction.
    for (int i = 0; i < 64; ++i) app->start_job("build");
    EXPECT_EQ(run("job.get", fmt::format(R"({{"job_id":{}}})", first)), "error: Unknown or evicted job");
}

TEST_F(InspectProjectTest, BuildDiagnosticsCountErrors) {
    EXPECT_EQ(run("build.diagnostics", "{}"), R"({"diagnostics":[],"errors":0})");
    // The last value marks an error. One of the three entries has it set, so errors is 1 while the
    // list still holds three.
    app->build_messages = {{"src/lib.rs", "bad", 3, 1, true},
                           {"src/lib.rs", "unused", 4, 2, false},
                           {"src/a.rs", "dead", 9, 1, false}};
    const JsonValue diagnostics = answer("build.diagnostics", "{}");
    EXPECT_EQ(at(diagnostics, "diagnostics").as_array().size(), 3u);
    EXPECT_EQ(compact(at(diagnostics, "errors")), "1");
}

TEST_F(InspectProjectTest, ValidationReportsEveryIssue) {
    app->script_names = {"Mover"};
    app->script_names_backend = ScriptBackend::Csharp;
    // The stamp makes the list count as fresh: refresh_script_names keeps names less than two
    // seconds old, so Mover stays known although no script source is written here.
    app->script_names_at = app->clock();
    EXPECT_EQ(run("scene.validate", "{}"),
              R"({"errors":0,"issues":[],"objects":0,"valid":true,"warnings":0})");
    EXPECT_EQ(last_toast(), "Scene is valid · 0 entities");

    add(PrimitiveKind::Cube, "Mover cube");
    // back() is the entity just added, so its fields have to be set before the next add.
    app->scene.objects.back().script = "Mover";
    add(PrimitiveKind::Cube, "Spinner");
    app->scene.objects.back().script = "Spinner";
    const JsonValue warned = answer("scene.validate", "{}");
    EXPECT_EQ(
        compact(at(warned, "issues")),
        R"([{"field":"script","id":2,"message":"Spinner: script Spinner is not registered by the project",)"
        R"("severity":"warning"}])");
    // Warnings alone leave the scene valid.
    EXPECT_TRUE(at(warned, "valid").as_bool());
    EXPECT_EQ(last_toast(), "Validation: 0 errors, 1 warnings · see Console");
    EXPECT_EQ(app->bottom_tab, kConsoleTab);

    add(PrimitiveKind::Cube, "Twin");
    // The new entity had its own id from add; overwriting it makes it collide with Mover cube,
    // which has id 1.
    app->scene.objects.back().id = 1;
    const uint32_t loop = add(PrimitiveKind::Cube, "Loop");
    // An entity that is its own parent is the shortest possible cycle.
    app->scene.objects.back().parent = loop;
    const uint32_t orphan = add(PrimitiveKind::Cube, "Orphan");
    app->scene.objects.back().parent = 900;
    const uint32_t textured = add(PrimitiveKind::Cube, "Glass");
    app->scene.objects.back().material.base_color_texture = "Textures/missing.png";
    app->scene.atmosphere.sky.hdri = "Sky/missing.hdr";
    const JsonValue report = answer("scene.validate", "{}");
    std::vector<std::string> lines;
    for (const JsonValue& issue : at(report, "issues").as_array()) {
        // Flattens an issue to id, field, severity and message. compact prints JSON, so the field
        // keeps its quotes and an absent id reads null.
        lines.push_back(fmt::format("{} {} {} {}", compact(at(issue, "id")), compact(at(issue, "field")),
                                    at(issue, "severity").as_string(), at(issue, "message").as_string()));
    }
    // The order is compared too: entity issues come in scene order, then the missing files. The
    // sky belongs to no entity, hence its null id.
    const std::vector<std::string> expected = {
        "2 \"script\" warning Spinner: script Spinner is not registered by the project",
        "1 \"id\" error Duplicate entity id 1",
        fmt::format("{} \"parent\" error Loop is in a parent cycle", loop),
        fmt::format("{} \"parent\" error Orphan has missing parent 900", orphan),
        "null \"path\" error Missing project file Sky/missing.hdr",
        fmt::format("{} \"path\" error Missing project file Textures/missing.png", textured),
    };
    EXPECT_EQ(lines, expected);
    EXPECT_FALSE(at(report, "valid").as_bool());
    // Six issues less the one script warning.
    EXPECT_EQ(compact(at(report, "errors")), "5");
    // The count is of list entries, so Twin counts although it shares its id.
    EXPECT_EQ(compact(at(report, "objects")), "6");
    EXPECT_EQ(last_console(),
              fmt::format("Validate · Glass (entity {}) · path: Missing project file Textures/missing.png",
                          textured));
    EXPECT_TRUE(app->console_log.back().is_error);
}

TEST_F(InspectProjectTest, ScriptNamesAreRescannedAfterTwoSeconds) {
    // Rewrites the whole source with one named match arm. The scan takes the script name from that
    // arm, and the fallback arm adds none.
    auto sources = [&](std::string_view name) {
        write("RustScripts/src/lib.rs",
              fmt::format(
                  "fn create_updater(name: &str) -> Option<Box<dyn Updater>> {{\n"
                  "    match name {{\n        \"{}\" => Some(Box::new(X)),\n        _ => None,\n    }}\n}}\n",
                  name));
    };
    write("RustScripts/Cargo.toml", "[package]\nname = \"game\"\n");
    sources("Mover");
    MonotonicInstant now{};
    // The clock reads now by reference, so adding to now moves time forward without sleeping.
    app->clock = [&] { return now; };
    // A selected backend the project does not offer is passed over.
    app->selected_script_backend = ScriptBackend::Csharp;
    refresh_script_names(*app);
    EXPECT_EQ(app->script_names, (std::vector<std::string>{"Mover"}));
    EXPECT_EQ(app->script_names_backend, ScriptBackend::Rust);
    sources("Spinner");
    // At 1.9 seconds the old name is still returned although the source has changed.
    now += std::chrono::milliseconds(1900);
    refresh_script_names(*app);
    EXPECT_EQ(app->script_names, (std::vector<std::string>{"Mover"}));
    // This makes 2000 ms since the first scan, which is enough. The call at 1900 ms must not have
    // renewed the stamp, or just 100 ms would have passed.
    now += std::chrono::milliseconds(100);
    refresh_script_names(*app);
    EXPECT_EQ(app->script_names, (std::vector<std::string>{"Spinner"}));
}

TEST(IssueField, TheEntityNameIsRemovedFirst) {
    EXPECT_EQ(infer_issue_field("Glass: texture scale must be positive", "Glass"), "material");
    EXPECT_EQ(infer_issue_field("Light intensity must be finite", "Lamp"), "light");
    // An entity name can hold a word that looks like a field, as Mesh does here. Once the name is
    // cut away, "something" is left and no field is inferred.
    EXPECT_EQ(infer_issue_field("Mesh box: something", "Mesh box"), std::nullopt);
}

}  // namespace
}  // namespace zerel::editor
