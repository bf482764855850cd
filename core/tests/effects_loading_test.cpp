// Scene effect loading in a real project folder: effect files and sprites
// resolved inside the project (links included), the file, count and texture
// budgets, shared reads, context lines, and the runtime built from the result.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/effects/effect_asset_text.h"
#include "core/effects/effect_loading.h"
#include "core/fs/temp_file.h"
#include "core/tests/image_fixtures.h"
#include "core/tests/scene_test_support.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;
using testing::encode_image;
using testing::message_of;
using testing::TestImage;

// Writes effect files and sprites into a project folder of its own for a test, then loads a scene
// that names them and checks the result or the exact error message. The helpers build on one
// another: effect() and image() produce bytes and hand them to write(), scene() lists the template
// ids and paths, and load() runs the loader on the project root. Files must be written before
// load(), which reads them from disk. Limits are mostly tested in pairs, the largest accepted
// input and the first one beyond it.
class EffectLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = TempDir::create(::testing::TempDir(), {"zerel-effects-"});
        ASSERT_TRUE(dir.ok());
        dir_.emplace(std::move(dir).value());
        fs::create_directories(root() / "fx");
        fs::create_directories(root() / "t");
    }

    // The project is a subfolder of the temporary folder, which leaves room beside it for files
    // that lie outside the project.
    fs::path root() const { return dir_->path() / "project"; }

    // Missing parent folders are made first. The path may climb out with "..", which is how a test
    // places a file beside the project.
    void write(const fs::path& relative, const std::string& bytes) const {
        fs::create_directories((root() / relative).parent_path());
        std::ofstream(root() / relative, std::ios::binary) << bytes;
    }

    // The bytes follow `kind`, not the extension in `path`, so a file can hold another format than
    // its name says.
    void image(const std::string& path, int w, int h, TestImage kind = TestImage::Png) const {
        write(path, encode_image(kind, w, h));
    }

    // An effect file with one emitter per sprite (path, columns, rows); none for no sprites.
    void effect(const std::string& path,
                std::vector<std::tuple<std::string, uint32_t, uint32_t>> sprites = {}) const {
        EffectAsset asset = EffectAsset::make_default();
        // The default emitters go only when sprites are given; otherwise the default asset is
        // written as it is.
        if (!sprites.empty()) asset.emitters.clear();
        for (const auto& [sprite, columns, rows] : sprites) {
            ParticleEmitter emitter = EffectAsset::make_default().emitters[0];
            emitter.sprite = ParticleSprite{sprite, columns, rows, 1, 0.0f};
            asset.emitters.push_back(emitter);
        }
        write(path, write_effect_asset(asset));
    }

    Scene scene(std::vector<std::pair<uint32_t, std::string>> templates) const {
        Scene s = empty_scene();
        for (auto& [id, path] : templates) s.effects.push_back(EffectTemplate{id, path});
        return s;
    }

    Result<LoadedSceneEffects> load(const Scene& s) const { return load_effect_asset(root(), s); }

    // Optional because the folder is made in SetUp, where a failure can stop the test; root()
    // needs it filled.
    std::optional<TempDir> dir_;
};

TEST_F(EffectLoadingTest, SceneChecksComeFirst) {
    // The effect file does not exist at this point, so getting the scene's own validation message
    // shows that the scene is checked before any file is opened.
    Scene invalid = scene({{1, "fx/a.zerelfx"}});
    Object cube;
    cube.id = 1;
    cube.name = "Cube";
    cube.effect = ObjectEffect{0, {}, {}, {1, 1, 1}, 0, true};
    invalid.objects.push_back(cube);
    ASSERT_FALSE(invalid.validate().ok());
    EXPECT_EQ(message_of(load(invalid)), message_of(invalid.validate()));

    Result<LoadedSceneEffects> empty = load(scene({}));
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->templates.empty() && empty->textures.empty() && empty->dependencies.empty());

    effect("fx/a.zerelfx");
    std::vector<std::pair<uint32_t, std::string>> many;
    // The limit counts templates, not files: 256 templates naming one file load, and the 257th
    // fails although it adds no new file.
    for (uint32_t id = 1; id <= 256; ++id) many.push_back({id, "fx/a.zerelfx"});
    Result<LoadedSceneEffects> full = load(scene(many));
    ASSERT_TRUE(full.ok()) << full.error().one_line();
    EXPECT_EQ(full->templates.size(), 256u);
    many.push_back({257, "fx/a.zerelfx"});
    EXPECT_EQ(message_of(load(scene(many))), "At most 256 effect templates are supported");
}

