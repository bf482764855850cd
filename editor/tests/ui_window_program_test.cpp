// The real window under a virtual display: its title, size and icon, a clean exit
// when it is asked to close, and no agent session file with --no-mcp.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/tests/editor_caches.h"
#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "core/image/image.h"
#include "core/tests/test_folder.h"
#include "editor/tests/xvfb_screen.h"
#include "editor/ui/shell/logo.h"

namespace zerel::editor {
namespace {

// Error toasts stack at the window's bottom right, above the status bar; the window is 1500 × 940
// at (50, 30) on the screen. The Console's error lines are left out: on a CPU renderer it always
// holds one saying so.
size_t toast_error_pixels(const Image& screen) {
    return error_coloured_pixels(screen, 50 + 1500 - 420, 30 + 940 - 260, 420, 260 - 26);
}

// The editor's window on a project that shows the sample scene with its textures, in `folder`.
struct SampleWindow {
    std::filesystem::path project, framebuffer;  // the folder Xvfb keeps its screen in
    std::string editor;
    bool ready = false;
};
SampleWindow sample_window(const std::filesystem::path& folder) {
    SampleWindow run{folder / "project", folder / "fb",
                     std::string(ZEREL_BINARY_DIR) + "/editor/zerel_editor"};
    std::filesystem::create_directories(run.project / "Scenes");
    std::filesystem::create_directories(run.framebuffer);
    run.ready = write_sample_textures(run.project);
    return run;
}

// The screens of a window run: shell lines that copy the screen Xvfb keeps to `<name>.xwd` in `folder`,
// and the copies read back, each kept as a PNG under test-artifacts.
struct ScreenShots {
    std::filesystem::path folder, screen;
    std::vector<std::string> names;

