// New project generators from the template and the scan of declared ones.
#include <gtest/gtest.h>

#include <fstream>

#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "procgen/project/project_scaffolding.h"
#include "procgen/tests/op_fixture.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary project folder that has RustScripts/src but no Cargo.toml and no
// lib.rs. A test writes those itself, which lets it start from a project that is still incomplete.
class Scaffolding : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is optional because it can only be made here, not when the fixture is
        // constructed.
        folder_.emplace(TempDir::create(fs::temp_directory_path(), TempName{".zerel-scaffold-"}).value());
        root_ = folder_->path();
        fs::create_directories(root_ / "RustScripts/src");
    }
    void write(const fs::path& relative, std::string_view text) {
        // Creates missing parents, so a test can write into a nested folder such as src/more
        // directly.
        fs::create_directories((root_ / relative).parent_path());
        // Binary mode keeps \n and \r\n as given on every platform, which the line ending tests
        // depend on. The stream is a temporary, so the file is closed before the next statement
        // reads it.
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    std::string read(const fs::path& relative) {
        return read_file_limited(root_ / relative, 1 << 20).value();
    }

    std::optional<TempDir> folder_;
    fs::path root_;
};

TEST(GeneratorNames, RuleAndDerivedNames) {
    // A name starts with a lowercase letter and goes on with lowercase letters, digits or
    // underscores, doubled underscores included.
    for (const char* name : {"town", "forest_edge", "a__b", "x1"})
        EXPECT_TRUE(is_valid_generator_name(name)) << name;
    for (const char* name : {"", "Town", "1town", "_town", "town-edge", "tree s"}) {
        EXPECT_FALSE(is_valid_generator_name(name)) << name;
    }
    // 48 characters is the longest name allowed.
    EXPECT_TRUE(is_valid_generator_name(std::string(48, 'a')));
    EXPECT_FALSE(is_valid_generator_name(std::string(49, 'a')));
    EXPECT_EQ(generator_type_name("forest_edge"), "ForestEdge");
    // The type name capitalises each piece between underscores and drops empty pieces, so a__b
    // becomes AB. The label turns each underscore into a space and capitalises only the first
    // letter, so the same name keeps two spaces.
    EXPECT_EQ(generator_type_name("a__b"), "AB");
    EXPECT_EQ(generator_label("forest_edge"), "Forest edge");
    EXPECT_EQ(generator_label("a__b"), "A  b");
}

TEST(GeneratorNames, TemplateIsFilledAtItsOwnPlaces) {
    const std::string source = project_generator_source("forest_edge");
    // Pins the length of the filled template; adding or removing a line there means changing this
    // count.
    EXPECT_EQ(std::count(source.begin(), source.end(), '\n'), 25);
    EXPECT_TRUE(
        source.starts_with("//! A project generator: the editor lists it as `project.forest_edge` (Create"));
    // One name is used in three forms: forest_edge for the module and the listed name, ForestEdge
    // for the type, and "Forest edge" for the label.
    EXPECT_NE(source.find("pub struct ForestEdge;\nimpl ProjectGenerator for ForestEdge {"),
              std::string::npos);
    EXPECT_NE(
        source.find(
            R"(Info { name: "forest_edge", label: "Forest edge", doc: "A row of pillars", version: 1 })"),
        std::string::npos);
    EXPECT_NE(
        source.find("// Keys stay stable across runs, so hand edits of an output survive as overrides."),
        std::string::npos);
}

TEST_F(Scaffolding, CreatesTheSourceModuleExportAndDependency) {
    // The dependency is indented by two spaces and has an absolute path. The line added for
    // zerel-procgen must copy both the indentation and the folder, as compared below.
    write("RustScripts/Cargo.toml",
          "[package]\nname = \"game\"\n\n[dependencies]\n  zerel-game = { path = "
          "\"/engine/crates/zerel-game\" }\n");
    write("RustScripts/src/lib.rs",
          "//! Game scripts.\nmod "
          "first_person;\n\nzerel_procgen::export_generators!(first_person::FirstPerson);\n");
    const fs::path created = create_project_generator(root_, "forest_edge").value();
    EXPECT_EQ(created, root_ / "RustScripts/src/forest_edge.rs");
    EXPECT_EQ(read("RustScripts/src/forest_edge.rs"), project_generator_source("forest_edge"));
    EXPECT_EQ(read("RustScripts/Cargo.toml"),
              "[package]\nname = \"game\"\n\n[dependencies]\n  zerel-game = { path = "
              "\"/engine/crates/zerel-game\" }\n"
              "  zerel-procgen = { path = \"/engine/crates/zerel-procgen\" }\n");
    // The new module goes after the //! line, since Rust requires inner doc comments to come
    // before any item. The type joins the existing export_generators! call at its front, so there
    // is still a single call.
    EXPECT_EQ(read("RustScripts/src/lib.rs"),
              "//! Game scripts.\nmod forest_edge;\nmod first_person;\n\n"
              "zerel_procgen::export_generators!(forest_edge::ForestEdge, first_person::FirstPerson);\n");

    struct Case {
        std::string name;
        std::string message;
    };
    // The cases cover the name rule, a Rust keyword, two names the template uses itself, and a
    // source file that exists from the creation above.
    const Case refusals[] = {
        {"Forest", "Generator names are lowercase identifiers such as town or forest_edge"},
        {"self", "self is a name Rust or the generator template already uses; choose another name"},
        {"vec3", "vec3 is a name Rust or the generator template already uses; choose another name"},
        {"keys", "keys is a name Rust or the generator template already uses; choose another name"},
        {"forest_edge",
         fmt::format("{} already exists", (root_ / "RustScripts/src/forest_edge.rs").string())},
    };
    for (const Case& c : refusals) EXPECT_EQ(error_of(create_project_generator(root_, c.name)), c.message);
    // No town.rs exists, so only a scan of the sources, subfolders included, can find that the
    // name is taken.
    write("RustScripts/src/more/town_gen.rs",
          "fn info() -> Info { Info { name: \"town\", label: \"Town\" } }");
    EXPECT_EQ(error_of(create_project_generator(root_, "town")), "A generator named town already exists");
}

