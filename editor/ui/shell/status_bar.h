// The status bar along the bottom of the editor window: play state, the
// newest notice and its age, the selection, the save state, the open
// script's state, and the renderer and frame rate at the right edge.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace zerel::editor {

class EditorApp;
struct EditorUi;
struct Toast;

inline constexpr float kStatusBarHeight = 28.0f;
inline constexpr size_t kActivityCharacters = 70;

// "<s>s ago" up to 59 seconds, else "<m>m ago".
std::string activity_age_text(std::chrono::seconds age);
// The first 70 characters and "…" when the text is longer; else the text.
std::string cut_activity_text(std::string_view text);
// "Nothing selected", "1 selected · <name>" or "<n> selected · <name> primary".
std::string selection_summary(const EditorApp& app);
// What the save-state segment reads.
std::string save_state_text(const EditorApp& app);
// "<fps> FPS · <ms> ms" of the render timing.
std::string frame_rate_text(const EditorApp& app, std::chrono::steady_clock::time_point now);

// The bar's segments, drawn inside it.
void status_bar_contents(EditorApp& app, const EditorUi& ui);
// The bar, docked to the bottom of the work area; returns its height.
float show_status_bar(EditorApp& app, const EditorUi& ui);

// The content of one toast: the kind's icon, then the text (and "  ×<n>").
void toast_row(const Toast& toast);

}  // namespace zerel::editor
