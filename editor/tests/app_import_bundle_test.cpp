// Import bundles and the placement of instantiated models.
#include <gtest/gtest.h>

#include "core/scene/builtin_scenes.h"
#include "core/tests/test_folder.h"
#include "editor/app/import_bundle.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

// Lays out small files in a temporary project and asks which model assets form an import bundle,
// meaning a folder that can be handled as one unit. The fixture fixes the asset folders passed to
// each query, written once with slashes and once without, and both forms are matched. File
// contents do not matter, only names and layout. The later tests work on scenes in memory and
// check where the roots of an instantiated model go and what their group is called.
class ImportBundles : public ::testing::Test {
protected:
    fs::path root() const { return folder.path(); }
    void file(const std::string& path) { write_text(root() / path, "x"); }
    std::optional<ImportBundle> bundle(std::string_view path) {
        return import_bundle_of(root(), path, {"/Assets/", "Models"});
    }
    TempDir folder = test_folder();
};

TEST_F(ImportBundles, Recognised) {
    // Created out of order, so the sorted list below comes from the query and not from the order
    // of creation.
    for (const char* path : {"Assets/Robot/robot.zerelasset", "Assets/Robot/import-report.txt",
                             "Assets/Robot/b.png", "Assets/Robot/a.png"})
        file(path);
    std::optional<ImportBundle> found = bundle("Assets/Robot/robot.zerelasset");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->folder, "Assets/Robot");
    EXPECT_EQ(found->files,
              (std::vector<std::string>{"Assets/Robot/a.png", "Assets/Robot/b.png",
                                        "Assets/Robot/import-report.txt", "Assets/Robot/robot.zerelasset"}));
    EXPECT_FALSE(bundle("Assets/Robot/a.png"));  // not a model asset
}

TEST_F(ImportBundles, NotBundles) {
    struct Case {
        std::vector<std::string> files;
        std::string model;
    };
    // The A cases each break one condition: a second model, a subfolder, a report that is a
    // folder, and no report. Files pile up over the loop, so each of them has its own folder and
    // cannot affect the next.
    const Case cases[] = {
        {{"Assets/m.zerelasset", "Assets/import-report.txt"},
         "Assets/m.zerelasset"},  // directly in an asset folder
        {{"Models/m.zerelasset", "Models/import-report.txt"}, "Models/m.zerelasset"},
        {{"m.zerelasset", "import-report.txt"}, "m.zerelasset"},  // project root
        {{"A/B/m.zerelasset", "A/B/n.zerelasset", "A/B/import-report.txt"}, "A/B/m.zerelasset"},
        {{"A/C/m.zerelasset", "A/C/import-report.txt", "A/C/sub/x.png"}, "A/C/m.zerelasset"},
        {{"A/D/m.zerelasset", "A/D/import-report.txt/inner"}, "A/D/m.zerelasset"},  // report is a folder
        {{"A/E/m.zerelasset"}, "A/E/m.zerelasset"},
    };
    for (const Case& c : cases) {
        for (const std::string& path : c.files) file(path);
        EXPECT_FALSE(bundle(c.model)) << c.model;
    }
    file("A/F/m.zerelasset");
    file("A/F/import-report.txt");
    // The folder must count as a bundle first, so that the link added next is the only reason for
    // the refusal.
    ASSERT_TRUE(bundle("A/F/m.zerelasset"));
    fs::create_symlink(root() / "A" / "F" / "m.zerelasset", root() / "A" / "F" / "link.png");
    EXPECT_FALSE(bundle("A/F/m.zerelasset"));
}

