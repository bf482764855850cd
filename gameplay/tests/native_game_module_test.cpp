// The native gameplay module against fixture libraries: refusals that leave
// no copy, binding, error text, all-or-nothing write-back, drains, reload,
// and a real Rust gameplay library built with cargo.
#include "gameplay/native_game_module.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "audio/audio_engine.h"
#include "audio/tests/clip_files.h"
#include "core/fs/temp_file.h"
#include "core/process/process.h"
#include "core/scene/scene.h"
#include "core/tests/scoped_env.h"
#include "core/trust/trust_record.h"
#include "gameplay/animation_commands.h"
#include "gameplay/tests/model_files.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// Expected both for a wrong block size and for a wrong word in the layout, so the message alone
// doesn't tell the two apart.
const std::string kLayoutMismatch = "Rust script ABI layout mismatch; rebuild with this engine's SDK";

// A folder that is missing counts as empty, so a check for zero holds whether the loader never
// made the folder or cleaned it up. Subfolders count as entries but are not searched.
size_t count_files(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) return 0;
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// Everything but the id and the unit scale keeps its default, so a body starts at position zero
// and expected values can be written as plain offsets.
BodyState body(uint32_t id) {
    BodyState state;
    state.id = id;
    state.scale = {1.0f, 1.0f, 1.0f};
    return state;
}

// Each test gets its own temporary folder, with the libraries in lib and the configuration folder
// beside it. install() puts a fixture library there and load() opens it through NativeGameModule.
class NativeGameModuleTest : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so tests may use root_ without
    // checking it.
    void SetUp() override {
        auto dir = TempDir::create(fs::temp_directory_path(), {"zerel-gameplay-test-"});
        ASSERT_TRUE(dir.ok()) << dir.error().one_line();
        root_ = std::make_unique<TempDir>(std::move(*dir));
        // Set before any library is recorded as trusted, so configuration looked up through this
        // variable lands in the test's folder and not in the user's own.
        env_.set("XDG_CONFIG_HOME", (root_->path() / "config").c_str());
        fs::create_directories(root_->path() / "lib");
    }

    fs::path library_folder() const { return root_->path() / "lib"; }
    // Where the loader puts its private copies, beside the library it was given. The fixture
    // doesn't create it, so its absence can be tested too.
    fs::path loaded_folder() const { return library_folder() / "loaded"; }

    // Copies a fixture variant beside the test's own library folder and,
    // unless told otherwise, records it as trusted.
    fs::path install(const std::string& variant, bool trusted = true, const std::string& name = "") {
        fs::path source = fs::path(ZEREL_FIXTURE_GAME_DIR) / ("libfixture_game_" + variant + ".so");
        // A given name replaces the fixture's file name, which lets a test choose the extension
        // the loader sees.
        fs::path target = library_folder() / (name.empty() ? source.filename().string() : name);
        // Overwriting allows the same variant to be installed twice in one test.
        fs::copy_file(source, target, fs::copy_options::overwrite_existing);
        if (trusted) {
            // Done after the copy, on the file that will be loaded and not on the fixture it came
            // from.
            EXPECT_TRUE(trust_library(target).ok());
        }
        return target;
    }

    // Returns null after a non-fatal failure, so callers check the pointer with ASSERT_TRUE before
    // using it.
    std::unique_ptr<NativeGameModule> load(const std::string& variant) {
        auto module = NativeGameModule::load(install(variant));
        EXPECT_TRUE(module.ok()) << module.error().one_line();
        return module.ok() ? std::move(*module) : nullptr;
    }

    // Members are destroyed in reverse order: env_ goes first, then the folder its variable points
    // into.
    std::unique_ptr<TempDir> root_;
    ScopedEnv env_;
};

