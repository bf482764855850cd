// The titles of the editor's windows that have a close button: each window is drawn under its title,
// and Escape finds the frontmost of them by it.
#pragma once

namespace zerel::editor {

inline constexpr const char* kPreferencesTitle = "Preferences";
inline constexpr const char* kImportAssetsTitle = "Import assets";
inline constexpr const char* kExportGameTitle = "Export game";
// Shown through display_text, which draws the middle dot the fonts have.
inline constexpr const char* kProfilerTitle = "Performance profiler \u00b7 F8";

}  // namespace zerel::editor
