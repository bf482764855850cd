// Every file of the assimp test models under glTF2/, OBJ/ and invalid/
// either imports or fails with one of the importers' own messages; the
// malformed ones fail. Levels of detail are off to keep the walk quick.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>

#include "assets/lib/import_asset.h"
#include "core/fs/temp_file.h"
#include "core/hash.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

const fs::path kModels = "/usr/share/assimp/models";

// Messages (or their beginnings) an import of these files may end with.
constexpr std::string_view kKnownFailures[] = {
    "Reading OBJ geometry: ",
    "Reading referenced OBJ material libraries: ",
    "OBJ contains no triangle meshes",
    "Reading glTF buffers/textures: ",
    "Required glTF extension ",
    "Material uses UV",
    "Vertex 0 contains nonfinite data",
    "Invalid triangle indices",
    "glTF node hierarchy is too deep or cyclic",
    "Export contains no triangle meshes",
    "Unsupported asset format ",
};

bool must_fail(const std::string& relative) {
    for (std::string_view malformed : {"glTF2/IndexOutOfRange/", "glTF2/BoxWithInfinites",
                                       "glTF2/RecursiveNodes/", "glTF2/wrongTypes/", "invalid/"})
        if (relative.starts_with(malformed)) return true;
    return false;
}

TEST(RealModels, ImportOrFailWithKnownMessages) {
    auto dir = TempDir::create(fs::temp_directory_path(), TempName{".zerel-real-"});
    ASSERT_TRUE(dir.ok());
    std::vector<fs::path> files;
    for (const char* folder : {"glTF2", "OBJ", "invalid"})
        for (const auto& entry : fs::recursive_directory_iterator(kModels / folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 100u);
    int imported = 0;
    for (const fs::path& file : files) {
        const std::string relative = fs::relative(file, kModels).string();
        const std::string extension = file.extension().string();
        // Images, buffers and material libraries are read as parts of the models.
        if (extension != ".gltf" && extension != ".glb" && extension != ".obj" &&
            !relative.starts_with("invalid/"))
            continue;
        const auto result = import_asset(file, dir->path(),
                                         ImportOptions{.texture_size = 2048, .binary = true, .lods = false});
        if (result.ok()) {
            ++imported;
            EXPECT_FALSE(must_fail(relative)) << relative << " imported";
            continue;
        }
        const std::string message = result.error().one_line();
        const bool known = std::any_of(std::begin(kKnownFailures), std::end(kKnownFailures),
                                       [&](std::string_view known) { return message.starts_with(known); });
        EXPECT_TRUE(known) << relative << ": " << message;
    }
    EXPECT_GT(imported, 30);
}

TEST(RealModels, MorphCubeReportsBothMorphWarnings) {
    auto dir = TempDir::create(fs::temp_directory_path(), TempName{".zerel-real-"});
    ASSERT_TRUE(dir.ok());
    const auto result =
        import_asset(kModels / "glTF2/glTF-Sample-Models/AnimatedMorphCube-glTF/AnimatedMorphCube.gltf",
                     dir->path(), ImportOptions{});
    ASSERT_TRUE(result.ok()) << result.error().one_line();
    EXPECT_EQ(result->warnings,
              (std::vector<std::string>{"Morph targets are not imported; base geometry is used.",
                                        "Morph-weight animation is not imported."}));
    ASSERT_TRUE(result->model && result->model->rig);
    EXPECT_EQ(result->model->rig->clips.size(), 1u);
}

// Every level of every part of the imported model: its indices and error bits, and
// whether a stand-in replaced the chain.
uint64_t levels_hash(const ModelAsset& model) {
    uint64_t hash = fnv1a64_update_le(kFnv1a64Offset, uint64_t(model.parts.size()));
    for (const MeshPart& part : model.parts) {
        hash = fnv1a64_update_le(hash, uint64_t(part.lods.size()));
        for (const MeshLod& level : part.lods) {
            hash = fnv1a64_update_le(hash, uint64_t(level.indices.size()));
            for (uint32_t index : level.indices) hash = fnv1a64_update_le(hash, index);
            hash = fnv1a64_update_le(hash, std::bit_cast<uint32_t>(level.error));
            hash = fnv1a64_update_le(hash, uint8_t(level.standin.has_value()));
        }
    }
    return hash;
}

// The levels of detail an import builds are pinned: a change in the simplifier's
// collapses or their order changes a hash.
TEST(RealModels, ImportedLevelsOfDetailArePinned) {
    struct Case {
        const char* file;
        size_t levels;  // over all parts
        uint64_t hash;
    };
    const Case cases[] = {
        {"glTF2/2CylinderEngine-glTF-Binary/2CylinderEngine.glb", 109, 0xf29742329ec4eb18},
        {"OBJ/WusonOBJ.obj", 2, 0xd94f97fd99b86663},
        {"OBJ/spider.obj", 0, 0x49834f71b978aa36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        auto dir = TempDir::create(fs::temp_directory_path(), TempName{".zerel-real-"});
        ASSERT_TRUE(dir.ok());
        const auto result = import_asset(kModels / c.file, dir->path(), ImportOptions{});
        ASSERT_TRUE(result.ok()) << result.error().one_line();
        ASSERT_TRUE(result->model);
        size_t levels = 0;
        for (const MeshPart& part : result->model->parts) levels += part.lods.size();
        EXPECT_EQ(levels, c.levels);
        const uint64_t hash = levels_hash(*result->model);
        EXPECT_EQ(hash, c.hash) << std::hex << "0x" << hash;
    }
}

}  // namespace
}  // namespace zerel
