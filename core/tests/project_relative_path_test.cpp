// Project-relative paths: which texts name a path inside the project.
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

}  // namespace
}  // namespace zerel
