// The glTF importer on small documents written here: the node walk and its
// bounds, primitive modes and mirroring, materials, files outside the
// model's folder, extensions and the rig.
#include <cstring>

#include "assets/gltf_import/gltf_import.h"
#include "assets/gltf_import/gltf_walk.h"
#include "assets/tests/import_test_support.h"

namespace zerel {
namespace {

// Packs each three bytes into 24 bits and writes them as four 6-bit digits. The single byte 65
// gives the digits 16 and 16 and then two fillers, "QQ==".
std::string base64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // The cast to uint8_t matters: a plain char may be negative, and its sign bits would spill
        // over the whole group.
        uint32_t n = static_cast<uint8_t>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<uint8_t>(bytes[i + 2]);
        out += kDigits[(n >> 18) & 63];
        out += kDigits[(n >> 12) & 63];
        // A missing second or third byte is written as '='. The 56 bytes of the square leave two
        // over, so its text ends in one '='.
        out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
    }
    return out;
}

// Four positions (a unit square in XY) and, after them, the indices 0 1 2 3
// as unsigned shorts.
std::string square_buffer() {
    const float positions[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const uint16_t indices[4] = {0, 1, 2, 3};
    // 12 floats of 4 bytes and 4 shorts of 2 bytes make 56. The byte lengths and offsets written
    // in document() depend on this layout.
    std::string bytes(56, '\0');
    // memcpy writes host byte order, which matches the little-endian order glTF prescribes only on
    // a little-endian machine.
    std::memcpy(bytes.data(), positions, 48);
    std::memcpy(bytes.data() + 48, indices, 8);
    return bytes;
}

// A document around one mesh, by default the square as a triangle fan;
// `nodes`, `primitive`, `materials` and `extra` are JSON fragments.
std::string document(
    const std::string& nodes,
    const std::string& primitive = R"("attributes": {"POSITION": 0}, "indices": 1, "mode": 6)",
    const std::string& materials = "[]", const std::string& extra = "", const std::string& buffer_uri = "") {
    // An empty URI embeds the square in the document, so most tests need no file besides the model
    // itself.
    const std::string uri =
        buffer_uri.empty() ? "data:application/octet-stream;base64," + base64(square_buffer()) : buffer_uri;
    // Doubled braces are fmt's escape for a literal one; the single pairs take the arguments in
    // order. `extra` lands directly after the accessors array, so a non-empty fragment must begin
    // with a comma. The scene lists only node 0, so other nodes count only when reached from it.
    // The declared length stays 56 for an external buffer too.
    return fmt::format(R"({{"asset": {{"version": "2.0"}}, "scene": 0, "scenes": [{{"nodes": [0]}}],
  "nodes": {}, "meshes": [{{"primitives": [{{{}}}]}}], "materials": {},
  "buffers": [{{"byteLength": 56, "uri": "{}"}}],
  "bufferViews": [{{"buffer": 0, "byteLength": 48}}, {{"buffer": 0, "byteOffset": 48, "byteLength": 8}}],
  "accessors": [{{"bufferView": 0, "componentType": 5126, "count": 4, "type": "VEC3"}},
                {{"bufferView": 1, "componentType": 5123, "count": 4, "type": "SCALAR"}}]{}}})",
                       nodes, primitive, materials, uri, extra);
}

// n nodes, each the only child of the one before, the last with the mesh.
std::string chain(int n) {
    // chain(2) gives [{"children": [1]}, {"mesh": 0}], and chain(1) just the mesh node.
    std::string nodes = "[";
    for (int i = 0; i < n; ++i) {
        if (i > 0) nodes += ", ";
        nodes += i + 1 < n ? fmt::format(R"({{"children": [{}]}})", i + 1) : R"({"mesh": 0})";
    }
    return nodes + "]";
}

namespace fs = std::filesystem;