    std::filesystem::path file(size_t index) const { return folder / (names[index] + ".xwd"); }
    std::string copy(size_t index) const {
        return "cp '" + screen.string() + "' '" + file(index).string() + "'\n";
    }
    // Once the screen differs from each of the `earlier` shots and has settled.
    std::string settle_then_copy(size_t index, std::initializer_list<size_t> earlier) const {
        std::vector<std::filesystem::path> files;
        for (size_t shot : earlier) files.push_back(file(shot));
        return wait_for_settled_screen(screen, files) + copy(index);
    }
    // Every copy, kept as `<prefix><name>.png`; none when one of them is missing.
    std::vector<Image> read(const std::string& prefix) const {
        const std::filesystem::path artifacts = std::filesystem::path(ZEREL_BINARY_DIR) / "test-artifacts";
        std::filesystem::create_directories(artifacts);
        std::vector<Image> screens;
        for (size_t i = 0; i < names.size(); ++i) {
            std::optional<Image> shot = read_xvfb_screen(file(i));
            if (!shot) return {};
            Result<std::string> png = encode_png(*shot);
            EXPECT_TRUE(
                png.ok() &&
                write_file_atomically(artifacts / (prefix + names[i] + ".png"), *png, kSharedTempName).ok())
                << names[i];
            screens.push_back(std::move(*shot));
        }
        return screens;
    }
};

TEST(UiWindowProgram, OpensTitledWindowAndExitsCleanly) {
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb and xwininfo are not installed";
    TempDir folder = test_folder();
    std::filesystem::path project = folder.path() / "project";
    std::filesystem::path config = folder.path() / "config";
    std::filesystem::create_directories(project / "Scenes");
    ASSERT_TRUE(write_sample_textures(project));
    std::string editor = std::string(ZEREL_BINARY_DIR) + "/editor/zerel_editor";
    std::filesystem::path framebuffer = folder.path() / "fb";
    std::filesystem::create_directories(framebuffer);
    // SIGTERM reaches the window as a quit request, as closing it does. The
    // screen is copied once the window has painted a few frames.
    std::string script =
        private_pipeline_cache_words(folder.path()) + "XDG_CONFIG_HOME='" + config.string() + "' '" + editor +
        "' --project '" + project.string() + "' --no-mcp & pid=$!\n" + wait_for_editor_window() +
        wait_for_rendered_frame(framebuffer / "Xvfb_screen0") +
        // The first entity of the hierarchy selected, so the inspector shows its components: the
        // screen is taken once it has changed from before the click and settled.
        "cp '" + (framebuffer / "Xvfb_screen0").string() + "' '" +
        (folder.path() / "unselected.xwd").string() +
        "'\n"
        "w=$(xdotool search --name 'ZEREL game engine' | head -1)\n"
        "if [ -n \"$w\" ]; then\n"
        "xdotool mousemove --window $w 60 52 click 1\n" +
        wait_for_settled_screen(framebuffer / "Xvfb_screen0", {folder.path() / "unselected.xwd"}) + "fi\n" +
        "xwininfo -name 'ZEREL game engine' | grep -E 'Width|Height|Absolute'\n"
        "xprop -name 'ZEREL game engine' -notype 32c _NET_WM_ICON\n"
        "cp '" +
        (framebuffer / "Xvfb_screen0").string() + "' '" + (folder.path() / "screen.xwd").string() +
        "'\n"
        "kill -TERM $pid; wait $pid; echo exit=$?\n";
    std::filesystem::path script_file = folder.path() / "run.sh";
    FILE* file = fopen(script_file.c_str(), "w");
    ASSERT_TRUE(file);
    fputs(script.c_str(), file);
    fclose(file);
    std::string output = run_shell(virtual_display_command(framebuffer, script_file));
    EXPECT_NE(output.find("Width: 1500"), std::string::npos) << output;
    EXPECT_NE(output.find("Height: 940"), std::string::npos) << output;
    EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
    // The painted screen: the worker's frame, not the viewport's empty fill, at the window's
    // centre, kept as an artifact.
    std::optional<Image> screen = read_xvfb_screen(folder.path() / "screen.xwd");
    ASSERT_TRUE(screen) << output;
    size_t centre = (size_t(screen->height / 2) * screen->width + screen->width / 2) * 4;
    EXPECT_FALSE(screen->pixels[centre] == 17 && screen->pixels[centre + 1] == 19 &&
                 screen->pixels[centre + 2] == 25);
    EXPECT_FALSE(screen->pixels[centre] == 0 && screen->pixels[centre + 1] == 0 &&
                 screen->pixels[centre + 2] == 0);
    std::filesystem::path artifacts = std::filesystem::path(ZEREL_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(artifacts);
    Result<std::string> png = encode_png(*screen);
    ASSERT_TRUE(png.ok());
    EXPECT_TRUE(write_file_atomically(artifacts / "editor-window.png", *png, kSharedTempName).ok());
    EXPECT_EQ(toast_error_pixels(*screen), 0u) << "an error toast on a sample project that opened whole";
    // The inspector: the panel at the window's right edge, 290 points wide.
    auto absolute = [&](const char* key) {
        size_t at = output.find(key);
        return at == std::string::npos ? 0u : uint32_t(std::stoul(output.substr(at + std::strlen(key))));
    };
    const uint32_t left = absolute("Absolute upper-left X:"), top = absolute("Absolute upper-left Y:");
    ASSERT_LE(left + 1500, screen->width);
    Image inspector;
    inspector.width = 290;
    inspector.height = std::min<uint32_t>(940, screen->height - top);
    for (uint32_t y = top; y < top + inspector.height; ++y)
        for (uint32_t x = left + 1500 - 290; x < left + 1500; ++x)
            for (int c = 0; c < 4; ++c)
                inspector.pixels.push_back(screen->pixels[(size_t(y) * screen->width + x) * 4 + c]);
    size_t panel = (size_t(300) * inspector.width + 145) * 4;
    EXPECT_FALSE(inspector.pixels[panel] == 17 && inspector.pixels[panel + 1] == 19)
        << "the panel, not the viewport";
    Result<std::string> inspector_png = encode_png(inspector);
    ASSERT_TRUE(inspector_png.ok());
    EXPECT_TRUE(write_file_atomically(artifacts / "inspector.png", *inspector_png, kSharedTempName).ok());
    std::filesystem::create_directories(config);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(config))
        EXPECT_EQ(entry.path().filename().string().find("session"), std::string::npos) << entry.path();
    // The window's icon is the logo, pixel for pixel: width, height, then one ARGB word a pixel.
    const size_t icon = output.find("_NET_WM_ICON = ");
    ASSERT_NE(icon, std::string::npos) << output;
    std::vector<uint64_t> words;
    for (const char* at = output.c_str() + icon + 15; *at && *at != '\n';) {
        char* end = nullptr;
        words.push_back(std::strtoull(at, &end, 10));
        at = *end == ',' ? end + 1 : end;
        if (end == at) break;
    }
    const Image& logo = logo_image();
    ASSERT_EQ(words.size(), 2 + size_t(logo.width) * logo.height);
    EXPECT_EQ(words[0], logo.width);
    EXPECT_EQ(words[1], logo.height);
    size_t differing = 0;
    for (size_t i = 0; i < size_t(logo.width) * logo.height; ++i) {
        const uint8_t* p = &logo.pixels[i * 4];
        differing +=
            words[2 + i] != (uint64_t(p[3]) << 24 | uint64_t(p[0]) << 16 | uint64_t(p[1]) << 8 | p[2]);
    }
    EXPECT_EQ(differing, 0u);
}

// SIGTERM and SIGINT at several moments of the window's start-up, each in a run of its own: before
// the first frame is on screen a stop signal ends the process at once (by the signal: start-up has no
// loop that would notice it), after it the window closes in order; either way no session file is left.
TEST(UiWindowProgram, StopSignalsEndStartUpAndLeaveNoSessionFile) {
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xwininfo >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb and xwininfo are not installed";
    TempDir folder = test_folder();
    const SampleWindow run = sample_window(folder.path());
    ASSERT_TRUE(run.ready);
    const std::filesystem::path runtime = folder.path() / "run";
    const std::string session_file = "ls '" + runtime.string() + "' | grep -q '^zerel-mcp-.*json$'";
    struct Case {
        const char* name;
        const char* signal;
        std::string wait;  // shell lines run before the signal
        bool started;      // the first frame was on screen
    };
    const Case cases[] = {
        {"at-once", "TERM", "", false},
        {"window-mapped", "INT", wait_for_editor_window(), false},
        {"session-published", "TERM", wait_while_running(session_file), false},
        {"first-frame", "INT", wait_for_rendered_frame(run.framebuffer / "Xvfb_screen0"), true},
    };
    std::string script = "mkdir -p '" + runtime.string() + "'\n";
    const std::string caches = private_pipeline_cache_words(folder.path());
    for (const Case& c : cases)
        script += caches + "XDG_RUNTIME_DIR='" + runtime.string() + "' XDG_CONFIG_HOME='" +
                  (folder.path() / "config").string() + "' '" + run.editor + "' --project '" +
                  run.project.string() + "' & pid=$!\n" + c.wait + "began=$(date +%s%N); kill -" + c.signal +
                  " $pid; wait $pid; status=$?; ended=$(date +%s%N)\n"
                  "echo case=" +
                  c.name + " status=$status ms=$(( (ended - began) / 1000000 )) session_files=$(ls '" +
                  runtime.string() + "' | grep -c zerel-mcp)\n";
    const std::filesystem::path script_file = folder.path() / "signals.sh";
    ASSERT_TRUE(write_file_atomically(script_file, script, kSharedTempName).ok());
    const std::string output = run_shell(virtual_display_command(run.framebuffer, script_file));
    std::printf("%s", output.c_str());
    for (const Case& c : cases) {
        const std::string prefix = std::string("case=") + c.name + " status=";
        const size_t at = output.find(prefix);
        ASSERT_NE(at, std::string::npos) << output;
        const std::string line = output.substr(at, output.find('\n', at) - at);
        const int status = std::atoi(line.c_str() + prefix.size());
        const int by_signal = 128 + (std::string(c.signal) == "TERM" ? 15 : 2);
        // A run that reached its first frame while the signal was on its way closes in order.
        if (c.started)
            EXPECT_EQ(status, 0) << c.name << "\n" << output;
        else
            EXPECT_TRUE(status == by_signal || status == 0) << c.name << "\n" << output;
        EXPECT_NE(line.find(" session_files=0"), std::string::npos) << line;
    }
}

// The shell as a person sees it: the plain window, then the command palette
// (Ctrl+P), the profiler (F8), Preferences (Settings), the Help menu and the
// keyboard shortcuts (F1),
// each kept as a PNG under test-artifacts.
TEST(UiWindowProgram, ShellScreensAsArtifacts) {
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb and xdotool are not installed";
    TempDir folder = test_folder();
    const SampleWindow run = sample_window(folder.path());
    ASSERT_TRUE(run.ready);
    const std::filesystem::path &project = run.project, &framebuffer = run.framebuffer;
    const std::string& editor = run.editor;
    const ScreenShots shots{
        folder.path(),
        framebuffer / "Xvfb_screen0",
        {"shell", "shell-palette", "shell-profiler", "shell-preferences", "shell-help", "shell-shortcuts"}};
    // Each screen after the first is taken once it differs from the plain shell and from the one before.
    auto settle_then_copy = [&](size_t index) { return shots.settle_then_copy(index, {0, index - 1}); };
    // Once what shot `index` showed has gone and the screen has settled: the next key or click then
    // comes in a frame of its own, however slow the machine.
    auto closed = [&](size_t index) { return wait_for_settled_screen(shots.screen, {shots.file(index)}); };
    // Settings and Help sit at fixed distances from the window's right edge.
    std::string script =
        private_pipeline_cache_words(folder.path()) + "XDG_CONFIG_HOME='" + (folder.path() / "config").string() +
        "' '" + editor + "' --project '" +
        project.string() + "' --no-mcp & pid=$!\n" + wait_for_editor_window() +
        wait_for_rendered_frame(shots.screen) +
        "wid=$(xdotool search --name 'ZEREL game engine' | head -1)\n"
        "eval $(xdotool getwindowgeometry --shell $wid)\n"
        "xdotool windowfocus --sync $wid; xdotool mousemove $((X + 650)) $((Y + 370))\n" +
        wait_for_settled_screen(shots.screen) + shots.copy(0) + "xdotool key ctrl+p\n" + settle_then_copy(1) +
        "xdotool key Escape\n" + closed(1) + "xdotool key F8\n" + settle_then_copy(2) + "xdotool key F8\n" +
        closed(2) + "xdotool mousemove $((X + WIDTH - 87)) $((Y + 30)) click 1\n" + settle_then_copy(3) +
        "xdotool click 1\n" + closed(3) + "xdotool mousemove $((X + WIDTH - 31)) $((Y + 30)) click 1\n" +
        settle_then_copy(4) + "xdotool key Escape\n" + closed(4) + "xdotool key F1\n" + settle_then_copy(5) +
        "kill -TERM $pid; wait $pid; echo exit=$?\n";
    std::filesystem::path script_file = folder.path() / "run.sh";
    ASSERT_TRUE(write_file_atomically(script_file, script, kSharedTempName).ok());
    std::string output = run_shell(virtual_display_command(framebuffer, script_file));
    EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
    const std::vector<Image> screens = shots.read("");
    ASSERT_EQ(screens.size(), shots.names.size()) << output;
    for (size_t i = 0; i < screens.size(); ++i)
        EXPECT_EQ(toast_error_pixels(screens[i]), 0u) << shots.names[i] << ": an error toast";
    // Each window or menu changed what the plain shell showed.
    for (size_t i = 1; i < screens.size(); ++i)
        EXPECT_NE(screens[i].pixels, screens[0].pixels) << shots.names[i];
    // The logo's green dot sits in the top bar's left end (window at 50, 30 on the screen).
    bool green = false;
    for (uint32_t y = 30; y < 100 && !green; ++y)
        for (uint32_t x = 50; x < 130 && !green; ++x) {
            const uint8_t* p = &screens[0].pixels[(size_t(y) * screens[0].width + x) * 4];
            green = p[0] < 140 && p[1] > 190 && p[2] > 150 && p[2] < 200;
        }
    EXPECT_TRUE(green);
}

// The window at its minimum size (1000 × 680): the top bar's Help button sits at the same distance
// from the right edge as in a wide window, and a click on it opens the Help menu below it.
TEST(UiWindowProgram, HelpOpensAtTheSmallestWindowSize) {
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb and xdotool are not installed";
    TempDir folder = test_folder();
    std::filesystem::path project = folder.path() / "project";
    std::filesystem::create_directories(project / "Scenes");
    std::filesystem::path framebuffer = folder.path() / "fb";
    std::filesystem::create_directories(framebuffer);
    std::string editor = std::string(ZEREL_BINARY_DIR) + "/editor/zerel_editor";
    const std::filesystem::path screen = framebuffer / "Xvfb_screen0";
    const std::filesystem::path plain = folder.path() / "small.xwd", help = folder.path() / "help.xwd";
    std::string script = private_pipeline_cache_words(folder.path()) + "XDG_CONFIG_HOME='" +
                         (folder.path() / "config").string() + "' '" + editor +
                         "' --project '" + project.string() + "' --no-mcp & pid=$!\n" +
                         wait_for_editor_window() + wait_for_rendered_frame(screen) +
                         "wid=$(xdotool search --name 'ZEREL game engine' | head -1)\n"
                         "xdotool windowsize --sync $wid 1000 680\n"
                         "eval $(xdotool getwindowgeometry --shell $wid)\n"
                         "echo geometry=$X,$Y,$WIDTH,$HEIGHT\n"
                         "xdotool windowfocus --sync $wid; xdotool mousemove $((X + 500)) $((Y + 300))\n" +
                         wait_for_settled_screen(screen) + "cp '" + screen.string() + "' '" + plain.string() +
                         "'\n" + "xdotool mousemove $((X + WIDTH - 29)) $((Y + 31)) click 1\n" +
                         wait_for_settled_screen(screen, {plain}) + "cp '" + screen.string() + "' '" +
                         help.string() + "'\n" + "kill -TERM $pid; wait $pid; echo exit=$?\n";
    std::filesystem::path script_file = folder.path() / "run.sh";
    ASSERT_TRUE(write_file_atomically(script_file, script, kSharedTempName).ok());
    std::string output = run_shell(virtual_display_command(framebuffer, script_file));
    EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
    const size_t at = output.find("geometry=");
    ASSERT_NE(at, std::string::npos) << output;
    int x = 0, y = 0, width = 0, height = 0;
    ASSERT_EQ(sscanf(output.c_str() + at, "geometry=%d,%d,%d,%d", &x, &y, &width, &height), 4) << output;
    EXPECT_EQ(width, 1000);
    EXPECT_EQ(height, 680);
    std::optional<Image> before = read_xvfb_screen(plain), after = read_xvfb_screen(help);
    ASSERT_TRUE(before && after) << output;
    std::filesystem::path artifacts = std::filesystem::path(ZEREL_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(artifacts);
    Result<std::string> png = encode_png(*after);
    ASSERT_TRUE(png.ok());
    EXPECT_TRUE(write_file_atomically(artifacts / "small-window-help-menu.png", *png, kSharedTempName).ok());
    // The menu opens under the button: the area below the bar at the window's right end changed.
    size_t changed = 0;
    for (int py = y + 70; py < y + 200; ++py)
        for (int px = x + width - 200; px < x + width; ++px) {
            const size_t i = (size_t(py) * before->width + size_t(px)) * 4;
            changed += before->pixels[i] != after->pixels[i] || before->pixels[i + 1] != after->pixels[i + 1];
        }
    EXPECT_GT(changed, 2000u) << "the Help menu did not open";
}

// Region of `image` (rows top..bottom, columns left..right) in which `a` and `b` differ.
size_t changed_pixels(const Image& a, const Image& b, uint32_t left, uint32_t top, uint32_t right,
                      uint32_t bottom) {
    size_t changed = 0;
    for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = left; x < right; ++x) {
            const size_t i = (size_t(y) * a.width + x) * 4;
            changed += a.pixels[i] != b.pixels[i] || a.pixels[i + 1] != b.pixels[i + 1] ||
                       a.pixels[i + 2] != b.pixels[i + 2];
        }
    return changed;
}

// The box around every pixel of rows top..bottom in which `a` and `b` differ.
struct Box {
    uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
    bool empty() const { return right <= left || bottom <= top; }
};
Box changed_box(const Image& a, const Image& b, uint32_t top, uint32_t bottom) {
    Box box;
    for (uint32_t y = top; y < bottom; ++y)
        for (uint32_t x = 0; x < a.width; ++x) {
            const size_t i = (size_t(y) * a.width + x) * 4;
            if (a.pixels[i] == b.pixels[i] && a.pixels[i + 1] == b.pixels[i + 1] &&
                a.pixels[i + 2] == b.pixels[i + 2])
                continue;
            box.left = std::min(box.left, x), box.top = std::min(box.top, y);
            box.right = std::max(box.right, x + 1), box.bottom = std::max(box.bottom, y + 1);
        }
    return box;
}

// Escape closes an open menu or popup and does nothing else: the entities selected before stay selected
// (the hierarchy's rows keep their fill) and the screen under the menu is as it was. Only the next Escape,
// with nothing open, empties the selection. Menus are opaque: the theme's window fill, not what lies under
// them, fills their background. The top bar's Scene menu and the viewport toolbar's View popup are kept
// open and closed as PNGs.
TEST(UiWindowProgram, EscapeClosesTheOpenMenuAlone) {
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb and xdotool are not installed";
    TempDir folder = test_folder();
    const SampleWindow run = sample_window(folder.path());
    ASSERT_TRUE(run.ready);
    const std::filesystem::path &project = run.project, &framebuffer = run.framebuffer;
    const std::string& editor = run.editor;
    const ScreenShots shots{folder.path(),
                            framebuffer / "Xvfb_screen0",
                            {"plain", "selected", "scene-menu", "scene-menu-closed", "view-popup",
                             "view-popup-closed", "cleared"}};
    // Each once the window above its status bar differs from the one before.
    auto settle_then_copy = [&](size_t index) {
        return wait_for_settled_screen(shots.screen, {shots.file(index - 1)}, "$((Y + 40))", "$((Y + 900))") +
               shots.copy(index);
    };
    // The Scene menu's button in the top bar, the View button in the viewport's toolbar (points in the
    // 1500 × 940 window). The pointer goes back to where it was when the selection was made only once
    // the menu shows: moved in the same frame as the click, the press would land there instead.
    constexpr int kSceneButton[2] = {226, 30}, kViewButton[2] = {1119, 71};
    auto click_then_copy = [&](const int(&button)[2], size_t index) {
        return fmt::format("xdotool mousemove $((X + {})) $((Y + {})) click 1\n", button[0], button[1]) +
               wait_for_settled_screen(shots.screen, {shots.file(index - 1)}, "$((Y + 40))", "$((Y + 900))") +
               "xdotool mousemove $((X + 650)) $((Y + 500))\n" + wait_for_settled_screen(shots.screen) +
               shots.copy(index);
    };
    std::string script = private_pipeline_cache_words(folder.path()) + "XDG_CONFIG_HOME='" +
                         (folder.path() / "config").string() + "' '" + editor +
                         "' --project '" + project.string() + "' --no-mcp & pid=$!\n" +
                         wait_for_editor_window() + wait_for_rendered_frame(shots.screen) +
                         "wid=$(xdotool search --name 'ZEREL game engine' | head -1)\n"
                         "eval $(xdotool getwindowgeometry --shell $wid)\n"
                         "echo geometry=$X,$Y\n"
                         "xdotool windowfocus --sync $wid; xdotool mousemove $((X + 650)) $((Y + 500))\n" +
                         wait_for_settled_screen(shots.screen) + shots.copy(0) + "xdotool key ctrl+a\n" +
                         settle_then_copy(1) + click_then_copy(kSceneButton, 2) + "xdotool key Escape\n" +
                         settle_then_copy(3) + click_then_copy(kViewButton, 4) + "xdotool key Escape\n" +
                         settle_then_copy(5) + "xdotool key Escape\n" + settle_then_copy(6) +
                         "kill -TERM $pid; wait $pid; echo exit=$?\n";
    std::filesystem::path script_file = folder.path() / "run.sh";
    ASSERT_TRUE(write_file_atomically(script_file, script, kSharedTempName).ok());
    std::string output = run_shell(virtual_display_command(framebuffer, script_file));
    EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
    const size_t at = output.find("geometry=");
    ASSERT_NE(at, std::string::npos) << output;
    uint32_t x = 0, y = 0;
    ASSERT_EQ(sscanf(output.c_str() + at, "geometry=%u,%u", &x, &y), 2) << output;
    const std::vector<Image> screens = shots.read("escape-");
    ASSERT_EQ(screens.size(), shots.names.size()) << output;
    const Image &plain = screens[0], &selected = screens[1], &cleared = screens[6];
    // The hierarchy: the panel at the window's left edge, below the top bar.
    auto hierarchy_changed = [&](const Image& a, const Image& b) {
        return changed_pixels(a, b, x, y + 60, x + 230, y + 500);
    };
    EXPECT_GT(hierarchy_changed(selected, cleared), 200u) << "the last Escape empties the selection";
    EXPECT_GT(hierarchy_changed(plain, selected), 200u) << "Ctrl+A selected the entities";
    for (size_t open : {2, 4}) {
        SCOPED_TRACE(shots.names[open]);
        const Image &menu = screens[open], &closed = screens[open + 1];
        // The menu: what changed below the top bar when it opened (the status bar, whose frame times
        // change on their own, left out).
        const Box box = changed_box(selected, menu, y + 40, y + 900);
        ASSERT_FALSE(box.empty());
        EXPECT_GT(box.right - box.left, 100u);
        EXPECT_GT(box.bottom - box.top, 60u);
        size_t fill = 0;
        for (uint32_t py = box.top; py < box.bottom; ++py)
            for (uint32_t px = box.left; px < box.right; ++px) {
                const uint8_t* p = &menu.pixels[(size_t(py) * menu.width + px) * 4];
                fill += p[0] == 0x1D && p[1] == 0x1F && p[2] == 0x28;
            }
        EXPECT_GT(fill, size_t(box.right - box.left) * (box.bottom - box.top) / 6)
            << "the menu's background is the window fill";
        EXPECT_EQ(changed_pixels(selected, closed, box.left, box.top, box.right, box.bottom), 0u)
            << "Escape closed the menu";
        EXPECT_EQ(hierarchy_changed(selected, closed), 0u) << "the selection stayed";
    }
}

// What holds the render device while the window is measured: each first use of a pipeline waiting
// on its queue (as a driver compiling it would), or a scene whose raster frame holds a CPU device's
// rasteriser for seconds at a time (4,096 overlapping half-transparent cubes, each of them shaded
// over the whole view, in slices of 1,024). On a CPU device the window
// draws on a device of its own, through an instance of its own (lavapipe's devices of one instance
// share one rasteriser), so it still paints what the pointer hovers, opens a menu it is clicked on
// and answers an agent.
struct RenderHold {
    const char* name;
    const char* environment;
    int cubes;             // the scene opened before the measurement has that many; 0: the sample scene
    bool viewport_empty;   // no frame of the worker's reaches the viewport meanwhile
    int longest_still_ms;  // bound for a loaded machine, far below the hold
};

class UiWindowHold : public ::testing::TestWithParam<RenderHold> {};

TEST_P(UiWindowHold, PaintsWhileTheRenderDeviceIsHeld) {
    const RenderHold& hold = GetParam();
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb and xdotool are not installed";
    TempDir folder = test_folder();
    const SampleWindow run = sample_window(folder.path());
    ASSERT_TRUE(run.ready);
    const std::filesystem::path runtime = folder.path() / "run", screen = run.framebuffer / "Xvfb_screen0";
    // Opens the slow scene when there is one; hovers the Project and Edit buttons of the top bar in
    // turn (points in the window) until the window answers, then 24 times more, a quarter of a second
    // apart, noting when the screen changed; then clicks the Scene button and waits for its menu
    // below the top bar.
    const std::string measure = R"(
import json, os, socket, struct, subprocess, sys, time
runtime, screen, X, Y, project, cubes = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4]), sys.argv[5], int(sys.argv[6])
def call(tool, arguments={}):
    name = next(n for n in os.listdir(runtime) if n.startswith('zerel-mcp-') and n.endswith('.json'))
    session = json.load(open(os.path.join(runtime, name)))
    began = time.monotonic()
    with socket.create_connection(('127.0.0.1', session['port']), timeout=300) as s:
        s.sendall((json.dumps({'token': session['token'], 'name': tool, 'arguments': arguments}) + '\n').encode())
        data = b''
        while not data.endswith(b'\n'):
            part = s.recv(1 << 20)
            if not part: break
            data += part
    return json.loads(data).get('value', {}), (time.monotonic() - began) * 1000
if cubes:
    call('zerel_scene_save', {'path': 'Scenes/first_person.zerel'})
    start = json.load(open(os.path.join(project, 'Scenes', 'first_person.zerel')))
    cube = dict(start['objects'][1])
    cube['material'] = dict(cube['material'], base_color_texture=None, normal_texture=None, opacity=0.5)
    cube['transform'] = {'position': [0, 1, 0], 'rotation': [0, 0, 0], 'scale': [1, 1, 1]}
    objects = [dict(cube, id=i + 1, name='Cube %d' % i) for i in range(cubes)]
    json.dump(dict(start, name='slow', objects=objects), open(os.path.join(project, 'Scenes', 'slow.zerel'), 'w'))
    call('zerel_scene_open', {'path': 'Scenes/slow.zerel'})
    time.sleep(5)  # the slow frame's slices are on the device
def rows(top, bottom):
    b = open(screen, 'rb').read()
    f = lambda i: struct.unpack('>I', b[i * 4:i * 4 + 4])[0]
    start, line = f(0) + f(19) * 12, f(12)
    return b[start + top * line:start + bottom * line]
def move(x, y):
    subprocess.run(['xdotool', 'mousemove', str(X + x), str(Y + y)], check=True)
points = [(168, 30), (275, 30)]
bar = lambda: rows(Y, Y + 40)
end = time.time() + 300
while time.time() < end:
    move(*points[0]); time.sleep(0.5); first = bar()
    move(*points[1]); time.sleep(0.5)
    if bar() != first: break
last, still, longest, changes, status_ms = bar(), time.monotonic(), 0.0, 0, 0.0
for turn in range(24):
    move(*points[turn % 2])
    time.sleep(0.25)
    now = bar()
    if now != last:
        longest = max(longest, time.monotonic() - still)
        last, still, changes = now, time.monotonic(), changes + 1
    if turn % 6 == 0:
        status_ms = max(status_ms, call('zerel_get_status')[1])
longest = max(longest, time.monotonic() - still)
below = lambda: rows(Y + 40, Y + 900)
before = below()
move(226, 30)
subprocess.run(['xdotool', 'click', '1'], check=True)
clicked, menu_ms = time.monotonic(), -1
while time.monotonic() - clicked < 30:
    if below() != before:
        menu_ms = (time.monotonic() - clicked) * 1000
        break
    time.sleep(0.05)
subprocess.run(['xdotool', 'key', 'Escape'], check=True)
b = open(screen, 'rb').read()
f = lambda i: struct.unpack('>I', b[i * 4:i * 4 + 4])[0]
centre = f(0) + f(19) * 12 + (f(5) // 2) * f(12) + (f(4) // 2) * 4
print('held longest_still_ms=%d changes=%d status_max_ms=%d menu_ms=%d viewport_empty=%d' %
      (longest * 1000, changes, status_ms, menu_ms, b[centre:centre + 3] in (bytes(3), bytes([25, 19, 17]))),
      flush=True)
)";
    const std::string script =
        "mkdir -p '" + runtime.string() + "'\n" + hold.environment + " XDG_RUNTIME_DIR='" + runtime.string() +
        "' XDG_CONFIG_HOME='" + (folder.path() / "config").string() + "' XDG_CACHE_HOME='" +
        (folder.path() / "cache").string() + "' '" + run.editor + "' --project '" + run.project.string() +
        "' & pid=$!\n" + wait_for_editor_window() +
        wait_while_running("ls '" + runtime.string() + "' | grep -q '^zerel-mcp-.*json$'") +
        "wid=$(xdotool search --name 'ZEREL game engine' | head -1)\n"
        "eval $(xdotool getwindowgeometry --shell $wid)\n"
        "xdotool windowfocus --sync $wid\n"
        "python3 - '" +
        runtime.string() + "' '" + screen.string() + "' $X $Y '" + run.project.string() + "' " +
        std::to_string(hold.cubes) + " <<'EOF'\n" + measure + "EOF\nkill -TERM $pid; wait $pid\n";
    const std::filesystem::path script_file = folder.path() / "held.sh";
    ASSERT_TRUE(write_file_atomically(script_file, script, kSharedTempName).ok());
    const std::string output = run_shell(virtual_display_command(run.framebuffer, script_file));
    std::printf("%s", output.c_str());
    const size_t at = output.find("held longest_still_ms=");
    ASSERT_NE(at, std::string::npos) << output;
    int longest = 0, changes = 0, status_ms = 0, menu_ms = 0, empty = 0;
    ASSERT_EQ(std::sscanf(output.c_str() + at,
                          "held longest_still_ms=%d changes=%d status_max_ms=%d menu_ms=%d viewport_empty=%d",
                          &longest, &changes, &status_ms, &menu_ms, &empty),
              5)
        << output;
    if (hold.viewport_empty) {
        EXPECT_EQ(empty, 1) << output;
    }
    EXPECT_LT(longest, hold.longest_still_ms) << "the screen stood still while the pointer moved";
    EXPECT_GT(changes, 6);
    EXPECT_GE(menu_ms, 0) << "the clicked menu was drawn";
    EXPECT_LT(status_ms, 5000);
}

