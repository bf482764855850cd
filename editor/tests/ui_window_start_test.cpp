// The window's start: where it opens on displays smaller than its size (the usable area, fitted, the
// fitted size remembered), the placement rule itself, and the start-up screen it paints before the
// application is built. Screens are kept as PNGs under test-artifacts.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include "core/tests/editor_caches.h"
#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "core/image/image.h"
#include "core/tests/test_folder.h"
#include "editor/program/window_placement.h"
#include "editor/tests/xvfb_screen.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;

TEST(WindowPlacement, FitsTheUsableArea) {
    struct Case {
        const char* what;
        ScreenBox usable;
        int width, height;
        FrameBorders borders;
        ScreenBox expected;
    };
    const Case cases[] = {
        {"room to spare: centred", {0, 0, 1600, 1000}, 1500, 940, {}, {50, 30, 1500, 940}},
        {"the minimum display: filled", {0, 0, 1000, 680}, 1500, 940, {}, {0, 0, 1000, 680}},
        {"smaller than the size: fitted", {0, 0, 1280, 800}, 1500, 940, {}, {0, 0, 1280, 800}},
        {"smaller than the minimum: the minimum at the top-left",
         {0, 0, 800, 600},
         1500,
         940,
         {},
         {0, 0, 1000, 680}},
        {"a panel above and a second display to the left",
         {-1920, 32, 1366, 736},
         1500,
         940,
         {},
         {-1920, 32, 1366, 736}},
        {"the desktop's frame fits too", {0, 0, 1280, 800}, 1500, 940, {30, 2, 2, 2}, {2, 30, 1276, 768}},
        {"a remembered size below the minimum", {0, 0, 1600, 1000}, 600, 400, {}, {300, 160, 1000, 680}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fit_window(c.usable, c.width, c.height, 1000, 680, c.borders), c.expected) << c.what;
}

bool tools_installed() {
    return system("command -v Xvfb >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") == 0;
}

// The editor's window on a project without scenes (it shows the sample scene), with its own per-user
// folder.
struct WindowRun {
    fs::path project, config, framebuffer;
    std::string editor = std::string(ZEREL_BINARY_DIR) + "/editor/zerel_editor";
};
WindowRun window_run(const fs::path& folder) {
    WindowRun run{folder / "project", folder / "config", folder / "fb"};
    fs::create_directories(run.project / "Scenes");
    fs::create_directories(run.config / "zerel");
    fs::create_directories(run.framebuffer);
    EXPECT_TRUE(write_sample_textures(run.project));
    return run;
}

std::string start_editor(const WindowRun& run, const std::string& environment = {}) {
    return environment + " " + private_pipeline_cache_words(run.config.parent_path()) + "XDG_CONFIG_HOME='" +
           run.config.string() + "' '" + run.editor + "' --project '" +
           run.project.string() + "' --no-mcp & pid=$!\n";
}

void keep_start_screen(const Image& screen, const std::string& name) {
    const fs::path artifacts = fs::path(ZEREL_BINARY_DIR) / "test-artifacts";
    fs::create_directories(artifacts);
    Result<std::string> png = encode_png(screen);
    EXPECT_TRUE(png.ok() && write_file_atomically(artifacts / name, *png, kSharedTempName).ok()) << name;
}

const uint8_t* screen_pixel(const Image& image, uint32_t x, uint32_t y) {
    return &image.pixels[(size_t(y) * image.width + x) * 4];
}

// On a display smaller than its size the window opens inside it, fitted, never below its minimum, and
// the memory it writes on closing holds the fitted size; a remembered size that fits is kept.
TEST(UiWindowStart, OpensInsideItsDisplay) {
    if (!tools_installed()) GTEST_SKIP() << "Xvfb and xwininfo are not installed";
    struct Case {
        const char* display;
        const char* remembered;  // the size the toolkit's memory holds at the start, or none
        ScreenBox expected;
    };
    const Case cases[] = {
        {"1000x680", nullptr, {0, 0, 1000, 680}},    {"1280x800", nullptr, {0, 0, 1280, 800}},
        {"1280x800", "1400,900", {0, 0, 1280, 800}}, {"1600x1000", "1400,900", {100, 50, 1400, 900}},
        {"800x600", nullptr, {0, 0, 1000, 680}},
    };
    for (const Case& c : cases) {
        const std::string name = fmt::format("{}-{}", c.display, c.remembered ? "remembered" : "default");
        SCOPED_TRACE(name);
        TempDir folder = test_folder();
        const WindowRun run = window_run(folder.path());
        const fs::path memory = run.config / "zerel" / "ui-layout.ini";
        if (c.remembered) {
            ASSERT_TRUE(write_file_atomically(memory,
                                              fmt::format("[Editor window][Main]\nSize={}\n", c.remembered),
                                              kSharedTempName)
                            .ok());
        }
        const fs::path screen_file = folder.path() / "screen.xwd";
        const std::string script = start_editor(run) + wait_for_editor_window() +
                                   wait_for_rendered_frame(run.framebuffer / "Xvfb_screen0") +
                                   "xwininfo -name 'ZEREL game engine' | grep -E 'Width|Height|Absolute'\n"
                                   "cp '" +
                                   (run.framebuffer / "Xvfb_screen0").string() + "' '" +
                                   screen_file.string() + "'\nkill -TERM $pid; wait $pid; echo exit=$?\n";
        ASSERT_TRUE(write_file_atomically(folder.path() / "run.sh", script, kSharedTempName).ok());
        const std::string output =
            run_shell(virtual_display_command(run.framebuffer, folder.path() / "run.sh", c.display));
        EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
        for (const std::string& line :
             {fmt::format("Absolute upper-left X:  {}\n", c.expected.x),
              fmt::format("Absolute upper-left Y:  {}\n", c.expected.y),
              fmt::format("Width: {}\n", c.expected.width), fmt::format("Height: {}\n", c.expected.height)})
            EXPECT_NE(output.find(line), std::string::npos) << line << output;
        const std::optional<Image> screen = read_xvfb_screen(screen_file);
        ASSERT_TRUE(screen) << output;
        keep_start_screen(*screen, "window-on-" + name + ".png");
        // The top bar's left end is on the screen: the logo's green dot.
        bool green = false;
        for (uint32_t y = 0; y < 70 && !green; ++y)
            for (uint32_t x = 0; x < 80 && !green; ++x) {
                const uint8_t* p = screen_pixel(*screen, c.expected.x + x, c.expected.y + y);
                green = p[0] < 140 && p[1] > 190 && p[2] > 150 && p[2] < 200;
            }
        EXPECT_TRUE(green) << "the top bar's logo is on the screen";
        const Result<std::string> written = read_file_limited(memory, 1 << 20);
        ASSERT_TRUE(written.ok());
        EXPECT_NE(written->find(fmt::format("[Editor window][Main]\nSize={},{}\n", c.expected.width,
                                            c.expected.height)),
                  std::string::npos)
            << *written;
    }
}

// Building the application waits for the renderer, seconds on lavapipe with an empty pipeline cache;
// the first thing the window shows is the start-up screen: the shell's bars and panels, empty, and
// "Starting…" in the viewport's place. The screen is read as soon as it is no longer black, and the
// same twice in a row (a read while the server copies a picture in shows part of it).
TEST(UiWindowStart, PaintsTheStartupScreenFirst) {
    if (!tools_installed()) GTEST_SKIP() << "Xvfb and xwininfo are not installed";
    TempDir folder = test_folder();
    const WindowRun run = window_run(folder.path());
    const fs::path screen = run.framebuffer / "Xvfb_screen0", first = folder.path() / "first.xwd";
    // The window is 1500 × 940 at (50, 30).
    const std::string script =
        start_editor(run, "ZEREL_PIPELINE_CACHE_DIR='" + (folder.path() / "pipelines").string() + "'") +
        "python3 - '" + screen.string() + "' '" + first.string() +
        "' <<'EOF'\n"
        "import struct, sys, time\n"
        "before = None\n"
        "while True:\n"
        "    b = open(sys.argv[1], 'rb').read()\n"
        "    f = lambda i: struct.unpack('>I', b[i * 4:i * 4 + 4])[0]\n"
        "    start, line = f(0) + f(19) * 12, f(12)\n"
        "    shown = any(b[start + y * line:start + (y + 1) * line].strip(bytes(1)) for y in range(0, f(5), "
        "4))\n"
        "    if shown and b == before:\n"
        "        open(sys.argv[2], 'wb').write(b)\n"
        "        break\n"
        "    before = b if shown else None\n"
        "    time.sleep(0.05)\n"
        "EOF\n" +
        wait_for_rendered_frame(screen) + "kill -TERM $pid; wait $pid; echo exit=$?\n";
    ASSERT_TRUE(write_file_atomically(folder.path() / "run.sh", script, kSharedTempName).ok());
    const std::string output = run_shell(virtual_display_command(run.framebuffer, folder.path() / "run.sh"));
    EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
    const std::optional<Image> shown = read_xvfb_screen(first);
    ASSERT_TRUE(shown) << output;
    keep_start_screen(*shown, "window-startup-screen.png");
    // The viewport's place: its empty fill, and the light text of "Starting…" in its middle.
    size_t fill = 0, text = 0, area = 0;
    for (uint32_t y = 30 + 62; y < 30 + 940 - 28 - 270; ++y)
        for (uint32_t x = 50 + 235; x < 50 + 1500 - 290; ++x, ++area) {
            const uint8_t* p = screen_pixel(*shown, x, y);
            fill += p[0] == 17 && p[1] == 19 && p[2] == 25;
            text += p[0] > 150 && p[1] > 150 && p[2] > 150;
        }
    EXPECT_GT(fill, area * 95 / 100) << "the empty viewport, no frame rendered yet";
    EXPECT_GT(text, 40u) << "Starting…";
    // The top bar and the side panels in the theme's fills.
    const uint8_t* bar = screen_pixel(*shown, 50 + 700, 30 + 10);
    EXPECT_TRUE(bar[0] == 0x17 && bar[1] == 0x19 && bar[2] == 0x20);
    for (uint32_t x : {50u + 100u, 50u + 1500u - 100u}) {
        const uint8_t* panel = screen_pixel(*shown, x, 30 + 400);
        EXPECT_TRUE(panel[0] == 0x1D && panel[1] == 0x1F && panel[2] == 0x28) << x;
    }
}

}  // namespace
}  // namespace zerel::editor
