// What the play viewport tells a playing game each pass: its size, scale and
// pointer (as fractions of the viewport, -1 outside) with the game-UI widgets
// under the pointer and held, sent only when they differ from the last report
// of the session; and the game-UI interactions it recorded.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/math/vec.h"
#include "editor/ui/ui_state.h"
#include "gameplay/game_api.h"

namespace zerel::editor {

class FrameWorker;

struct ViewportReportValues {
    uint64_t session = 0;
    std::array<float, 5> sizes{0, 0, 1.0f, -1.0f, -1.0f};
    uint32_t hovered = 0, pressed = 0;
    bool operator==(const ViewportReportValues&) const = default;
};

// The report of a `width`×`height` pixel viewport over `rect` (points).
ViewportReportValues viewport_report(uint64_t session, const ScreenRect& rect, uint32_t width,
                                     uint32_t height, float pixels_per_point, std::optional<Vec2> pointer,
                                     uint32_t hovered, uint32_t pressed);

// Sends the report when it differs from `last`, and the recorded events when there are any.
void send_play_reports(FrameWorker& worker, const ViewportReportValues& report,
                       std::optional<ViewportReportValues>& last, std::vector<GameUiEvent> events);

}  // namespace zerel::editor
