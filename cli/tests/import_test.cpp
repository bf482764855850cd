// `zerel_cli import`: models, images and audio into a project, the scene a
// model is placed in, the option grammar, and what failures leave behind.
#include <gtest/gtest.h>

#include <stb_image.h>

#include <fstream>
#include <tuple>

#include "cli/cli.h"
#include "cli/tests/captured_output.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/image/image.h"
#include "core/model/model_files.h"
#include "core/process/process.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/project_manifest.h"
#include "core/scene/scene_file.h"

namespace zerel::cli {
namespace {

namespace fs = std::filesystem;

// Runs the import command against a throwaway project and checks its exit code, its printed text
// and the files it leaves on disk. The fixture builds a project with a manifest and one start
// scene. Most tests then call the command in-process through run(), which refills the shared
// output_ that imported_path() parses, so the order is run, check for 0, then read the path. Tests
// that need a working folder or the program's raw streams start it as a separate process instead.
// Most sources come from the assimp sample models, which must be installed at this absolute path.
const fs::path kModels = "/usr/share/assimp/models";

// A project whose start scene Scenes/main.zerel holds the playground scene.
class ImportCommand : public ::testing::Test {
protected:
    // A failed ASSERT here makes gtest skip the test body, so the tests can rely on a saved
    // manifest and scene. The root path must be set before the saves, since scene() is derived
    // from it.
    void SetUp() override {
        auto dir = TempDir::create(fs::temp_directory_path(), TempName{".zerel-import-"});
        ASSERT_TRUE(dir.ok());
        folder_.emplace(std::move(dir).value());
        root_ = folder_->path();
        ProjectManifest manifest;
        manifest.name = "Yard";
        manifest.start_scene = "Scenes/main.zerel";
        ASSERT_TRUE(save_project_manifest(manifest, root_).ok());
        ASSERT_TRUE(save_scene_file(material_playground_scene(), scene()).ok());
    }

    fs::path scene() const { return root_ / "Scenes/main.zerel"; }

    // The project folder goes in front of the given arguments, and the exit code is returned.
    // Clearing output_ first keeps text of an earlier call out of the checks, which matters in
    // tests that call this in a loop.
    int run(std::vector<std::string> rest) {
        output_ = {};
        std::vector<std::string> args{"import", root_.string()};
        args.insert(args.end(), rest.begin(), rest.end());
        return run_cli(args, output_);
    }

    // The asset path of the "Imported ..." line.
    std::string imported_path() const {
        const std::string& text = output_.stdout_text;
        // The 9 is the length of "Imported " with its space. For "Imported Assets/a.png" the path
        // begins at 9 and the newline is at 21, giving 12 characters. Call this only after a run
        // that returned 0, because the line has to be there.
        const std::size_t begin = text.find("Imported ") + 9;
        return text.substr(begin, text.find('\n', begin) - begin);
    }

    // Names are relative to the folder and include subfolders as well as files. The iterator
    // throws when the folder does not exist, so an empty result proves that the folder is there
    // and holds nothing.
    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(folder))
            names.push_back(fs::relative(entry.path(), folder).string());
        // Directory iteration has no defined order, so sorting is what lets callers compare with a
        // fixed list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::optional<TempDir> folder_;
    fs::path root_;
    // Holds the text of the latest run() only; a path needed after a further run must be copied
    // out first.
    CapturedOutput output_;
};

TEST_F(ImportCommand, ModelsArePlacedIntoTheStartScene) {
    struct Case {
        fs::path source;
        // The expected number of model parts, which is also the number of mesh entities added to
        // the scene.
        std::size_t parts;
        bool rigged;
        // Expected in this order both on standard output and in the import report.
        std::vector<std::string> notes;
    };
    const Case cases[] = {
        {kModels / "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb", 1, false, {}},
        {kModels / "glTF2/simple_skin/simple_skin.gltf", 1, true, {}},
        {kModels / "glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf",
         1,
         true,
         {"Morph targets are not imported; base geometry is used.",
          "Morph-weight animation is not imported."}},
        {kModels / "OBJ/spider.obj", 19, false, {}},
    };
    // The cases share one project and the scene is not reset between them, so this total carries
    // over: from N objects it goes to N+1, N+2, N+3 and then N+22 after the spider's 19 parts.
    std::size_t objects = material_playground_scene().objects.size();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.string());
        ASSERT_EQ(run({c.source.string()}), 0) << output_.stderr_text;
        const std::string path = imported_path();
        // The whole output is built up and compared for equality, so an extra or missing note
        // fails the test, as does a changed line order.
        std::string expected = fmt::format("Imported {}\n", path);
        for (const std::string& note : c.notes) expected += fmt::format("Note: {}\n", note);
        expected += fmt::format("Added {} mesh entities to {}\n", c.parts, scene().string());
        EXPECT_EQ(output_.stdout_text, expected);