// Covers refusals at different points: the ABI block, its layout, the construction of the game and
// the trust check. None may leave a file in the loaded folder.
TEST_F(NativeGameModuleTest, RefusedLibrariesLeaveNoCopy) {
    struct Case {
        std::string variant;
        bool trusted;
        std::string message;
    };
    const Case cases[] = {
        {"null_block", true, "Rust script library does not support ABI 7"},
        {"size121", true, kLayoutMismatch},
        {"wrong_word", true, kLayoutMismatch},
        {"no_create", true, "Rust game construction failed or panicked"},
        {"full", false, ""},  // not in the trust record
    };
    for (const Case& c : cases) {
        auto module = NativeGameModule::load(install(c.variant, c.trusted));
        ASSERT_FALSE(module.ok()) << c.variant;
        // An empty message marks the untrusted row, where only a part of the error text is
        // compared.
        if (!c.message.empty())
            EXPECT_EQ(module.error().one_line(), c.message) << c.variant;
        else
            EXPECT_NE(module.error().one_line().find("was not built or allowed by this user"),
                      std::string::npos)
                << module.error().one_line();
        EXPECT_EQ(count_files(loaded_folder()), 0u) << c.variant;
    }
}

TEST_F(NativeGameModuleTest, APlayerRefusesALinkOutOfItsGameFolderBeforeCopying) {
    // An exported game: its player trusts the game folder's own code only.
    const fs::path game = root_->path() / "game";
    fs::create_directories(game / ".zerel/rust");
    // This library is complete and recorded as trusted, so the link leading out of the game folder
    // is the only reason left to refuse it.
    const fs::path outside = install("full");
    fs::create_symlink(outside, game / ".zerel/rust/libgame.so");
    // This setting outlives the module and the fixture, so it has to be undone by hand.
    trust_own_game_folder(game);
    auto module = NativeGameModule::load(game / ".zerel/rust/libgame.so");
    // Reset before the first assertion: a fatal failure returns from the test at once and would
    // leave the setting on for the tests that follow.
    trust_own_game_folder({});
    ASSERT_FALSE(module.ok());
    EXPECT_EQ(module.error().one_line(),
              fmt::format("{} leads out of the game folder {}, so it is not loaded",
                          (game / ".zerel/rust/libgame.so").string(), fs::canonical(game).string()));
    // Nothing was copied or created beside the library the link leads to.
    EXPECT_FALSE(fs::exists(loaded_folder()));
    // The one entry is the installed library itself.
    EXPECT_EQ(count_files(library_folder()), 1u);
}

// A library that doesn't exist gets the request to build, not the message about trust.
TEST_F(NativeGameModuleTest, MissingLibraryAsksForABuild) {
    auto module = NativeGameModule::load(library_folder() / "libzerel_gameplay.so");
    ASSERT_FALSE(module.ok());
    EXPECT_EQ(module.error().message(), "Build Rust scripts first");
}

// The name is a fixed prefix, six characters and a suffix. For libgame.so that is 11 + 6 + 3 = 20
// characters; a library without an extension gets .module, which makes 24.
TEST_F(NativeGameModuleTest, PrivateCopyIsNamedAndRemovedWithTheModule) {
    struct Case {
        std::string file_name;
        std::string suffix;
    };
    for (const Case& c : {Case{"libgame.so", ".so"}, Case{"game", ".module"}}) {
        auto module = NativeGameModule::load(install("full", true, c.file_name));
        ASSERT_TRUE(module.ok()) << module.error().one_line();
        fs::path copy = (*module)->copy_path();
        // The module reports a resolved path, so the expected folder is made canonical too; a link
        // in the temporary path would otherwise make them differ.
        EXPECT_EQ(copy.parent_path(), fs::canonical(loaded_folder()));
        std::string name = copy.filename().string();
        EXPECT_EQ(name.size(), std::string("zerel-game-").size() + 6 + c.suffix.size()) << name;
        EXPECT_TRUE(name.starts_with("zerel-game-") && name.ends_with(c.suffix)) << name;
        EXPECT_TRUE(fs::exists(copy));
        // The arrow on the result reaches the unique_ptr, so this is unique_ptr::reset and
        // destroys the module, which must delete its copy.
        module->reset();
        EXPECT_FALSE(fs::exists(copy));
    }
}

TEST_F(NativeGameModuleTest, CopyGoesToTheTemporaryFolderWhenLoadedCannotBeMade) {
    // The temporary stream closes at the end of the statement, so a regular file named loaded is
    // in place before load() runs and the folder can't be created.
    std::ofstream(loaded_folder()) << "a file where the folder would go";
    auto module = load("full");
    ASSERT_TRUE(module);
    EXPECT_EQ(module->copy_path().parent_path(), fs::temp_directory_path());
}