// An exported game's window shows the game's picture alone: no editor bar above it, the viewport's
// header with its render and view menus included. Esc leaves the game running; closing the window ends it.
TEST(UiWindowProgram, ExportedGameShowsItsPictureAlone) {
    if (system("command -v Xvfb >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "Xvfb and xdotool are not installed";
    TempDir folder = test_folder();
    const std::filesystem::path project = folder.path() / "p", game = folder.path() / "game",
                                framebuffer = folder.path() / "fb";
    std::filesystem::create_directories(framebuffer);
    const std::string cli = std::string(ZEREL_BINARY_DIR) + "/cli/zerel_cli";
    // A game without gameplay code exports without a toolchain.
    const std::string exported = run_shell(
        "'" + cli + "' init '" + project.string() + "' --empty && rm -rf '" + (project / "Scripts").string() +
        "' '" + (project / "zerel-project.json").string() + "' && '" + cli + "' export '" + project.string() +
        "' --name Yard --no-dlss --output '" + game.string() + "' 2>&1; echo status=$?");
    ASSERT_NE(exported.find("status=0"), std::string::npos) << exported;
    const std::filesystem::path screen = framebuffer / "Xvfb_screen0";
    const std::string script = "XDG_CONFIG_HOME='" + (folder.path() / "config").string() +
                               "' env -u ZEREL_ENGINE_ROOT -u LD_LIBRARY_PATH '" + (game / "Yard").string() +
                               "' & pid=$!\n" + wait_while_running("xwininfo -name Yard") +
                               // Below the "Starting…" note drawn at the centre until the first frame.
                               wait_for_rendered_frame(screen, 40) +
                               "wid=$(xdotool search --name Yard | head -1)\n"
                               "eval $(xdotool getwindowgeometry --shell $wid)\n"
                               "echo window=$X,$Y,$WIDTH\n"
                               "xdotool windowfocus --sync $wid; xdotool key Escape\n" +
                               wait_for_settled_screen(screen) + "cp '" + screen.string() + "' '" +
                               (folder.path() / "game.xwd").string() +
                               "'\n"
                               "kill -0 $pid && echo running-after-escape\n"
                               "kill -TERM $pid; wait $pid; echo exit=$?\n";
    const std::filesystem::path script_file = folder.path() / "game.sh";
    ASSERT_TRUE(write_file_atomically(script_file, script, kSharedTempName).ok());
    const std::string output = run_shell(virtual_display_command(framebuffer, script_file));
    EXPECT_NE(output.find("running-after-escape"), std::string::npos) << output;
    EXPECT_NE(output.find("exit=0"), std::string::npos) << output;
    std::optional<Image> shot = read_xvfb_screen(folder.path() / "game.xwd");
    ASSERT_TRUE(shot) << output;
    Result<std::string> png = encode_png(*shot);
    const std::filesystem::path artifacts = std::filesystem::path(ZEREL_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(artifacts);
    EXPECT_TRUE(png.ok() &&
                write_file_atomically(artifacts / "exported-game.png", *png, kSharedTempName).ok());
    unsigned left = 0, top = 0, width = 0;
    const size_t at = output.find("window=");
    ASSERT_NE(at, std::string::npos) << output;
    ASSERT_EQ(std::sscanf(output.c_str() + at, "window=%u,%u,%u", &left, &top, &width), 3) << output;
    // The viewport header's fill (17, 19, 25) would span the window's top rows.
    size_t header = 0;
    for (unsigned y = top; y < top + 20 && y < shot->height; ++y)
        for (unsigned x = left + width / 4; x < left + width / 2 && x < shot->width; ++x) {
            const uint8_t* p = &shot->pixels[(size_t(y) * shot->width + x) * 4];
            header += p[0] == 17 && p[1] == 19 && p[2] == 25;
        }
    EXPECT_EQ(header, 0u) << "the editor's viewport header covers the game";
}

INSTANTIATE_TEST_SUITE_P(UiWindowProgram, UiWindowHold,
                         ::testing::Values(RenderHold{"RenderQueue", "ZEREL_FIRST_USE_HOLD_MS=30000", 0, true,
                                                      5000},
                                           RenderHold{"RasterFrames", "", 4096, false, 2000}),
                         [](const ::testing::TestParamInfo<RenderHold>& info) { return info.param.name; });

}  // namespace
}  // namespace zerel::editor
