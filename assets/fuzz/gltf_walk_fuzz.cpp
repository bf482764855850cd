// Fuzzes the glTF importer from the document bytes to the finished model:
// tinygltf's parsing through our hooks, the type and index checks, image
// conversion, the node walk, primitives, materials and the rig. The input is
// written as a .glb or .gltf file into a private folder, next to nothing.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>

#include "assets/gltf_import/gltf_import.h"
#include "core/fs/temp_file.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const fs::path folder = [] {
        auto dir = zerel::TempDir::create(fs::temp_directory_path(), {".zerel-gltf-fuzz-"});
        return std::move(dir).value().keep();
    }();
    const bool binary = size >= 4 && std::string_view(reinterpret_cast<const char*>(data), 4) == "glTF";
    const fs::path source = folder / (binary ? "input.glb" : "input.gltf");
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    auto staging = zerel::TempDir::create(folder, {"staging-"});
    if (!staging.ok()) return 0;
    zerel::ImportContext context;
    context.folder = staging->path();
    context.folder_path = "Assets/staging";
    context.options.texture_size = 64;
    (void)zerel::import_gltf(source, context);
    return 0;
}
