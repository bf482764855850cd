// Prefab instantiation from real files: one root, several roots grouped under
// an Empty named after the file, a parent, an empty prefab, and the refusals
// (traversal, missing file, not a prefab, a pipe that must not block).
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "core/scene/builtin_scenes.h"
#include "core/tests/test_folder.h"
#include "editor/command/prefab_instantiation.h"
#include "editor/edit/entity_set.h"
#include "editor/tests/command_test_support.h"

namespace zerel {
namespace {

using command_testing::message_of;

// Writes prefab files into a temporary project and places them in a scene, checking the ids,
// names, parents and positions that result. SetUp collects Tree from three cubes and Rock from
// one, and adds a prefab without objects and a file that is not JSON. place() instantiates at (10,
// 0, 0) and returns the root's id, "none" or the error message. Two spheres already hold ids 1 and
// 2, and each placement continues the numbering, so the expected ids depend on the order of the
// calls.
class PrefabTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = folder.path() / "project";
        std::filesystem::create_directories(root / "Prefabs");
        Scene source = empty_scene();
        for (float x : {1.0f, 2.0f, 3.0f}) {
            uint32_t id = source.add_object(PrimitiveKind::Cube).value();
            // The source ids run from 1 to 3 and match x, so "Branch 2" identifies the cube at x =
            // 2.
            source.objects.back().name = fmt::format("Branch {}", id);
            source.objects.back().transform.position = {x, 0.5f, 0.0f};
        }
        write_prefab("Tree.zerelprefab", source, {1, 2, 3});
        write_prefab("Rock.zerelprefab", source, {2});
        EntitySet nothing;
        nothing.format = kPrefabFormat;
        nothing.name = "Nothing";
        // The stream is a temporary that closes at the end of the statement, so the text is on
        // disk before a test reads it.
        std::ofstream(root / "Prefabs" / "Nothing.zerelprefab") << write_entity_set_json(nothing);
        std::ofstream(root / "Prefabs" / "Text.zerelprefab") << "not json";

        scene = empty_scene();
        for (int i = 0; i < 2; ++i) (void)scene.add_object(PrimitiveKind::Sphere);
    }
    void write_prefab(const std::string& name, const Scene& source, std::vector<uint32_t> ids) {
        EntitySet set = collect_entity_set(source, ids, Vec3{0.0f, 0.0f, 0.0f}, kPrefabFormat).value();
        std::ofstream(root / "Prefabs" / name) << write_entity_set_json(set);
    }
    std::string place(std::string_view path, std::optional<uint32_t> parent = std::nullopt) {
        Result<std::optional<uint32_t>> root_id =
            instantiate_prefab(root, scene, path, {10.0f, 0.0f, 0.0f}, parent);
        // There are two layers: a failed result carries a message, while a successful one holding
        // no id means that the prefab had nothing to place.
        if (!root_id) return message_of(root_id);
        return *root_id ? std::to_string(**root_id) : "none";
    }
    const Object& at(uint32_t id) {
        for (const Object& object : scene.objects) {
            if (object.id == id) return object;
        }
        throw std::runtime_error("missing");
    }

    TempDir folder = test_folder();
    std::filesystem::path root;
    Scene scene;
};

TEST_F(PrefabTest, RootsAndGrouping) {
    // A single root is pasted directly and keeps its own name; no Empty is put around it.
    EXPECT_EQ(place("Prefabs/Rock.zerelprefab"), "3");
    EXPECT_EQ(at(3).name, "Branch 2");
    EXPECT_EQ(scene.objects.size(), 3u);

    // The three cubes take ids 4, 5 and 6 and the grouping Empty then takes 7, although it comes
    // before them in the object list.
    EXPECT_EQ(place("Prefabs/Tree.zerelprefab"), "7");
    // This reference is valid only until the next placement, which adds objects and may move the
    // vector's storage.
    const Object& empty = at(7);
    EXPECT_EQ(empty.name, "Tree");
    EXPECT_EQ(empty.primitive, PrimitiveKind::Empty);
    EXPECT_EQ(empty.transform.position, (Vec3{10.0f, 0.0f, 0.0f}));
    // The Empty stands where the first pasted root stood, the roots under it.
    EXPECT_EQ(scene.objects[3].id, 7u);
    for (uint32_t id : {4u, 5u, 6u}) EXPECT_EQ(at(id).parent, 7u);
    // The cube keeps its offset of (1, 0.5, 0) under the Empty at x = 10, which puts it at x = 11
    // in the world.
    EXPECT_EQ(scene.world_transform(4)->position, (Vec3{11.0f, 0.5f, 0.0f}));

    // Two instances are independent copies with their own ids.
    EXPECT_EQ(place("Prefabs/Tree.zerelprefab", 1u), "11");
    // The second tree uses 8 to 10 for its cubes and 11 for its Empty. That Empty hangs under
    // sphere 1 and still stands at the requested world position.
    EXPECT_EQ(at(11).parent, 1u);
    EXPECT_EQ(scene.world_transform(11)->position, (Vec3{10.0f, 0.0f, 0.0f}));

    EXPECT_EQ(place("Prefabs/Nothing.zerelprefab"), "none");
}

TEST_F(PrefabTest, RefusalsLeaveTheSceneAsItWas) {
    // Opening a pipe that has no writer for plain reading blocks, so without a guard in the reader
    // this case would hang the test instead of failing.
    ASSERT_EQ(mkfifo((root / "Prefabs" / "Pipe.zerelprefab").c_str(), 0600), 0);
    // The messages spell the path from the canonical root, so the expected text must be built from
    // it too.
    const std::string resolved = (std::filesystem::canonical(root) / "Prefabs").string();
    const Scene before = scene;
    struct Case {
        std::string path;
        std::optional<uint32_t> parent;
        std::string expected_start;
    };
    for (const Case& c : std::initializer_list<Case>{
             {"../Tree.zerelprefab", std::nullopt, "Path must be relative to the project without traversal"},
             {"Prefabs/.hidden.zerelprefab", std::nullopt, "Hidden project state is not exposed"},
             {"Prefabs/Missing.zerelprefab", std::nullopt, "Reading " + resolved + "/Missing.zerelprefab: "},
             {"Prefabs/Pipe.zerelprefab", std::nullopt, "Reading " + resolved + "/Pipe.zerelprefab: "},
             {"Prefabs/Text.zerelprefab", std::nullopt, resolved + "/Text.zerelprefab is not a ZEREL prefab"},
             {"Prefabs/Tree.zerelprefab", 99u, "Parent 99 not found"},
         }) {
        // Compares just the beginning, since a reading error goes on with a reason that is not
        // fixed here.
        EXPECT_EQ(place(c.path, c.parent).substr(0, c.expected_start.size()), c.expected_start) << c.path;
        // This matters most for parent 99, where the prefab itself is valid: the refusal must
        // leave no pasted objects behind.
        EXPECT_EQ(scene, before) << c.path;
    }
}

}  // namespace
}  // namespace zerel
