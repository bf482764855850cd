// The palette's recent list and window, toasts, the shortcut overlay's rows
// and the host loop's wake-ups.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "editor/ui/ui_state.h"

#include "app_test_support.h"
#include "core/fs/read_file.h"
#include "editor/command/command_actions.h"
#include "editor/command/dispatch.h"

#include <SDL2/SDL_scancode.h>
#include "editor/ui/host_schedule.h"
#include "editor/ui/menu_support.h"
#include "editor/ui/palette_window.h"
#include "editor/ui/shortcut_overlay.h"
#include "editor/ui/toasts.h"
#include "editor/ui/ui_pass.h"
#include "ui_raster.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

// A key already in the list moves instead of being added again, and the list never grows past
// eight entries.
TEST(UiPaletteRecent, MovesToFrontWithoutDuplicatesAndKeepsEight) {
    std::vector<std::string> recent;
    // Each new key goes to the front, so k0 falls off the end when k8 arrives and k1 when k9 does.
    // That leaves k9 down to k2.
    for (int i = 0; i < 10; ++i) record_palette_recent(recent, "k" + std::to_string(i));
    EXPECT_EQ(recent, (std::vector<std::string>{"k9", "k8", "k7", "k6", "k5", "k4", "k3", "k2"}));
    // k5 is taken out of the middle before it goes to the front. The length stays at eight,
    // nothing drops off the end, and the other seven keys keep their order.
    record_palette_recent(recent, "k5");
    EXPECT_EQ(recent, (std::vector<std::string>{"k5", "k9", "k8", "k7", "k6", "k4", "k3", "k2"}));
}

class UiPaletteWindow : public AppFixture {};

// Runs the whole path of a palette choice: query, focus, Enter, closing the palette, then the
// recent list in memory and on disk. The file is written after the application is made, so a list
// read only at start-up would miss its entry.
TEST_F(UiPaletteWindow, EnterRunsTheHighlightedActionAndStoresItsKey) {
    std::unique_ptr<EditorApp> app = make_app();
    ASSERT_TRUE(app);
    std::filesystem::path file = folder.path() / "config" / "zerel" / "palette-recent";
    std::vector<CommandAction> actions = collect_palette_actions(*app, true);
    // Takes the first enabled action, whichever it is, so the test does not depend on one command
    // being available.
    auto enabled =
        std::find_if(actions.begin(), actions.end(), [](const CommandAction& a) { return a.enabled; });
    ASSERT_NE(enabled, actions.end());
    // The history as the file holds it: another editor may have written it since this one read it.
    write_text(file, "older\n");
    app->palette_open = true;
    // The full label as the query puts this action on the highlighted row, which is the row Enter
    // runs. The key check further down fails if another entry was highlighted instead.
    app->palette.query = enabled->label;
    app->palette.focus_request = true;

    UiHarness ui;
    // The flag is tested in every frame because Enter clears it while the frames are still
    // running. A palette drawn without the test would go on showing after it had closed.
    auto body = [&](FrameInput& input) {
        if (app->palette_open) show_command_palette(*app, input);
    };
    ui.frame(body);
    ui.frame(body);  // the field takes the focus in the frame after the request
    EXPECT_FALSE(app->palette.focus_request);
    ASSERT_TRUE(ui.send(R"({"events":[{"key":"Enter"}]})").ok());
    // Frames go on running with the same body until the sent key press is answered. The checks
    // below need that, because sending alone does not run the action.
    ui.run_until_answered(body);
    EXPECT_FALSE(app->palette_open);
    // Two entries show that the file's history was merged with the new key. "older" was never put
    // into the list by this test, only into the file.
    ASSERT_EQ(app->palette.recent.size(), 2u);
    EXPECT_EQ(app->palette.recent[0], enabled->key);
    EXPECT_EQ(app->palette.recent[1], "older");
    Result<std::string> stored = read_file_limited(file, 1 << 16);
    ASSERT_TRUE(stored.ok());
    // The file holds one key per line, newest first, with a line end after the last one too.
    EXPECT_EQ(*stored, app->palette.recent[0] + "\nolder\n");
}

