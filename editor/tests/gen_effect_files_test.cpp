// Effect files of the effect editor: the path table (links, extension case),
// loading with its size limit and untouched state on failure, and the
// atomic save with its load check and overwrite guard.
#include <gtest/gtest.h>

#include <fstream>

#include "core/effects/effect_asset_text.h"
#include "core/effects/effect_validation.h"
#include "core/tests/scene_test_support.h"
#include "core/tests/test_folder.h"
#include "editor/app/effect_files.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

using testing::message_of;

// Gives each test its own temporary folder holding a project with an "Effects" folder and, beside
// it, an "outside" folder that symlinks can point to.
class EffectFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        project = folder.path() / "project";
        outside = folder.path() / "outside";
        fs::create_directories(project / "Effects");
        fs::create_directories(outside);
        // Resolved paths are compared with this canonical form. When the temporary folder itself
        // lies behind a symlink, "project" and "root" are spelled differently, and comparing with
        // "project" would fail.
        root = fs::canonical(project);
    }
    // Creates the parent folders first, so a test can name any depth. Binary mode keeps the byte
    // count exact on every platform, which the size limit test relies on.
    void write(const fs::path& path, std::string_view text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that cannot be opened reads as an empty string, so a caller that needs to tell
    // missing from empty has to check for existence itself.
    std::string read(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    // Lists the entries directly in one folder whose names begin with the prefix of the save's
    // temporary files. It does not descend into subfolders, so pass the folder of the saved file
    // itself.
    std::vector<std::string> temporaries(const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with(".zerel-effect-")) names.push_back(name);
        }
        return names;
    }

    TempDir folder = test_folder();
    fs::path project, outside, root;
};

TEST_F(EffectFilesTest, PathTable) {
    // Two ways out of the project: a linked folder, whose contents lie outside even when the file
    // named below it does not exist, and a linked file inside a real folder. The table expects a
    // different message for each.
    fs::create_directory_symlink(outside, project / "Linked");
    write(outside / "far.zerelfx", "{}");
    fs::create_symlink(outside / "far.zerelfx", project / "Effects" / "far.zerelfx");
    const std::string use = "Use a project-relative .zerelfx path";
    struct Case {
        const char* text;
        std::string expected;  // "ok" resolves to root/text
    };
    // The rows with the "use" text are refused for their spelling: wrong extension case, no stem,
    // no extension, absolute, "..", backslash or empty. The last three are spelled correctly and
    // are refused because of the links.
    const Case cases[] = {
        {"Effects/fire.zerelfx", "ok"},
        {"NewFolder/Deeper/fire.zerelfx", "ok"},  // folders that do not exist yet
        {"Effects/fire.ZERELFX", use},
        {"Effects/.zerelfx", use},
        {"Effects/fire", use},
        {"/abs/fire.zerelfx", use},
        {"Effects/../fire.zerelfx", use},
        {"Effects\\fire.zerelfx", use},
        {"", use},
        {"Linked/fire.zerelfx", "Effect path leaves project"},
        {"Linked/Missing/fire.zerelfx", "Effect path leaves project"},
        {"Effects/far.zerelfx", "Effect file leaves project"},
    };
    for (const Case& c : cases) {
        Result<fs::path> resolved = resolve_effect_path(project, c.text);
        if (c.expected == "ok") {
            // ASSERT rather than EXPECT, because the next line dereferences the result, which
            // holds no path after a failure.
            ASSERT_TRUE(resolved.ok()) << c.text << ": " << resolved.error().one_line();
            EXPECT_EQ(*resolved, root / c.text);
        } else {
            // A path accepted by mistake is reported as "ok" against the expected message, so
            // error() is not asked of a successful result.
            EXPECT_EQ(resolved.ok() ? "ok" : resolved.error().one_line(), c.expected) << c.text;
        }
    }
}