// Runs the importer on JSON text inside the test's folder. One context_ serves all imports of a
// test, which is why tests clear its warnings before checking those of a later import.
class GltfImport : public test::ImportFolder {
protected:
    // Each call replaces the same model file. It lies in src/, so relative URIs in the JSON start
    // there and "../" leaves the model's folder.
    Result<ModelAsset> import(const std::string& json) {
        return import_gltf(write("src/model.gltf", json), context_);
    }

    // Folds both outcomes into one string, so a single EXPECT_EQ can demand either a particular
    // error or "imported" and prints the actual error on a mismatch.
    std::string failure(const std::string& json) {
        const auto result = import(json);
        return result.ok() ? "imported" : result.error().one_line();
    }
};

TEST_F(GltfImport, NodeWalkBounds) {
    // The two sides of the depth limit: 128 nodes in a row pass, one more is refused.
    EXPECT_TRUE(import(document(chain(128))).ok());
    EXPECT_EQ(failure(document(chain(129))), "glTF node hierarchy is too deep or cyclic");
    // Node 0 lists node 1 and node 1 lists node 0, so a walk without a bound would never end.
    EXPECT_EQ(failure(document(R"([{"children": [1]}, {"children": [0], "mesh": 0}])")),
              "glTF node hierarchy is too deep or cyclic");
    // Mesh-less nodes, five levels each listing the next node 40 times: 40^5
    // visits unless the walk is bounded.
    std::string nodes = "[";
    // Node `level` names node `level + 1` forty times. The path is only six nodes deep, far below
    // the depth limit, so it takes a bound on visits to stop the 102,400,000 paths to the last
    // node.
    for (int level = 0; level < 5; ++level) {
        std::string children;
        for (int i = 0; i < 40; ++i) children += fmt::format("{}{}", i ? ", " : "", level + 1);
        nodes += fmt::format(R"({{"children": [{}]}}, )", children);
    }
    // The empty object is node 5, the leaf that level 4 points to. It also follows the comma the
    // loop leaves behind.
    nodes += "{}]";
    EXPECT_EQ(failure(document(nodes)), "glTF node hierarchy is too deep or cyclic");
    // The zero scale sits on the parent and the mesh on the child, so the refusal does not depend
    // on the mesh node's own transform.
    EXPECT_EQ(failure(document(R"([{"scale": [1, 0, 1], "children": [1]}, {"mesh": 0}])")),
              "Node has a singular/nonfinite transform");
    // No factor is zero, but the determinant is 1e-5 cubed, or 1e-15, which already counts as
    // singular.
    EXPECT_EQ(failure(document(R"([{"scale": [1e-5, 1e-5, 1e-5], "mesh": 0}])")),
              "Node has a singular/nonfinite transform");
}

TEST_F(GltfImport, ModesMirroringAndPlacement) {
    struct Case {
        int mode;
        std::vector<uint32_t> indices;
    };
    // Mode 5 is a triangle strip, mode 6 a fan. The strip's second triangle comes out as 2 1 3
    // instead of 1 2 3, because every other strip triangle winds the opposite way and has to be
    // turned to face like the first.
    const Case cases[] = {{5, {0, 1, 2, 2, 1, 3}}, {6, {0, 1, 2, 0, 2, 3}}};
    for (const Case& c : cases) {
        const auto model = import(
            document(R"([{"name": "Wheel", "mesh": 0}])",
                     fmt::format(R"("attributes": {{"POSITION": 0}}, "indices": 1, "mode": {})", c.mode)));
        ASSERT_TRUE(model.ok()) << model.error().one_line();
        EXPECT_EQ(model->parts[0].indices, c.indices);
        // The part name starts with the node's name; the mesh in the document has none.
        EXPECT_EQ(model->parts[0].name, "Wheel / 0");
    }
    // A scale of -1 on one axis mirrors the square and would turn its faces inside out.
    const auto mirrored =
        import(document(R"([{"translation": [10, 0, 0], "scale": [-1, 1, 1], "mesh": 0}])"));
    ASSERT_TRUE(mirrored.ok()) << mirrored.error().one_line();
    const MeshPart& part = mirrored->parts[0];
    // The fan 0 1 2, 0 2 3 with the last two corners of each triangle swapped, which restores the
    // facing.
    EXPECT_EQ(part.indices, (std::vector<uint32_t>{0, 2, 1, 0, 3, 2}));
    // The translation stays in the part's transform, while the scale is applied to the vertices:
    // corner 1 moves from x = 1 to x = -1.
    EXPECT_EQ(part.transform.position, (Vec3{10, 0, 0}));
    EXPECT_EQ(part.vertices[1].position, (std::array<float, 3>{-1, 0, 0}));
    // This document has no animations, and the import leaves the rig empty.
    EXPECT_FALSE(mirrored->rig.has_value());
}

