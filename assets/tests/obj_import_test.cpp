// The OBJ importer: material mapping from MTL values, shared texture files,
// the files a model may name, and the importer's own failures.
#include "assets/obj_import/obj_import.h"
#include "assets/tests/import_test_support.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// Writes small OBJ and MTL files, runs import_obj on them, and checks the parts, the errors, the
// warnings in context_ and the texture files in its folder. A model names its libraries with
// mtllib and a library names its pictures with map lines, so a test writes those files before it
// imports the model. Within a test the same context_ serves several imports, so whatever one
// import leaves in the output folder is still there for the next unless the test clears it.
class ObjImport : public test::ImportFolder {};

TEST_F(ObjImport, MaterialsMapFromMtlValues) {
    write_png("src/textures/wood.png", 4, 4);
    write_png("src/bump.png", 4, 4);
    // spec.png is not created: a map that is not imported costs a warning, not an error.
    write("src/lib.mtl",
          "newmtl plain\n"
          "newmtl shiny\nKd 0.5 0.5 0.5\nNs 98\nPm 2\nd 0.5\nmap_Kd -s 2 2 textures\\wood.png\nbump -bm 10 "
          "bump.png\n"
          "newmtl rough\nNs -5\nPr 0\nKe 1 2 3\nmap_Kd textures/wood.png\nmap_Ks spec.png\n");
    const auto source =
        write("src/model.obj",
              "mtllib lib.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0.25\n"
              "f 1/1 2/1 3/1\nusemtl plain\nf 1 2 3\nusemtl shiny\nf 1 2 3\nusemtl rough\nf 1 2 3\n"
              "usemtl nowhere\nf 1 2 3\n");
    const auto model = import_obj(source, context_);
    ASSERT_TRUE(model.ok()) << model.error().one_line();
    // The faces before the first usemtl form one part, and each of the four usemtl lines starts
    // another.
    ASSERT_EQ(model->parts.size(), 5u);
    EXPECT_EQ(model->name, "model");
    const Material& start = model->parts[0].material;
    // Without a material the roughness is 0.35, whereas plain, a material that states nothing,
    // gets 0.5.
    EXPECT_EQ(start.roughness, 0.35f);
    EXPECT_EQ(start.texture_scale, 1.0f);
    // The v coordinate is flipped: 0.25 in the file becomes 1 - 0.25 = 0.75.
    EXPECT_EQ(model->parts[0].vertices[0].uv, (std::array<float, 2>{0, 0.75f}));
    EXPECT_EQ(model->parts[1].material.roughness, 0.5f);
    const Material& shiny = model->parts[2].material;
    // The value fits sqrt(2 / (Ns + 2)): for Ns 98 that is sqrt(0.02), about 0.1414.
    EXPECT_NEAR(shiny.roughness, 0.1414f, 1e-4);
    // Values out of range are clamped: Pm 2 to 1 here, and the bump scale 10 to 4 below.
    EXPECT_EQ(shiny.metallic, 1.0f);
    EXPECT_EQ(shiny.normal_strength, 4.0f);
    // d 0.5 does not reach the material; it leads to the transparency warning instead.
    EXPECT_EQ(shiny.opacity, 1.0f);
    EXPECT_EQ(shiny.base_color_texture, "Assets/stage/texture-0.png");
    EXPECT_EQ(shiny.normal_texture, "Assets/stage/texture-1.png");
    const Material& rough = model->parts[3].material;
    // Pr 0 is raised to 0.04, so a stated zero does not pass through unchanged.
    EXPECT_EQ(rough.roughness, 0.04f);
    EXPECT_EQ(rough.emissive_color, (Float3{1, 2, 3}));
    // textures\wood.png and textures/wood.png name the same file, so shiny and rough share one
    // written texture.
    EXPECT_EQ(rough.base_color_texture, "Assets/stage/texture-0.png");
    // A usemtl name that no library defines falls back to the material of a part without one.
    EXPECT_EQ(model->parts[4].material, start);
    EXPECT_EQ(
        context_.warnings,
        (std::vector<std::string>{
            "OBJ texture offset/scale options are not applied; bake UV transforms before export.",
            "OBJ bump textures are interpreted as tangent-space normal maps. Bake height/displacement maps "
            "to "
            "normals before import.",
            "OBJ transparency is rendered opaque.",
            "OBJ specular/shininess/opacity texture maps are not imported; use glTF for PBR texture maps."}));
}

