// The Wavefront OBJ/MTL reader: OBJ text to meshes with one index per vertex
// (polygons fanned, points and lines kept as zero-area triangles), split at
// "o", "g" and material changes; MTL text to material records. Failures are
// the fixed texts the import reports as causes ("face parse error", ...),
// under the context "line {n}" when one line is at fault.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zerel {

struct ObjMesh {
    std::string name;
    std::optional<std::size_t> material;  // into the loaded materials
    std::vector<float> positions;         // 3 per vertex
    std::vector<float> colors;            // 3 per vertex, or none
    std::vector<float> normals;           // 3 per vertex, or none
    std::vector<float> texcoords;         // 2 per vertex, or none
    std::vector<uint32_t> indices;        // triangles
};

struct MtlMaterial {
    std::string name;
    std::optional<std::array<float, 3>> ambient, diffuse, specular, emissive;
    std::optional<float> shininess, optical_density, dissolve;
    std::optional<uint8_t> illumination_model;
    std::optional<std::string> ambient_map, diffuse_map, specular_map, shininess_map, dissolve_map, bump_map;
    std::map<std::string, std::string, std::less<>> extra;  // every other keyword
};

struct MtlLibrary {
    std::vector<MtlMaterial> materials;  // file order
    std::map<std::string, std::size_t, std::less<>> names;
};

// Called for every "mtllib" statement with its trimmed text.
using MtlLoader = std::function<Result<MtlLibrary>(std::string_view name)>;

struct ObjReadResult {
    std::vector<ObjMesh> meshes;
    // The materials of every library that loaded, or the last library
    // failure when none delivered a material.
    Result<std::vector<MtlMaterial>> materials = std::vector<MtlMaterial>{};
};

Result<ObjReadResult> read_obj(std::string_view text, const MtlLoader& load_library);

Result<MtlLibrary> parse_mtl(std::string_view text);

// Reads a whole token as a decimal floating-point number, as Rust's f32
// parser does: optional sign, digits, fraction, exponent, inf, infinity, nan.
std::optional<float> parse_f32(std::string_view token);

}  // namespace zerel