TEST_F(GltfImport, PointAndLinePrimitivesAreSkipped) {
    // Mode 1 is lines. Skipping the only primitive leaves nothing to import, so the warning is
    // followed by an error.
    EXPECT_EQ(failure(document(R"([{"mesh": 0}])", R"("attributes": {"POSITION": 0}, "mode": 1)")),
              "Export contains no triangle meshes");
    EXPECT_EQ(context_.warnings, std::vector<std::string>{
                                     "Point/line primitives skipped; only triangle geometry is supported."});
    // Points would be skipped as well, but the missing POSITION is reported instead, so that check
    // has to come before the skip.
    EXPECT_EQ(failure(document(R"([{"mesh": 0}])", R"("attributes": {}, "mode": 0)")),
              "Mesh has no POSITION attribute");
}

TEST_F(GltfImport, Materials) {
    const std::string primitive = R"("attributes": {"POSITION": 0}, "indices": 1, "mode": 6, "material": 0)";
    // Imports the square with one material and hands back the first part's copy of it, or the
    // import error. The return type is spelled out because the two returns have different types.
    const auto material = [&](const std::string& json) -> Result<Material> {
        const auto model = import(document(R"([{"mesh": 0}])", primitive, "[" + json + "]"));
        if (!model.ok()) return model.error();
        return model->parts[0].material;
    };
    auto rough =
        material(R"({"pbrMetallicRoughness": {"roughnessFactor": 0, "baseColorFactor": [1, 0.5, 0.25, 0.4]},
                             "alphaMode": "BLEND"})");
    ASSERT_TRUE(rough.ok()) << rough.error().one_line();
    // Roughness is clamped to the range 0.04 to 1: the 0 given here rises to 0.04, and the 2 in
    // the next material drops to 1.
    EXPECT_EQ(rough->roughness, 0.04f);
    // The alpha factor is kept as opacity even though BLEND only earns a warning, and the cutoff
    // stays 0 so nothing is masked.
    EXPECT_EQ(rough->opacity, 0.4f);
    EXPECT_EQ(rough->alpha_cutoff, 0.0f);
    EXPECT_EQ(rough->color, (Float3{1, 0.5f, 0.25f}));
    EXPECT_EQ(context_.warnings,
              std::vector<std::string>{
                  "Transparent BLEND materials are rendered opaque; alpha-mask materials are supported."});
    auto mask = material(R"({"alphaMode": "MASK", "pbrMetallicRoughness": {"roughnessFactor": 2},
                            "extensions": {"KHR_materials_unlit": {}}})");
    ASSERT_TRUE(mask.ok()) << mask.error().one_line();
    // MASK without an alphaCutoff takes glTF's default of 0.5.
    EXPECT_EQ(mask->alpha_cutoff, 0.5f);
    EXPECT_EQ(mask->roughness, 1.0f);
    EXPECT_TRUE(mask->unlit);
    // The cutoff is given but alphaMode is not, so the mode is OPAQUE and the 0.3 must be ignored.
    auto opaque = material(R"({"alphaCutoff": 0.3})");
    ASSERT_TRUE(opaque.ok());
    EXPECT_EQ(opaque->alpha_cutoff, 0.0f);
    // A primitive that names no material gets glTF's default one, with metallic and roughness both
    // 1.
    const auto model =
        import(document(R"([{"mesh": 0}])", R"("attributes": {"POSITION": 0}, "indices": 1, "mode": 6)"));
    ASSERT_TRUE(model.ok());
    EXPECT_EQ(model->parts[0].material.metallic, 1.0f);
    EXPECT_EQ(model->parts[0].material.roughness, 1.0f);

    write_png("src/tex.png", 2, 2);
    // Texture 0 points to the image, while texture 1 has no source and serves the missing-image
    // case below.
    const std::string textures = R"(, "images": [{"uri": "tex.png"}], "textures": [{"source": 0}, {}])";
    const auto textured = [&](const std::string& json) {
        const auto result = import(document(R"([{"mesh": 0}])", primitive, "[" + json + "]", textures));
        return result.ok() ? std::string("imported") : result.error().one_line();
    };
    // Each slot accepts only texCoord 0. Base colour, normal and occlusion are tried separately
    // because each reports its own text.
    EXPECT_EQ(textured(R"({"pbrMetallicRoughness": {"baseColorTexture": {"index": 0, "texCoord": 1}}})"),
              "Material uses UV1; export textures with UV0");
    EXPECT_EQ(textured(R"({"normalTexture": {"index": 0, "texCoord": 1}})"), "Normal map requires UV0");
    EXPECT_EQ(textured(R"({"occlusionTexture": {"index": 0, "texCoord": 2}})"), "Occlusion map requires UV0");
    EXPECT_EQ(textured(R"({"emissiveTexture": {"index": 1}})"), "Texture image is missing");
    // Drops the warnings of the imports above, so that the exact comparison sees only the next
    // one.
    context_.warnings.clear();
    // The square has positions but no texture coordinates. That is a warning and not an error, and
    // the texture file is still written.
    EXPECT_EQ(textured(R"({"emissiveTexture": {"index": 0}})"), "imported");
    EXPECT_EQ(context_.warnings,
              std::vector<std::string>{"Textured primitive has no UV0; its texture samples one texel."});
    EXPECT_TRUE(fs::exists(context_.folder / "texture-0.png"));
}

