// The headless run's loop over its signal: passes, frame requests and screenshots.
#include "editor/program/headless_run.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "editor/app/app_captures.h"
#include "editor/command/command_hosts.h"
#include "editor/command/dispatch.h"
#include "editor/command/frame_jobs.h"
#include "editor/command/generator_results.h"
#include "editor/command/generator_runs.h"
#include "editor/mcp/mcp_session.h"
#include "editor/mcp/request_drain.h"
#include "editor/ui/headless_ui.h"
#include "editor/ui/project/import_worker.h"

namespace zerel::editor {

namespace {

// The UI host of a run without a window: repaints become deadlines and a
// close request ends the run.
class HeadlessUiHost final : public UiHost {
public:
    explicit HeadlessUiHost(std::shared_ptr<HeadlessSignal> signal) : signal_(std::move(signal)) {}
    void request_repaint() override { request_headless_repaint(*signal_, 0, 0); }
    void send_close() override { raise_headless_quit(*signal_); }
    void set_window_title(const std::string&) override {}
    // The off-screen UI installs the theme when it makes its toolkit context, after the application.
    void install_theme(const EditorTheme&) override {}

private:
    std::shared_ptr<HeadlessSignal> signal_;
};

struct WaitResult {
    bool woken = false;
    bool frame_due = false;
};

WaitResult wait_for_work(HeadlessSignal& signal, std::chrono::milliseconds limit) {
    using Clock = std::chrono::steady_clock;
    Clock::time_point wait_limit = Clock::now() + limit;
    WaitResult result;
    std::unique_lock lock(signal.mutex);
    while (true) {
        Clock::time_point now = Clock::now();
        if (signal.repaint_deadline && (signal.wake || *signal.repaint_deadline <= now)) {
            if (*signal.repaint_deadline <= now) {
                signal.repaint_deadline.reset();
                result.frame_due = true;
            }
            break;
        }
        if (!signal.repaint_deadline && signal.wake) break;
        if (signal.quit || now >= wait_limit) break;
        Clock::time_point until = wait_limit;
        if (signal.repaint_deadline && *signal.repaint_deadline < until) until = *signal.repaint_deadline;
        signal.changed.wait_until(lock, until);
    }
    result.woken = std::exchange(signal.wake, false);
    return result;
}

// Screenshots the worker read back, waiting for the next frame pass.
struct ScreenshotInbox {
    std::mutex mutex;
    std::vector<ScreenshotEvent> events;
};

std::vector<ScreenshotEvent> take_screenshots(ScreenshotInbox& inbox) {
    std::lock_guard lock(inbox.mutex);
    return std::exchange(inbox.events, {});
}

// The display in pixels: points × scale, rounded, at least 1.
uint32_t display_pixels(uint32_t points, float scale) {
    const double pixels = std::round(double(points) * double(scale));
    if (!(pixels >= 1.0)) return 1;
    return pixels >= double(UINT32_MAX) ? UINT32_MAX : uint32_t(pixels);
}

}  // namespace

void headless_frame_pass(EditorApp& app) {
    MonotonicInstant now = app.clock();
    poll_frame_jobs(app);
    app.poll_worker_events();
    // Without an inspector pass, generator results are taken here; frames
    // keep coming while a generator thread runs.
    poll_generator_results(app);
    start_generator_preview(app);
    if (generator_work_pending(app) && app.repaint) app.repaint();
    process_remote_requests(app);
    run_project_switch(app);
    // Frames keep coming while a background job runs, so its end is taken.
    if ((app.asset_import || app.script_build) && app.repaint) app.repaint();
    if (!app.game_mode) expire_toasts(app.toasts, now);
    app.ui_frame_timing.record_frame(now);
    app.last_ui_frame_at = now;
    status_snapshot(app);
}

Status run_headless(HeadlessServices services, HeadlessDisplaySettings display,
                    std::shared_ptr<HeadlessSignal> signal, AppLaunchSettings settings) {
    CreationContext context;
    context.ui = std::make_shared<HeadlessUiHost>(signal);
    context.render_state = std::move(services.render_state);
    context.start_frame_preparation = std::move(services.start_frame_preparation);
    std::weak_ptr<HeadlessSignal> weak_signal = signal;
    context.repaint = [weak_signal] {
        if (auto shared = weak_signal.lock()) request_headless_repaint(*shared, 0, 0);
    };
    std::unique_ptr<EditorApp> app = ZEREL_TRY(EditorApp::create(
        std::move(context), settings.project, settings.scene, settings.player,
        FramePreparationSettings{settings.workers, settings.script_backend}, settings.vsync));
    app->headless = true;
    // From here a stop ends the run in order: the loop sees the quit flag at its first check, and
    // nothing an agent changes over the endpoint is dropped unseen.
    signal->serving = true;
    app->frame_rate_cap = std::max<uint32_t>(display.max_fps, 1);
    app->profile_output = std::move(settings.profile_output);
    // Commands reach their hosts from the first call on, before any panel is drawn.
    install_command_runner(*app);
    install_import_host(*app);
    // With a device for it, the editor's UI is painted off-screen and the viewport panel shows the
    // worker's frames; without one, the whole display is the viewport.
    std::unique_ptr<HeadlessUi> painter;
    if (app->render_state->gpu_device()) {
        Result<std::unique_ptr<HeadlessUi>> made =
            HeadlessUi::create(*app, display.width, display.height, display.scale,
                               [weak_signal](std::chrono::milliseconds delay) {
                                   if (auto shared = weak_signal.lock())
                                       request_headless_repaint(*shared, delay);
                               });
        if (made.ok())
            painter = std::move(made).value();
        else
            std::fprintf(stderr, "zerel_editor: the UI is not painted (%s)\n",
                         made.error().one_line().c_str());
    }
    // The endpoint is announced once the UI is made (its shaders and fonts take a while on a CPU
    // device): a call that comes at once is answered at once, not after them.
    app->logic_waker = [weak_signal] {
        if (auto shared = weak_signal.lock()) wake_headless_logic(*shared);
    };
    // A queued call wakes the logic pass at once instead of waiting for a frame.
    if (settings.mcp_enabled)
        ZEREL_TRY(
            start_mcp_listener(*app, McpSessionConfig{session_folder(), true, app->ui, app->logic_waker}));
    EditorUi ui;
    set_launch_view(ui, settings.player, false);
    if (painter)
        app->request_screenshot = [ui_painter = painter.get(), weak_signal](uint64_t id) {
            ui_painter->ask_screenshot(id);
            if (auto shared = weak_signal.lock()) request_headless_repaint(*shared, 0, 0);
        };

    // Without the painted UI the whole display is the viewport; a screenshot is its next frame,
    // read back. With it, the viewport panel lays the rectangle out.
    const uint32_t width_px = display_pixels(display.width, display.scale);
    const uint32_t height_px = display_pixels(display.height, display.scale);
    if (!painter) app->viewport_rect = UiRect{0.0f, 0.0f, float(display.width), float(display.height)};
    app->pixels_per_point = display.scale;
    auto inbox = std::make_shared<ScreenshotInbox>();
    if (services.read_frame && services.request_frame && !painter) {
        app->request_screenshot = [read = services.read_frame, inbox, weak_signal](uint64_t id) {
            read([inbox, weak_signal, id](Result<Image> image) {
                ScreenshotEvent event{id, nullptr, {}};
                if (image.ok())
                    event.image = std::make_shared<const Image>(std::move(image).value());
                else
                    event.failure = image.error().one_line();
                {
                    std::lock_guard lock(inbox->mutex);
                    inbox->events.push_back(std::move(event));
                }
                if (auto shared = weak_signal.lock()) request_headless_repaint(*shared, 0, 0);
            });
        };
    }

    using namespace std::chrono;
    const nanoseconds interval = headless_frame_interval(display.max_fps);
    std::optional<steady_clock::time_point> previous_frame;
    request_headless_repaint(*signal, 0, 0);
    while (!signal->quit) {
        // Read-backs and UI submissions in flight are polled at least every 2 ms.
        const bool polling = painter && painter->wants_polling();
        WaitResult wait = wait_for_work(*signal, milliseconds(polling ? 2 : 250));
        if (wait.woken && painter) {
            painter->logic(*app, ui);
        } else if (wait.woken) {
            poll_frame_jobs(*app);
            app->poll_worker_events();
            process_remote_requests(*app);
            run_project_switch(*app);
        }
        if (polling) painter->poll();
        if (painter) app->kept_picture = painter->kept();
        // Screenshots read back make a frame due, still paced.
        if (!wait.frame_due && !(painter && painter->has_screenshots())) continue;
        steady_clock::time_point now = steady_clock::now();
        if (previous_frame && *previous_frame + interval > now) {
            request_headless_repaint(*signal, duration_cast<nanoseconds>(*previous_frame + interval - now));
            continue;
        }
        previous_frame = now;
        if (painter) {
            advance_app_captures(*app, painter->take_screenshots());
            const std::optional<uint64_t> shown_before = app->shown_viewport_frame;
            ZEREL_TRY(painter->frame(*app, ui));
            // The frame this pass showed may be the one a capture waits for: the next pass takes it.
            if (captures_in_flight(*app))
                request_headless_repaint(*signal, app->shown_viewport_frame != shown_before
                                                      ? nanoseconds(0)
                                                      : nanoseconds(capture_pass_delay(*app)));
            continue;
        }
        advance_app_captures(*app, take_screenshots(*inbox));
        headless_frame_pass(*app);
        const bool capturing = captures_in_flight(*app);
        if (services.request_frame) services.request_frame(*app, width_px, height_px, capturing);
        // Frames keep coming, paced, until every capture has its screenshot.
        if (capturing) request_headless_repaint(*signal, capture_pass_delay(*app));
    }
    app->save_before_exit();
    const std::shared_ptr<gpu::Device> device = app->render_state->gpu_device();
    end_process_after_teardown_bound(*signal, device && device->first_use_on_gpu());
    return {};
}

}  // namespace zerel::editor
