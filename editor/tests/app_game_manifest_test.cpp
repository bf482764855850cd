// Reading the game manifest beside an exported game's program.
#include <gtest/gtest.h>

#include "core/tests/test_folder.h"
#include "editor/app/game_manifest.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

// Writes one manifest text after another into a temporary folder and reads each back through the
// same call. The result has three outcomes: an error, success with no manifest, or success with
// one. A missing file and a folder of that name both count as no manifest, while a bad text is an
// error.
TEST(GameManifest, ReadBesideTheProgram) {
    TempDir folder = test_folder();
    const fs::path manifest = folder.path() / "zerel-game.json";
    // The star unwraps the result; the optional inside it is what must be empty.
    EXPECT_FALSE(*read_game_manifest_in(folder.path()));  // none: the editor starts

    struct Case {
        std::string text;
        std::optional<std::string> scripts;  // when read
        std::string error;                   // start of the error, else empty
    };
    const std::string path = manifest.string();
    // An empty name, a null scripts value and an unknown key are accepted. Scene paths that climb
    // out with "..", start at the root or use a backslash are refused by a message of their own. A
    // missing engine, a repeated key, a number as name and text after the closing brace all fail
    // as reading errors.
    const Case cases[] = {
        {R"({"name":"A","scene":"Scenes/main.zerel","engine":"0.1.0"})", std::nullopt, ""},
        {R"({"name":"","scene":"Scenes/main.zerel","scripts":null,"engine":"0.1.0","extra":[1]})",
         std::nullopt, ""},
        {R"({"name":"A","scene":"Scenes/main.zerel","scripts":"rust","engine":"x"})", "rust", ""},
        {R"({"name":"A","scene":"../main.zerel","engine":"0.1.0"})", std::nullopt,
         path + " has an invalid scene path"},
        {R"({"name":"A","scene":"/abs.zerel","engine":"0.1.0"})", std::nullopt,
         path + " has an invalid scene path"},
        {R"({"name":"A","scene":"Scenes\\a.zerel","engine":"0.1.0"})", std::nullopt,
         path + " has an invalid scene path"},
        {R"({"name":"A","scene":"a.zerel"})", std::nullopt, "Reading " + path},
        {R"({"name":"A","name":"B","scene":"a.zerel","engine":"1"})", std::nullopt, "Reading " + path},
        {R"({"name":1,"scene":"a.zerel","engine":"1"})", std::nullopt, "Reading " + path},
        {R"({"name":"A","scene":"a.zerel","engine":"1"} x)", std::nullopt, "Reading " + path},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file, so no text carries over to the next.
        write_text(manifest, c.text);
        Result<std::optional<ExportedGame>> read = read_game_manifest_in(folder.path());
        if (c.error.empty()) {
            ASSERT_TRUE(read.ok()) << c.text << ": " << read.error().one_line();
            ASSERT_TRUE(read->has_value());
            EXPECT_EQ((*read)->manifest.scripts, c.scripts) << c.text;
        } else {
            ASSERT_FALSE(read.ok()) << c.text;
            EXPECT_EQ(read.error().message(), c.error) << c.text;
        }
    }
    // The file has to go first, because a directory cannot be created under a name that is taken.
    fs::remove(manifest);
    fs::create_directory(manifest);
    EXPECT_FALSE(*read_game_manifest_in(folder.path()));  // a folder of that name is no manifest
}

}  // namespace
}  // namespace zerel::editor