TEST_F(ImportBundles, TreeContainsFileNamed) {
    file("Move/a/b/import-report.txt");
    file("Plain/a/x.txt");
    fs::create_directories(root() / "Dir/import-report.txt");
    // Move does hold the report, so the false result for Plain shows that links to folders are not
    // followed.
    fs::create_directory_symlink(root() / "Move", root() / "Plain" / "link");
    EXPECT_TRUE(tree_contains_file_named(root() / "Move", "import-report.txt"));
    EXPECT_FALSE(tree_contains_file_named(root() / "Plain", "import-report.txt"));
    EXPECT_TRUE(tree_contains_file_named(root() / "Dir", "import-report.txt"));  // a folder of that name
    // Names must match in case as well.
    EXPECT_FALSE(tree_contains_file_named(root() / "Move", "Import-Report.txt"));
    // A missing starting folder gives false, not an error.
    EXPECT_FALSE(tree_contains_file_named(root() / "missing", "x"));
}

TEST(PlaceInstantiatedModel, OneRootOrAGroup) {
    Scene scene = empty_scene();
    uint32_t a = *scene.add_object(PrimitiveKind::Cube);
    uint32_t b = *scene.add_object(PrimitiveKind::Cube);
    // Sets the second cube apart, so the group test can see that its own offset survives.
    scene.objects[1].transform.position = {1.0f, 0.0f, 0.0f};

    // Works on a copy, leaving the original scene unplaced for the group case below.
    Scene single = scene;
    // A single root needs no group: it is moved by the offset itself, its id is returned and the
    // object count stays at two.
    auto one = place_instantiated_model(single, std::vector<uint32_t>{a}, "robot", {0, 2, 0});
    ASSERT_TRUE(one.ok() && *one);
    EXPECT_EQ(**one, a);
    EXPECT_EQ(single.objects.size(), 2u);
    EXPECT_FLOAT_EQ(single.objects[0].transform.position.y, scene.objects[0].transform.position.y + 2.0f);

    // No roots is a success with no id, and the scene stays as it was.
    auto none = place_instantiated_model(scene, std::vector<uint32_t>{}, "m", {0, 0, 0});
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);

    // The roots are listed against scene order. The new Empty goes before the one listed first, b
    // at index 1, so the objects become a, group, b.
    std::vector<uint32_t> roots{b, a};
    auto grouped = place_instantiated_model(scene, roots, "robot", {0, 0, 5});
    ASSERT_TRUE(grouped.ok() && *grouped);
    ASSERT_EQ(scene.objects.size(), 3u);
    const Object& group = scene.objects[1];  // just before the first root
    EXPECT_EQ(group.id, **grouped);
    EXPECT_EQ(group.name, "robot");
    EXPECT_EQ(group.primitive, PrimitiveKind::Empty);
    EXPECT_FLOAT_EQ(group.transform.position.z, 5.0f);
    // The group sits between them, so a is at index 0 and b at 2. Both take their world z of 5
    // from the parent.
    for (uint32_t id : {a, b}) {
        EXPECT_EQ(scene.objects[id == a ? 0 : 2].parent, group.id);
        EXPECT_FLOAT_EQ(scene.world_transform(id)->position.z, 5.0f);  // moved, and kept under the Empty
    }
    // Position 1 in x is kept because the group adds nothing on that axis.
    EXPECT_FLOAT_EQ(scene.world_transform(b)->position.x, 1.0f);
    // A name that starts with its only dot has no extension, so the whole name is the stem. An
    // empty path falls back to "Model".
    EXPECT_EQ(path_stem_or_model("Models/.zerelasset"), ".zerelasset");
    EXPECT_EQ(path_stem_or_model(""), "Model");
}

// An import's model file takes the name of its source; any other keeps its own file name.
TEST(PlaceInstantiatedModel, GroupNames) {
    // The recorded name "spider" wins because the file is called model. With nothing recorded, the
    // file's own "model" remains, and "parts" is passed over because the file is called four.
    const struct {
        std::string recorded, path, name;
    } cases[] = {
        {"spider", "Assets/spider-ab12CD/model.zerelasset", "spider"},
        {"", "Assets/spider-ab12CD/model.zerelasset", "model"},
        {"parts", "Assets/Models/four.zerelasset", "four"},
    };
    for (const auto& c : cases) {
        ModelAsset asset;
        asset.name = c.recorded;
        EXPECT_EQ(model_group_name(asset, c.path), c.name) << c.path;
    }
}

}  // namespace
}  // namespace zerel::editor
