// Text as the editor's font can draw it: DejaVu covers the Basic Multilingual
// Plane symbols the editor uses, and the few glyphs it lacks (or that lie
// outside that plane) are replaced by one table of BMP glyphs, everywhere.
#pragma once

#include <cstdint>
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

// "1 CPU worker", "2 CPU workers": the count and the noun, with the plural "s" unless the count is 1.
std::string counted(uint64_t count, std::string_view noun);

// The DejaVu Sans file the editor draws with; empty when it is not installed.
std::string editor_font_path();
// Loads the editor font into the atlas (the toolkit's own font when DejaVu is
// missing), its other faces (bold, oblique, monospace and its oblique) when
// their files lie beside it, and builds the atlas.
void load_editor_fonts(ImGuiIO& io);

// The faces the editor draws text in: code in monospace (comments in its
// oblique), labels set in italics in the oblique.
enum class TextFace { Regular, Bold, Oblique, Monospace, MonospaceOblique };
// The loaded face; the monospace one for its missing oblique, else the regular
// one when that face's file was missing (an exported game carries only the
// regular face).
ImFont* text_face(TextFace face);
// Keys the toolkit's text fields need, mapped to the window's scancodes, and a steady caret.
void configure_ui_keys(ImGuiIO& io);

}  // namespace zerel::editor