TEST_F(NativeGameModuleTest, FailingBindResetsTwiceAndStops) {
    auto module = load("full");
    ASSERT_TRUE(module);
    // The refusal sits in the middle, so the test can tell whether binding went on to entity 3
    // after it.
    const ScriptBinding failing[] = {{1, "Move"}, {2, "FailBind"}, {3, "Counters"}};
    Status bound = module->bind_scene(failing, false);
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error().one_line(), "Rust gameplay: bind refused");

    // A fresh pass adds one reset and one bind: 3 resets and 3 binds in all
    // means the failed pass reset twice and never bound entity 3.
    const ScriptBinding counters[] = {{4, "Counters"}};
    ASSERT_TRUE(module->bind_scene(counters, false).ok());
    BodyState bodies[] = {body(4)};
    ASSERT_TRUE(module->tick(bodies, 1.0f / 60.0f, 0.0, 0).ok());
    // The Counters script reports resets in x and binds in y. Resets: two from the failed pass,
    // one from this pass. Binds: entities 1, 2 and 4. Binding entity 3 as well would have made y
    // 4.
    EXPECT_EQ(bodies[0].velocity, (std::array<float, 3>{3.0f, 3.0f, 0.0f}));
}

// The missing export matters only when the scene uses effects. Without them the same module binds,
// and draining effects succeeds with an empty buffer.
TEST_F(NativeGameModuleTest, EffectsSceneNeedsTheEffectsExport) {
    auto bare = load("bare");
    ASSERT_TRUE(bare);
    Status bound = bare->bind_scene({}, true);
    ASSERT_FALSE(bound.ok());
    EXPECT_EQ(bound.error().one_line(),
              "This scene uses particle effects, but the loaded Rust module has no zerel_game_effects_v1 "
              "extension. Rebuild gameplay with this engine SDK.");
    EXPECT_TRUE(bare->bind_scene({}, false).ok());
    auto effects = bare->drain_effects();
    ASSERT_TRUE(effects.ok());
    EXPECT_EQ(effects->buffer.size(), 0u);
    // The temporary module lives until the end of this full expression, long enough for the bind.
    EXPECT_TRUE(load("full")->bind_scene({}, true).ok());
}

TEST_F(NativeGameModuleTest, ErrorTextIsCutAndDecoded) {
    auto module = load("full");
    ASSERT_TRUE(module);
    const ScriptBinding long_error[] = {{1, "LongError"}};
    Status status = module->bind_scene(long_error, false);
    ASSERT_FALSE(status.ok());
    // The library's text is cut at 16384 bytes; the prefix is added on top of that limit.
    EXPECT_EQ(status.error().one_line(), "Rust gameplay: " + std::string(16384, 'e'));

    const ScriptBinding bad_utf8[] = {{1, "BadUtf8"}};
    status = module->bind_scene(bad_utf8, false);
    ASSERT_FALSE(status.ok());
    // The three escaped bytes are U+FFFD in UTF-8, which takes the place of the invalid byte while
    // the text around it stays.
    EXPECT_EQ(status.error().one_line(), "Rust gameplay: bad \xEF\xBF\xBD byte");
}

