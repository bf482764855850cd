// The project panel's colours, as the toolkit takes them.
#pragma once

#include <imgui.h>

namespace zerel::editor {

inline const ImVec4 kAccentColour(166 / 255.0f, 139 / 255.0f, 250 / 255.0f, 1.0f);
inline const ImVec4 kNameColour(222 / 255.0f, 225 / 255.0f, 235 / 255.0f, 1.0f);
inline const ImVec4 kMutedColour(134 / 255.0f, 141 / 255.0f, 159 / 255.0f, 1.0f);
inline const ImVec4 kErrorColour(242 / 255.0f, 134 / 255.0f, 145 / 255.0f, 1.0f);

}  // namespace zerel::editor