TEST_F(EffectFilesTest, LoadSizeLimitAndUntouchedStateOnFailure) {
    EffectAsset asset = EffectAsset::make_default();
    asset.emitters[0].capacity = 99;
    const std::string text = write_effect_asset(asset);
    // Padded with white space to exactly the limit, then one byte more.
    write(project / "Effects/exact.zerelfx", text + std::string(kEffectSizeLimit - text.size(), ' '));
    // The padding is computed from the text's own length: with 400 bytes of text it is the limit
    // minus 399 spaces, which makes the limit plus one in total. Trailing white space is legal
    // JSON, so size alone separates this file from the exact one.
    write(project / "Effects/over.zerelfx", text + std::string(kEffectSizeLimit + 1 - text.size(), ' '));
    write(project / "Effects/broken.zerelfx", "{");
    EffectAsset invalid = EffectAsset::make_default();
    invalid.emitters.clear();
    // Writing does not validate, so this file is well-formed text that breaks a rule of the asset.
    // It reaches a later check than "broken.zerelfx", which already fails to parse.
    write(project / "Effects/invalid.zerelfx", write_effect_asset(invalid));

    EffectEditorState state = new_effect_editor({1, 2, 3});
    // Without an entry in the history, a failed load that wrongly cleared it would go unnoticed.
    state.undo.push_back(EffectAsset::make_default());
    const EffectEditorState before = state;
    // Captures by reference, so each call compares the state as it is then with the copy taken
    // before the first load.
    auto unchanged = [&] {
        EXPECT_EQ(state.path, before.path);
        EXPECT_EQ(state.document, before.document);
        EXPECT_EQ(state.undo.size(), 1u);
        EXPECT_FALSE(state.opened_path);
    };
    EXPECT_EQ(message_of(load_effect_file(state, project, "Effects/over.zerelfx")), "Effect exceeds 1 MiB");
    unchanged();
    // Only the prefix is fixed; what follows is the parser's own description of the error.
    EXPECT_TRUE(message_of(load_effect_file(state, project, "Effects/broken.zerelfx"))
                    .starts_with("Reading Effects/broken.zerelfx: "));
    unchanged();
    EXPECT_EQ(message_of(load_effect_file(state, project, "Effects/invalid.zerelfx")),
              "Effect needs 1..=16 emitters");
    unchanged();
    EXPECT_NE(message_of(load_effect_file(state, project, "Effects/missing.zerelfx")), "ok");
    unchanged();

    ASSERT_EQ(message_of(load_effect_file(state, project, "Effects/exact.zerelfx")), "ok");
    EXPECT_EQ(state.document, asset);
    EXPECT_TRUE(state.is_saved());
    EXPECT_EQ(state.path, "Effects/exact.zerelfx");
    EXPECT_EQ(state.opened_path, "Effects/exact.zerelfx");
    // The text held by the editor is the written form of the document, not the bytes of the file:
    // the padding is gone.
    EXPECT_EQ(state.json_text, text);
    // The entry pushed before the failed loads goes only now, with the first load that succeeds.
    EXPECT_TRUE(state.undo.empty() && state.redo.empty());
    EXPECT_TRUE(state.open && state.file_time);
    EXPECT_EQ(state.seed, 42u);  // the preview settings stay
    EXPECT_EQ(state.attachment, (std::array<float, 3>{1, 2, 3}));
}

