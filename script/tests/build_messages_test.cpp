// Compiler messages out of build output: cargo headers with location lines,
// MSBuild lines (a captured log kept as a fixture), console lines and JSON.
#include "script/build_messages.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/json/json_writer.h"
#include "script/tests/test_folder.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// The path is left empty here. Parser tests compare whole messages, so expected values describe a
// message before its path has been resolved; resolve_build_message_paths fills that field in a
// separate step.
BuildMessage message(std::string file, size_t line, size_t column, bool error, std::string text) {
    return BuildMessage{.file = std::move(file),
                        .text = std::move(text),
                        .line = line,
                        .column = column,
                        .error = error,
                        .path = {}};
}

// Flattens a list for failure output, one bracket per message, such as "[E src/player.rs:14:9 ...]
// ". The path is not printed, so two lists that differ just there would look the same here.
std::string describe(const std::vector<BuildMessage>& messages) {
    std::string out;
    for (const BuildMessage& m : messages)
        out += fmt::format("[{} {}:{}:{} {}] ", m.error ? "E" : "W", m.file, m.line, m.column, m.text);
    return out;
}

TEST(BuildMessages, CargoHeadersAndLocations) {
    struct Case {
        std::string output;
        std::vector<BuildMessage> expected;
    };
    // An empty expected list means the header or location was dropped without an error. Inputs are
    // raw tool output, so the second case uses \r\n endings and a shorter arrow indent, and
    // neither may end up in the parsed text or file.
    const std::vector<Case> cases = {
        {"error[E0425]: cannot find value `speed` in this scope\n  --> src/player.rs:14:9\n",
         {message("src/player.rs", 14, 9, true, "cannot find value `speed` in this scope")}},
        {"warning: field is never read: speed\r\n --> src/lib.rs:3:7\r\n",
         {message("src/lib.rs", 3, 7, false, "field is never read: speed")}},
        {"error: aborting due to 2 previous errors\n", {}},
        // A location whose line is not a number drops the header.
        {"error: a\n --> a.rs:x:3\n --> a.rs:1:3\n", {}},
        // A drive letter's colon stays in the file.
        {"error: bad\n --> C:\\game\\src\\lib.rs:2:+4\n",
         {message("C:\\game\\src\\lib.rs", 2, 4, true, "bad")}},
        // A second header replaces the first; a location without a header is ignored.
        {" --> early.rs:1:1\nerror: first\nwarning: second\n --> b.rs:5:6\n",
         {message("b.rs", 5, 6, false, "second")}},
        {"error: x\n --> b.rs: 5:6\n", {}},
        {"error: x\n --> b.rs:99999999999999999999999:6\n", {}},
        {"errors: not a header\n --> b.rs:1:1\n", {}},
        {"error: same\n --> a.rs:1:1\nerror: same\n --> a.rs:1:1\n", {message("a.rs", 1, 1, true, "same")}},
    };
    // Each case is independent, since parse_build_messages gets the text alone. The second parse
    // in the streamed text runs when the comparison fails, to show what came back.
    for (const Case& c : cases)
        EXPECT_EQ(parse_build_messages(c.output), c.expected)
            << "output: " << c.output << "\ngot: " << describe(parse_build_messages(c.output));
}

TEST(BuildMessages, MsBuildLogFixture) {
    // Binary mode hands the log's line endings to the parser unchanged. If the fixture cannot be
    // opened, the text stays empty and the comparison with five expected messages fails, so a lost
    // file cannot pass unnoticed.
    std::ifstream in(fs::path(ZEREL_TEST_DATA) / "msbuild_output.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // File names are expected exactly as the log spells them, backslashes included, whatever
    // platform runs the test. The compiler code stays at the front of the text, and order counts
    // because whole lists are compared.
    const std::vector<BuildMessage> expected = {
        message("C:\\Game\\Scripts\\Player.cs", 10, 5, true, "CS1002: ; expected"),
        message("/home/dev/Game/Scripts/Door.cs", 7, 1, false,
                "CS0168: The variable 'e' is declared but never used"),
        message("/home/dev/Game/Scripts/Door.cs", 8, 1, false,
                "CS0219: The variable 'a' is assigned but its value is never used"),
        message("/home/dev/Game/Scripts/Door.cs", 9, 1, true,
                "CS0103: The name 'speed' does not exist in the current context"),
        message("/home/dev/Game/Scripts/Door.cs", 11, 5, true,
                "CS0029: Cannot implicitly convert type 'string' to 'int'"),
    };
    const auto parsed = parse_build_messages(text.str());
    EXPECT_EQ(parsed, expected) << describe(parsed);
}

TEST(BuildMessages, ConsoleLineAndDiagnostics) {
    TempDir project = test_folder();
    // The file is put under RustScripts/src although the message below says src/player.rs. This is
    // the situation where joining the project folder and the reported name would give the wrong
    // path.
    fs::create_directories(project.path() / "RustScripts" / "src");
    std::ofstream(project.path() / "RustScripts" / "src" / "player.rs") << "\n";

    // Three ways a file is reported: relative to the Rust folder, relative to the project, and
    // absolute outside the project. Door.cs is never created, so a relative name must resolve
    // against the project even when nothing exists there.
    std::vector<BuildMessage> messages = {
        message("src/player.rs", 14, 9, true, "cannot find value speed in this scope"),
        message("Scripts/Door.cs", 7, 1, false, "CS0168: unused"),
        message("/elsewhere/Other.cs", 3, 2, true, "CS1002: ; expected"),
    };
    // Fills the path of each message in place. It has to come first, because the expected JSON
    // below has RustScripts/src/player.rs, which the reported name src/player.rs alone does not
    // give.
    resolve_build_message_paths(messages, project.path());
    EXPECT_EQ(messages[0].path, project.path() / "RustScripts" / "src" / "player.rs");
    EXPECT_EQ(messages[1].path, project.path() / "Scripts" / "Door.cs");
    EXPECT_EQ(messages[2].path, fs::path("/elsewhere/Other.cs"));

    // The console line keeps just the last part of the file name: src/player.rs becomes player.rs,
    // followed by line and column, two spaces and the severity word.
    EXPECT_EQ(format_build_message(messages[0]),
              "player.rs:14:9  error: cannot find value speed in this scope");
    EXPECT_EQ(format_build_message(messages[1]), "Door.cs:7:1  warning: CS0168: unused");

    // The exact text pins the key order and the file rule: a path inside the project is written
    // relative to it with forward slashes, while one outside stays absolute.
    EXPECT_EQ(
        json_to_compact_text(build_diagnostics_json(messages, project.path())),
        R"([{"col":9,"file":"RustScripts/src/player.rs","line":14,"message":"cannot find value speed in )"
        R"(this scope","severity":"error"},{"col":1,"file":"Scripts/Door.cs","line":7,"message":"CS0168: )"
        R"(unused","severity":"warning"},{"col":2,"file":"/elsewhere/Other.cs","line":3,"message":)"
        R"("CS1002: ; expected","severity":"error"}])");
    // No messages must still give an empty array, so a reader can loop over the result without a
    // special case.
    EXPECT_EQ(json_to_compact_text(build_diagnostics_json({}, project.path())), "[]");
}

}  // namespace
}  // namespace zerel
