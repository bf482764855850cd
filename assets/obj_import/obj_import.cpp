// OBJ geometry import: reader meshes to mesh parts, MTL materials to
// materials, shared texture files.
#include "assets/obj_import/obj_import.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "assets/lib/imported_material.h"
#include "assets/lib/source_reference.h"
#include "assets/lib/texture_intake.h"
#include "assets/obj_import/mtl_library.h"
#include "assets/obj_import/obj_reader.h"
#include "core/fs/read_file.h"
#include "core/model/model_validation.h"
#include "core/thread/step_trace.h"
#include "core/thread/usable_processors.h"
#include "core/thread/worker_pool.h"
#include "core/utf8.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Source texture paths compared component by component after normalising.
using TextureTable = std::map<fs::path, std::string>;
// The textures encoded ahead of the material walk, by the same paths.
using EncodedTextures = std::map<fs::path, Result<EncodedTexture>>;

// Every texture the meshes' materials name is decoded and encoded side by
// side on the worker pool before the walk, which then writes them, their
// notes and the first error in the order it reaches them, as if one were
// done after another. A texture behind an error that ends the walk is
// encoded for nothing, and never written.
EncodedTextures encode_obj_textures(const std::vector<ObjMesh>& meshes,
                                    const std::vector<MtlMaterial>& materials, const fs::path& folder,
                                    uint32_t texture_size) {
    // Kept as a list in order of first mention, so that an index can name the same texture here
    // and in the results.
    std::vector<std::pair<fs::path, std::string>> sources;  // the first source text of each path
    for (const ObjMesh& mesh : meshes) {
        // The same test as in import_obj: a material that no mesh uses has its textures neither
        // read nor encoded.
        if (!mesh.material || *mesh.material >= materials.size()) continue;
        const MtlMaterial& mtl = materials[*mesh.material];
        for (const std::optional<std::string>* map : {&mtl.diffuse_map, &mtl.bump_map}) {
            if (!*map || (*map)->empty()) continue;
            fs::path key = fs::path(**map).lexically_normal();
            // "tex/a.png" and "tex/./a.png" normalise to one key, so the file is decoded once. Its
            // first spelling is the one opened and shown in an error.
            if (std::ranges::find(sources, key, &std::pair<fs::path, std::string>::first) == sources.end())
                sources.emplace_back(std::move(key), **map);
        }
    }
    // One slot per source, written only by the task that handles its index, so the threads need no
    // lock. The slots are sized beforehand because growing the vector would move them under
    // running tasks.
    std::vector<std::optional<Result<EncodedTexture>>> encoded(sources.size());
    auto encode_range = [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const StepPiece piece("texture-decoding");
            // The inner function gives ZEREL_TRY something to return from: a failed texture stays
            // as an error in its own slot while the rest of the range goes on.
            encoded[i] = [&]() -> Result<EncodedTexture> {
                // Encoded from the decoder's own buffer: the pixels are not copied unless they need
                // shrinking.
                const CodecImage image = ZEREL_TRY(open_source_image(folder, sources[i].second));
                return encode_import_texture(image, texture_size);
            }();
        }
    };
    // One texture or one processor gains nothing from a pool. If the pool cannot be built, the
    // same work runs on the calling thread instead of failing the import.
    std::unique_ptr<WorkerPool> pool;
    if (sources.size() > 1 && usable_processors() > 1)
        if (auto built = build_worker_pool(std::nullopt); built.ok()) pool = std::move(built).value();
    if (pool)
        pool->parallel_for(sources.size(), 1, encode_range);
    else
        encode_range(0, sources.size());
    EncodedTextures textures;
    for (std::size_t i = 0; i < sources.size(); ++i)
        textures.emplace(std::move(sources[i].first), std::move(*encoded[i]));
    return textures;
}

// A missing key and a value that is not a number both give nullopt, so callers fall back to their
// default in either case.
std::optional<float> extra_f32(const MtlMaterial& material, std::string_view key) {
    const auto found = material.extra.find(key);
    if (found == material.extra.end()) return std::nullopt;
    return parse_f32(found->second);
}

