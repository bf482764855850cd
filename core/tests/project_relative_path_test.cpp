// Project-relative paths: which texts name a path inside the project, and which hold control characters.
#include "core/scene/project_paths.h"

#include <gtest/gtest.h>

#include <string>

namespace zerel {
namespace {

TEST(ProjectRelativePath, Table) {
    const std::pair<std::string, bool> cases[] = {
        {"Textures/a.png", true},
        {"a//b", true},
        {"a/./b", true},
        {"a/", true},
        {"a/.", true},
        {"", false},
        {"./a", false},
        {"/a", false},
        {"a/../b", false},
        {"..", false},
        {".", false},
        {"C:/x", false},
        {"a\\b", false},
        {std::string("a\0b", 3), false},
    };
    for (const auto& [path, expected] : cases) EXPECT_EQ(is_project_relative_path(path), expected) << path;
}

// C0 controls, DEL and C1 controls count; other characters, U+00A0 among them, do not.
TEST(ProjectRelativePath, ControlCharacters) {
    const std::pair<std::string, bool> cases[] = {
        {"Scripts/a.txt", false}, {"Caf\xc3\xa9/\xc2\xa0x", false},
        {"\x1b[31mred", true},    {"bell\a", true},
        {"a\x7f", true},          {"csi\xc2\x9b", true},
        {"nel\xc2\x85", true},    {"end\xc2", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(has_control_character(text), expected) << text;
}

}  // namespace
}  // namespace zerel