TEST_F(EffectLoadingTest, TemplatesNamingOnePathShareOneAsset) {
    effect("fx/a.zerelfx", {{"t/s.png", 4, 4}});
    image("t/s.png", 16, 16);
    Result<LoadedSceneEffects> loaded = load(scene({{9, "fx/a.zerelfx"}, {3, "fx/a.zerelfx"}}));
    ASSERT_TRUE(loaded.ok()) << loaded.error().one_line();
    EXPECT_EQ(loaded->templates.size(), 2u);
    // Compares the shared pointers, so this holds only when both ids refer to the very same asset
    // object.
    EXPECT_EQ(loaded->templates.at(3), loaded->templates.at(9));
    EXPECT_EQ(loaded->dependencies, (std::set<std::string>{"fx/a.zerelfx", "t/s.png"}));
    EXPECT_EQ(loaded->textures.at("t/s.png")->pixels, testing::gradient_pixels(16, 16));

    Result<EffectRuntime> runtime = register_effect_templates(loaded->templates, EffectBudget{});
    ASSERT_TRUE(runtime.ok());
    EXPECT_EQ(runtime->templates().at(3), loaded->templates.at(3));  // shared, not copied
}

TEST_F(EffectLoadingTest, EffectFileFailures) {
    effect("fx/capacity.zerelfx");
    // The burst of 0 is within the capacity, so the capacity of 0 alone breaks the rule.
    write("fx/capacity.zerelfx", "{\"version\": 1, \"emitters\": [{\"capacity\": 0, \"burst\": 0}]}");
    // The JSON ends at column 32 and a space follows, which puts the stray x at column 34, as the
    // message reports.
    write("fx/trailing.zerelfx", "{\"version\": 1, \"emitters\": [{}]} x");
    std::string exact = "{\"version\": 1, \"emitters\": [{}]}";
    // JSON allows spaces after the value, so padding brings the file to exactly 1 MiB without
    // changing its meaning. One more space goes over the limit.
    exact.resize(1024 * 1024, ' ');
    write("fx/exact.zerelfx", exact);
    write("fx/over.zerelfx", exact + " ");
    fs::create_directories(dir_->path() / "outside");
    std::ofstream(dir_->path() / "outside" / "x.zerelfx") << exact;
    // The link's target is a valid effect file, so only its place outside the project can make it
    // fail.
    fs::create_symlink(dir_->path() / "outside" / "x.zerelfx", root() / "fx" / "link.zerelfx");
    // A folder with an effect's name lies inside the project, yet gets the same message as a path
    // that leaves it.
    fs::create_directories(root() / "fx" / "folder.zerelfx");
    const struct {
        const char* path;
        std::string expected;
    } cases[] = {
        {"fx/exact.zerelfx", "ok"},
        {"fx/over.zerelfx", "Effect fx/over.zerelfx exceeds 1 MiB"},
        {"fx/trailing.zerelfx",
         "Parsing effect fx/trailing.zerelfx: trailing characters at line 1 column 34"},
        {"fx/capacity.zerelfx",
         "Effect fx/capacity.zerelfx: Emitter 0: Capacity must be 1..=4096 and burst <= capacity"},
        {"fx/none.zerelfx",
         "Missing effect dependency fx/none.zerelfx: No such file or directory (os error 2)"},
        {"fx/link.zerelfx", "Effect dependency leaves project: fx/link.zerelfx"},
        {"fx/folder.zerelfx", "Effect dependency leaves project: fx/folder.zerelfx"},
    };
    for (const auto& c : cases) EXPECT_EQ(message_of(load(scene({{1, c.path}}))), c.expected) << c.path;
}

