// A fresh temporary folder per test, removed with its contents afterwards.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "core/fs/temp_file.h"

namespace zerel {

inline TempDir test_folder() {
    auto dir = TempDir::create(std::filesystem::temp_directory_path(), {"zerel-script-test-"});
    if (!dir.ok()) ADD_FAILURE() << dir.error().one_line();
    return std::move(dir).value();
}

}  // namespace zerel