// "Open scene…" opens the palette on the scene entries from the first row, whatever row an earlier
// search left highlighted, with the query field to take the keyboard.
TEST_F(UiPaletteWindow, OpenSceneStartsAtTheFirstRow) {
    std::unique_ptr<EditorApp> app = make_app();
    ASSERT_TRUE(app);
    // Stands for the row left over from an earlier search. The runner has to set it back to 0, or
    // Enter would run the fourth entry of the new list.
    app->palette.selected = 3;
    std::vector<CommandAction> actions = collect_palette_actions(*app, false);
    auto open = std::find_if(actions.begin(), actions.end(),
                             [](const CommandAction& a) { return a.label == "Open scene\u2026"; });
    ASSERT_NE(open, actions.end());
    ASSERT_TRUE(open->runner);
    // The runner is called directly and no frame is drawn, so the checks see exactly the state it
    // leaves for the next frame. That is why the focus request is still set here, while the Enter
    // test sees it cleared after two frames.
    open->runner(*app);
    EXPECT_TRUE(app->palette_open);
    // The query ends in a space where the menu label has an ellipsis, so it can match entries that
    // continue with a scene's name.
    EXPECT_EQ(app->palette.query, "Open scene ");
    EXPECT_EQ(app->palette.selected, 0u);
    EXPECT_TRUE(app->palette.focus_request);
}

// With neither variable set there is no folder to store the history in. The call reports false,
// yet the key still enters the list in memory, so the palette's history works for the session.
TEST_F(UiPaletteWindow, NoConfigurationFolderWritesNothing) {
    env.set("XDG_CONFIG_HOME", nullptr);
    env.set("HOME", nullptr);
    std::vector<std::string> recent;
    EXPECT_FALSE(remember_palette_key(recent, "scene.save"));
    EXPECT_EQ(recent, std::vector<std::string>{"scene.save"});
}

// The frames of the toasts as painted: the box of each kind's border colour.
std::vector<ImRect> painted_toast_frames(const Image& image, std::initializer_list<ToastKind> kinds) {
    std::vector<ImRect> frames;
    // Gives one box per requested kind, in the order requested. Two toasts of the same kind would
    // merge into a single box, so callers show at most one toast of each kind they measure.
    for (ToastKind kind : kinds) {
        const ToastStyle& style = toast_style(kind);
        // The box starts inside out, so the first matching pixel sets both corners. A colour that
        // is not found leaves it that way, and the size checks then fail.
        ImRect box(FLT_MAX, FLT_MAX, -FLT_MAX, -FLT_MAX);
        for (uint32_t y = 0; y < image.height; ++y)
            for (uint32_t x = 0; x < image.width; ++x) {
                const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
                // Each channel may differ by up to 11 from the style's colour, which allows for
                // blending at the edges.
                if (std::abs(p[0] - style.r) < 12 && std::abs(p[1] - style.g) < 12 &&
                    std::abs(p[2] - style.b) < 12)
                    box.Add(ImRect(float(x), float(y), float(x + 1), float(y + 1)));
            }
        frames.push_back(box);
    }
    return frames;
}

// ImGui's draw data exists only after Render and lasts until the next NewFrame. Call this after a
// harness frame and before the next one.
Image paint_frame() {
    ImGui::Render();
    const ImVec2 size = ImGui::GetIO().DisplaySize;
    return rasterize_draw_data(*ImGui::GetDrawData(), uint32_t(size.x), uint32_t(size.y));
}