// In each failing row entity 1 moves validly and entity 2 spoils the step, so a write-back done
// body by body would leave entity 1 changed.
TEST_F(NativeGameModuleTest, WriteBackIsAllOrNothing) {
    auto module = load("full");
    ASSERT_TRUE(module);
    struct Case {
        std::vector<ScriptBinding> bindings;
        std::string message;  // empty: the step passes and entity 1 moved
    };
    const Case cases[] = {
        {{{1, "Move"}, {2, "Shrink"}}, "Script produced invalid state for entity 2"},
        {{{1, "Move"}, {2, "Rename"}}, "Script produced invalid state for entity 2"},
        {{{1, "Move"}, {2, "FailTick"}}, "Rust gameplay: tick failed"},
        {{{1, "Move"}}, ""},
    };
    for (const Case& c : cases) {
        // Each bind replaces the bindings of the row before, which lets all rows share one module.
        ASSERT_TRUE(module->bind_scene(c.bindings, false).ok());
        BodyState bodies[] = {body(1), body(2)};
        const BodyState before[] = {bodies[0], bodies[1]};
        auto changed = module->tick(bodies, 0.5f, 1.0, 1u);
        if (c.message.empty()) {
            ASSERT_TRUE(changed.ok()) << changed.error().one_line();
            EXPECT_TRUE(*changed);
            // Move goes 3.5 units per second along negative z while W is held: 0 - 3.5 * 0.5 =
            // -1.75.
            EXPECT_EQ(bodies[0].position[2], -1.75f);
            EXPECT_EQ(bodies[1], before[1]);
        } else {
            ASSERT_FALSE(changed.ok()) << c.message;
            EXPECT_EQ(changed.error().one_line(), c.message);
            EXPECT_EQ(bodies[0], before[0]) << c.message;
            EXPECT_EQ(bodies[1], before[1]) << c.message;
        }
    }
    // Nothing moved: no change reported.
    ASSERT_TRUE(module->bind_scene({}, false).ok());
    // The bodies and keys are as before, but no script is bound, so the tick must succeed and
    // still report no change.
    BodyState bodies[] = {body(1)};
    auto changed = module->tick(bodies, 0.5f, 1.0, 1u);
    ASSERT_TRUE(changed.ok());
    EXPECT_FALSE(*changed);
}

TEST_F(NativeGameModuleTest, FrameTakesBackOnlyTheCameraAndOnlyWhenValid) {
    auto module = load("full");
    ASSERT_TRUE(module);
    ViewState view;
    view.keys = 1;
    // Both scripts run on the same body, so a valid move comes together with an invalid camera.
    // Neither may be written back.
    const ScriptBinding camera[] = {{1, "Camera"}, {1, "Move"}};
    ASSERT_TRUE(module->bind_scene(camera, false).ok());
    BodyState bodies[] = {body(1)};
    auto changed = module->frame(bodies, {}, view, 0.5f, 0.0);
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().one_line(), "Game produced an invalid camera");
    EXPECT_EQ(view.pitch, 0.0f);
    EXPECT_EQ(bodies[0].position[2], 0.0f);

    const ScriptBinding look[] = {{1, "Look"}};
    ASSERT_TRUE(module->bind_scene(look, false).ok());
    ASSERT_TRUE(module->frame(bodies, {}, view, 0.5f, 0.0).ok());
    EXPECT_EQ(view.position[0], 1.0f);
    EXPECT_EQ(view.yaw, 0.5f);
    // The keys are the caller's input and must survive the camera being copied back.
    EXPECT_EQ(view.keys, 1u);
    auto settings = module->look_settings();
    ASSERT_TRUE(settings.ok());
    EXPECT_EQ(settings->sensitivity, 0.5f);
    EXPECT_EQ(settings->max_pitch, 1.45f);

    // Binding succeeds here; the bad values are refused only when the settings are read.
    const ScriptBinding bad_look[] = {{1, "BadLook"}};
    ASSERT_TRUE(module->bind_scene(bad_look, false).ok());
    EXPECT_EQ(module->look_settings().error().one_line(), "Invalid look settings");
}