TEST_F(ObjImport, Failures) {
    write("elsewhere/lib.mtl", "newmtl a\n");
    write("elsewhere/wood.png", "");
    struct Case {
        std::string obj;
        std::string message;
    };
    write("src/broken.mtl", "newmtl a\nKd 1 x 0\n");
    // The reader's messages contain the full source path, so the expected texts are built from
    // root_.
    const std::string source = (root_ / "src/bad.obj").string();
    const std::string libraries = "Reading referenced OBJ material libraries: " + (root_ / "src").string();
    // The library in elsewhere exists but lies outside the source folder, and it is reported just
    // like one that cannot be opened. textures is a folder made by the fixture. In the normals and
    // texture coordinates rows one corner has the value and the other lacks it.
    const Case cases[] = {
        {"v 0 0 0\n", "OBJ contains no triangle meshes"},
        {"mtllib ../elsewhere/lib.mtl\nv 0 0 0\nf 1 1 1\n",
         libraries + "/../elsewhere/lib.mtl: open file failed"},
        {"mtllib textures\nv 0 0 0\nf 1 1 1\n", libraries + "/textures: open file failed"},
        {"mtllib broken.mtl\nv 0 0 0\nf 1 1 1\n", libraries + "/broken.mtl: line 2: material parse error"},
        {"v 0 0 0\nv 1 0 0\nvn 0 0 1\nf 1//1 2\n", "Invalid OBJ normals"},
        {"v 0 0 0\nv 1 0 0\nvt 0 0\nf 1/1 2\n", "Invalid OBJ texture coordinates"},
        {"v 0 0 0\nf 1 x\n", "Reading OBJ geometry: " + source + ": line 2: face parse error"},
        {"v 0 0 0\nf 1 2 3\n", "Reading OBJ geometry: " + source + ": face vertex index out of bounds"},
    };
    for (const Case& c : cases) {
        const auto result = import_obj(write("src/bad.obj", c.obj), context_);
        ASSERT_FALSE(result.ok()) << c.obj;
        EXPECT_EQ(result.error().one_line(), c.message) << c.obj;
    }
    // wood.png was written above, so the refusal is due to where it lies, not to its absence.
    write("src/maps.mtl", "newmtl out\nmap_Kd ../elsewhere/wood.png\n");
    const auto escaped =
        import_obj(write("src/bad.obj", "mtllib maps.mtl\nusemtl out\nv 0 0 0\nf 1 1 1\n"), context_);
    ASSERT_FALSE(escaped.ok());
    // message() gives the outer step alone, while one_line() also includes the cause, where the
    // reason stands.
    EXPECT_TRUE(escaped.error().message().starts_with("Reading image ")) << escaped.error().one_line();
    EXPECT_NE(escaped.error().one_line().find("lies outside the folder of the source model"),
              std::string::npos);
}

// The textures are read side by side ahead of the material walk, yet the
// walk's order decides: the first failure it reaches is the error, a mesh's
// own fault before a later texture's, and only the textures reached before
// it are written.
TEST_F(ObjImport, TexturesReadAheadFailInWalkOrder) {
    write_png("src/good.png", 4, 4);
    write("src/corrupt.png", "\x89PNG\r\n\x1a\nnot a PNG");
    write("src/lib.mtl",
          "newmtl good\nmap_Kd good.png\nnewmtl corrupt\nmap_Kd corrupt.png\nnewmtl missing\nmap_Kd "
          "missing.png\n");
    const std::string faces = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
    // In the last row the mesh at fault uses the good texture, yet nothing is written: the mesh is
    // checked before its own texture is stored.
    const struct {
        const char* what;
        std::string obj;
        std::string message_start;
        std::vector<std::string> written;
    } cases[] = {
        {"a corrupt texture before a missing one",
         "mtllib lib.mtl\n" + faces +
             "usemtl good\nf 1 2 3\nusemtl corrupt\nf 1 2 3\nusemtl missing\nf 1 2 3\n",
         "Cannot decode image: unknown image type",
         {"texture-0.png"}},
        {"a missing texture before a corrupt one",
         "mtllib lib.mtl\n" + faces + "usemtl missing\nf 1 2 3\nusemtl corrupt\nf 1 2 3\n",
         "Reading image " + (root_ / "src/missing.png").string() + ": ",
         {}},
        {"a mesh's fault before a missing texture",
         "mtllib lib.mtl\n" + faces + "vn 0 0 1\nusemtl good\nf 1//1 2 3\nusemtl missing\nf 1 2 3\n",
         "Invalid OBJ normals",
         {}},
    };
    for (const auto& c : cases) {
        // A failed import leaves the textures it has already written, so without this the
        // texture-0.png of the first row would show up in the later ones.
        std::filesystem::remove_all(context_.folder);
        std::filesystem::create_directories(context_.folder);
        const auto result = import_obj(write("src/model.obj", c.obj), context_);
        ASSERT_FALSE(result.ok()) << c.what;
        EXPECT_TRUE(result.error().one_line().starts_with(c.message_start))
            << c.what << ": " << result.error().one_line();
        std::vector<std::string> written;
        for (const auto& entry : fs::directory_iterator(context_.folder))
            written.push_back(entry.path().filename().string());
        EXPECT_EQ(written, c.written) << c.what;
    }
}

TEST_F(ObjImport, PointsAndLinesAreZeroAreaTrianglesOrSkipped) {
    const auto lines = import_obj(write("src/lines.obj", "v 0 0 0\nv 1 0 0\nl 1 2\no empty\n"), context_);
    ASSERT_TRUE(lines.ok()) << lines.error().one_line();
    EXPECT_EQ(lines->parts.size(), 1u);
    // A line from 0 to 1 becomes the triangle 0, 1, 1, whose repeated corner gives it no area. The
    // object without elements is the one skipped with a warning.
    EXPECT_EQ(lines->parts[0].indices, (std::vector<uint32_t>{0, 1, 1}));
    EXPECT_EQ(context_.warnings, std::vector<std::string>{"OBJ point/line objects were skipped."});
}

}  // namespace
}  // namespace zerel
