// Confinement of the files a source model names.
#include "assets/lib/source_reference.h"

#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"

namespace zerel {

namespace fs = std::filesystem;

// Finds the folder of a source model and lets other files be read only from within it. The
// canonical folder from the first function is what the later ones compare against, so it has to be
// obtained first. Reading a reference returns its bytes, and opening an image decodes those bytes
// by the extension of the written name.
Result<fs::path> source_folder(const fs::path& source) {
    fs::path parent = fs::absolute(source).parent_path();
    return canonical_path(parent);
}

Result<fs::path> check_source_reference(const fs::path& folder, const fs::path& path) {
    // Links and ".." are resolved before the comparison, so the test sees where the path really
    // leads. The errors still show the path as the model gave it.
    const fs::path canonical = ZEREL_TRY(canonical_path(path));
    if (!is_within(folder, canonical))
        return make_error("{} lies outside the folder of the source model", path.string());
    // With an error code, status does not throw; if it fails, the type is not regular and the path
    // is refused.
    std::error_code error;
    if (!fs::is_regular_file(fs::status(canonical, error)))
        return make_error("{} is not a regular file", path.string());
    return canonical;
}

Result<std::string> read_source_reference(const fs::path& folder, const fs::path& path) {
    // A file that is fine is read by where its descriptor leads; any other takes the checks
    // below, whose errors say why.
    if (std::optional<std::string> bytes = read_file_resolved_inside(folder, path, kSourceAssetLimit))
        return std::move(*bytes);
    const fs::path canonical = ZEREL_TRY(check_source_reference(folder, path));
    return read_file_limited(canonical, kSourceAssetLimit, make_error("{} exceeds 256 MiB", path.string()));
}

Result<CodecImage> open_source_image(const fs::path& folder, const fs::path& path) {
    const std::string context = fmt::format("Reading image {}", path.string());
    const std::string bytes = ZEREL_TRY_CONTEXT(context, read_source_reference(folder, path));
    // The extension comes with its dot: "wood.png" gives ".png", passed on as "png".
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    return decode_image_in_place({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()},
                                 image_format_from_extension(extension), kImageFileLimits);
}

}  // namespace zerel