TEST_F(Scaffolding, NewInvocationCarriageReturnsAndMissingPieces) {
    // The RustScripts folder is there already; without a Cargo.toml it does not count as a crate.
    EXPECT_EQ(error_of(create_project_generator(root_, "town")),
              "This project has no RustScripts crate; create a Rust project first");
    write("RustScripts/Cargo.toml", "[dependencies]\r\nserde = \"1\"\r\n");
    write("RustScripts/src/lib.rs", "//! One.\r\n//! Two.\r\nuse x;\r\n");
    EXPECT_EQ(error_of(create_project_generator(root_, "town")),
              "RustScripts/Cargo.toml has no zerel-game dependency to place zerel-procgen beside");
    // The refusal must come before anything is written. A town.rs left behind would make the
    // second attempt below fail as already existing.
    EXPECT_FALSE(fs::exists(root_ / "RustScripts/src/town.rs"));

    write("RustScripts/Cargo.toml", "[dependencies]\r\nzerel-game = { path = \"../zerel-game\" }\r\n");
    ASSERT_TRUE(create_project_generator(root_, "town").ok());
    // The new line is inserted ahead of the old line's \r\n, so a bare \n separates the two and
    // the \r\n follows the new one.
    EXPECT_EQ(read("RustScripts/Cargo.toml"),
              "[dependencies]\r\nzerel-game = { path = \"../zerel-game\" }\n"
              "zerel-procgen = { path = \"../zerel-procgen\" }\r\n");
    // With no export_generators! call to extend, one is appended after a blank line. The module
    // goes below both //! lines, not just the first.
    EXPECT_EQ(
        read("RustScripts/src/lib.rs"),
        "//! One.\r\n//! Two.\r\nmod town;\nuse x;\r\n\nzerel_procgen::export_generators!(town::Town);\n");

    // A manifest that names the SDK anywhere, even in a comment, stays as it is.
    write("RustScripts/Cargo.toml", "# zerel-procgen later\n[dependencies]\n");
    // This manifest has no zerel-game dependency either, which was refused above. It passes
    // because the search for the SDK's name comes first and then nothing needs to be added.
    ASSERT_TRUE(create_project_generator(root_, "village").ok());
    EXPECT_EQ(read("RustScripts/Cargo.toml"), "# zerel-procgen later\n[dependencies]\n");
}

TEST_F(Scaffolding, SourceScan) {
    // Covers what the scan takes from a source: alpha has no label and uses its name, "Info{"
    // without the space is not recognised, the label after the closing brace does not belong to
    // late, and Bad breaks the name rule.
    write("RustScripts/src/a.rs",
          "Info { name: \"zeta\", label: \"Zeta\" }\nInfo { name: \"alpha\" }\nInfo{ name: \"hidden\" }\n"
          "Info { name: \"late\" } label: \"Not seen\"\nInfo { name: \"Bad\" }");
    // Declares zeta a second time, with the label ahead of the name, so the order of the fields
    // must not matter.
    write("RustScripts/src/deep/b.rs", "Info { label: \"B\", name: \"zeta\" }");
    write("RustScripts/src/notes.txt", "Info { name: \"text\" }");
    const std::vector<DeclaredGenerator> found = scan_project_generator_sources(root_);
    // The result is sorted by name and holds each name once. For zeta the later file, deep/b.rs,
    // replaces the one in a.rs. The .txt file is not read.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0], (DeclaredGenerator{"alpha", "alpha", root_ / "RustScripts/src/a.rs"}));
    EXPECT_EQ(found[1], (DeclaredGenerator{"late", "late", root_ / "RustScripts/src/a.rs"}));
    EXPECT_EQ(found[2], (DeclaredGenerator{"zeta", "B", root_ / "RustScripts/src/deep/b.rs"}));
    // A folder that does not exist gives an empty list, not an error.
    EXPECT_TRUE(scan_project_generator_sources(root_ / "nowhere").empty());
}

}  // namespace
}  // namespace zerel
