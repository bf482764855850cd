// New gameplay scripts: the name rule, C# namespaces, the Rust module line
// and the registration arm.
#include "script/new_script.h"

#include <gtest/gtest.h>

#include <fstream>

#include "core/fs/read_file.h"
#include "script/tests/test_folder.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// Checks script creation by comparing whole file texts and messages, first for the pure helpers
// and then for complete C# and Rust projects in temporary folders. The reading helper turns a file
// that can't be read into the text <missing>, so a failed read shows up as an ordinary mismatch.
// The project tests add files step by step, and later steps rely on what earlier ones created.
std::string read_text(const fs::path& path) { return read_file_limited(path, kMiB).value_or("<missing>"); }

TEST(NewScript, NameRule) {
    // The longest valid name has 64 characters, one capital and 63 more; the last invalid one has
    // 65.
    const std::vector<std::string> valid = {"A", "Player2D", "My_Name", "A" + std::string(63, 'b')};
    for (const std::string& name : valid) EXPECT_TRUE(is_valid_script_name(name)) << name;
    // Covers an empty name, wrong first characters, a hyphen, a space and a letter outside ASCII.
    const std::vector<std::string> invalid = {"",        "player",  "2D",  "_A",
                                              "My-Name", "My Name", "Tür", "A" + std::string(64, 'b')};
    for (const std::string& name : invalid) EXPECT_FALSE(is_valid_script_name(name)) << name;
}

TEST(NewScript, UpdaterArm) {
    const std::string lib =
        "fn create_updater(name: &str) -> R {\n    match name {\n        \"Rust.Spin\" => "
        "Ok(Box::new(Spin)),\n"
        "        _ => Err(e),\n    }\n}\n";
    // The new arm goes in front of the catch-all arm, since Rust tries arms in order and one
    // placed after _ would never be reached. It takes over the indentation of 8 spaces.
    EXPECT_EQ(insert_updater_arm(lib, "Rust.Door", "crate::door::Door"),
              "fn create_updater(name: &str) -> R {\n    match name {\n        \"Rust.Spin\" => "
              "Ok(Box::new(Spin)),\n"
              "        \"Rust.Door\" => Ok(Box::new(crate::door::Door)),\n        _ => Err(e),\n    }\n}\n");
    EXPECT_EQ(insert_updater_arm(lib, "Rust.Spin", "x"), std::nullopt);  // handled already
    // There is no _ arm to insert before, so no text is returned and the caller has nothing to
    // write.
    EXPECT_EQ(insert_updater_arm("fn create_updater() { match name { \"a\" => 1 } }", "K", "x"),
              std::nullopt);
    // An _ arm exists here, but it follows x; on the same line instead of starting its own.
    EXPECT_EQ(insert_updater_arm("fn create_updater() {\n match name {\n  x; _ => 1 } }", "K", "x"),
              std::nullopt);
    // Without a create_updater function there is no place to insert at.
    EXPECT_EQ(insert_updater_arm("fn other() {}", "K", "x"), std::nullopt);
}

TEST(NewScript, Csharp) {
    TempDir dir = test_folder();
    const fs::path root = dir.path();
    auto none = create_gameplay_script(root, ScriptBackend::Csharp, "Door");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(
        none.error().message(),
        "This project has no C# project file (csharp_project in zerel-project.json, or Scripts/*.csproj)");

    // The space in the file name can't be part of a C# namespace, so the key uses My_Game.
    write_text(root / "Scripts/My Game.csproj", "<Project/>");
    auto from_project = create_gameplay_script(root, ScriptBackend::Csharp, "Door");
    ASSERT_TRUE(from_project.ok()) << from_project.error().one_line();
    EXPECT_EQ(from_project->key, "My_Game.Door");
    EXPECT_EQ(from_project->path, root / "Scripts/Door.cs");
    EXPECT_TRUE(
        read_text(root / "Scripts/Door.cs")
            .starts_with("using ZEREL.Managed;\nusing System.Numerics;\nnamespace My_Game;\n\n/// Attach as "
                         "`My_Game.Door` in the inspector.\npublic sealed class Door : Updater<Update, "
                         "BodyState>\n{\n"));

    // The namespace line has leading blanks, an opening brace, trailing blanks and a carriage
    // return, and only Game.Logic may come out of it. Door.cs from the step above declares
    // My_Game, yet this file decides the result.
    write_text(root / "Scripts/A.cs", "// header\n  namespace Game.Logic {  \r\nclass A {}\n}\n");
    auto from_source = create_gameplay_script(root, ScriptBackend::Csharp, "Gate");
    ASSERT_TRUE(from_source.ok());
    EXPECT_EQ(from_source->key, "Game.Logic.Gate");

    // Gate.cs was written by the call before, and an existing script is not replaced.
    auto twice = create_gameplay_script(root, ScriptBackend::Csharp, "Gate");
    ASSERT_FALSE(twice.ok());
    EXPECT_EQ(twice.error().message(), fmt::format("Creating {}", (root / "Scripts/Gate.cs").string()));
    // The lowercase name breaks the name rule, and the message is that of the rule, not of a
    // failed file creation.
    EXPECT_EQ(create_gameplay_script(root, ScriptBackend::Csharp, "gate").error().message(),
              "Script names start with an uppercase letter and use only letters, digits and _");
}

