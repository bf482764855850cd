// Project folders, project-relative paths, scene names, the start scene and
// the camera that frames a scene.
#include <gtest/gtest.h>

#include "core/scene/builtin_scenes.h"
#include "core/scene/project_manifest.h"
#include "core/scene/scene_file.h"
#include "core/tests/test_folder.h"
#include "editor/app/project_folder.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

TEST(ProjectFolder, Recognised) {
    TempDir folder = test_folder();
    // Either sign is enough on its own: a manifest, even an empty object, or a folder called
    // Scenes. A plain file with that name does not count.
    write_text(folder.path() / "manifest-only" / "zerel-project.json", "{}");
    write_text(folder.path() / "scenes-file" / "Scenes", "not a folder");
    fs::create_directories(folder.path() / "scenes" / "Scenes");
    EXPECT_TRUE(is_project_folder(folder.path() / "manifest-only"));
    EXPECT_FALSE(is_project_folder(folder.path() / "scenes-file"));
    EXPECT_TRUE(is_project_folder(folder.path() / "scenes"));
    EXPECT_FALSE(is_project_folder(folder.path() / "missing"));
}

TEST(ProjectFolder, RelativePathsAndSamePath) {
    TempDir folder = test_folder();
    const fs::path project = folder.path() / "p";
    write_text(project / "Scenes" / "a.zerel", "x");
    // Gives the project a second spelling that only resolving links can match.
    fs::create_directory_symlink(project, folder.path() / "link");
    struct Case {
        fs::path file;
        std::optional<std::string> relative;
    };
    // Repeated slashes and "." are dropped, while ".." parts are kept as written, as in
    // "Scenes/../../x". The project folder itself gives an empty string, which differs from no
    // value. Through the link, an existing file is found, but a file that does not exist yet has
    // no relative path.
    const Case cases[] = {
        {project / "Scenes" / "a.zerel", "Scenes/a.zerel"},
        {project / "." / "Scenes//a.zerel", "Scenes/a.zerel"},
        {project, ""},
        {project / "Scenes" / ".." / ".." / "x", "Scenes/../../x"},
        {folder.path() / "link" / "Scenes" / "a.zerel", "Scenes/a.zerel"},  // through canonical forms
        {folder.path() / "link" / "Scenes" / "new.zerel", std::nullopt},    // not there yet
        {folder.path() / "other.zerel", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(project_relative_path(project, c.file), c.relative) << c.file;
    // A trailing slash or a "." makes no difference and links are followed, but names that differ
    // in case are different paths.
    EXPECT_TRUE(same_path(project / "Scenes/", project / "./Scenes"));
    EXPECT_TRUE(same_path(folder.path() / "link" / "Scenes" / "a.zerel", project / "Scenes" / "a.zerel"));
    EXPECT_FALSE(same_path(project / "scenes", project / "Scenes"));
}

TEST(SceneNames, NewFilesAndUntitled) {
    TempDir folder = test_folder();
    const fs::path project = folder.path();
    // A name of spaces only counts as empty.
    EXPECT_EQ(scene_path_for_name(project, "  ").error().message(), "Enter a scene name");
    // The name turns into a file name: the space becomes an underscore, and the folder and
    // extension are added. Nothing needs to exist for this, not even the Scenes folder.
    EXPECT_EQ(*scene_path_for_name(project, "My Level"), project / "Scenes" / "My_Level.zerel");
    // The same call now fails, because the file it would name is there.
    write_text(project / "Scenes" / "My_Level.zerel", "x");
    EXPECT_EQ(scene_path_for_name(project, "My Level").error().message(),
              "Scenes/My_Level.zerel already exists; choose another name");
    EXPECT_EQ(free_untitled_scene_name(project), "Untitled");
    // With Untitled and Untitled_2 taken, the next free number is 3. The function returns a scene
    // name, with a space, while the files on disk use the underscore.
    write_text(project / "Scenes" / "Untitled.zerel", "x");
    write_text(project / "Scenes" / "Untitled_2.zerel", "x");
    EXPECT_EQ(free_untitled_scene_name(project), "Untitled 3");
}

TEST(StartScene, StoredInTheManifest) {
    TempDir folder = test_folder();
    const fs::path project = folder.path();
    fs::create_directories(project / "Scenes");
    // Neither the manifest nor b.zerel exists at this point: the first is created by the call, and
    // the second is not required.
    Result<std::string> stored = store_start_scene(project, project / "Scenes" / "b.zerel");
    ASSERT_TRUE(stored.ok()) << stored.error().one_line();
    EXPECT_EQ(*stored, "Start scene set to Scenes/b.zerel in zerel-project.json");
    auto manifest = load_project_manifest(project);
    // Two layers are checked: that loading worked, and that there was a manifest to load.
    ASSERT_TRUE(manifest.ok() && manifest->has_value());
    EXPECT_EQ((*manifest)->start_scene, "Scenes/b.zerel");
    // The parent of the project folder lies outside it, so no relative path can be stored.
    EXPECT_EQ(store_start_scene(project, folder.path().parent_path() / "x.zerel").error().message(),
              "The start scene must be inside the project");
}

TEST(StartScene, LenientAndStrictLoads) {
    TempDir folder = test_folder();
    const fs::path missing = folder.path() / "missing.zerel";
    const fs::path broken = folder.path() / "broken.zerel";
    write_text(broken, "{");
    // The last argument asks for a strict load. Without it, a missing file quietly gives the
    // first-person scene.
    auto first = load_start_scene(folder.path(), missing, false);
    ASSERT_TRUE(first.ok());
    EXPECT_EQ(first->scene, first_person_scene());
    EXPECT_FALSE(first->warning);
    // A file that exists but cannot be read as a scene gives another scene, the playground, and a
    // warning.
    auto playground = load_start_scene(folder.path(), broken, false);
    ASSERT_TRUE(playground.ok());
    EXPECT_EQ(playground->scene, material_playground_scene());
    ASSERT_TRUE(playground->warning);
    // Only the two ends of the warning are checked; the reason in between comes from the reader.
    EXPECT_TRUE(playground->warning->starts_with("Scene load failed; using a temporary playground: Reading " +
                                                 broken.string() + ": "))
        << *playground->warning;
    EXPECT_TRUE(
        playground->warning->ends_with(". Save is disabled until you open a valid scene or choose New."));
    // A strict load returns an error in both cases instead of a substitute scene.
    EXPECT_FALSE(load_start_scene(folder.path(), missing, true).ok());
    EXPECT_FALSE(load_start_scene(folder.path(), broken, true).ok());
}

TEST(CameraFraming, Distances) {
    Scene scene = empty_scene();
    // The default camera is the answer in two cases: without a player spawn, and with one but no
    // visible object.
    EXPECT_EQ(frame_camera_on_scene(scene), default_camera());  // no player spawn
    scene.player_spawn = PlayerSpawn{};
    EXPECT_EQ(frame_camera_on_scene(scene), default_camera());  // nothing visible
    struct Case {
        float span_x;
        float expected;
    };
    // A distance in proportion to 27 for a span of 20 would be 540 for 400 and 2.7 for 2. The
    // expected 250 and 11 show that very wide and very small scenes do not follow that proportion.
    const Case cases[] = {{400.0f, 250.0f}, {2.0f, 11.0f}, {20.0f, 27.0f}};
    for (const Case& c : cases) {
        Scene framed = empty_scene();
        framed.player_spawn = PlayerSpawn{};
        uint32_t a = *framed.add_object(PrimitiveKind::Cube);
        uint32_t b = *framed.add_object(PrimitiveKind::Cube);
        // The half unit leaves room for the cube itself. For a span of 20 the centres are at -9.5
        // and 9.5, so the outer faces lie at -10 and 10.
        framed.objects[0].transform.position = {-c.span_x / 2 + 0.5f, 3.0f, 0.0f};
        framed.objects[1].transform.position = {c.span_x / 2 - 0.5f, 3.0f, 4.0f};
        uint32_t hidden = *framed.add_object(PrimitiveKind::Cube);
        framed.objects[2].visible = false;
        // Far out on purpose: if the hidden cube were counted, the x span would pass 1000 and the
        // target would move.
        framed.objects[2].transform.position = {1000.0f, 0.0f, 0.0f};
        (void)a, (void)b, (void)hidden;
        OrbitCamera camera = frame_camera_on_scene(framed);
        EXPECT_FLOAT_EQ(camera.distance, c.expected) << c.span_x;
        // The target height is 1.2 although both cubes sit at 3, so it is not their centre. The
        // depth is: 2 lies midway between 0 and 4. Yaw and pitch are the same for each span.
        EXPECT_FLOAT_EQ(camera.target.y, 1.2f);
        EXPECT_FLOAT_EQ(camera.target.z, 2.0f);
        EXPECT_FLOAT_EQ(camera.yaw, 0.38f);
        EXPECT_FLOAT_EQ(camera.pitch, 0.72f);
    }
}

}  // namespace
}  // namespace zerel::editor
