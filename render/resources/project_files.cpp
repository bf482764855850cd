// Contained reads of project files.
#include "render/resources/project_files.h"

#include <fmt/format.h>

#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"

namespace zerel::render {

// Joins a scene's path to the project root, reads the file only if it lies inside that root, and
// decodes it when an image is wanted. The join gives no containment by itself: an absolute path
// replaces the root altogether, so reads have to go through the check.
std::filesystem::path project_file_path(const std::filesystem::path& project_root, const std::string& path) {
    return project_root / path;
}

Result<std::string> read_project_file(const std::filesystem::path& project_root, const std::string& path,
                                      uint64_t limit) {
    const std::filesystem::path full = project_file_path(project_root, path);
    const std::filesystem::path root = ZEREL_TRY(canonical_path(project_root));
    // Built up front because two places use it: the check on the path, and the read, which takes
    // it over by move.
    Error outside(fmt::format("{} lies outside the project folder", full.string()));
    // Made absolute because the project root may be given as a relative path, while it is compared
    // with the canonical root.
    const Containment where = ZEREL_TRY(check_contained(root, std::filesystem::absolute(full)));
    if (where == Containment::Escapes) return outside;
    return read_file_inside(root, std::filesystem::absolute(full), limit,
                            Error(fmt::format("{} is larger than {} bytes", full.string(), limit)),
                            std::move(outside));
}

Result<Image> open_project_image(const std::filesystem::path& project_root, const std::string& path) {
    const std::filesystem::path full = project_file_path(project_root, path);
    const std::string bytes =
        ZEREL_TRY_CONTEXT(fmt::format("Reading image {}", full.string()),
                          read_project_file(project_root, path, kImageFileLimits.max_bytes));
    std::string extension = std::filesystem::path(path).extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return decode_image({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                        image_format_from_extension(extension), kImageFileLimits);
}

}  // namespace zerel::render
