// A glTF 2.0 document (.gltf with its buffers and images, or .glb) read
// through tinygltf with our file rules: every buffer and image file must be a
// regular file inside the source's folder, at most 256 MiB; images are kept
// encoded, to be decoded one at a time later. After loading, every index the
// importer follows is checked to be in range.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tiny_gltf.h>

#include "core/image/image.h"
#include "core/result.h"

namespace zerel {

struct GltfDocument {
    tinygltf::Model model;
    // Per image: its encoded bytes (in `model.images[i].image`) and the
    // format its mime type or file name names, used when the bytes carry no
    // signature.
    std::vector<std::optional<ImageFileFormat>> image_formats;
};

// Errors are the causes of "Reading glTF buffers/textures".
Result<GltfDocument> load_gltf_document(const std::filesystem::path& path);

// The same from bytes; external files are looked up below `folder`
// (canonical). `binary` selects the GLB container.
Result<GltfDocument> load_gltf_document_bytes(std::string_view bytes, bool binary,
                                              const std::filesystem::path& folder);

// Every scene, node, mesh, accessor, buffer view, material, texture, image,
// skin and animation index in range.
Status check_gltf_indices(const tinygltf::Model& model);

}  // namespace zerel