        auto model = load_model_asset(root_ / path);
        ASSERT_TRUE(model.ok()) << model.error().one_line();
        EXPECT_EQ(model->parts.size(), c.parts);
        EXPECT_EQ(model->rig.has_value(), c.rigged);
        const fs::path folder = (root_ / path).parent_path();
        auto report = read_file_limited(folder / "import-report.txt", 1 << 20);
        ASSERT_TRUE(report.ok());
        // The notes are joined without a trailing newline. A model without notes still gets a
        // report file, and that file is empty.
        EXPECT_EQ(*report, fmt::format("{}", fmt::join(c.notes, "\n")));

        // Reads the scene back from disk, so the check covers what the command saved.
        auto placed = load_scene_file(scene());
        ASSERT_TRUE(placed.ok()) << placed.error().one_line();
        EXPECT_TRUE(placed->validate().ok());
        objects += c.parts;
        EXPECT_EQ(placed->objects.size(), objects);
        // New objects go to the end of the list, and the mesh refers to its asset by the same
        // project-relative path that was printed.
        EXPECT_EQ(placed->objects.back().mesh->path, path);
    }
    // The spider's four JPEG maps became PNG textures beside its asset.
    const auto spider = entries(root_ / fs::path(imported_path()).parent_path());
    EXPECT_EQ(spider, (std::vector<std::string>{"import-report.txt", "model.zerelasset", "texture-0.png",
                                                "texture-1.png", "texture-2.png", "texture-3.png"}));
}

// A glTF model's PNG images (RGB and RGBA) become RGBA textures holding the
// same pixels, as the codec reads both back.
TEST_F(ImportCommand, GltfPngImagesBecomeRgbaTexturesOfTheSamePixels) {
    const fs::path folder = kModels / "glTF2/textureTransform";
    ASSERT_EQ(run({(folder / "TextureTransformTest.gltf").string()}), 0) << output_.stderr_text;
    const fs::path textures = (root_ / imported_path()).parent_path();
    // The order matters: entry i is compared with texture-i.png, so Arrow.png must have become
    // texture-1.png.
    const char* images[] = {"UV.png", "Arrow.png", "Correct.png", "NotSupported.png", "Error.png"};
    for (std::size_t i = 0; i < std::size(images); ++i) {
        SCOPED_TRACE(images[i]);
        const auto source = read_file_limited(folder / images[i], 1 << 20);
        ASSERT_TRUE(source.ok());
        // The source is widened to four channels while decoding. An RGB source left at three would
        // give a shorter buffer than the RGBA texture, and the pixel comparison could not match.
        const auto expected =
            decode_image_widened({reinterpret_cast<const uint8_t*>(source->data()), source->size()},
                                 std::nullopt, kImageFileLimits);
        const auto written = open_image(textures / fmt::format("texture-{}.png", i));
        ASSERT_TRUE(expected.ok() && written.ok());
        EXPECT_EQ(written->format, PixelFormat::R8G8B8A8);
        EXPECT_EQ(written->width, expected->view.width);
        EXPECT_EQ(written->height, expected->view.height);
        EXPECT_TRUE(std::ranges::equal(written->pixels, expected->view.pixels));
    }
}

