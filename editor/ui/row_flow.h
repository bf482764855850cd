// Rows of buttons that stay whole in narrow panels: the next button joins the
// current line only when it fits before the window's right edge.
#pragma once

namespace zerel::editor {

// Call between two items of a left-to-right row, before the button labelled
// `next_label` (text after "##" is not shown); starts a new line when it would
// be cut off.
void same_line_if_fits(const char* next_label);
// The same for an item `width` wide that has to end before screen x `right`.
void same_line_if_room(float width, float right);

}  // namespace zerel::editor
