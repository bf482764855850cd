// A temporary project folder and file helpers for the import tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>

#include "assets/lib/import_context.h"
#include "core/fs/temp_file.h"
#include "core/image/image.h"

namespace zerel::test {

// Gives a test its own temporary folder, with src for source files and Assets/stage as the output
// folder that context_ points to. The write helpers take paths relative to root_, create parent
// folders and return the full path, ready to hand to an importer. SetUp must succeed before the
// members can be used, and dir_ holds the temporary folder for the life of the fixture.
class ImportFolder : public ::testing::Test {
protected:
    void SetUp() override {
        auto dir = TempDir::create(std::filesystem::temp_directory_path(), TempName{".zerel-import-test-"});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with an
        // empty root_.
        ASSERT_TRUE(dir.ok());
        dir_.emplace(std::move(dir).value());
        root_ = dir_->path();
        std::filesystem::create_directories(root_ / "src" / "textures");
        std::filesystem::create_directories(root_ / "Assets" / "stage");
        context_.folder = root_ / "Assets" / "stage";
        context_.folder_path = "Assets/stage";
    }

    std::filesystem::path write(const std::string& relative, std::string_view bytes) {
        const std::filesystem::path path = root_ / relative;
        std::filesystem::create_directories(path.parent_path());
        // The unnamed stream is closed at the end of this statement, so the bytes are in the file
        // before the path is returned.
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // A small RGBA PNG file of the given size.
    std::filesystem::path write_png(const std::string& relative, uint32_t width, uint32_t height) {
        Image image{.width = width, .height = height, .format = PixelFormat::R8G8B8A8, .pixels = {}};
        image.pixels.assign(std::size_t(width) * height * 4, 200);
        return write(relative, encode_png(image).value());
    }

    std::optional<TempDir> dir_;
    std::filesystem::path root_;
    ImportContext context_;
};

}  // namespace zerel::test