// The first call for a path writes the file; later calls return the stored reference, so materials
// share it. The key must be normalised just as in encode_obj_textures, or the encoded texture is
// not found.
Result<std::string> import_texture(const std::string& source, EncodedTextures& encoded_textures,
                                   TextureTable& textures, ImportContext& context) {
    const fs::path key = fs::path(source).lexically_normal();
    if (const auto found = textures.find(key); found != textures.end()) return found->second;
    const auto ahead = encoded_textures.find(key);
    if (ahead == encoded_textures.end()) return make_error("Texture {} was not read", source);
    // An error met while encoding surfaces here, when the walk reaches the texture.
    const EncodedTexture encoded = ZEREL_TRY(std::move(ahead->second));
    encoded_textures.erase(ahead);
    // The table grows by one with each stored texture, so its size is the next free number:
    // "texture-0", then "texture-1".
    std::string reference =
        ZEREL_TRY(store_import_texture(context, fmt::format("texture-{}", textures.size()), encoded));
    textures.emplace(key, reference);
    return reference;
}

// Runs once per mesh that has a material. Meshes sharing one repeat the mapping, but the texture
// table and the duplicate test on warnings keep files and report lines single.
Status map_material(const MtlMaterial& mtl, Material& material, EncodedTextures& encoded,
                    TextureTable& textures, ImportContext& context) {
    if (mtl.extra.contains("zerel_uv_transform"))
        add_import_warning(
            context, "OBJ texture offset/scale options are not applied; bake UV transforms before export.");
    // "-bm 2" arrives here as the extra "2" and gives strength 2; "-bm 10" is held at 4.
    material.normal_strength = std::clamp(extra_f32(mtl, "zerel_bump_scale").value_or(1.0f), 0.0f, 4.0f);
    if (mtl.bump_map)
        add_import_warning(
            context,
            "OBJ bump textures are interpreted as tangent-space normal maps. Bake height/displacement "
            "maps to normals before import.");
    if (mtl.diffuse) material.color = {(*mtl.diffuse)[0], (*mtl.diffuse)[1], (*mtl.diffuse)[2]};
    if (mtl.emissive) material.emissive_color = {(*mtl.emissive)[0], (*mtl.emissive)[1], (*mtl.emissive)[2]};
    material.metallic = std::clamp(extra_f32(mtl, "Pm").value_or(0.0f), 0.0f, 1.0f);
    if (mtl.specular_map || mtl.shininess_map || mtl.dissolve_map)
        add_import_warning(
            context,
            "OBJ specular/shininess/opacity texture maps are not imported; use glTF for PBR texture maps.");
    // Shininess becomes roughness by sqrt(2 / (Ns + 2)): 0 gives 1, 6 gives 0.5 and 198 gives 0.1.
    // Negative values count as 0, which keeps the divisor at 2 or more.
    material.roughness =
        mtl.shininess ? std::clamp(std::sqrt(2.0f / (std::max(*mtl.shininess, 0.0f) + 2.0f)), 0.04f, 1.0f)
                      : 0.5f;
    // An explicit "Pr" is applied after the shininess and so overrides it.
    if (const std::optional<float> pr = extra_f32(mtl, "Pr"))
        material.roughness = std::clamp(*pr, 0.04f, 1.0f);
    if (mtl.diffuse_map && !mtl.diffuse_map->empty())
        material.base_color_texture = ZEREL_TRY(import_texture(*mtl.diffuse_map, encoded, textures, context));
    if (mtl.bump_map && !mtl.bump_map->empty())
        material.normal_texture = ZEREL_TRY(import_texture(*mtl.bump_map, encoded, textures, context));
    if (mtl.dissolve && *mtl.dissolve < 1.0f)
        add_import_warning(context, "OBJ transparency is rendered opaque.");
    return {};
}

