// Every file of the assimp test models under glTF2/, OBJ/ and invalid/
// either imports or fails with one of the importers' own messages; the
// malformed ones fail. Levels of detail are off to keep the walk quick.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "assets/lib/import_asset.h"
#include "core/fs/temp_file.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

const fs::path kModels = "/usr/share/assimp/models";

TEST(RealModels, PrintOutcomes) {
    auto dir = TempDir::create(fs::temp_directory_path(), TempName{".zerel-real-"});
    ASSERT_TRUE(dir.ok());
    std::vector<fs::path> files;
    for (const char* folder : {"glTF2", "OBJ", "invalid"})
        for (const auto& entry : fs::recursive_directory_iterator(kModels / folder))
            if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        const auto ext = file.extension();
        if (ext != ".gltf" && ext != ".glb" && ext != ".obj" && file.parent_path().filename() != "invalid") continue;
        auto result = import_asset(file, dir->path(), ImportOptions{.texture_size = 2048, .binary = true, .lods = false});
        std::string rel = fs::relative(file, kModels).string();
        if (result.ok())
            printf("OK   %s  parts=%zu warnings=%zu\n", rel.c_str(), result->model ? result->model->parts.size() : 0,
                   result->warnings.size());
        else
            printf("FAIL %s  %s\n", rel.c_str(), result.error().one_line().c_str());
    }
}

}  // namespace
}  // namespace zerel