TEST(UiToasts, FramesHoldTheirWrappedTextAboveTheStatusBar) {
    UiHarness ui;
    MonotonicInstant now = std::chrono::steady_clock::now();
    std::deque<Toast> toasts{
        {"Scene saved", now, 1, ToastKind::Information},
        {"Import /home/user/Downloads/a rather long folder name/with more parts/tree.glb: the file is not a "
         "valid glTF container",
         now, 1, ToastKind::Error},
        {"Build finished", now, 3, ToastKind::Success}};
    // Shown at the instant they were made, so that none expires however slow the frames are.
    for (int i = 0; i < 3; ++i) ui.frame([&](FrameInput&) { show_toasts(toasts, now); });
    ASSERT_TRUE(keep_ui_screenshot("toasts.png"));
    const Image image = paint_frame();
    // The kinds are listed in the order of the toasts and each toast has its own kind, so
    // frames[i] belongs to toasts[i].
    const std::vector<ImRect> frames =
        painted_toast_frames(image, {ToastKind::Information, ToastKind::Error, ToastKind::Success});
    const ImVec2 padding = ImGui::GetStyle().WindowPadding;
    // Every frame is 380 points wide, short message or long, and ends at the corner's offset.
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        const ImRect& frame = frames[i];
        EXPECT_NEAR(frame.GetWidth(), kToastWidth, 1.5f);
        // The display is 1500 points wide and the offset is 16, so the right edge is expected at
        // 1484.
        EXPECT_NEAR(frame.Max.x, 1500.0f - 16.0f, 1.5f);
        if (i > 0) {
            EXPECT_LT(frames[i - 1].Max.y, frame.Min.y);
        }  // stacked in order, apart
        // Every light text pixel across the frame's columns lies inside it, clear of the border by
        // at least half the padding.
        int inside = 0;
        // The scan begins 6 rows above the frame and ends 6 rows below it, so text that spills
        // over the border is found as well.
        for (uint32_t y = uint32_t(frame.Min.y) - 6; y < uint32_t(frame.Max.y) + 6; ++y)
            for (uint32_t x = uint32_t(frame.Min.x); x < uint32_t(frame.Max.x); ++x) {
                const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 4];
                // Only pixels light in all three channels count as text. The fill and the coloured
                // borders have at least one darker channel and are passed over.
                if (p[0] < 170 || p[1] < 170 || p[2] < 170) continue;
                // A pixel in row y covers y to y + 1, hence the + 1 at the lower edge. With a
                // padding of 8 and a frame from 700 to 740, rows 704 to 735 are accepted.
                const bool clear = y >= frame.Min.y + padding.y / 2 && y + 1 <= frame.Max.y - padding.y / 2;
                EXPECT_TRUE(clear) << "text at y " << y << " in a frame " << frame.Min.y << ".."
                                   << frame.Max.y;
                // Leaves the test at the first stray pixel, so one misplaced line gives one
                // failure and not one for each of its pixels.
                if (!clear) return;
                ++inside;
            }
        // Without a minimum, a frame that shows no text would pass the loop above.
        EXPECT_GT(inside, 20);
    }
    // The long message wraps and its frame grows with it; the stack ends above the status bar.
    EXPECT_GE(frames[1].GetHeight(), frames[0].GetHeight() + ImGui::GetTextLineHeight());
    // The display is 940 high and the stack ends 40 above its bottom, so the limit is 900, with
    // one pixel allowed for rounding.
    EXPECT_LE(frames[2].Max.y, 940.0f - 40.0f + 1.0f);
}

TEST(UiToasts, ClickDismissesExactlyThatToast) {
    UiHarness ui;
    MonotonicInstant now = std::chrono::steady_clock::now();
    std::deque<Toast> toasts{{"first", now, 1, ToastKind::Information},
                             {"second", now, 1, ToastKind::Error},
                             {"third", now, 3, ToastKind::Success}};
    // Every frame uses the same instant, so no toast can expire during the test and a missing one
    // was dismissed by the click.
    auto body = [&](FrameInput&) { show_toasts(toasts, now); };
    ui.frame(body);
    ui.frame(body);
    // The middle toast is the only one of its kind, so its border colour alone locates it. Its
    // centre is the point to click.
    const ImRect second = painted_toast_frames(paint_frame(), {ToastKind::Error})[0];
    ImVec2 c = second.GetCenter();
    ASSERT_TRUE(
        ui.send("{\"events\":[{\"click\":[" + std::to_string(c.x) + "," + std::to_string(c.y) + "]}]}").ok());
    ui.run_until_answered(body);
    ASSERT_EQ(toasts.size(), 2u);
    EXPECT_EQ(toasts[0].message, "first");
    EXPECT_EQ(toasts[1].message, "third");
}