// The box's document with `from` replaced by `to`; its buffer and image beside it.
fs::path box_with(const fs::path& root, std::string_view from, std::string_view to) {
    const fs::path source = kModels / "glTF2/BoxTextured-glTF";
    const fs::path folder = root / "source";
    fs::create_directories(folder);
    // fs::copy throws when the target file exists, while create_directories accepts an existing
    // folder. A caller that needs a second variant must therefore remove the source folder first.
    for (const char* name : {"BoxTextured0.bin", "CesiumLogoFlat.png"})
        fs::copy(source / name, folder / name);
    std::string text = *read_file_limited(source / "BoxTextured.gltf", 1 << 20);
    // Only the first occurrence is replaced, and the text must occur: with no match, find returns
    // npos and replace throws, which stops the test instead of importing an unchanged model.
    text.replace(text.find(from), from.size(), to);
    // The temporary stream is closed at the end of this statement, so the document is complete on
    // disk before its path is returned.
    std::ofstream(folder / "BoxTextured.gltf") << text;
    return folder / "BoxTextured.gltf";
}

// An occlusion strength past glTF's 0..1 imports as full occlusion; a factor the
// material cannot take fails naming the imported part, not a stand-in object.
TEST_F(ImportCommand, GltfMaterialFactorsOutsideTheirRange) {
    const std::string name = R"("name": "Texture")";
    // This text goes in front of the name member, which is put back after it. The trailing comma
    // and space keep the JSON object well formed.
    const std::string occlusion = R"("occlusionTexture": {"index": 0, "strength": 3}, )";
    ASSERT_EQ(run({box_with(root_, name, occlusion + name).string()}), 0) << output_.stderr_text;
    const auto model = load_model_asset(root_ / imported_path());
    ASSERT_TRUE(model.ok());
    EXPECT_EQ(model->parts[0].material.occlusion_strength, 1.0f);
    EXPECT_TRUE(model->parts[0].material.occlusion_texture.has_value());
    // Clears the way for the second box_with() call, which copies the same files again.
    fs::remove_all(root_ / "source");

    const std::string cause = "Invalid metallic on Mesh / 0";
    // Unlike the occlusion strength, which was brought from 3 down to 1, a metallic factor of 2 is
    // not clamped: the import ends with 1.
    EXPECT_EQ(run({box_with(root_, R"("metallicFactor": 0.0)", R"("metallicFactor": 2)").string()}), 1);
    EXPECT_NE(output_.stderr_text.find(cause), std::string::npos) << output_.stderr_text;
}

// An OBJ model's JPEG maps become RGB textures holding the pixels the shared
// stb_image library (libstb.so) decodes from them: each written texture is
// one of the model's images.
TEST_F(ImportCommand, ObjJpegMapsBecomeTexturesOfTheSharedLibrarysPixels) {
    const fs::path folder = kModels / "OBJ";
    ASSERT_EQ(run({(folder / "spider.obj").string()}), 0) << output_.stderr_text;
    // One JPEG as stb_image decodes it, with three bytes per pixel. Width and height are plain
    // ints because the decoder writes them through int pointers.
    struct Reference {
        std::string name;
        int width = 0, height = 0;
        std::vector<uint8_t> pixels;
    };
    std::vector<Reference> references;
    // There are five candidates for the four textures checked below, so a texture's number does
    // not tell which image it came from. They are matched by content instead.
    for (const char* name :
         {"wal67ar_small.jpg", "wal69ar_small.jpg", "SpiderTex.jpg", "drkwood2.jpg", "engineflare1.jpg"}) {
        const auto source = read_file_limited(folder / name, 1 << 20);
        ASSERT_TRUE(source.ok());
        Reference reference{.name = name};
        int channels = 0;
        // The final 3 asks for RGB whatever the file holds, so the buffer is width × height × 3
        // bytes long. The channels value reports what the file had and is not needed.
        stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(source->data()),
                                                static_cast<int>(source->size()), &reference.width,
                                                &reference.height, &channels, 3);
        ASSERT_NE(pixels, nullptr) << name;
        // The cast makes the product a size_t before it can overflow an int. The pixels are copied
        // because the buffer belongs to stb_image and is freed on the next line.
        reference.pixels.assign(pixels, pixels + std::size_t(reference.width) * reference.height * 3);
        stbi_image_free(pixels);
        references.push_back(std::move(reference));
    }
    const fs::path textures = (root_ / imported_path()).parent_path();
    for (int i = 0; i < 4; ++i) {
        const auto written = open_image(textures / fmt::format("texture-{}.png", i));
        ASSERT_TRUE(written.ok()) << written.error().one_line();
        EXPECT_EQ(written->format, PixelFormat::R8G8B8) << i;
        // Both sizes are compared along with the bytes, since images of 2 × 3 and 3 × 2 pixels
        // have buffers of equal length. A count of 0 means the texture differs from every
        // reference.
        const auto same = std::ranges::count_if(references, [&](const Reference& reference) {
            return written->width == uint32_t(reference.width) &&
                   written->height == uint32_t(reference.height) && written->pixels == reference.pixels;
        });
        EXPECT_EQ(same, 1) << "texture-" << i << " is not one of the model's images";
    }
}

