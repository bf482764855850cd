// The upper-case title that opens a section of the inspector, the preferences
// window and the hierarchy panel.
#pragma once

#include <string_view>

namespace zerel::editor {

// 5 points of space, the title in 11-point grey, 4 points of space.
void section_heading(std::string_view title);

}  // namespace zerel::editor