TEST(UiToasts, NoAreaWithoutToasts) {
    UiHarness ui;
    std::deque<Toast> toasts{
        {"old", std::chrono::steady_clock::now() - std::chrono::seconds(10), 1, ToastKind::Information}};
    // At ten seconds old the toast has expired. The call removes it before anything is drawn, and
    // the empty list then opens no window.
    ui.frame([&](FrameInput&) { show_toasts(toasts, std::chrono::steady_clock::now()); });
    EXPECT_TRUE(toasts.empty());
    // ImGui keeps a window it has once begun, so a null result shows that this one was not begun
    // even for a single frame.
    EXPECT_EQ(ImGui::FindWindowByName("##toasts"), nullptr);
}

CommandAction action(std::string_view group, std::string label, std::string_view shortcut) {
    CommandAction a;
    a.group = group;
    a.label = std::move(label);
    a.shortcut = shortcut;
    return a;
}

TEST(UiShortcutOverlay, RowsGroupedBySectionOfFirstAppearance) {
    std::vector<ShortcutRow> rows = shortcut_rows(
        {action("Edit", "Undo", "Ctrl+Z"), action("Viewport", "Frame", "F"), action("Edit", "Undo", "Ctrl+Z"),
         action("Edit", "Rename", ""), action("Scene", "Save", "Ctrl+S")});
    // Five actions give three rows: the second Undo is a duplicate and Rename has no shortcut. The
    // overlay adds 16 fixed rows of its own.
    ASSERT_EQ(rows.size(), 3u + 16u);
    EXPECT_EQ(rows[0], (ShortcutRow{"Edit", "Ctrl+Z", "Undo"}));
    EXPECT_EQ(rows[1], (ShortcutRow{"Viewport", "F", "Frame"}));
    // The fixed viewport rows join the menu's Viewport row.
    EXPECT_EQ(rows[2].section, "Viewport");
    EXPECT_EQ(rows[2].keys, "Ctrl (while dragging a handle)");
    std::vector<std::string> sections;
    // Only neighbouring rows of the same section are folded together. A section split into two
    // places would appear twice in this list and fail the comparison.
    for (const ShortcutRow& row : rows)
        if (sections.empty() || sections.back() != row.section) sections.push_back(row.section);
    // Sections that come from the actions stand first, in order of appearance. Those that only the
    // fixed rows have follow them.
    EXPECT_EQ(sections, (std::vector<std::string>{"Edit", "Viewport", "Scene", "General", "Hierarchy",
                                                  "Script editor", "Play"}));
}

TEST(UiHostSchedule, RequestFromAnotherThreadIsAnsweredWithoutAUiPass) {
    HostSchedule schedule;
    std::atomic<int> answered = 0;
    int logic_passes = 0, ui_passes = 0;
    std::mutex mutex;
    std::vector<int> requests;  // guarded by mutex
    std::thread agent([&] {
        {
            std::lock_guard lock(mutex);
            // The request is queued before the wake. In the other order the loop could wake, find
            // nothing, and go back to sleep with the request waiting.
            requests.push_back(1);
        }
        // Called after the lock is released, so the woken loop does not run straight into a mutex
        // this thread still holds.
        schedule.wake_logic();
    });
    while (answered.load() == 0) {
        // Empty when no repaint is scheduled, as here. The wait then falls back to five seconds,
        // which the wake is expected to cut short.
        std::optional<std::chrono::milliseconds> wait =
            schedule.time_to_next(std::chrono::steady_clock::now());
        schedule.wait(wait.value_or(std::chrono::milliseconds(5000)));
        HostSchedule::Due due = schedule.take_due(std::chrono::steady_clock::now());
        if (due.logic) {
            ++logic_passes;
            std::lock_guard lock(mutex);
            // A pass that finds no request adds 0 and the loop goes on. Clearing the list under
            // the same lock keeps a request from being counted twice.
            answered += static_cast<int>(requests.size());
            requests.clear();
        }
        if (due.paint) ++ui_passes;
    }
    // The thread uses the schedule, the mutex and the list by reference, so it must end before
    // they go out of scope. Destroying a thread that was not joined would also terminate the
    // program.
    agent.join();
    EXPECT_EQ(answered.load(), 1);
    EXPECT_EQ(ui_passes, 0);
    EXPECT_GE(logic_passes, 1);
}

