// The OBJ/MTL reader and texture map statements: mesh boundaries, faces as
// triangles, failures by their texts.
#include <gtest/gtest.h>

#include "assets/obj_import/mtl_library.h"
#include "assets/obj_import/obj_reader.h"

namespace zerel {
namespace {

// Tests the OBJ and MTL parsers on text alone. read_obj fetches libraries through a callback, so
// this loader, which refuses any name, or a lambda takes the place of the disk. Parsing happens in
// two stages: parse_mtl keeps a map statement as raw text with its options, and parse_texture_map
// later splits that text into path, bump scale and transform flag. Errors are matched by wording,
// with the line number as the outer context and the reason as the cause.
Result<MtlLibrary> no_library(std::string_view) { return make_error("open file failed"); }

TEST(ObjReader, FailuresByText) {
    // OBJ indices start at 1, so 0 is out of bounds, and negative ones count back from the latest
    // entry. Three numbers after a position are a colour, while two are neither a weight nor a
    // colour. In the vertex color row the first vertex has a colour and the second has none, so
    // the face cannot be coloured throughout.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"v 1 2\n", "position parse error"},
        {"v 1 2 3 0\n", "scaling (w) by zero"},
        {"v 1 2 3 0.5 0.5\n", "color parse error (too many or too few components)"},
        {"vt 1\n", "texcoord parse error"},
        {"vn 0 1\n", "normal parse error"},
        {"v 0 0 0\nf 1/x\n", "face parse error"},
        {"v 0 0 0\nf\n", "face parse error"},
        {"v 0 0 0\nf 1 2 3\n", "face vertex index out of bounds"},
        {"v 0 0 0\nf 0\n", "face vertex index out of bounds"},
        {"v 0 0 0\nf 1/1\n", "face texcoord index out of bounds"},
        {"v 0 0 0\nf 1//-2\n", "face normal index out of bounds"},
        {"v 0 0 0 1 1 1\nv 1 0 0\nf 1 2\n", "face vertex color index out of bounds"},
        {"usemtl\n", "material parse error"},
        {"v 0 0 0\n\xff\n", "read error: not UTF-8 text (byte 0xFF at column 1); save the file as UTF-8"},
    };
    for (const auto& [text, message] : cases) {
        const auto read = read_obj(text, no_library);
        ASSERT_FALSE(read.ok()) << text;
        const Error& error = read.error();
        // Errors that name a line carry the reason as their last cause. Those without a line, such
        // as an index out of bounds, have no causes, and the message itself is the reason.
        EXPECT_EQ(error.causes().empty() ? error.message() : error.causes().back(), message) << text;
    }
    // The line at fault is named where there is one.
    EXPECT_EQ(read_obj("v 0 0 0\n\nf 1/x\n", no_library).error().one_line(), "line 3: face parse error");
    EXPECT_EQ(parse_mtl("newmtl a\nNs x\n").error().one_line(), "line 2: material parse error");
    // A name in another encoding: the line and the byte.
    EXPECT_EQ(read_obj("v 0 0 0\no caf\xe9\n", no_library).error().one_line(),
              "line 2: read error: not UTF-8 text (byte 0xE9 at column 6); save the file as UTF-8");
    // 0xC3 opens a two-byte UTF-8 sequence that the newline cuts short. Columns count from 1
    // within the line, and "newmtl " fills seven, so the byte is at 8.
    EXPECT_EQ(parse_mtl("# ok\r\nnewmtl \xc3\n").error().one_line(),
              "line 2: read error: not UTF-8 text (byte 0xC3 at column 8); save the file as UTF-8");
}

TEST(ObjReader, MeshesFacesAndMaterials) {
    const MtlLoader library = [](std::string_view name) {
        return parse_mtl(name == "a.mtl" ? "newmtl red\nKd 1 0 0\nnewmtl blue\nKd 0 0 1\n" : "newmtl red\n");
    };
    const auto read = read_obj(
        "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\n"
        "f 1 2 3 4\n"  // unnamed_object: a quad as two triangles
        "o  Crate  \nmtllib a.mtl\nusemtl red\nf 1/1 2/1 3/1\nusemtl blue\nl 1 2\np 1\n"  // split by usemtl
        "g\nusemtl missing\nf -1 -2 -3\no last\n",
        library);
    ASSERT_TRUE(read.ok()) << read.error().one_line();
    // The five are the quad before any o, the red and the blue half of Crate, the faces after the
    // nameless g, and last.
    ASSERT_EQ(read->meshes.size(), 5u);
    const auto& m = read->meshes;
    EXPECT_EQ(m[0].name, "unnamed_object");
    // The quad is split as a fan around its first corner: 0, 1, 2 and then 0, 2, 3.
    EXPECT_EQ(m[0].indices, (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(m[1].name, "Crate");
    EXPECT_EQ(m[1].material, std::optional<std::size_t>(0));
    EXPECT_EQ(m[1].texcoords.size(), 6u);
    EXPECT_EQ(m[2].name, "Crate");
    EXPECT_EQ(m[2].material, std::optional<std::size_t>(1));
    // The line repeats its second end to fill a triangle; the p element adds no indices.
    EXPECT_EQ(m[2].indices, (std::vector<uint32_t>{0, 1, 1}));
    EXPECT_EQ(m[3].name, "unnamed_object");
    // An unknown material name leaves the mesh without one and does not fail the read.
    EXPECT_EQ(m[3].material, std::nullopt);
    // With four vertices read, -1, -2 and -3 are the fourth, third and second. A mesh holds its
    // own copy of the positions it uses, in the order its faces name them.
    EXPECT_EQ(m[3].positions, (std::vector<float>{0, 1, 0, 1, 1, 0, 1, 0, 0}));
    EXPECT_EQ(m[4].name, "last");
    EXPECT_TRUE(m[4].indices.empty());
    ASSERT_TRUE(read->materials.ok());
    EXPECT_EQ(read->materials->size(), 2u);
}

TEST(ObjReader, LibraryFailureOnlyWhenNothingLoaded) {
    const auto failed = read_obj("mtllib gone.mtl\n", no_library);
    // The geometry is read all the same; the library's failure is kept in materials for the caller
    // to judge.
    ASSERT_TRUE(failed.ok());
    ASSERT_FALSE(failed->materials.ok());
    EXPECT_EQ(failed->materials.error().message(), "open file failed");
    const MtlLoader second_loads = [](std::string_view name) -> Result<MtlLibrary> {
        if (name == "gone.mtl") return make_error("open file failed");
        return parse_mtl("newmtl wood\n");
    };
    const auto loaded = read_obj("mtllib gone.mtl\nmtllib wood.mtl\n", second_loads);
    ASSERT_TRUE(loaded.ok());
    // One library that loads is enough: the earlier failure of gone.mtl is then dropped.
    ASSERT_TRUE(loaded->materials.ok());
    EXPECT_EQ(loaded->materials->size(), 1u);
}

TEST(MtlReader, FieldsExtrasAndFailures) {
    const auto library = parse_mtl(
        "Kd 9 9 9\nnewmtl wood\nKd 0.5 0.25 1\nNs 98\nd 0.5\nmap_Kd  my wood.png \nbump -bm 2 n.png\nPr "
        "0.3\nTr 0.1\n"
        "# comment\nnewmtl wood\nillum 2\n");
    ASSERT_TRUE(library.ok()) << library.error().one_line();
    // The Kd before the first newmtl belongs to no material and creates none, and a repeated name
    // still adds a second entry.
    ASSERT_EQ(library->materials.size(), 2u);
    const MtlMaterial& wood = library->materials[0];
    EXPECT_EQ(wood.diffuse, (std::array<float, 3>{0.5f, 0.25f, 1}));
    EXPECT_EQ(wood.shininess, 98.0f);
    // Spaces around the value are trimmed, but those inside a file name stay.
    EXPECT_EQ(wood.diffuse_map, "my wood.png");
    EXPECT_EQ(wood.bump_map, "-bm 2 n.png");
    // Pr and Tr have no field of their own here and are kept as unparsed text under their keyword.
    EXPECT_EQ(wood.extra.at("Pr"), "0.3");
    EXPECT_EQ(wood.extra.at("Tr"), "0.1");
    // Both materials stay in the list, and the name leads to the later one.
    EXPECT_EQ(library->names.at("wood"), 1u);
    for (const char* text :
         {"newmtl a\nKd 1 1\n", "newmtl a\nNs x\n", "newmtl a\nmap_Kd\n", "newmtl a\nillum 300\n"})
        EXPECT_EQ(parse_mtl(text).error().causes().back(), "material parse error") << text;
    EXPECT_EQ(parse_mtl("newmtl\n").error().one_line(), "line 1: invalid object name");
}

TEST(MtlReader, TextureMapStatements) {
    struct Case {
        std::string_view statement;
        std::string path;  // or the failure text
        std::optional<float> bump_scale;
        bool uv_transform = false;
    };
    // -s takes up to three numbers and stops at the first word that is not one, so in "-s 1 2.png"
    // the 2.png is the file name. "-s 1 2" uses up both words and leaves no name, while "-s
    // tex.png" finds no number at all. Paths are taken from the folder of the library, M, with
    // backslashes turned round, quotes removed and runs of spaces reduced to one.
    const Case cases[] = {
        {"wood.png", "M/wood.png"},
        {"-bm 0.5 normal.png", "M/normal.png", 0.5f},
        {"-s 2 2 1 -o 0.5 0 tiles.png", "M/tiles.png", std::nullopt, true},
        {"-s 1 1 1 2.png", "M/2.png", std::nullopt, true},
        {"-s 1 2.png", "M/2.png", std::nullopt, true},
        {"-bm 1 -imfchan l h.png", "M/h.png", 1.0f},
        {"textures\\wood.png", "M/textures/wood.png"},
        {"my   wood.png", "M/my wood.png"},
        {"-clamp on \"my textures\\brick.png\"", "M/my textures/brick.png"},
        {"-s 2", "Missing texture filename"},
        {"-s 1 2", "Missing texture filename"},
        {"-s tex.png", "Missing texture transform"},
        {"-bm", "Missing bump scale"},
        {"-bm x n.png", "invalid float literal"},
        {"-cc on tex.png", "Unsupported OBJ texture option -cc"},
    };
    for (const Case& c : cases) {
        const auto map = parse_texture_map(c.statement, "M/lib.mtl");
        // A refused statement has no map to inspect, so its row holds the error text in path. A
        // row that fails unexpectedly shows up here too, as an error text compared with a file
        // path.
        if (!map.ok()) {
            EXPECT_EQ(map.error().message(), c.path) << c.statement;
            continue;
        }
        EXPECT_EQ(map->path, c.path) << c.statement;
        EXPECT_EQ(map->bump_scale, c.bump_scale) << c.statement;
        EXPECT_EQ(map->uv_transform, c.uv_transform) << c.statement;
    }
}

}  // namespace
}  // namespace zerel