// Images are encoded side by side; their files, their downscale notes and
// the first error still follow image order.
TEST_F(GltfImport, SeveralImagesAreWrittenInImageOrder) {
    // The longest side a written texture may have. Images 0, 2, 3 and 5 below exceed it; 1 and 4
    // do not.
    context_.options.texture_size = 4;
    const uint32_t sides[][2] = {{8, 2}, {3, 3}, {2, 12}, {5, 5}, {1, 1}, {16, 16}};
    std::string images;
    for (std::size_t i = 0; i < std::size(sides); ++i) {
        // Grey and alpha: the written texture widens it to RGBA.
        Image image{.width = sides[i][0], .height = sides[i][1], .format = PixelFormat::R8G8, .pixels = {}};
        for (uint32_t p = 0; p < image.width * image.height; ++p) {
            // Grey grows by one per pixel from 10 * i, wrapping past 255 in the 16 × 16 image.
            // Alpha is constant within an image and differs between images, so a mixed-up file
            // would show.
            image.pixels.push_back(static_cast<uint8_t>(10 * i + p));
            image.pixels.push_back(static_cast<uint8_t>(255 - i));
        }
        write(fmt::format("src/image-{}.png", i), encode_png(image).value());
        images += fmt::format(R"({}{{"uri": "image-{}.png"}})", i == 0 ? "" : ", ", i);
    }
    const std::string extra = R"(, "images": [)" + images + "]";
    // No material refers to these images; they are written all the same.
    ASSERT_EQ(failure(document(R"([{"mesh": 0}])",
                               R"("attributes": {"POSITION": 0}, "indices": 1, "mode": 6)", "[]", extra)),
              "imported");
    // One note for each image that is too large and none for the two that fit, in the order of the
    // document.
    EXPECT_EQ(context_.warnings,
              (std::vector<std::string>{
                  "Texture 8 × 2 resized to fit 4 pixels", "Texture 2 × 12 resized to fit 4 pixels",
                  "Texture 5 × 5 resized to fit 4 pixels", "Texture 16 × 16 resized to fit 4 pixels"}));
    // The longer side becomes 4 and the other shrinks in proportion: 8 × 2 gives 4 × 1. For 2 × 12
    // the width would be 0.67, and it must come out as 1, never 0.
    const uint32_t written[][2] = {{4, 1}, {3, 3}, {1, 4}, {4, 4}, {1, 1}, {4, 4}};
    for (std::size_t i = 0; i < std::size(written); ++i) {
        const auto texture = open_image(context_.folder / fmt::format("texture-{}.png", i));
        ASSERT_TRUE(texture.ok()) << i;
        EXPECT_EQ(texture->format, PixelFormat::R8G8B8A8) << i;
        EXPECT_EQ(texture->width, written[i][0]) << i;
        EXPECT_EQ(texture->height, written[i][1]) << i;
        // Only the 3 × 3 image is compared by content, as resizing would blend the pixels of the
        // larger ones. Its first grey levels are 10 and 11, its alpha 255 - 1 = 254.
        if (i == 1) {
            // Not resized: the grey level in red, green and blue, the second channel as alpha.
            EXPECT_EQ((std::vector<uint8_t>(texture->pixels.begin(), texture->pixels.begin() + 8)),
                      (std::vector<uint8_t>{10, 10, 10, 254, 11, 11, 11, 254}));
        }
    }

    // A broken third image: the import fails with its error, the first two are written, no later one.
    write("src/image-2.png", "not an image");
    // The first import left all six textures here. Without emptying the folder, texture-3.png
    // would still exist and the last check would fail.
    fs::remove_all(context_.folder);
    fs::create_directories(context_.folder);
    const std::string broken = failure(document(
        R"([{"mesh": 0}])", R"("attributes": {"POSITION": 0}, "indices": 1, "mode": 6)", "[]", extra));
    // Only the prefix is fixed here; what follows it is the detail of the failed read.
    EXPECT_TRUE(broken.starts_with("Reading glTF buffers/textures: ")) << broken;
    EXPECT_TRUE(fs::exists(context_.folder / "texture-1.png"));
    EXPECT_FALSE(fs::exists(context_.folder / "texture-3.png"));
}