TEST(UiHostSchedule, EarliestRepaintWins) {
    HostSchedule schedule;
    MonotonicInstant now = std::chrono::steady_clock::now();
    EXPECT_FALSE(schedule.time_to_next(now));
    schedule.request_repaint(std::chrono::milliseconds(500));
    schedule.request_repaint(std::chrono::milliseconds(0));
    // The later request for 300 ms must not push back the one already due at 0 ms.
    schedule.request_repaint(std::chrono::milliseconds(300));
    HostSchedule::Due due = schedule.take_due(std::chrono::steady_clock::now());
    EXPECT_TRUE(due.paint);
    EXPECT_FALSE(due.logic);
    // Taking the due work leaves nothing scheduled: the three requests were merged into one
    // repaint, not queued as three.
    EXPECT_FALSE(schedule.time_to_next(std::chrono::steady_clock::now()));
}

TEST(UiPassTiming, IntervalsRecordedOncePerFrame) {
    EditorUi ui;
    MonotonicInstant t0 = std::chrono::steady_clock::now();
    // Neither call records anything: the first has no earlier frame to measure from, and the
    // second repeats the same instant, an interval of zero.
    record_frame_interval(ui, std::nullopt, t0);
    record_frame_interval(ui, t0, t0);
    EXPECT_TRUE(ui.frame_ms_history.empty());
    // 130 intervals are more than the history holds, so its size stops at kFrameHistory.
    for (int i = 1; i <= 130; ++i) record_frame_interval(ui, t0, t0 + std::chrono::milliseconds(10));
    EXPECT_EQ(ui.frame_ms_history.size(), kFrameHistory);
}

}  // namespace
}  // namespace zerel::editor

namespace zerel::editor {
namespace {

class UiPassFrames : public AppFixture {};

TEST_F(UiPassFrames, RepeatedPassDoesPerFrameWorkOnce) {
    std::unique_ptr<EditorApp> app = make_app();
    ASSERT_TRUE(app);
    UiHarness harness;
    EditorUi ui;
    int remote_runs = 0;
    UiPassHooks hooks;
    hooks.process_remote_requests = [&](EditorApp&, EditorUi&) { ++remote_runs; };
    for (int frame = 0; frame < 3; ++frame) {
        harness.frame([&](FrameInput& input) {
            ui_pass(*app, ui, input, hooks);
            EXPECT_TRUE(ui.new_frame);
            FrameInput none;
            // The second pass of the same frame brings an empty input. It must draw again without
            // repeating the work that belongs to the frame, such as running remote requests.
            ui_pass(*app, ui, none, hooks);  // the toolkit asked for the frame again
            EXPECT_FALSE(ui.new_frame);
        });
    }
    EXPECT_EQ(remote_runs, 3);
    // Three frames have two intervals between them. Counting passes would have given more.
    EXPECT_EQ(ui.frame_ms_history.size(), 2u);
}

TEST_F(UiPassFrames, FullscreenNeitherDrawsNorAgesToasts) {
    std::unique_ptr<EditorApp> app = make_app();
    ASSERT_TRUE(app);
    app->toasts.push_back(
        {"old", std::chrono::steady_clock::now() - std::chrono::seconds(30), 1, ToastKind::Information});
    UiHarness harness;
    EditorUi ui;
    app->fullscreen = true;
    harness.frame([&](FrameInput& input) { ui_pass(*app, ui, input, {}); });
    // Though long expired, the toast stays in the list while fullscreen hides it. The first pass
    // back in the window removes it.
    EXPECT_EQ(app->toasts.size(), 1u);
    app->fullscreen = false;
    harness.frame([&](FrameInput& input) { ui_pass(*app, ui, input, {}); });
    EXPECT_TRUE(app->toasts.empty());
}

// The fullscreen statistics overlay as the UI pass draws it: every line after the first (frame rates
// vary), before any frame was taken in and with the figures of a path-traced frame with levels of detail.
class UiStatisticsOverlay : public AppFixture {
protected:
    // The noter is a plain function without a context argument, so the labels it collects have to
    // live in a static member that outlasts each call.
    static inline std::vector<std::string> noted;
    static void note(std::string_view label) { noted.emplace_back(label); }

