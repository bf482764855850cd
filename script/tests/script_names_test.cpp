// The script name scan over small source trees, and the validation warnings.
#include "script/script_names.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "script/tests/test_folder.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

using Files = std::map<std::string, std::string>;

void write_files(const fs::path& root, const Files& files) {
    for (const auto& [relative, text] : files) {
        const fs::path path = root / relative;
        fs::create_directories(path.parent_path());
        // Binary mode keeps the bytes as given, including the invalid `\xff` in one case. The
        // temporary stream closes at the end of the statement, so the file is complete before a
        // scan reads it.
        std::ofstream(path, std::ios::binary) << text;
    }
}

// Turns a list into one string that shows order, repeats and count at a glance; an empty list
// gives an empty string.
std::string joined(const std::vector<std::string>& names) {
    std::string out;
    for (const std::string& name : names) out += name + ";";
    return out;
}

TEST(ScriptNames, RustArms) {
    struct Case {
        const char* label;
        Files files;
        std::string expected;
    };
    const std::string nested = "a/b/c/d/e/f/g/h/";  // eight folders below src
    // Names come back sorted, not in source order: `player`, `door`, `gate` gives
    // `door;gate;player;`. An arm counts only if it consists of plain strings: `"a" | b` is
    // dropped whole, `a` included, and so is the guarded `"c"`, which leaves `d`. In the folder
    // case `.rs` is a bare dot name without an extension, and `bad.rs` is left out because the
    // byte 0xFF cannot occur in UTF-8.
    const std::vector<Case> cases = {
        {"string arms, alternatives and a catch-all",
         {{"RustScripts/src/lib.rs",
           "fn create_updater(name: &str) -> R {\n    match name {\n        \"player\" => Ok(P),\n"
           "        \"door\" | \"gate\" => Ok(D),\n        _ => Err(format!(\"Unknown '{name}'\")),\n    "
           "}\n}\n"}},
         "door;gate;player;"},
        {"an arm joining a string and an identifier, and a guarded arm",
         {{"RustScripts/src/lib.rs",
           "fn create_updater(name: &str) {\n match name {\n \"a\" | b => x,\n \"c\" if ok => y,\n"
           " \"d\" => z,\n }\n}\n"}},
         "d;"},
        {"the function name in a comment or a string is no match",
         {{"RustScripts/src/lib.rs",
           "// fn create_updater { \"x\" => 1 }\nconst S: &str = \"fn create_updater\";\n"
           "fn other() { match n { \"y\" => 1 } }\n"}},
         ""},
        {"names in both functions and in two files are listed once",
         {{"RustScripts/src/lib.rs",
           "fn create_updater(n) { match n { \"Rust.Spin\" | \"Sandbox.Spin\" => a, _ => b } }\n"
           "fn bind_updaters(n) { match n { \"Rust.Spin\" => a } }\n"},
          {"RustScripts/src/more.rs",
           "fn create_updater(n) { match n { \"Rust.Move\" => a, \"Rust.Spin\" => b } }"}},
         "Rust.Move;Rust.Spin;Sandbox.Spin;"},
        {"a slash-star-slash opens a block comment closed only by a later star-slash",
         {{"RustScripts/src/lib.rs",
           "/*/ fn create_updater(n) { match n { \"hidden\" => a } } */\n"
           "fn create_updater(n) { match n { \"shown\" => a } }\n"}},
         "shown;"},
        {"files eight folders down are read, nine are not; target, dot folders and other extensions are not",
         {{"RustScripts/src/" + nested + "deep.rs", "fn create_updater(n) { match n { \"eight\" => a } }"},
          {"RustScripts/src/" + nested + "i/deeper.rs", "fn create_updater(n) { match n { \"nine\" => a } }"},
          {"RustScripts/src/target/t.rs", "fn create_updater(n) { match n { \"target\" => a } }"},
          {"RustScripts/src/.hidden/h.rs", "fn create_updater(n) { match n { \"hidden\" => a } }"},
          {"RustScripts/src/upper.RS", "fn create_updater(n) { match n { \"upper\" => a } }"},
          {"RustScripts/src/.rs", "fn create_updater(n) { match n { \"dotonly\" => a } }"},
          {"RustScripts/src/bad.rs", "fn create_updater(n) { match n { \"bad\xff\" => a } }"}},
         "eight;"},
        {"no scripts folder", {}, ""},
    };
    for (const Case& c : cases) {
        TempDir root = test_folder();
        write_files(root.path(), c.files);
        // `true` selects the Rust scan, `false` further down the C# one.
        EXPECT_EQ(joined(scan_script_names(root.path(), true)), c.expected) << c.label;
    }
}