TEST_F(GltfImport, FilesOutsideTheModelFolderAreRefused) {
    // Both outside files have valid content, and the buffer has the declared 56 bytes, so their
    // location is what gets them refused.
    write("outside.bin", square_buffer());
    write_png("outside.png", 2, 2);
    const std::string escape_buffer =
        failure(document(R"([{"mesh": 0}])", R"("attributes": {"POSITION": 0})", "[]", "", "../outside.bin"));
    EXPECT_TRUE(escape_buffer.starts_with("Reading glTF buffers/textures: ")) << escape_buffer;
    // The prefix alone would also match a missing or damaged file, so the reason is looked for as
    // well.
    EXPECT_NE(escape_buffer.find("outside the folder of the source model"), std::string::npos)
        << escape_buffer;
    const std::string escape_image = failure(document(R"([{"mesh": 0}])", R"("attributes": {"POSITION": 0})",
                                                      "[]", R"(, "images": [{"uri": "../outside.png"}])"));
    EXPECT_TRUE(escape_image.starts_with("Reading glTF buffers/textures: ")) << escape_image;
    write_png("src/textures/in.png", 2, 2);
    // The raw string holds two backslashes, which JSON reads as one, so the URI is
    // textures\in.png. It must be found in the subfolder even where a backslash is not a path
    // separator.
    EXPECT_EQ(
        failure(document(R"([{"mesh": 0}])", R"("attributes": {"POSITION": 0}, "indices": 1, "mode": 6)",
                         "[]", R"(, "images": [{"uri": "textures\\in.png"}])")),
        "imported");
}