TEST_F(ImportCommand, ImagesAndAudioIgnoreTheSceneArgument) {
    // The upper-case extension is deliberate input: the imported file is expected to end in a
    // lower-case .wav.
    const fs::path wav = root_ / "Song.WAV";
    {
        std::ofstream out(wav, std::ios::binary);
        out << "RIFF\x24\0\0\0WAVEfmt " << std::string(20, '\x01') << "data" << std::string(4, '\0');
    }
    const auto original = read_file_limited(wav, 1 << 20);
    ASSERT_TRUE(original.ok());
    struct Case {
        fs::path source;
        std::string prefix, suffix;
    };
    // The JPEG is expected as a .png, and audio goes to a folder of its own. The WAV file must
    // stay last, because the byte comparison after the loop uses the path of the final run.
    const Case cases[] = {
        {kModels / "glTF2/textureTransform/UV.png", "Assets/Textures/UV-", ".png"},
        {kModels / "OBJ/SpiderTex.jpg", "Assets/Textures/SpiderTex-", ".png"},
        {wav, "Assets/Audio/Song-", ".wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.string());
        // The scene named here does not exist, so an exit code of 0 shows that the argument did
        // not stop the import.
        ASSERT_EQ(run({c.source.string(), "Scenes/missing.zerel"}), 0) << output_.stderr_text;
        const std::string path = imported_path();
        EXPECT_EQ(output_.stdout_text, fmt::format("Imported {}\n", path));
        EXPECT_TRUE(path.starts_with(c.prefix) && path.ends_with(c.suffix)) << path;
        // Six characters stand between prefix and suffix. For UV.png that is 19 + 6 + 4 = 29
        // characters in all.
        EXPECT_EQ(path.size(), c.prefix.size() + 6 + c.suffix.size());
    }
    auto copied = read_file_limited(root_ / imported_path(), 1 << 20);
    ASSERT_TRUE(copied.ok());
    // Audio is copied byte for byte, whereas the JPEG above is written anew as a PNG.
    EXPECT_EQ(*copied, *original);
}

TEST_F(ImportCommand, OptionsAndTheirErrors) {
    const std::string box = (kModels / "glTF2/BoxTextured-glTF-Binary/BoxTextured.glb").string();
    struct Case {
        std::vector<std::string> rest;
        std::string error;  // the report's first line
    };
    // An empty list leaves just the project folder, which brings up the usage text. For the size,
    // 4294967296 is 2^32, one more than 32 unsigned bits hold, while 0 parses as a number and is
    // then refused by the range check.
    const Case cases[] = {
        {{},
         "Error: Usage: zerel_cli import <project> <model-or-image> [scene-file] [--texture-size <pixels>] "
         "[--json] "
         "[--no-lods]"},
        {{box, "--texture-size"}, "Error: --texture-size needs a dimension"},
        {{box, "--texture-size", ""}, "Error: cannot parse integer from empty string"},
        {{box, "--texture-size", "-4"}, "Error: invalid digit found in string"},
        {{box, "--texture-size", "+"}, "Error: invalid digit found in string"},
        {{box, "--texture-size", "4294967296"}, "Error: number too large to fit in target type"},
        {{box, "--texture-size", "0"}, "Error: Texture dimension must be 1..=8192"},
        {{box, "--misspelt", "second.zerel"}, "Error: Unexpected import argument"},
        {{(root_ / "none.glb").string()},
         fmt::format("Error: Asset file does not exist: {}", (root_ / "none.glb").string())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fmt::format("{}", fmt::join(c.rest, " ")));
        EXPECT_EQ(run(c.rest), 1);
        // Compares only the first line; when there is no newline, find returns npos and substr
        // takes the whole text.
        EXPECT_EQ(output_.stderr_text.substr(0, output_.stderr_text.find('\n')), c.error);
    }
    // Must come before the successful import below, which creates this folder. It covers all the
    // failed cases at once, since they share the project.
    EXPECT_FALSE(fs::exists(root_ / "Assets"));

    // A plus sign before digits is accepted, although a lone plus was refused above. The note
    // about 16 pixels shows that the value was used, and the opening brace shows that the asset
    // was written as JSON.
    ASSERT_EQ(run({box, "--json", "--texture-size", "+16", "--no-lods"}), 0) << output_.stderr_text;
    auto bytes = read_file_limited(root_ / imported_path(), 1 << 24);
    ASSERT_TRUE(bytes.ok());
    EXPECT_TRUE(bytes->starts_with("{"));
    EXPECT_NE(output_.stdout_text.find("Note: Texture 211 × 211 resized to fit 16 pixels"),
              std::string::npos);
}

TEST_F(ImportCommand, FailedImportLeavesOnlyTheFixedFolders) {
    for (const char* source :
         {"glTF2/IndexOutOfRange/IndexOutOfRange.gltf", "glTF2/RecursiveNodes/RecursiveNodes.gltf",
          "invalid/malformed.obj", "invalid/empty.ply", "glTF2/wrongTypes/badUint.gltf"}) {
        SCOPED_TRACE(source);
        EXPECT_EQ(run({(kModels / source).string()}), 1);
        // Assets itself must exist but be empty. The cases share one project, so anything left by
        // an earlier failure would show up here too.
        EXPECT_EQ(entries(root_ / "Assets"), std::vector<std::string>{});
    }
    // The picture comes after the models because its failure leaves an empty Textures folder,
    // which would break the empty-list checks in the loop.
    const fs::path broken = root_ / "broken.png";
    std::ofstream(broken) << "not a picture";
    EXPECT_EQ(run({broken.string()}), 1);
    EXPECT_EQ(entries(root_ / "Assets"), std::vector<std::string>{"Textures"});
}

// A model and a material library saved in Latin-1: the program names the file, the line and the
// byte, and imports nothing.
TEST_F(ImportCommand, TextInAnotherEncodingNamesFileAndLine) {
    const struct {
        const char* obj;
        // Null when the model refers to no material library, in which case no such file is
        // written.
        const char* mtl;
        std::vector<std::string> expected;
    } cases[] = {
        {"v 0 0 0\nv 1 0 0\nv 0 1 0\no caf\xe9\nf 1 2 3\n",
         nullptr,
         {"Error: Reading OBJ geometry", "0: " + (root_ / "latin1.obj").string(), "1: line 4",
          "2: read error: not UTF-8 text (byte 0xE9 at column 6); save the file as UTF-8"}},
        {"mtllib latin1.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl a\nf 1 2 3\n",
         "newmtl a\n# gr\xfcn\n",
         {"Error: Reading referenced OBJ material libraries", "1: line 2",
          "read error: not UTF-8 text (byte 0xFC at column 5); save the file as UTF-8"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.obj);
        std::ofstream(root_ / "latin1.obj", std::ios::binary) << c.obj;
        if (c.mtl) std::ofstream(root_ / "latin1.mtl", std::ios::binary) << c.mtl;
        ProcessRequest request;
        request.program = ZEREL_CLI_PATH;
        request.args = {"import", root_.string(), (root_ / "latin1.obj").string()};
        const auto output = run_process(request);
        ASSERT_TRUE(output.ok());
        EXPECT_EQ(output->exit_code, 1);
        for (const std::string& text : c.expected)
            EXPECT_NE(output->stderr_bytes.find(text), std::string::npos) << text << "\n"
                                                                          << output->stderr_bytes;
        EXPECT_EQ(entries(root_ / "Assets"), std::vector<std::string>{});
    }
}

// A model import whose scene cannot take the model leaves nothing behind and says why: no bundle in Assets,
// nothing staged, no "Imported" line. The scene argument is the user's own path, from the working folder.
TEST_F(ImportCommand, AFailedPlacementKeepsNothing) {
    std::ofstream(root_ / "Scenes/broken.zerel") << "{ not a scene";
    struct Case {
        std::string scene;
        std::string cause;
    };
    // The three causes are a path that does not resolve, an absolute path with no file behind it,
    // and a file that exists but is not JSON.
    const Case cases[] = {
        {"Scenes/main.zerel", "Reading Scenes/main.zerel"},  // taken from the working folder, not the project
        {(root_ / "Scenes/missing.zerel").string(), "missing.zerel"},
        {(root_ / "Scenes/broken.zerel").string(), "key must be a string"},
    };
    for (const Case& c : cases) {
        // The working folder is the project's parent, so the relative scene path misses the real
        // start scene. If it were resolved against the project, the first case would find that
        // scene.
        const auto output =
            run_process({.program = ZEREL_CLI_PATH,
                         .args = {"import", root_.string(), (kModels / "OBJ/box.obj").string(), c.scene},
                         .working_dir = root_.parent_path()});
        ASSERT_TRUE(output.ok());
        EXPECT_EQ(output->exit_code, 1) << c.scene;
        EXPECT_EQ(output->stdout_bytes, "") << c.scene;
        // The message repeats the scene argument as it was typed, relative or absolute, so it is
        // compared with c.scene and not with a resolved path.
        EXPECT_TRUE(output->stderr_bytes.starts_with(
            fmt::format("Error: Adding {} to {}: the scene did not take it, so the import was not kept\n",
                        (kModels / "OBJ/box.obj").string(), c.scene)))
            << output->stderr_bytes;
        EXPECT_NE(output->stderr_bytes.find(c.cause), std::string::npos) << output->stderr_bytes;
        EXPECT_EQ(entries(root_ / "Assets"), std::vector<std::string>{}) << c.scene;
        // The staging folder must exist as well as be empty, since entries() throws on a missing
        // folder.
        EXPECT_EQ(entries(root_ / ".zerel" / "import"), std::vector<std::string>{}) << c.scene;
    }
    // The start scene still has its original number of objects after all three failures.
    EXPECT_EQ(load_scene_file(scene()).value().objects.size(), material_playground_scene().objects.size());
}

// The kernel's files stat as regular files and read: refused for where they lie, before any folder is made.
TEST_F(ImportCommand, KernelFilesAreRefused) {
    for (const auto& [source, system] :
         {std::pair{"/proc/cpuinfo", "proc"}, {"/sys/kernel/uevent_seqnum", "sysfs"}}) {
        // Not every system exposes both files, so an absent one is passed over.
        if (!fs::exists(source)) continue;
        const auto output =
            run_process({.program = ZEREL_CLI_PATH, .args = {"import", root_.string(), source}});
        ASSERT_TRUE(output.ok());
        EXPECT_EQ(output->exit_code, 1);
        EXPECT_NE(output->stderr_bytes.find(fmt::format(
                      "{} lies in the kernel's {} file system, not a file to import", source, system)),
                  std::string::npos)
            << output->stderr_bytes;
        EXPECT_FALSE(fs::exists(root_ / "Assets")) << source;
    }
}

// Files of the first glTF version are refused with that version named, text and binary alike, and
// leave nothing behind.
TEST_F(ImportCommand, OlderGltfVersionsAreRefusedByName) {
    // The wording follows the case: one text file is reported as 1.0 and the other as 1, and the
    // .glb adds the word binary. All three are expected to leave Assets present and empty.
    const struct {
        const char* source;
        const char* error;
    } cases[] = {
        {"glTF/BoxTextured-glTF/BoxTextured.gltf",
         "This is a glTF 1.0 file: only glTF 2.0 files can be imported"},
        {"glTF/CesiumMilkTruck/CesiumMilkTruck.gltf",
         "This is a glTF 1 file: only glTF 2.0 files can be imported"},
        {"glTF/BoxTextured-glTF-Binary/BoxTextured.glb",
         "This is a glTF 1 binary file: only glTF 2.0 files can be imported"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        EXPECT_EQ(run({(kModels / c.source).string()}), 1);
        EXPECT_NE(output_.stderr_text.find(c.error), std::string::npos) << output_.stderr_text;
        EXPECT_EQ(entries(root_ / "Assets"), std::vector<std::string>{});
    }
}

// Coordinates past a float's range are infinite, as the model's own tools read them, so the model is
// refused by name; past even a double's range too, where a reader may not quietly put the vertex at 0.
TEST_F(ImportCommand, CoordinatesPastAFloatAreRefusedAsNonfinite) {
    // A float ends near 3.4e38 and a double near 1.8e308, so 1e39 overflows only the first and
    // 1e400 both. The case with a huge exponent has more digits than a 64-bit integer holds. The
    // last two are too small for a double and import as ordinary vertices.
    const struct {
        const char* x;
        int status;
    } cases[] = {{"1e39", 1},   {"1e400", 1},         {"-1e400", 1}, {"123456789e9999999999999999999", 1},
                 {"1e-400", 0}, {"0.0000001e-999", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.x);
        // The value becomes the x of the first vertex, which the error calls Vertex 0. With an x
        // of 0 the three points still form a proper triangle, so the tiny values have no other
        // reason to fail.
        std::ofstream(root_ / "far.obj") << fmt::format("v {} 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", c.x);
        const auto output = run_process(
            {.program = ZEREL_CLI_PATH, .args = {"import", root_.string(), (root_ / "far.obj").string()}});
        ASSERT_TRUE(output.ok());
        EXPECT_EQ(output->exit_code, c.status) << output->stderr_bytes;
        if (c.status == 1) {
            EXPECT_NE(output->stderr_bytes.find("Error: Vertex 0 contains nonfinite data"), std::string::npos)
                << output->stderr_bytes;
        }
    }
}

// A picture too large even for the decoder's own header query is refused by its size, not as an
// unknown type. The files are real PNG headers from python's zlib; their pixels never need reading.
TEST_F(ImportCommand, PicturesPastTheLimitNameTheirSize) {
    // With -c, the first argument after the script is sys.argv[1], here the output path. Each PNG
    // chunk is a length, a type, the data and a CRC over type and data. The image data is just 64
    // zero bytes, far short of the size the header claims.
    const char* write = R"(import struct, sys, zlib
w, h, colour = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
header = struct.pack(">IIBBBBB", w, h, 8, colour, 0, 0, 0)
open(sys.argv[1], "wb").write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                              chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))
)";
    // The third value is the PNG colour type: 2 is RGB, 6 is RGBA and 0 is greyscale. In the last
    // picture only the height passes 8192, so one side alone must be enough for refusal. The
    // numbers stay strings because they go directly into arguments and the expected message.
    for (const auto& [width, height, colour] :
         {std::tuple{"20000", "20000", "2"}, {"9000", "9000", "6"}, {"1", "17000000", "0"}}) {
        SCOPED_TRACE(fmt::format("{} × {}", width, height));
        const fs::path picture = root_ / "large.png";
        const auto written = run_process(
            {.program = "python3", .args = {"-c", write, picture.string(), width, height, colour}});
        // Needs python3 on the search path. Stopping here keeps a picture that was not written
        // from being mistaken for an import failure.
        ASSERT_TRUE(written.ok() && written->exit_code == 0);
        const auto output =
            run_process({.program = ZEREL_CLI_PATH, .args = {"import", root_.string(), picture.string()}});
        ASSERT_TRUE(output.ok());
        EXPECT_EQ(output->exit_code, 1);
        EXPECT_NE(output->stderr_bytes.find(fmt::format(
                      "Error: Image of {} × {} pixels exceeds the limit of 8192 × 8192", width, height)),
                  std::string::npos)
            << output->stderr_bytes;
        EXPECT_FALSE(fs::exists(root_ / "Assets/Textures/large.png"));
    }
}

}  // namespace
}  // namespace zerel::cli
