// An imported glTF model with an alpha-tested leaves part gets its stand-in
// during import: the atlases beside the model, one stand-in level in place of
// the part's chain, and the report's stand-in line.
#include <gtest/gtest.h>

#include <cstring>

#include "assets/lib/import_asset.h"
#include "assets/tests/import_test_support.h"
#include "core/model/model_files.h"
#include "core/tests/standin_fixtures.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

std::string encode_base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        // The step through uint8_t keeps a negative char from spreading its sign over the other
        // bytes of the group. A lone 'M', 77, gives the digits 19 and 16, then padding: "TQ==".
        uint32_t group = uint32_t(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size()) group |= uint32_t(uint8_t(bytes[i + 1])) << 8;
        if (i + 2 < bytes.size()) group |= uint32_t(uint8_t(bytes[i + 2]));
        out += kDigits[(group >> 18) & 63];
        out += kDigits[(group >> 12) & 63];
        out += i + 1 < bytes.size() ? kDigits[(group >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kDigits[group & 63] : '=';
    }
    return out;
}

// One mesh of the foliage fixture (positions, uvs, indices) with a masked
// material whose base colour is leaf.png.
std::string foliage_gltf(const MeshPart& part) {
    std::string buffer;
    auto append = [&buffer](const void* data, size_t size) {
        buffer.append(static_cast<const char*>(data), size);
    };
    // glTF requires min and max on the POSITION accessor, so the bounds are gathered while the
    // positions are written.
    float lo[3] = {1e9f, 1e9f, 1e9f}, hi[3] = {-1e9f, -1e9f, -1e9f};
    for (const MeshVertex& v : part.vertices) {
        append(v.position.data(), 12);
        for (int a = 0; a < 3; ++a)
            lo[a] = std::min(lo[a], v.position[a]), hi[a] = std::max(hi[a], v.position[a]);
    }
    // Each offset is the buffer size before its block is appended, so the order of these appends
    // must match the bufferViews below. With n vertices the uvs start at 12n and the indices at
    // 20n, both multiples of four, as glTF requires for four-byte components.
    const size_t uv_offset = buffer.size();
    for (const MeshVertex& v : part.vertices) append(v.uv.data(), 8);
    const size_t index_offset = buffer.size();
    append(part.indices.data(), part.indices.size() * 4);
    const size_t n = part.vertices.size();
    // In the format string doubled braces come out as single JSON braces, while each {} takes the
    // next argument, so the arguments must stay in document order.
    return fmt::format(
        R"({{"asset":{{"version":"2.0"}},"scene":0,"scenes":[{{"nodes":[0]}}],"nodes":[{{"mesh":0,"name":"leaves"}}],
"meshes":[{{"name":"leaves","primitives":[{{"attributes":{{"POSITION":0,"TEXCOORD_0":1}},"indices":2,"material":0}}]}}],
"materials":[{{"name":"leaf","alphaMode":"MASK","alphaCutoff":0.5,"doubleSided":true,
"pbrMetallicRoughness":{{"baseColorTexture":{{"index":0}}}}}}],
"textures":[{{"source":0}}],"images":[{{"uri":"leaf.png"}}],
"buffers":[{{"byteLength":{},"uri":"data:application/octet-stream;base64,{}"}}],
"bufferViews":[{{"buffer":0,"byteOffset":0,"byteLength":{}}},{{"buffer":0,"byteOffset":{},"byteLength":{}}},
{{"buffer":0,"byteOffset":{},"byteLength":{}}}],
"accessors":[{{"bufferView":0,"componentType":5126,"count":{},"type":"VEC3","min":[{},{},{}],"max":[{},{},{}]}},
{{"bufferView":1,"componentType":5126,"count":{},"type":"VEC2"}},
{{"bufferView":2,"componentType":5125,"count":{},"type":"SCALAR"}}]}})",
        buffer.size(), encode_base64(buffer), n * 12, uv_offset, n * 8, index_offset, part.indices.size() * 4,
        n, lo[0], lo[1], lo[2], hi[0], hi[1], hi[2], n, part.indices.size());
}

class ImportStandInsTest : public test::ImportFolder {};

TEST_F(ImportStandInsTest, AlphaTestedLeavesGetTheirStandIn) {
    // The argument 60 yields the 120 triangles that the report line names at the end.
    const MeshPart leaves = test::foliage_part(60);
    write("src/model.gltf", foliage_gltf(leaves));
    write("src/leaf.png", *encode_png(Image{32, 32, PixelFormat::R8G8B8A8, test::leaf_texture_rgba8(32)}));
    const fs::path project = root_ / "project";
    fs::create_directories(project);
    const auto result = import_asset(root_ / "src/model.gltf", project, {});
    ASSERT_TRUE(result.ok()) << result.error().one_line();

    // The import picks the folder name, so it is taken from the returned path. That path is
    // relative to the project, and so is the albedo path stored in the model.
    const std::string folder = result->path.substr(0, result->path.rfind('/'));
    EXPECT_TRUE(fs::is_regular_file(project / folder / "model.standin.png"));
    EXPECT_TRUE(fs::is_regular_file(project / folder / "model.standin-normal.png"));
    const auto model = load_model_asset(project / result->path);
    ASSERT_TRUE(model.ok()) << model.error().one_line();
    ASSERT_EQ(model->parts.size(), 1u);
    ASSERT_EQ(model->parts[0].lods.size(), 1u);
    ASSERT_TRUE(model->parts[0].lods[0].standin.has_value());
    EXPECT_EQ(model->parts[0].lods[0].standin->albedo, folder + "/model.standin.png");
    ASSERT_FALSE(result->warnings.empty());
    EXPECT_TRUE(result->warnings.back().starts_with("Distance stand-ins: leaves / 0 120 -> 8 triangles ("))
        << result->warnings.back();
}

}  // namespace
}  // namespace zerel
