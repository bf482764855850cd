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

// Texts that read as others or not at all; letters of right-to-left scripts themselves do not count.
TEST(ProjectRelativePath, DeceptiveCharacters) {
    const std::pair<std::string, bool> cases[] = {
        {"Scripts/a.txt", false},
        {"\xd7\xa9\xd7\x9c\xd7\x95\xd7\x9d/\xd8\xb3.zerel", false},  // Hebrew, Arabic
        {"Scenes/\xe2\x80\xaegpj.zerel", true},                      // U+202E
        {"a\xe2\x80\xaaz", true},                                    // U+202A
        {"a\xe2\x81\xa6z", true},                                    // U+2066
        {"a\xe2\x81\xa9z", true},                                    // U+2069
        {"a\xe2\x80\x8fz", true},                                    // U+200F
        {"a\xd8\x9cz", true},                                        // U+061C
        {"\xef\xbb\xbfmain.zerel", true},                            // U+FEFF
        {"a\xef\xbf\xbf", true},                                     // U+FFFF
        {"a\xef\xbf\xbe", true},                                     // U+FFFE
        {"a\xef\xb7\x90", true},                                     // U+FDD0
        {"a\xf0\x9f\xbf\xbf", true},                                 // U+1FFFF
        {"a\xef\xbf\xbd", false},                                    // U+FFFD
        {"a\xe2\x80\xab", true},                                     // U+202B at the end
        {"cut\xe2\x80", false},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(has_deceptive_character(text), expected) << text;
}

}  // namespace
}  // namespace zerel