// Expects import_obj to have checked the list lengths, since it indexes them by `count` alone.
// Empty lists mean that the file gave no such data.
std::vector<MeshVertex> build_vertices(const ObjMesh& mesh, std::size_t count) {
    std::vector<MeshVertex> vertices(count);
    for (std::size_t i = 0; i < count; ++i) {
        MeshVertex& v = vertices[i];
        v.position = {mesh.positions[i * 3], mesh.positions[i * 3 + 1], mesh.positions[i * 3 + 2]};
        v.normal = mesh.normals.empty() ? std::array<float, 3>{0, 0, 0}
                                        : std::array<float, 3>{mesh.normals[i * 3], mesh.normals[i * 3 + 1],
                                                               mesh.normals[i * 3 + 2]};
        // The vertical coordinate is flipped: a v of 0.25 becomes 0.75.
        if (!mesh.texcoords.empty()) v.uv = {mesh.texcoords[i * 2], 1.0f - mesh.texcoords[i * 2 + 1]};
        v.tangent = {1, 0, 0, 1};
        if (!mesh.colors.empty())
            v.color = {mesh.colors[i * 3], mesh.colors[i * 3 + 1], mesh.colors[i * 3 + 2], 1};
    }
    return vertices;
}

}  // namespace

// Reads the geometry and its libraries, encodes the textures, then turns the meshes into parts in
// file order. The first error ends the import.
Result<ModelAsset> import_obj(const fs::path& path, ImportContext& context) {
    const std::string text = ZEREL_TRY(read_file_limited(path, kSourceAssetLimit));
    const fs::path folder = ZEREL_TRY(source_folder(path));
    // Called back by read_obj at each "mtllib" line, which lets the reader stay free of file
    // access.
    const MtlLoader loader = [&](std::string_view name) { return load_mtl_library(path, folder, name); };
    Result<ObjReadResult> geometry = read_obj(text, loader);
    if (!geometry.ok())
        return std::move(geometry).error().context(path.string()).context("Reading OBJ geometry");
    ObjReadResult read = std::move(geometry).value();
    if (!read.materials.ok())
        return std::move(read.materials).error().context("Reading referenced OBJ material libraries");
    const std::vector<MtlMaterial>& materials = *read.materials;

    ModelAsset model;
    model.name = decode_utf8_lossy(path.stem().native());
    // Must come before the walk, because import_texture takes from this table and reads no file
    // itself.
    EncodedTextures encoded =
        encode_obj_textures(read.meshes, materials, folder, context.options.texture_size);
    TextureTable textures;
    std::size_t triangles = 0;
    for (const ObjMesh& mesh : read.meshes) {
        const std::size_t count = mesh.positions.size() / 3;
        // These tests precede build_vertices, which would otherwise read past the end of a short
        // list. They also catch faces that give an attribute at some corners only: 3 vertices with
        // 2 texture coordinates hold 4 numbers where 6 are needed.
        if (mesh.positions.size() % 3 != 0 || count > kMaxPartVertices)
            return make_error("OBJ has too many/invalid vertices");
        if (!mesh.colors.empty() && mesh.colors.size() != mesh.positions.size())
            return make_error("Invalid OBJ vertex colors");
        if (!mesh.normals.empty() && mesh.normals.size() != mesh.positions.size())
            return make_error("Invalid OBJ normals");
        if (!mesh.texcoords.empty() && mesh.texcoords.size() != count * 2)
            return make_error("Invalid OBJ texture coordinates");
        // Counts across the whole model, so many small meshes reach the limit together.
        triangles += mesh.indices.size() / 3;
        if (triangles > kMaxModelTriangles) return make_error("OBJ exceeds the triangle limit");

        Material material = imported_material_base();
        // This value lasts only for a mesh without a usable material, as map_material sets the
        // roughness itself.
        material.roughness = 0.35f;
        if (mesh.material && *mesh.material < materials.size())
            ZEREL_TRY(map_material(materials[*mesh.material], material, encoded, textures, context));
        std::vector<MeshVertex> vertices = build_vertices(mesh, count);
        if (mesh.indices.empty()) {
            add_import_warning(context, "OBJ point/line objects were skipped.");
            continue;
        }
        MeshPart part;
        part.name = mesh.name;
        part.vertices = std::move(vertices);
        part.indices = mesh.indices;
        part.material = std::move(material);
        // The flag says that the normals are only the zeros filled in by build_vertices.
        ZEREL_TRY(finalize_mesh_part(part, mesh.normals.empty()));
        model.parts.push_back(std::move(part));
    }
    if (model.parts.empty()) return make_error("OBJ contains no triangle meshes");
    return model;
}

}  // namespace zerel
