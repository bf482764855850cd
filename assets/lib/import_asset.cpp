// The import pipeline: checks, kind by extension, staging, and the model
// steps in their fixed order (importer, validation, levels of detail, trial
// placement, asset file, report, keep).
#include "assets/lib/import_asset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "assets/gltf_import/gltf_import.h"
#include "assets/lib/asset_paths.h"
#include "assets/lib/file_output.h"
#include "assets/lib/texture_intake.h"
#include "assets/obj_import/obj_import.h"
#include "core/fs/contained_path.h"
#include "core/fs/temp_file.h"
#include "core/image/image.h"
#include "core/model/model_files.h"
#include "core/model/model_validation.h"
#include "core/model/place_model.h"
#include "core/os_error.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/component_validation.h"
#include "core/standin/standin_import.h"
#include "core/utf8.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kUnsupportedFormat =
    "Unsupported asset format .{}. Models: GLB/glTF, OBJ; images: PNG, JPEG, TGA, BMP, WebP; audio: WAV, "
    "Ogg, MP3, "
    "FLAC";

std::string lower_extension(const fs::path& source) {
    std::string extension = source.extension().native();
    if (extension.empty() || !is_valid_utf8(extension)) return {};
    extension.erase(0, 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return extension;
}

bool is_image_extension(std::string_view extension) {
    return extension == "png" || extension == "jpg" || extension == "jpeg" || extension == "tga" ||
           extension == "bmp" || extension == "webp";
}

// The absolute root without a trailing separator, so its components compare
// with those of the staged paths.
fs::path normalized_root(const fs::path& root) {
    fs::path normal = fs::absolute(root).lexically_normal();
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

Status copy_into(const fs::path& source, TempFile& target) {
    const int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return last_os_error();
    std::string buffer(1 << 16, '\0');
    Status status;
    while (status.ok()) {
        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) status = last_os_error();
        if (got <= 0) break;
        status = target.write_all({buffer.data(), static_cast<std::size_t>(got)});
    }
    ::close(fd);
    ZEREL_TRY(std::move(status));
    return target.sync();
}

Result<ImportResult> import_audio(const fs::path& source, const fs::path& root, const std::string& name,
                                  const std::string& extension) {
    const fs::path folder = root / "Assets" / "Audio";
    ZEREL_TRY(create_project_folder(root, folder));
    const std::string prefix = name + "-", suffix = "." + extension;
    TempFile staged = ZEREL_TRY(TempFile::create(folder, {prefix, suffix}));
    ZEREL_TRY(copy_into(source, staged));
    const std::string path = ZEREL_TRY(asset_relative_path(root, staged.path()));
    std::move(staged).keep();
    ImportResult result;
    result.path = path;
    return result;
}

Result<ImportResult> import_image(const fs::path& source, const fs::path& root, const std::string& name,
                                  const ImportOptions& options) {
    const fs::path folder = root / "Assets" / "Textures";
    ZEREL_TRY(create_project_folder(root, folder));
    const std::string prefix = name + "-";
    TempFile staged = ZEREL_TRY(TempFile::create(folder, {prefix, ".png"}));
    ImportResult result;
    Image image = ZEREL_TRY(open_image(source));
    image = downscale_texture(std::move(image), options.texture_size, result.warnings);
    ZEREL_TRY(write_png_file(staged.fd(), image));
    ZEREL_TRY(staged.sync());
    result.path = ZEREL_TRY(asset_relative_path(root, staged.path()));
    std::move(staged).keep();
    return result;
}

Result<ImportResult> import_model(const fs::path& source, const fs::path& root, const std::string& name,
                                  const std::string& extension, const ImportOptions& options) {
    const std::string prefix = name + "-";
    TempDir staged = ZEREL_TRY(TempDir::create(root / "Assets", {prefix}));
    ImportContext context;
    context.folder = staged.path();
    context.options = options;
    context.folder_path = ZEREL_TRY(asset_relative_path(root, staged.path()));
    Result<ModelAsset> imported =
        extension == "obj" ? import_obj(source, context) : import_gltf(source, context);
    ModelAsset model = ZEREL_TRY(std::move(imported));
    ZEREL_TRY(validate_model_asset(model));
    const std::string asset_path = context.folder_path + "/model.zerelasset";
    if (options.lods) {
        const std::vector<LodReport> reports = ZEREL_TRY(generate_model_lods(model, kImportLodOptions));
        const std::vector<std::string> entries = lod_report_entries(reports);
        if (!entries.empty())
            context.warnings.push_back(
                fmt::format("Levels of detail (triangles per level): {}", fmt::join(entries, "; ")));
        const CutoutMaterialTable table = cutout_material_table(model.parts);
        if (!model.rig && !table.empty()) {
            const std::vector<StandInReport> baked =
                ZEREL_TRY(bake_import_standins(model, asset_path, root, table, kImportStandInOptions));
            const std::vector<std::string> standins = standin_report_entries(baked);
            if (!standins.empty())
                context.warnings.push_back(fmt::format("Distance stand-ins: {}", fmt::join(standins, "; ")));
        }
    }
    Scene trial = material_playground_scene();
    trial.objects.clear();
    ZEREL_TRY(place_model_asset(model, asset_path, trial));
    const std::vector<uint8_t> bytes = ZEREL_TRY(encode_model_asset(model, options.binary));
    ZEREL_TRY(write_whole_file(staged.path() / "model.zerelasset",
                               {reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
    ZEREL_TRY(write_whole_file(staged.path() / "import-report.txt", import_report_text(context.warnings)));
    std::move(staged).keep();
    return ImportResult{
        .path = asset_path, .warnings = std::move(context.warnings), .model = std::move(model)};
}

}  // namespace

std::string import_asset_name(const fs::path& source) {
    const std::string stem = source.stem().native();
    if (stem.empty() || !is_valid_utf8(stem)) return "asset";
    std::string name;
    for (std::size_t at = 0; at < stem.size() && name.size() < 60;) {
        const unsigned char c = static_cast<unsigned char>(stem[at]);
        const bool keep =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
        name += keep ? static_cast<char>(c) : '_';
        // One '_' per character: skip the continuation bytes of a multi-byte one.
        ++at;
        while (at < stem.size() && (static_cast<unsigned char>(stem[at]) & 0xC0) == 0x80) ++at;
    }
    return name;
}

Result<ImportResult> import_asset(const fs::path& source, const fs::path& root_given,
                                  const ImportOptions& options) {
    if (options.texture_size < 1 || options.texture_size > 8192)
        return make_error("Texture dimension must be 1..=8192");
    std::error_code error;
    if (!fs::is_regular_file(fs::status(source, error)))
        return make_error("Asset file does not exist: {}", source.string());
    struct stat info;
    if (::stat(source.c_str(), &info) != 0) return last_os_error();
    if (static_cast<uint64_t>(info.st_size) > 268435456) return make_error("Source asset exceeds 256 MiB");

    const fs::path root = normalized_root(root_given);
    const std::string extension = lower_extension(source);
    const std::string name = import_asset_name(source);
    ZEREL_TRY(create_project_folder(root, root / "Assets"));
    if (is_supported_audio_file(source.native())) return import_audio(source, root, name, extension);
    if (is_image_extension(extension)) return import_image(source, root, name, options);
    if (extension == "glb" || extension == "gltf" || extension == "obj")
        return import_model(source, root, name, extension, options);
    return make_error(fmt::runtime(kUnsupportedFormat), extension);
}

}  // namespace zerel
