// A fresh temporary folder per test, removed with its contents afterwards,
// and writing small files into it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string_view>

#include "core/fs/temp_file.h"

namespace zerel {

inline TempDir test_folder() {
    auto dir = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-script-test-"});
    if (!dir.ok()) ADD_FAILURE() << dir.error().one_line();
    return std::move(dir).value();
}

// Writes the file, creating its folders.
inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace zerel
