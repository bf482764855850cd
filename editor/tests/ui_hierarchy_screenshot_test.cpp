// The hierarchy in the real editor window under a virtual display: a scene
// whose entities show every kind icon, the lock glyph, a hidden entity, a
// collapsed parent and the player-spawn row; the screen is kept as an artifact.
#include <gtest/gtest.h>

#include "core/tests/editor_caches.h"
#include "core/fs/atomic_write.h"
#include "core/scene/scene_file.h"
#include "core/tests/test_folder.h"
#include "editor/tests/xvfb_screen.h"

namespace zerel::editor {
namespace {

// Builds a nine-entity scene, opens it in the real editor on a virtual display and checks the
// hierarchy by counting pixels in a capture of the screen. The scene is saved into a temporary
// project, a shell script starts the editor on it, copies the framebuffer once a frame is rendered
// and then ends the editor. The capture is decoded, the hierarchy area is scanned for light and
// green pixels, and the picture is written as a PNG. Ids run from 1 in insertion order, and each
// reference returned by add must be used before the next add, which may move the objects; that is
// why the group's id is copied.
Scene icon_scene() {
    Scene scene;
    scene.name = "Icon gallery";
    auto add = [&](PrimitiveKind kind, std::string name) -> Object& {
        Object object;
        object.id = static_cast<uint32_t>(scene.objects.size() + 1);
        object.primitive = kind;
        object.name = std::move(name);
        scene.objects.push_back(std::move(object));
        return scene.objects.back();
    };
    add(PrimitiveKind::Cube, "Crate");
    add(PrimitiveKind::Sphere, "Ball");
    add(PrimitiveKind::Empty, "Lamp").light = LightSource{};
    add(PrimitiveKind::Empty, "Speaker").audio = AudioSource{};
    add(PrimitiveKind::Empty, "Marker");
    add(PrimitiveKind::Cube, "Locked wall").locked = true;
    add(PrimitiveKind::Sphere, "Hidden ball").visible = false;
    const uint32_t parent = add(PrimitiveKind::Empty, "Group").id;
    add(PrimitiveKind::Cube, "Child").parent = parent;
    scene.player_spawn = PlayerSpawn{};
    return scene;
}

TEST(HierarchyScreenshot, RowsWithIconsInTheWindow) {
    // Without these two programs the test is skipped, not failed.
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb and xwininfo are not installed";
    TempDir folder = test_folder();
    const std::filesystem::path project = folder.path() / "project";
    std::filesystem::create_directories(project / "Scenes");
    ASSERT_TRUE(save_scene_file(icon_scene(), project / "Scenes" / "icons.zerel").ok());
    const std::filesystem::path framebuffer = folder.path() / "fb";
    std::filesystem::create_directories(framebuffer);
    const std::string editor = std::string(ZEREL_BINARY_DIR) + "/editor/zerel_editor";
    // The editor runs in the background so that the script can wait for its window and first
    // frame, then copy the framebuffer while the window is still up. Only after the copy is it
    // sent TERM; wait then yields its exit status for the echo.
    const std::string script =
        private_pipeline_cache_words(folder.path()) + "XDG_CONFIG_HOME='" + (folder.path() / "config").string() +
        "' '" + editor + "' --project '" +
        project.string() + "' --scene Scenes/icons.zerel --no-mcp & pid=$!\n" + wait_for_editor_window() +
        wait_for_rendered_frame(framebuffer / "Xvfb_screen0") + "cp '" +
        (framebuffer / "Xvfb_screen0").string() + "' '" + (folder.path() / "screen.xwd").string() +
        "'\n"
        "kill -TERM $pid; wait $pid; echo exit=$?\n";
    ASSERT_TRUE(write_file_atomically(folder.path() / "run.sh", script, kSharedTempName).ok());
    const std::string output = run_shell(virtual_display_command(framebuffer, folder.path() / "run.sh"));
    // A clean shutdown on TERM is part of the test: an editor killed by the signal itself would
    // make the shell print exit=143 (128 + 15).
    EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
    std::optional<Image> screen = read_xvfb_screen(folder.path() / "screen.xwd");
    ASSERT_TRUE(screen) << output;
    // The window sits centred: its left 235 points are the hierarchy. Its
    // rows hold light text (names) and the green of visible entities.
    size_t bright = 0, green = 0;
    // With a 1920 by 1080 screen, left is 210 and top is 70, so the loops cover x 210 to 444 and y
    // 130 to 469.
    const uint32_t left = (screen->width - 1500) / 2, top = (screen->height - 940) / 2;
    for (uint32_t y = top + 60; y < top + 400; ++y)
        for (uint32_t x = left; x < left + 235; ++x) {
            // Pixels are stored row by row with four bytes each; the cast to size_t makes the
            // offset arithmetic wide before it is multiplied.
            const uint8_t* p = &screen->pixels[(size_t(y) * screen->width + x) * 4];
            bright += p[0] > 180 && p[1] > 180 && p[2] > 180;
            // Grey and white have nearly equal channels and so do not count as green. The bytes
            // are promoted to int, so adding 40 cannot wrap at 255.
            green += p[1] > p[0] + 40 && p[1] > p[2] + 20;
        }
    EXPECT_GT(bright, 300u);
    EXPECT_GT(green, 20u);
    // The picture goes to the build directory, not the temporary folder. The pixel counts above
    // use EXPECT, so a wrong count still lets the picture be written for inspection.
    const std::filesystem::path artifacts = std::filesystem::path(ZEREL_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(artifacts);
    Result<std::string> png = encode_png(*screen);
    ASSERT_TRUE(png.ok());
    EXPECT_TRUE(write_file_atomically(artifacts / "hierarchy.png", *png, kSharedTempName).ok());
}

}  // namespace
}  // namespace zerel::editor