TEST(ScriptNames, CsharpClasses) {
    struct Case {
        const char* label;
        std::string source;
        std::string expected;
    };
    // A class is listed under its namespace, whether that is a block or the `namespace G;` form,
    // and a class after a closed block has no prefix (`Free`). Bases are split at commas outside
    // angle brackets, so in `Pair<int, IEntityUpdaters>` the interface is an argument and `No` is
    // left out. The last part of a qualified name decides, as in `Sdk.IEntityUpdaters`.
    const std::vector<Case> cases = {
        {"a sealed class in a namespace block",
         "namespace Game {\n public sealed class Door : Updater<Update, BodyState> { void F() { } }\n}\n",
         "Game.Door;"},
        {"abstract, static and generic classes are left out",
         "namespace Game {\n abstract class A : Updater<Update, BodyState> { }\n"
         " static class S : Updater<Update,BodyState> { }\n class Door<T> : Updater<Update, BodyState> { "
         "}\n}\n",
         ""},
        {"a qualified interface qualifies; one inside a generic argument does not",
         "namespace G;\nclass Yes : Base, Sdk.IEntityUpdaters { }\nclass No : Pair<int, IEntityUpdaters> { "
         "}\n",
         "G.Yes;"},
        {"nested classes are not listed",
         "class Outer : IEntityUpdaters {\n class Inner : IEntityUpdaters { }\n}\n", "Outer;"},
        {"a namespace block ends with its brace; records count",
         "namespace A.B {\n record R : ZEREL.Managed.Updater<Update,BodyState> { }\n}\n"
         "class Free : IEntityUpdaters { }\n",
         "A.B.R;Free;"},
        {"a string holding a class header is masked",
         "class Text { string s = \"class Fake : IEntityUpdaters {\"; }\n", ""},
    };
    for (const Case& c : cases) {
        TempDir root = test_folder();
        write_files(root.path(), {{"Scripts/Game.cs", c.source}, {"Scripts/bin/Skip.cs", c.source}});
        EXPECT_EQ(joined(scan_script_names(root.path(), false)), c.expected) << c.label;
    }
}

TEST(ScriptNames, MaskingKeepsPositions) {
    // Masking puts one space for each hidden character and keeps line breaks, so an offset in the
    // masked text is valid in the source. `a // c` becomes `a` and five spaces. With `true` the
    // string's content goes too: `s\"t` is four characters and leaves four spaces between quotes
    // that stay. Character literals are kept in both modes, and the `'"'` must not open a string,
    // or `end` would be taken for its content.
    const std::string text = "a // c\nb /* x\ny */ \"s\\\"t\" 'q' '\\n' '\"' end";
    const std::string kept = mask_source_text(text, false);
    const std::string blanked = mask_source_text(text, true);
    EXPECT_EQ(kept, "a     \nb     \n     \"s\\\"t\" 'q' '\\n' '\"' end");
    EXPECT_EQ(blanked, "a     \nb     \n     \"    \" 'q' '\\n' '\"' end");
    EXPECT_EQ(identifier_prefix("Game.Logic;"), "Game.Logic");
    // Letters outside ASCII belong to the identifier, and the scan stops at the `<`.
    EXPECT_EQ(identifier_prefix("Tür<T>"), "Tür");
}

TEST(ScriptNames, ValidationWarnings) {
    TempDir root = test_folder();
    write_files(root.path(),
                {{"Scripts/Door.cs", "namespace Game;\nclass Door : IEntityUpdaters { }\n"},
                 {"RustScripts/src/lib.rs", "fn create_updater(n) { match n { \"Rust.Spin\" => a } }"}});
    // Both languages are searched whatever the project's backend: there is no manifest here, yet
    // `Game.Door` is found in C# and `Rust.Spin` in Rust. `Plain` has no script set and draws no
    // warning, which leaves `Crate` as the one reported.
    std::vector<Object> objects(4);
    objects[0].name = "Gate";
    objects[0].script = "Game.Door";
    objects[1].name = "Wheel";
    objects[1].script = "Rust.Spin";
    objects[2].name = "Crate";
    objects[2].script = "Rust.Fly";
    objects[3].name = "Plain";
    EXPECT_EQ(
        script_name_warnings(root.path(), objects),
        std::vector<std::string>{
            "Warning: Crate uses script Rust.Fly, which no C# or Rust source in the project registers"});
}

}  // namespace
}  // namespace zerel