TEST(NewScript, Rust) {
    struct Case {
        const char* label;
        std::string lib;
        std::string name;
        std::string lib_after;
        bool noted;
    };
    // A smallest match block into which an arm can be inserted. Only the first case uses it, so
    // only that one expects no note.
    const std::string match =
        "fn create_updater(name: &str) -> R {\n    match name {\n        _ => Err(e),\n    }\n}\n";
    // File names gain an underscore where a capital follows a small letter or a digit:
    // PlayerController becomes player_controller and Player2D becomes player2_d, while the run of
    // capitals in XMLReader gives xmlreader. The mod line has to follow inner docs and attributes,
    // because Rust accepts those only at the top of a file.
    const std::vector<Case> cases = {
        {"registered after the last mod line", "mod a;\npub mod b;\n" + match, "PlayerController",
         "mod a;\npub mod b;\nmod player_controller;\nfn create_updater(name: &str) -> R {\n    match name "
         "{\n"
         "        \"Rust.PlayerController\" => Ok(Box::new(crate::player_controller::PlayerController)),\n"
         "        _ => Err(e),\n    }\n}\n",
         false},
        {"an existing mod line stays", "pub mod player;\n", "Player", "pub mod player;\n", true},
        {"after the inner attributes", "//! Docs\n#![allow(x)]\nfn f() {}", "XMLReader",
         "//! Docs\n#![allow(x)]\nmod xmlreader;\nfn f() {}", true},
        {"an empty lib.rs", "", "Player2D", "mod player2_d;\n", true},
    };
    for (const Case& c : cases) {
        // A fresh project for each case, so no module or script file carries over.
        TempDir dir = test_folder();
        const fs::path root = dir.path();
        write_text(root / "RustScripts/Cargo.toml", "[package]\n");
        write_text(root / "RustScripts/src/lib.rs", c.lib);
        auto created = create_gameplay_script(root, ScriptBackend::Rust, c.name);
        ASSERT_TRUE(created.ok()) << c.label << ": " << created.error().one_line();
        EXPECT_EQ(created->key, "Rust." + c.name) << c.label;
        EXPECT_EQ(read_text(root / "RustScripts/src/lib.rs"), c.lib_after) << c.label;
        // A note is expected exactly when no arm could be inserted and the user has to register
        // the script by hand.
        EXPECT_EQ(created->note.has_value(), c.noted) << c.label;
        EXPECT_TRUE(read_text(created->path).starts_with("//! Gameplay script `Rust." + c.name + "`"))
            << c.label;
    }

    TempDir dir = test_folder();
    auto missing = create_gameplay_script(dir.path(), ScriptBackend::Rust, "Door");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().message(), "This project has no Rust scripts (RustScripts/src/lib.rs)");
    write_text(dir.path() / "RustScripts/Cargo.toml", "");
    // An empty lib.rs is enough for the project to count as having Rust scripts; creation then
    // succeeds and leaves a note.
    write_text(dir.path() / "RustScripts/src/lib.rs", "");
    auto noted = create_gameplay_script(dir.path(), ScriptBackend::Rust, "Door");
    ASSERT_TRUE(noted.ok());
    EXPECT_EQ(noted->note,
              "No `match name` in Module::create_updater was found; return `crate::door::Door` for "
              "\"Rust.Door\" there to use it");
    // door.rs is left from the call before, so the same name is now refused.
    auto exists = create_gameplay_script(dir.path(), ScriptBackend::Rust, "Door");
    ASSERT_FALSE(exists.ok());
    EXPECT_EQ(exists.error().message(),
              (dir.path() / "RustScripts/src/door.rs").string() + " already exists");
}

}  // namespace
}  // namespace zerel
