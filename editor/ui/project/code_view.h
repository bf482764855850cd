// The Script editor's code view: a line-number gutter beside a multi-line
// editor whose text the highlighter colours, with the build's message lines
// tinted and go-to-line requests carried out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "editor/ui/project/panel_rules.h"

namespace zerel::editor {

struct CodeViewInput {
    HighlightLanguage language = HighlightLanguage::Plain;
    std::vector<uint64_t> message_lines;
    bool editable = true;
    std::optional<uint64_t> jump_line;
    unsigned text_area_id = 0;  // set by the view: the toolkit's identity of its text area
};

// Draws the view; true when the text changed this frame. `cursor_line`
// follows the cursor; a jump not yet carried out stays in `input`.
bool script_code_view(std::string& text, CodeViewInput& input, uint64_t& cursor_line);

}  // namespace zerel::editor