// One bad command refuses the whole batch. The two animation messages separate a buffer that is
// wrong as a whole from a single wrong record.
TEST_F(NativeGameModuleTest, DrainsRefuseWholeBatches) {
    auto module = load("full");
    ASSERT_TRUE(module);
    struct Case {
        std::string script;
        std::string message;  // empty: accepted
    };
    const Case animation_cases[] = {
        {"Animate129", "Invalid animation command buffer"},
        {"AnimateBad", "Invalid animation command"},
        {"Animate", ""},
    };
    for (const Case& c : animation_cases) {
        const ScriptBinding bindings[] = {{1, c.script}};
        ASSERT_TRUE(module->bind_scene(bindings, false).ok());
        // No tick runs in between: the scripts' commands are available straight after the bind.
        auto batch = module->drain_animations();
        if (c.message.empty()) {
            ASSERT_TRUE(batch.ok()) << batch.error().one_line();
            ASSERT_EQ(batch->records().size(), 2u);
            // A negative speed is valid and passes through unchanged.
            EXPECT_EQ(batch->records()[1].speed, -2.0f);
        } else {
            ASSERT_FALSE(batch.ok()) << c.script;
            EXPECT_EQ(batch.error().one_line(), c.message);
        }
    }

    // Two scripts on one entity fill separate queues, and draining the audio must leave the
    // effects in place.
    const ScriptBinding audio_and_effects[] = {{1, "Audio"}, {1, "Effects"}};
    ASSERT_TRUE(module->bind_scene(audio_and_effects, false).ok());
    auto audio = module->drain_audio();
    ASSERT_TRUE(audio.ok());
    ASSERT_EQ(audio->records().size(), 1u);
    // Entity 7 was never bound. The drain hands the id on as it is and doesn't check it against
    // the bindings.
    EXPECT_EQ(audio->records()[0].entity, 7u);
    auto effects = module->drain_effects();
    ASSERT_TRUE(effects.ok());
    ASSERT_EQ(effects->records().size(), 1u);
    // Only one record was written, so buffer[1] lies past records() and still has the unit scale
    // it was filled with.
    EXPECT_EQ(effects->buffer[1].scale,
              (std::array<float, 3>{1.0f, 1.0f, 1.0f}));  // prefilled neutral records

    const ScriptBinding bad_effects[] = {{1, "EffectsBad"}};
    ASSERT_TRUE(module->bind_scene(bad_effects, false).ok());
    EXPECT_EQ(module->drain_effects().error().one_line(), "Invalid native effect command");
}

TEST_F(NativeGameModuleTest, UiFrameIsDecodedFromTheHostBuffers) {
    auto module = load("full");
    ASSERT_TRUE(module);
    const ScriptBinding ui[] = {{1, "Ui"}};
    ASSERT_TRUE(module->bind_scene(ui, false).ok());
    auto frame = module->ui(ViewState{}, {}, 1.0f / 60.0f, 0.0);
    ASSERT_TRUE(frame.ok()) << frame.error().one_line();
    ASSERT_EQ(frame->widgets.size(), 1u);
    EXPECT_EQ(frame->widgets[0].text, "hi");

    const ScriptBinding bad[] = {{1, "UiBad"}};
    // The bind passes; the widget count is checked when the frame is decoded.
    ASSERT_TRUE(module->bind_scene(bad, false).ok());
    EXPECT_EQ(module->ui(ViewState{}, {}, 1.0f / 60.0f, 0.0).error().one_line(),
              "Invalid game UI widget count");
}