TEST_F(EffectFilesTest, SaveGuardAtomicityAndLoadCheck) {
    write(project / "Effects/new-effect.zerelfx", write_effect_asset(EffectAsset::make_default()));
    write(project / "Effects/other.zerelfx", write_effect_asset(EffectAsset::make_default()));
    const std::string guard = "Open the existing effect before replacing it, or choose a new path";

    EffectEditorState state = new_effect_editor({0, 0, 0});
    state.document.emitters[0].capacity = 10;
    // The new editor's default path names a file that exists, but nothing has been opened yet, so
    // the save is refused.
    EXPECT_EQ(message_of(save_effect_file(state, project)), guard);

    ASSERT_EQ(message_of(load_effect_file(state, project, "Effects/new-effect.zerelfx")), "ok");
    // Stands for one earlier edit, so the check after the save can tell a kept history from a
    // cleared one.
    state.undo.push_back(state.document);
    state.document.emitters[0].capacity = 10;
    ASSERT_EQ(message_of(save_effect_file(state, project)), "ok");
    EXPECT_TRUE(state.is_saved());
    EXPECT_EQ(state.undo.size(), 1u) << "the history stays";
    // Reads the file back through the asset reader, so the check covers what reached the disk and
    // not just the editor's flags.
    EXPECT_EQ(read_effect_asset(read(project / "Effects/new-effect.zerelfx")).value(), state.document);

    // Having opened one effect gives no right to replace another: opened_path still names
    // new-effect.zerelfx, while this target exists and differs from it.
    state.path = "Effects/other.zerelfx";
    EXPECT_EQ(message_of(save_effect_file(state, project)), guard);

    // A new path in a folder that does not exist yet is created.
    state.path = "Effects/Fire/fire.zerelfx";
    ASSERT_EQ(message_of(save_effect_file(state, project)), "ok");
    // After a successful save under a new path that path counts as the opened one, so the guard
    // lets later saves to it through.
    EXPECT_EQ(state.opened_path, "Effects/Fire/fire.zerelfx");

    // An invalid draft is never written.
    state.path = "Effects/empty.zerelfx";
    state.document.emitters.clear();
    EXPECT_EQ(message_of(save_effect_file(state, project)), "Effect needs 1..=16 emitters");
    EXPECT_FALSE(fs::exists(project / "Effects/empty.zerelfx"));

    // A sprite that cannot be read fails the load check: the target keeps
    // its content and no temporary file remains.
    ASSERT_EQ(message_of(load_effect_file(state, project, "Effects/new-effect.zerelfx")), "ok");
    // Taken after the load and before the edit, so that the bytes can be compared once the save
    // has failed.
    const std::string old = read(project / "Effects/new-effect.zerelfx");
    state.document.emitters[0].sprite = ParticleSprite{};
    state.document.emitters[0].sprite->path = "Textures/missing.png";
    const std::string failed = message_of(save_effect_file(state, project));
    // Searches within the message, so text around the dependency's name does not matter.
    EXPECT_NE(failed.find("Missing effect dependency Textures/missing.png"), std::string::npos) << failed;
    EXPECT_FALSE(state.is_saved());
    EXPECT_EQ(read(project / "Effects/new-effect.zerelfx"), old);
    EXPECT_TRUE(temporaries(project / "Effects").empty());
}

TEST(EffectEditorStates, NewAndClosed) {
    const EffectEditorState fresh = new_effect_editor({4, 5, 6});
    EXPECT_EQ(fresh.path, "Effects/new-effect.zerelfx");
    // A flame that keeps emitting particles that live long enough to be seen in the preview.
    ASSERT_EQ(fresh.document.emitters.size(), 1u);
    const ParticleEmitter& flame = fresh.document.emitters[0];
    EXPECT_FALSE(flame.duration);
    EXPECT_GT(flame.rate, 0.0f);
    EXPECT_GE(flame.lifetime[0], 0.5f);
    EXPECT_TRUE(validate_effect_asset(fresh.document).ok());
    EXPECT_EQ(fresh.json_text, write_effect_asset(fresh.document));
    EXPECT_FALSE(fresh.saved || fresh.opened_path || fresh.file_time || fresh.error);
    // A new effect counts as unsaved even before any edit, because there is no saved copy to
    // compare it with.
    EXPECT_FALSE(fresh.is_saved());
    EXPECT_TRUE(fresh.open && fresh.show_bounds && !fresh.preview_active);
    EXPECT_EQ(fresh.seed, 42u);
    const EffectEditorState closed = closed_effect_editor();
    EXPECT_TRUE(closed.path.empty() && closed.json_text.empty());
    EXPECT_FALSE(closed.open || closed.show_bounds || closed.preview_active);
    EXPECT_EQ(closed.seed, 0u);
}

}  // namespace
}  // namespace zerel
