// Start-up of zerel_editor: launch options and modes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zerel::editor {

std::string_view editor_usage_text();

}  // namespace zerel::editor
