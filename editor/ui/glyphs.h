// Text as the editor's font can draw it: DejaVu covers the Basic Multilingual
// Plane symbols the editor uses, and the few glyphs it lacks (or that lie
// outside that plane) are replaced by one table of BMP glyphs, everywhere.
#pragma once

#include <string>
#include <string_view>

struct ImGuiIO;
struct ImFont;

namespace zerel::editor {

// `text` with every substituted glyph replaced.
std::string display_text(std::string_view text);
// One line of `text` at `size` points, cut with "…" to `width` in the current font; empty when
// not even the ellipsis fits.
std::string fitted_text(const std::string& text, float size, float width);

// The DejaVu Sans file the editor draws with; empty when it is not installed.
std::string editor_font_path();
// Loads the editor font into the atlas (the toolkit's own font when DejaVu is
// missing), then DejaVu Sans Mono, its oblique and DejaVu Sans Oblique when
// installed, and builds the atlas.
void load_editor_fonts(ImGuiIO& io);
// The atlas's monospace face (`oblique`: its slanted form, for comments) for
// code; the editor's own face where the system has no DejaVu Sans Mono (an
// exported game's player carries only the interface font).
ImFont* monospace_font(bool oblique = false);
// The editor's face in its oblique form (DejaVu Sans Oblique), for labels the
// panels set in italics; the upright face where it is missing.
ImFont* oblique_font();
// Keys the toolkit's text fields need, mapped to the window's scancodes, and a steady caret.
void configure_ui_keys(ImGuiIO& io);

}  // namespace zerel::editor