TEST_F(GltfImport, ExtensionsAndDocumentWarnings) {
    // A required extension that is not supported stops the import, although the geometry here is
    // plain.
    EXPECT_EQ(failure(document(R"([{"mesh": 0}])", R"("attributes": {"POSITION": 0})", "[]",
                               R"(, "extensionsRequired": ["KHR_draco_mesh_compression"])")),
              "Required glTF extension KHR_draco_mesh_compression is not supported; export standard glTF "
              "geometry/materials");
    context_.warnings.clear();
    // The optional extension is listed twice but warned about once. KHR_materials_unlit brings no
    // warning, since the importer applies it.
    EXPECT_EQ(
        failure(document(
            R"([{"mesh": 0}])", R"("attributes": {"POSITION": 0}, "indices": 1, "mode": 6)", "[]",
            R"(, "extensionsUsed": ["KHR_texture_transform", "KHR_texture_transform", "KHR_materials_unlit"],
                                  "cameras": [{"type": "perspective", "perspective": {"yfov": 1, "znear": 0.1}}])")),
        "imported");
    EXPECT_EQ(context_.warnings,
              (std::vector<std::string>{"glTF cameras are not imported.",
                                        "Optional glTF extension KHR_texture_transform is not applied."}));
    // Bare JSON instead of document(), because that helper always writes a scene.
    EXPECT_EQ(failure(R"({"asset": {"version": "2.0"}})"), "glTF has no scene");
}

TEST_F(GltfImport, Rig) {
    const std::string primitive = R"("attributes": {"POSITION": 0}, "indices": 1, "mode": 6)";
    // Node 0 lists node 1 twice. Even with the same parent both times this counts as multiple
    // parents, and a rig stores just one parent per node.
    EXPECT_EQ(failure(document(R"([{"children": [1, 1]}, {"mesh": 0}])", primitive, "[]",
                               R"(, "animations": [{"channels": [], "samplers": []}])")),
              "glTF node has multiple parents");
    // glTF matrices are stored by column, so the last four numbers hold the translation 1, 2, 3
    // and the third group flips z. The empty animations are enough to get a rig.
    const auto model = import(document(
        R"([{"children": [1], "matrix": [1,0,0,0, 0,1,0,0, 0,0,-1,0, 1,2,3,1]}, {"mesh": 0, "name": "Leaf"}])",
        primitive, "[]",
        R"(, "animations": [{"channels": [], "samplers": []}, {"name": "Walk", "channels": [], "samplers": []}])"));
    ASSERT_TRUE(model.ok()) << model.error().one_line();
    ASSERT_TRUE(model->rig);
    const ModelRig& rig = *model->rig;
    ASSERT_EQ(rig.nodes.size(), 2u);
    // A node without a name gets the fixed name "Node".
    EXPECT_EQ(rig.nodes[0].name, "Node");
    EXPECT_EQ(rig.nodes[0].translation, (std::array<float, 3>{1, 2, 3}));
    // The mirroring matrix has to be split into translation, rotation and scale; the negative sign
    // ends up on the z scale.
    EXPECT_EQ(rig.nodes[0].scale, (std::array<float, 3>{1, 1, -1}));
    EXPECT_EQ(rig.nodes[1].parent, std::optional<uint64_t>(0));
    ASSERT_EQ(rig.clips.size(), 2u);
    // An unnamed clip is called after its index, and clips without channels are kept.
    EXPECT_EQ(rig.clips[0].name, "Clip 0");
    EXPECT_EQ(rig.clips[1].name, "Walk");
    ASSERT_EQ(rig.parts.size(), 1u);
    // The part points to node 1, the one carrying the mesh, and not to the scene root.
    EXPECT_EQ(rig.parts[0].node, 1u);
    // The weights 1 and 1 add up to 2, so each is divided by 2.
    EXPECT_EQ(normalize_skin_weights({255 / 255.0f, 255 / 255.0f, 0, 0}),
              (std::array<float, 4>{0.5f, 0.5f, 0, 0}));
    // A sum of zero must leave the weights as they are, since dividing by it would give NaN.
    EXPECT_EQ(normalize_skin_weights({0, 0, 0, 0}), (std::array<float, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace zerel
