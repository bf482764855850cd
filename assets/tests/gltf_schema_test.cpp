// The property types the glTF importer reads, and where a refusal says the
// wrong value stands.
#include <gtest/gtest.h>

#include "assets/gltf_import/gltf_schema.h"

namespace zerel {
namespace {

// Runs a table of small JSON documents through check_gltf_schema and compares the one-line error
// with the expected text. Passing documents and refused ones share one comparison, because success
// is turned into an empty string first. The expected texts hold the path to the wrong value with
// array positions in brackets, so a -1 inside the second material is reported under materials[1].
TEST(GltfSchema, RefusalsNameWhereTheValueStands) {
    // The texts are compared whole, down to the dot in front of a top-level extensions and its
    // absence in front of scene.
    const struct {
        const char* json;
        const char* message;  // empty when the document passes
    } cases[] = {
        {R"({"scene": 0, "nodes": [{"mesh": 1, "extensions": {"KHR_x": {}}}]})", ""},
        {R"([])", "A glTF document must be a JSON object"},
        {R"({"scene": "0"})", "glTF scene must be an index"},
        {R"({"scene": -1})", "glTF scene must be an index"},
        {R"({"nodes": [{}, {"children": [0, 1.5]}]})", "glTF nodes[1].children must be an array of indices"},
        {R"({"materials": [{}, {"pbrMetallicRoughness": {"baseColorTexture": {"index": -1}}}]})",
         "glTF materials[1].pbrMetallicRoughness.baseColorTexture.index must be an index"},
        {R"({"meshes": [{"primitives": [{"attributes": {"POSITION": "a"}}]}]})",
         "glTF meshes[0].primitives[0].attributes must be an object of indices"},
        {R"({"accessors": [{"sparse": {"indices": {"bufferView": true}}}]})",
         "glTF accessors[0].sparse.indices.bufferView must be an index"},
        {R"({"extensions": []})", "glTF .extensions must be an object"},
        {R"({"nodes": [{"extensions": {"KHR_x": 1}}]})", "glTF nodes[0].extensions.KHR_x must be an object"},
        {R"({"materials": [{"normalTexture": {"extensions": 3}}]})",
         "glTF materials[0].normalTexture.extensions must be an object"},
    };
    for (const auto& c : cases) {
        const Status status = check_gltf_schema(c.json);
        // The JSON is printed on failure because all rows share this one check.
        EXPECT_EQ(status.ok() ? "" : status.error().one_line(), c.message) << c.json;
    }
}

}  // namespace
}  // namespace zerel