// reload() takes the owning pointer and replaces it only on success. After the refused library the
// same object and its copy are still there; after the good one the old copy is gone and just one
// file remains.
TEST_F(NativeGameModuleTest, ReloadKeepsTheOldModuleUntilTheNewOneLoads) {
    auto module = load("full");
    ASSERT_TRUE(module);
    NativeGameModule* first = module.get();
    fs::path first_copy = module->copy_path();

    Status failed = NativeGameModule::reload(module, install("size121"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(module.get(), first);
    EXPECT_TRUE(fs::exists(first_copy));

    ASSERT_TRUE(NativeGameModule::reload(module, install("bare")).ok());
    EXPECT_NE(module.get(), first);
    // The bare fixture has no effects export, so this shows that the new library is the one in
    // use.
    EXPECT_FALSE(module->has_effects());
    EXPECT_FALSE(fs::exists(first_copy));
    EXPECT_EQ(count_files(loaded_folder()), 1u);
}

// A scene played through the fixture game: its bodies go to the game and
// back into the scene, its animation commands reach the rigged entities, and
// its sounds (the scene's own and the game's) play through a fake output.
TEST_F(NativeGameModuleTest, SceneRunsThroughTheGame) {
    auto module = load("full");
    ASSERT_TRUE(module);
    const fs::path project = root_->path() / "project";
    // Two clips, because the Animate script plays clip 0 on one entity and clip 1 on another.
    test::write_model(project / "Models/hero.json", 2);
    constexpr uint32_t kRate = 48000;
    // One second of constant full level in one channel. The looped clip has no waveform of its
    // own, so output levels show only gain and panning.
    testing::write_clip(project / "Audio/hum.wav", testing::kFloatWav, 1, kRate,
                        std::vector<float>(kRate, 1.0f));

    Scene scene;
    // The returned reference is good only until the next add(), since growing the list may move
    // its objects. That is why speaker is filled in before the Director is added, and later code
    // uses indices.
    auto add = [&](uint32_t id, std::string name, std::optional<std::string> script) -> Object& {
        Object& object = scene.objects.emplace_back();
        object.id = id;
        object.name = std::move(name);
        object.script = std::move(script);
        object.primitive = PrimitiveKind::Mesh;
        object.mesh = MeshRef{"Models/hero.json", 0, 0, {-1, 0, -1}, {1, 2, 1}};
        return object;
    };
    add(1, "Player", "Move");
    Object& speaker = add(2, "Speaker", "Sound");
    speaker.transform.position = {-3, 0, 0};
    speaker.audio = AudioSource{};
    speaker.audio->clip = "Audio/hum.wav";
    speaker.audio->looping = true;
    speaker.audio->max_distance = 100;
    // The Director's script sends commands for entities 1 and 2 and none for itself, so its own
    // animation stays unset below.
    add(3, "Director", "Animate").collidable = false;
    ASSERT_TRUE(module->bind_scene(scene).ok());

    // Bodies: the held W key moves the player in the tick and again in the frame.
    const float step = 1.0f / 60.0f;
    Result<bool> changed = module->tick(scene, step, 0.0, 1u);
    ASSERT_TRUE(changed.ok()) << changed.error().one_line();
    EXPECT_TRUE(*changed);
    // Written with the same float operations as the script, because the comparison is exact.
    EXPECT_EQ(scene.objects[0].transform.position.z, 0.0f - 3.5f * step);
    ViewState view;
    view.keys = 1;
    changed = module->frame(scene, view, step, step);
    ASSERT_TRUE(changed.ok()) << changed.error().one_line();
    // The grouping matters: two separate steps may round differently from one step of 7.0 * step.
    EXPECT_EQ(scene.objects[0].transform.position.z, (0.0f - 3.5f * step) - 3.5f * step);
    EXPECT_EQ(scene.objects[1].transform.position, (Vec3{-3, 0, 0}));
    // With no key held Move does nothing, so the tick reports no change.
    changed = module->tick(scene, step, 0.0, 0u);
    ASSERT_TRUE(changed.ok());
    EXPECT_FALSE(*changed);

    // Animation commands: clip 0 looping on the player, clip 1 once on the speaker.
    auto animations = module->drain_animations();
    ASSERT_TRUE(animations.ok()) << animations.error().one_line();
    ASSERT_TRUE(apply_animation_commands(animations->records(), scene, project).ok());
    // The clip and its start time, speed and looping come from the command.
    EXPECT_EQ(scene.objects[0].animation, (AnimationState{0, 0.0f, 1.0f, true, true}));
    EXPECT_EQ(scene.objects[1].animation, (AnimationState{1, 0.5f, -2.0f, false, true}));
    EXPECT_EQ(scene.objects[2].animation, std::nullopt);

    // Sounds: the speaker's own sound on the left, the game's copy of it on the right.
    auto output = std::make_unique<FakeOutput>(kRate, 2);
    // Taken before the output is moved into the engine; the object itself stays put, so the
    // reference holds as long as the engine does.
    FakeOutput& fake = *output;
    AudioEngine engine(std::move(output));
    // The x axis points to the listener's right, so the speaker at x = -3 is heard on the left.
    const AudioListener listener{{0, 0, 0}, {1, 0, 0}};
    ASSERT_TRUE(scene_has_audio(scene));
    // The returned list holds problems as text; empty means that every scene sound started.
    EXPECT_EQ(engine.restart_scene_sounds(project, scene, listener), std::vector<std::string>{});
    std::vector<float> out = fake.pull(4800);
    // Samples alternate left and right, so the last two are the final frame: left at size() - 2,
    // right at back().
    EXPECT_GT(out[out.size() - 2], 0.1f);
    EXPECT_EQ(out.back(), 0.0f);

    auto sounds = module->drain_audio();
    ASSERT_TRUE(sounds.ok()) << sounds.error().one_line();
    ASSERT_EQ(sounds->records().size(), 1u);
    EXPECT_EQ(engine.apply_commands(project, scene, listener, sounds->records()), std::vector<std::string>{});
    ASSERT_EQ(engine.voice_count(), 2u);
    // The game's sound is found under the largest uint32_t, while its owner is the entity it plays
    // for.
    const Voice* game_sound = engine.voice(std::numeric_limits<uint32_t>::max());
    ASSERT_NE(game_sound, nullptr);
    EXPECT_EQ(game_sound->owner, 2u);
    out = fake.pull(4800);
    // The two voices mirror each other, but their gains come from separate calculations, so a
    // small tolerance is allowed.
    EXPECT_NEAR(out.back(), out[out.size() - 2], 1e-5f);  // mirrored sources: left equals right
    EXPECT_GT(out.back(), 0.1f);

    // Removing the speaker's source stops both of its sounds at the next step.
    scene.objects[1].audio.reset();
    // Even an empty command list has to be passed on, since this call is also what stops the
    // voices whose source is gone.
    EXPECT_EQ(engine.apply_commands(project, scene, listener, {}), std::vector<std::string>{});
    EXPECT_EQ(engine.voice_count(), 0u);
}

#ifdef ZEREL_CARGO
// Built only when ZEREL_CARGO names a cargo program. It checks the ABI against a library compiled
// from Rust, with the same load, bind, tick and drain calls the fixtures go through.
TEST_F(NativeGameModuleTest, RustGameplayLibraryMovesABody) {
    const fs::path crate = fs::path(ZEREL_TEST_DATA) / "rust_game";
    const fs::path target = root_->path() / "target";
    ProcessRequest build;
    build.program = ZEREL_CARGO;
    // --offline keeps cargo off the network and --locked makes it fail instead of changing
    // Cargo.lock.
    build.args = {"build",   "--offline",       "--locked",
                  "--quiet", "--manifest-path", (crate / "Cargo.toml").string()};
    // Build output goes into the temporary folder, so the crate in the test data stays unchanged.
    build.env_changes = {{"CARGO_TARGET_DIR", target.string()}};
    auto built = run_process(build);
    ASSERT_TRUE(built.ok()) << built.error().one_line();
    // run_process can succeed while cargo itself fails, so the exit state is checked separately,
    // with cargo's error output shown.
    ASSERT_TRUE(built->success()) << built->stderr_bytes;

    // Installed where a project's build puts it, and recorded as trusted as a build does.
    const fs::path library = root_->path() / "project" / ".zerel" / "rust" / "libzerel_gameplay.so";
    // copy_file doesn't create missing folders.
    fs::create_directories(library.parent_path());
    // The build has no --release flag, so cargo puts the library under debug.
    fs::copy_file(target / "debug" / "libzerel_gameplay.so", library);
    ASSERT_TRUE(trust_library(library).ok());

    auto module = NativeGameModule::load(library);
    ASSERT_TRUE(module.ok()) << module.error().one_line();
    EXPECT_TRUE((*module)->has_audio() && (*module)->has_effects());

    // A name the library doesn't know must come back as an ordinary error, and the module stays
    // usable for the bind that follows.
    const ScriptBinding unknown[] = {{1, "Rust.Fly"}};
    EXPECT_EQ((*module)->bind_scene(unknown, false).error().one_line(),
              "Rust gameplay: Unknown Rust script 'Rust.Fly'");

    const ScriptBinding bindings[] = {{1, "Rust.Move"}, {2, "Rust.Spin"}};
    ASSERT_TRUE((*module)->bind_scene(bindings, false).ok());
    BodyState bodies[] = {body(1), body(2), body(3)};
    const float step = 1.0f / 60.0f;
    auto changed = (*module)->tick(bodies, step, 0.0, 1u /* W */);
    ASSERT_TRUE(changed.ok()) << changed.error().one_line();
    EXPECT_TRUE(*changed);
    EXPECT_EQ(bodies[0].position[2], 0.0f - 3.5f * step);
    // Rust.Spin turns by 35 per second, scaled by the step and independent of the held key.
    EXPECT_EQ(bodies[1].rotation[1], 0.0f + 35.0f * step);
    // Entity 3 has no script and must come back exactly as it was sent.
    EXPECT_EQ(bodies[2], body(3));
    auto animations = (*module)->drain_animations();
    ASSERT_TRUE(animations.ok());
    // Neither script issues animation commands, and an empty drain is a success, not an error.
    EXPECT_EQ(animations->count, 0u);
}
#endif

}  // namespace
}  // namespace zerel
