// The play viewport's reports to the simulation thread.
#include "editor/ui/viewport/play_report.h"

#include "editor/app/host_interfaces.h"

namespace zerel::editor {

// Builds the viewport's size and pointer report and sends it to the worker only when it differs
// from the last one, which the caller keeps between calls. The session is part of the comparison,
// so a new session gets a report even if nothing else changed.
ViewportReportValues viewport_report(uint64_t session, const ScreenRect& rect, uint32_t width,
                                     uint32_t height, float pixels_per_point, std::optional<Vec2> pointer,
                                     uint32_t hovered, uint32_t pressed) {
    ViewportReportValues report;
    report.session = session;
    report.sizes = {float(width), float(height), pixels_per_point, -1.0f, -1.0f};
    const float span_x = rect.max_x - rect.min_x, span_y = rect.max_y - rect.min_y;
    if (pointer && span_x > 0 && span_y > 0 && pointer->x >= rect.min_x && pointer->x <= rect.max_x &&
        pointer->y >= rect.min_y && pointer->y <= rect.max_y) {
        // With a rectangle from x 100 to 300, a pointer at 150 gives 0.25.
        report.sizes[3] = (pointer->x - rect.min_x) / span_x;
        report.sizes[4] = (pointer->y - rect.min_y) / span_y;
    }
    report.hovered = hovered;
    report.pressed = pressed;
    return report;
}

void send_play_reports(FrameWorker& worker, const ViewportReportValues& report,
                       std::optional<ViewportReportValues>& last, std::vector<GameUiEvent> events) {
    // Sent before the comparison, so an unchanged report does not hold events back.
    if (!events.empty()) worker.send_game_ui_events(report.session, std::move(events));
    if (last && *last == report) return;
    worker.send_viewport_report(report.session, report.sizes, report.hovered, report.pressed);
    last = report;
}

}  // namespace zerel::editor