TEST_F(EffectLoadingTest, SpriteFailures) {
    image("t/square.png", 256, 256);
    image("t/wide.png", 100, 64);
    // PNG bytes under a .jpg name load, so the content decides the format. Content that matches no
    // format is reported by its extension, as garbage.bmp shows.
    image("t/png-named.jpg", 8, 8);
    write("t/garbage.bmp", "not an image at all");
    image("t/huge.png", 8193, 1);
    fs::create_directories(root() / "t" / "dir.png");
    fs::create_directories(dir_->path() / "outside");
    image("../outside/secret.png", 8, 8);
    fs::create_symlink(dir_->path() / "outside" / "secret.png", root() / "t" / "link.png");
    // A sprite's width and height must divide by the emitter's columns and rows: 100 / 4 = 25
    // works, 100 / 8 = 12.5 does not. In the third case wide.png first passes with 4x4 and then
    // fails with 8x8, so the grid has to be checked for an emitter even when its texture is
    // already loaded.
    const struct {
        std::vector<std::tuple<std::string, uint32_t, uint32_t>> sprites;
        std::string expected;
    } cases[] = {
        {{{"t/square.png", 4, 4}, {"t/square.png", 8, 8}}, "ok"},
        {{{"t/wide.png", 8, 8}},
         "Effect fx/a.zerelfx: sprite t/wide.png dimensions 100x64 do not divide into 8x8 atlas"},
        {{{"t/square.png", 4, 4}, {"t/wide.png", 4, 4}, {"t/wide.png", 8, 8}},
         "Effect fx/a.zerelfx: sprite t/wide.png dimensions 100x64 do not divide into 8x8 atlas"},
        {{{"t/png-named.jpg", 1, 1}}, "ok"},
        {{{"t/garbage.bmp", 1, 1}},
         "Effect fx/a.zerelfx sprite t/garbage.bmp: Invalid BMP image: missing signature"},
        {{{"t/huge.png", 1, 1}},
         "Effect fx/a.zerelfx sprite t/huge.png: Image of 8193x1 pixels exceeds the 8192x8192 limit"},
        {{{"t/dir.png", 1, 1}}, "Effect fx/a.zerelfx: Effect dependency leaves project: t/dir.png"},
        {{{"t/link.png", 1, 1}}, "Effect fx/a.zerelfx: Effect dependency leaves project: t/link.png"},
        {{{"t/none.png", 1, 1}},
         "Effect fx/a.zerelfx: Missing effect dependency t/none.png: No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        effect("fx/a.zerelfx", c.sprites);
        Result<LoadedSceneEffects> loaded = load(scene({{1, "fx/a.zerelfx"}}));
        EXPECT_EQ(message_of(loaded), c.expected) << std::get<0>(c.sprites[0]);
        // The accepted cases name a single sprite path, one of them from two emitters, so one
        // texture is expected.
        if (loaded.ok()) EXPECT_EQ(loaded->textures.size(), 1u);
    }
}

TEST_F(EffectLoadingTest, SpriteCountBudget) {
    // Five effects of up to 16 emitters, each emitter its own sprite path;
    // "t//a0.png" names the same file as "t/a0.png" but counts apart.
    std::vector<std::pair<uint32_t, std::string>> templates;
    std::vector<std::string> paths;
    for (int i = 0; i < 64; ++i) {
        image("t/a" + std::to_string(i) + ".png", 1, 1);
        // The last path is another spelling of the first file, so there are 64 paths but only 63
        // different files among them.
        paths.push_back(i == 63 ? "t//a0.png" : "t/a" + std::to_string(i) + ".png");
    }
    // Writes the sprites out in effect files of up to 16 emitters and refills `templates` to
    // match, with ids from 1. It must run before scene(templates) whenever the paths change.
    auto effects_for = [&](const std::vector<std::string>& sprite_paths) {
        templates.clear();
        for (size_t first = 0, n = 0; first < sprite_paths.size(); first += 16, ++n) {
            std::vector<std::tuple<std::string, uint32_t, uint32_t>> sprites;
            for (size_t i = first; i < std::min(first + 16, sprite_paths.size()); ++i)
                sprites.push_back({sprite_paths[i], 1, 1});
            const std::string path = "fx/e" + std::to_string(n) + ".zerelfx";
            effect(path, sprites);
            templates.push_back({uint32_t(n + 1), path});
        }
    };
    effects_for(paths);
    Result<LoadedSceneEffects> sixty_four = load(scene(templates));
    ASSERT_TRUE(sixty_four.ok()) << sixty_four.error().one_line();
    // Textures are keyed by the path as written, so the two spellings of a0.png give two entries.
    EXPECT_EQ(sixty_four->textures.size(), 64u);

    paths.push_back("t/a1.png");  // reuse stays allowed
    effects_for(paths);
    EXPECT_TRUE(load(scene(templates)).ok());
    image("t/extra.png", 1, 1);
    paths.push_back("t/extra.png");
    effects_for(paths);
    // There are now 66 emitters but 65 different paths; the repeated a1.png does not count,
    // extra.png does.
    EXPECT_EQ(message_of(load(scene(templates))), "Particle sprite budget exceeded (64)");
}

TEST_F(EffectLoadingTest, TextureMemoryBudgetIsCheckedBeforeDecoding) {
    // At four bytes a pixel this takes 4096 · 4095 · 4 = 67,092,480 bytes. That leaves 16,384 of
    // the 67,108,864 in 64 MiB, just what 64 · 64 · 4 needs.
    write("t/big.tga", testing::encode_uniform_tga(4096, 4095));  // 64 MiB less 16 KiB
    image("t/fill.png", 64, 64);     // exactly the rest
    image("t/one.png", 1, 1);
    effect("fx/a.zerelfx", {{"t/big.tga", 1, 1}, {"t/fill.png", 1, 1}});
    Result<LoadedSceneEffects> exact = load(scene({{1, "fx/a.zerelfx"}}));
    ASSERT_TRUE(exact.ok()) << exact.error().one_line();
    // The budget is full after two sprites, so the four bytes of a single pixel exceed it, and the
    // message names the sprite that did.
    effect("fx/a.zerelfx", {{"t/big.tga", 1, 1}, {"t/fill.png", 1, 1}, {"t/one.png", 1, 1}});
    EXPECT_EQ(message_of(load(scene({{1, "fx/a.zerelfx"}}))),
              "Effect fx/a.zerelfx sprite t/one.png: Particle textures exceed 64 MiB");
}

TEST_F(EffectLoadingTest, ResolvingDependencies) {
    image("t/s.png", 1, 1);
    EXPECT_EQ(message_of(resolve_effect_dependency(root(), "/etc/passwd")),
              "Invalid effect dependency path /etc/passwd");
    // A ".." is refused by the look of the path alone, even though this one would lead back to a
    // file inside the project.
    EXPECT_EQ(message_of(resolve_effect_dependency(root(), "t/../t/s.png")),
              "Invalid effect dependency path t/../t/s.png");
    Result<fs::path> resolved = resolve_effect_dependency(root(), "t/./s.png");
    ASSERT_TRUE(resolved.ok());
    // The result is the canonical path, with the "." segment and any links resolved.
    EXPECT_EQ(*resolved, fs::canonical(root() / "t" / "s.png"));
    // The root is resolved too; when it does not exist, the plain system error comes back without
    // the dependency's name.
    EXPECT_EQ(message_of(resolve_effect_dependency(dir_->path() / "missing-root", "t/s.png")),
              "No such file or directory (os error 2)");
}

TEST_F(EffectLoadingTest, RegisteringTemplatesInIdOrder) {
    std::map<uint32_t, std::shared_ptr<const EffectAsset>> templates;
    // The ids are given out of order, but std::map walks its keys in ascending order: 2, 5, 9.
    for (uint32_t id : {5u, 2u, 9u})
        templates[id] = std::make_shared<const EffectAsset>(EffectAsset::make_default());
    Result<EffectRuntime> runtime = register_effect_templates(templates, EffectBudget{65536, 256});
    ASSERT_TRUE(runtime.ok());
    EXPECT_EQ(runtime->templates().size(), 3u);
    // The budget passed in is kept by the runtime.
    EXPECT_EQ(runtime->budget().emitters, 256u);

    EffectAsset broken = EffectAsset::make_default();
    broken.version = 3;
    templates[5] = std::make_shared<const EffectAsset>(broken);
    EXPECT_EQ(message_of(register_effect_templates(templates, EffectBudget{})),
              "Unsupported effect version 3 (expected 1)");
    // Id 0 comes before the broken asset at id 5 in the map, so its error is the one reported
    // although both are wrong. The asset itself is the valid one from id 2, which leaves the id as
    // the only cause.
    templates[0] = templates[2];
    EXPECT_EQ(message_of(register_effect_templates(templates, EffectBudget{})),
              "Duplicate/invalid effect template 0");
}

}  // namespace
}  // namespace zerel