    // The overlay's lines after the first, from one fullscreen pass.
    std::vector<std::string> overlay_lines(EditorApp& app) {
        // Earlier passes leave their labels in the shared list, and the search below would find
        // the old overlay first.
        noted.clear();
        set_item_noter(note);
        UiHarness harness;
        EditorUi ui;
        app.fullscreen = true;
        harness.frame([&](FrameInput& input) { ui_pass(app, ui, input, {}); });
        // The noter stays installed until it is replaced, so it is removed before anything else
        // draws.
        set_item_noter(nullptr);
        const auto overlay = std::find_if(noted.begin(), noted.end(), [](const std::string& text) {
            return text.find(" render FPS  ·  ") != std::string::npos;
        });
        // An empty result makes the caller's comparison fail, where dereferencing the end iterator
        // would be undefined.
        if (overlay == noted.end()) return {};
        std::vector<std::string> lines;
        std::string_view rest = *overlay;
        // Each turn takes the text up to a line end and drops that line end too. What remains
        // after the last one is added below, so there is at least one line to erase.
        for (size_t end; (end = rest.find('\n')) != std::string_view::npos; rest.remove_prefix(end + 1))
            lines.emplace_back(rest.substr(0, end));
        lines.emplace_back(rest);
        lines.erase(lines.begin());
        // The UI pass time varies: only its unit stays.
        if (!lines.empty()) lines[0] = lines[0].substr(lines[0].find(" ms UI"));
        return lines;
    }
};

TEST_F(UiStatisticsOverlay, LinesShowTheFramesTakenIn) {
    std::unique_ptr<EditorApp> app = make_app();
    ASSERT_TRUE(app);
    // The number of workers depends on the machine, so the expected text is built from the running
    // value, or 1 without a worker.
    const uint64_t workers = app->pipeline.worker ? app->pipeline.worker->status().workers : 1;
    EXPECT_EQ(overlay_lines(*app),
              (std::vector<std::string>{" ms UI  ·  0.00 ms update  ·  0.00 ms prepare",
                                        "GPU pending / unavailable  ·  0.00 ms queue / callback",
                                        "Input ➡ UI GPU —",
                                        "0 draws  ·  0 objects  ·  " + counted(workers, "CPU worker"),
                                        "0 × 0  ·  Raster", "F8: profiler  ·  Alt+Enter: return to window"}));

    // The times are exact in binary, so two decimals print them without rounding. Only the figures
    // set here and below change between the two comparisons.
    app->render_stats = RenderStats{.draws = 12,
                                    .objects = 40,
                                    .update_ms = 1.25f,
                                    .prepare_ms = 3.5f,
                                    .queue_ms = 7.0f,
                                    .size = {640, 360},
                                    .path_traced = true,
                                    .reconstruction_active = true};
    app->gpu_viewport_ms = 4.75f;
    app->lod_statistics.objects = 5;
    app->lod_statistics.switches = 2;
    // The middle level is empty on purpose: it must still be printed as 0, so that each number
    // keeps its level's place.
    app->lod_statistics.instances = {3, 0, 2};
    app->lod_statistics.triangles = {1200, 0, 90};
    app->render_settings.mode = "PathTrace";
    app->render_settings.nvidia_denoise = true;
    FrameRecord shown;
    shown.id = 1;
    InputTiming input;
    input.id = 3;
    input.received = ProfilerInstant{} + std::chrono::seconds(5);
    // The overlay shows the time from receiving the input to completing the UI: 8500 microseconds
    // is 8.50 ms. The starting point of 5 seconds cancels out.
    input.ui_completed = input.received + std::chrono::microseconds(8500);
    shown.inputs.push_back(input);
    app->frame_history->push(shown);
    EXPECT_EQ(overlay_lines(*app),
              (std::vector<std::string>{
                  " ms UI  ·  1.25 ms update  ·  3.50 ms prepare", "GPU 4.75 ms  ·  7.00 ms queue / callback",
                  "Input ➡ UI GPU 8.50 ms", "12 draws  ·  40 objects  ·  " + counted(workers, "CPU worker"),
                  "LOD 5 objects  ·  2 switches  ·  triangles per level 1200 / 0 / 90",
                  "640 × 360  ·  Path trace  ·  NVIDIA RR", "F8: profiler  ·  Alt+Enter: return to window"}));

    // Ray reconstruction the last frame did not report active is not claimed.
    app->render_stats.reconstruction_active = false;
    const std::vector<std::string> lines = overlay_lines(*app);
    // Seven lines must be there before the sixth is read by its index. The LOD line is among them,
    // unlike in the first comparison.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[5], "640 × 360  ·  Path trace");
}

TEST_F(UiPassFrames, DesktopOnlyCommandFromInjectedInputIsLogged) {
    std::unique_ptr<EditorApp> app = make_app();
    ASSERT_TRUE(app);
    install_command_runner(*app);
    UiHarness harness;
    EditorUi ui;
    auto body = [&](FrameInput& input) {
        // Copied anew in each frame, before the pass that reads it, because the harness runs
        // frames both with and without injected events.
        ui.injected_pass = harness.injected;
        ui_pass(*app, ui, input, {});
    };
    ASSERT_TRUE(harness.send(R"({"events":[{"key":"Home"}]})").ok());
    harness.run_until_answered(body);
    std::vector<std::string> console = console_messages(*app);
    EXPECT_NE(std::find(console.begin(), console.end(), "Agent action through ui.input: view.frame_all"),
              console.end());
    // The mark for injected input must not outlive the pass, or later commands from the keyboard
    // would be logged as the agent's.
    EXPECT_FALSE(app->injected_input);
    // The same key from the person at the keyboard leaves no such entry.
    size_t entries = app->console_log.size();
    // The log still holds the agent's entry from the first half, so only entries added after this
    // point are examined.
    harness.frame([&](FrameInput& input) {
        input.events.push_back(KeyEvent{SDL_SCANCODE_HOME, true, false, {}});
        apply_frame_input(ImGui::GetIO(), input);
        ui.injected_pass = false;
        ui_pass(*app, ui, input, {});
    });
    for (size_t i = entries; i < app->console_log.size(); ++i)
        EXPECT_FALSE(app->console_log[i].message.starts_with("Agent action")) << app->console_log[i].message;
}

TEST_F(UiPassFrames, WithoutAHostWakerTheLogicWakerAsksForARepaint) {
    std::unique_ptr<EditorApp> app = make_app();
    ASSERT_TRUE(app);
    int before = host.ui->repaints.load();
    std::thread agent([&] { app->logic_waker(); });
    // The count is read after the join, so the waker's call from the other thread has finished.
    // One call has to ask for exactly one repaint.
    agent.join();
    EXPECT_EQ(host.ui->repaints.load(), before + 1);
}

}  // namespace
}  // namespace zerel::editor
