// The import pipeline: checks, kind by extension, staging, and the model
// steps in their fixed order (importer, validation, levels of detail, trial
// placement, asset file, report, keep).
#include "assets/lib/import_asset.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>

#include "assets/gltf_import/gltf_import.h"
#include "assets/lib/asset_paths.h"
#include "assets/lib/file_output.h"
#include "assets/lib/texture_intake.h"
#include "assets/obj_import/obj_import.h"
#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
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

// Imports one source file into a project as a new asset. import_asset checks the options and the
// source, picks audio, image or model, and creates a staging folder that outlives the chosen step.
// Each step builds its output in staging and moves it under Assets only when it is finished, so a
// failure before that move leaves no half-written asset there. Warnings gathered on the way are
// returned in the ImportResult.
constexpr std::string_view kUnsupportedFormat =
    "Unsupported asset format {}. Models: GLB/glTF, OBJ; images: PNG, JPEG, TGA, BMP, WebP; audio: WAV, "
    "Ogg, MP3, "
    "FLAC";

// The extension without its dot and in lower-case ASCII: "Rock.PNG" gives "png". Empty when there
// is none or it is not UTF-8; a file named just ".png" has none, as std::filesystem takes the
// whole name for the stem.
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
    // "/p/" keeps its trailing separator through lexically_normal and would end in an empty
    // component, on which asset_relative_path answers "prefix not found". The first condition
    // leaves "/" itself alone.
    if (normal.has_relative_path() && normal.filename().empty()) normal = normal.parent_path();
    return normal;
}

// Copies in blocks of 64 KiB, so memory use does not grow with the source. An interrupted read is
// repeated, and a read of 0 bytes is the end of the file.
Status copy_into(const fs::path& source, TempFile& target) {
    const ReadableFile file = ZEREL_TRY(open_regular_file(source));
    std::string buffer(1 << 16, '\0');
    for (;;) {
        const ssize_t got = ::read(file.fd(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return last_os_error();
        if (got == 0) break;
        ZEREL_TRY(target.write_all({buffer.data(), static_cast<std::size_t>(got)}));
    }
    // Synced while the file still has its staging name, before place_staged_file gives it the
    // project name.
    return target.sync();
}

// A new folder in the project's staging folder, after removing what killed
// imports left there.
Result<TempDir> start_staging(const fs::path& root) {
    const fs::path folder = import_staging_folder(root);
    ZEREL_TRY(create_project_folder(root, folder));
    remove_stale_temporaries(folder, kImportStagingName);
    return TempDir::create(folder, kImportStagingName);
}

// Moves a finished staged file to a new name `name` describes in `folder` of
// the project; its project-relative path.
Result<std::string> place_staged_file(TempFile& staged, const fs::path& root, const fs::path& folder,
                                      TempName name) {
    // Worked out before the move, so a folder that has no project path fails while the file is
    // still in staging.
    const std::string folder_path = ZEREL_TRY(asset_relative_path(root, folder));
    const fs::path placed = ZEREL_TRY(move_to_new_name(staged.path(), folder, name));
    // Reached only after a successful move: the staged path is no longer the file's, so the
    // TempFile gives it up. When the move fails, it still owns the file.
    std::move(staged).keep();
    return folder_path + "/" + ZEREL_TRY(path_component_text(placed.filename()));
}

// The audio bytes are copied unchanged and not decoded here. "Step.WAV" becomes a file in
// Assets/Audio whose name starts with "Step-" and ends in ".wav".
Result<ImportResult> import_audio(const fs::path& source, const fs::path& root, const std::string& name,
                                  const std::string& extension, const TempDir& staging) {
    const fs::path folder = root / "Assets" / "Audio";
    ZEREL_TRY(create_project_folder(root, folder));
    const std::string prefix = name + "-", suffix = "." + extension;
    TempFile staged = ZEREL_TRY(TempFile::create(staging.path(), {prefix, suffix}));
    ZEREL_TRY(copy_into(source, staged));
    ImportResult result;
    result.path = ZEREL_TRY(place_staged_file(staged, root, folder, {prefix, suffix}));
    return result;
}

// Whatever format the source has, the result is a PNG, decoded and scaled down to
// options.texture_size where needed. `result` exists before the scaling because that step adds its
// warnings to it.
Result<ImportResult> import_image(const fs::path& source, const fs::path& root, const std::string& name,
                                  const ImportOptions& options, const TempDir& staging) {
    const fs::path folder = root / "Assets" / "Textures";
    ZEREL_TRY(create_project_folder(root, folder));
    const std::string prefix = name + "-";
    TempFile staged = ZEREL_TRY(TempFile::create(staging.path(), {prefix, ".png"}));
    ImportResult result;
    Image image = ZEREL_TRY(open_image(source));
    image = downscale_texture(std::move(image), options.texture_size, result.warnings);
    ZEREL_TRY(write_png_file(staged.fd(), image));
    ZEREL_TRY(staged.sync());
    result.path = ZEREL_TRY(place_staged_file(staged, root, folder, {prefix, ".png"}));
    return result;
}

// A name `prefix` + six drawn characters that nothing in `folder` has yet.
Result<std::string> unused_name(const fs::path& folder, std::string_view prefix) {
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        std::string name = fmt::format("{}{}", prefix, draw_temp_characters());
        std::error_code error;
        // symlink_status does not follow links, so a dangling link also counts as taken. So does a
        // name whose status cannot be read. The name is not reserved; the move at the end of
        // import_model must cope with one taken meanwhile.
        if (fs::symlink_status(folder / name, error).type() == fs::file_type::not_found) return name;
    }
    return Error("too many temporary files exist");
}

Result<ImportResult> import_model(const fs::path& source, const fs::path& root, const std::string& name,
                                  const std::string& extension, const ImportOptions& options,
                                  const TempDir& staging) {
    // The staging folder mirrors the project's layout and the bundle gets its
    // final name now: the model's files refer to one another by it.
    const fs::path assets = root / "Assets";
    const std::string bundle = ZEREL_TRY(unused_name(assets, name + "-"));
    const fs::path staged = staging.path() / "Assets" / bundle;
    std::error_code error;
    fs::create_directories(staged, error);
    if (error) return os_error(error.value());
    ImportContext context;
    context.folder = staged;
    context.options = options;
    // The path in the project, not in staging: "Assets/" and the bundle name. References built
    // from it stay right after the move.
    context.folder_path = ZEREL_TRY(asset_relative_path(root, assets / bundle));
    // import_asset calls this only for is_model_source files, so everything but "obj" is glTF, as
    // text or binary.
    Result<ModelAsset> imported =
        extension == "obj" ? import_obj(source, context) : import_gltf(source, context);
    ModelAsset model = ZEREL_TRY(std::move(imported));
    // Validated before levels of detail are generated, so the steps below work on a model that
    // passed the checks.
    ZEREL_TRY(validate_model_asset(model));
    const std::string asset_path = context.folder_path + "/model.zerelasset";
    // These steps come before the encoding, so that what they add to the model is in the asset
    // file, and before the report, so that their summaries are in it.
    if (options.lods) {
        const std::vector<LodReport> reports = ZEREL_TRY(generate_model_lods(model, kImportLodOptions));
        const std::vector<std::string> entries = lod_report_entries(reports);
        if (!entries.empty())
            context.warnings.push_back(
                fmt::format("Levels of detail (triangles per level): {}", fmt::join(entries, "; ")));
        const CutoutMaterialTable table = cutout_material_table(model.parts);
        if (!model.rig && !table.empty()) {
            const std::vector<StandInReport> baked = ZEREL_TRY(
                bake_import_standins(model, asset_path, staging.path(), table, kImportStandInOptions));
            const std::vector<std::string> standins = standin_report_entries(baked);
            if (!standins.empty())
                context.warnings.push_back(fmt::format("Distance stand-ins: {}", fmt::join(standins, "; ")));
        }
    }
    // A trial run in a scene emptied of its objects. The scene is dropped afterwards; what counts
    // is that a model that cannot be placed fails here, before its asset file is written.
    Scene trial = material_playground_scene();
    trial.objects.clear();
    ZEREL_TRY(place_model_asset(model, asset_path, trial));
    const std::vector<uint8_t> bytes = ZEREL_TRY(encode_model_asset(model, options.binary));
    // The files are named as the project will hold them: the staging folder is no place of the user's.
    ZEREL_TRY_CONTEXT(fmt::format("Writing {}", asset_path),
                      write_whole_file(staged / "model.zerelasset",
                                       {reinterpret_cast<const char*>(bytes.data()), bytes.size()}));
    // Written last of the bundle's files, since it lists the warnings of all steps before it. The
    // warnings are moved into the result only afterwards.
    ZEREL_TRY_CONTEXT(fmt::format("Writing {}/import-report.txt", context.folder_path),
                      write_whole_file(staged / "import-report.txt", import_report_text(context.warnings)));
    // Moves the whole folder at once, so the bundle appears in the project with all its files.
    // Should something have taken the name since unused_name, the import fails instead of
    // overwriting it.
    ZEREL_TRY(move_without_replacing(staged, assets / bundle)
                  .context(fmt::format("Moving the import into {}", context.folder_path)));
    return ImportResult{
        .path = asset_path, .warnings = std::move(context.warnings), .model = std::move(model)};
}

}  // namespace

// Makes a file name part of ASCII letters, digits, '-' and '_' only: "Été 1.png" gives "_t__1",
// and "a.b.glb" gives "a_b". Each pass adds one character, so the result has at most 60. An empty
// or non-UTF-8 stem becomes "asset".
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

// Pipes, sockets and devices exist and are not folders, so they get past the first test in
// import_asset and are refused here.
Status check_regular_source(const fs::path& source, const fs::file_status& status) {
    if (!fs::is_regular_file(status)) return make_error("{} is not a regular file", source.string());
    return {};
}

// Files in these file systems can look like regular ones, but the kernel makes up their content on
// reading. Those in proc mostly report size 0, so the size limit in import_asset would say nothing
// about them.
Status check_kernel_file(const fs::path& source) {
    constexpr unsigned long kConfigFsMagic = 0x62656570;  // not in every kernel header
    static constexpr std::pair<unsigned long, const char*> kKernelFileSystems[] = {
        {PROC_SUPER_MAGIC, "proc"},       {SYSFS_MAGIC, "sysfs"},
        {DEBUGFS_MAGIC, "debugfs"},       {TRACEFS_MAGIC, "tracefs"},
        {SECURITYFS_MAGIC, "securityfs"}, {CGROUP_SUPER_MAGIC, "cgroup"},
        {CGROUP2_SUPER_MAGIC, "cgroup2"}, {kConfigFsMagic, "configfs"},
        {EFIVARFS_MAGIC, "efivarfs"},     {BPF_FS_MAGIC, "bpf"},
        {PSTOREFS_MAGIC, "pstore"},
    };
    struct statfs info {};
    if (::statfs(source.c_str(), &info) != 0) return {};  // the reading that follows names the cause
    // f_type is a signed type on common Linux platforms, and some magic numbers use the top bit of
    // 32. The cast makes both sides unsigned, so they compare equal even where f_type is 32 bits
    // wide.
    for (const auto& [magic, name] : kKernelFileSystems)
        if (static_cast<unsigned long>(info.f_type) == magic)
            return make_error("{} lies in the kernel's {} file system, not a file to import", source.string(),
                              name);
    return {};
}

Result<ImportResult> import_asset(const fs::path& source, const fs::path& root_given,
                                  const ImportOptions& options) {
    // Checked for every kind of source, even audio, which does not use it.
    if (options.texture_size < 1 || options.texture_size > 8192)
        return make_error("Texture dimension must be 1..=8192");
    std::error_code error;
    // Follows links, so a link to a file imports its target. `error` is not read: a status that
    // cannot be determined counts as not existing and gives the message below.
    const fs::file_status status = fs::status(source, error);
    if (!fs::exists(status) || fs::is_directory(status))
        return make_error("Asset file does not exist: {}", source.string());
    ZEREL_TRY(check_regular_source(source, status));
    ZEREL_TRY(check_kernel_file(source));
    struct stat info;
    if (::stat(source.c_str(), &info) != 0) return last_os_error();
    // 256 × 1024 × 1024 bytes; a source of exactly that size passes. Up to this point nothing in
    // the project has been touched.
    if (static_cast<uint64_t>(info.st_size) > 268435456) return make_error("Source asset exceeds 256 MiB");

    // Every project path below is built from this form, which asset_relative_path needs to find
    // the root as a prefix.
    const fs::path root = normalized_root(root_given);
    const std::string extension = lower_extension(source);
    const std::string name = import_asset_name(source);
    ZEREL_TRY(create_project_folder(root, root / "Assets"));
    const bool audio = is_supported_audio_file(source.native());
    const bool image = is_image_extension(extension);
    const bool model = is_model_source(source);
    if (!audio && !image && !model) {
        // A name without an extension is told so, not shown as a bare ".".
        const std::string format = extension.empty() ? std::string("(no file extension)") : "." + extension;
        return make_error(fmt::runtime(kUnsupportedFormat), format);
    }
    // Held here until the chosen import returns, because the staged files lie in it until they are
    // moved out. It is created only for a supported format.
    const TempDir staging = ZEREL_TRY(start_staging(root));
    if (audio) return import_audio(source, root, name, extension, staging);
    if (image) return import_image(source, root, name, options, staging);
    return import_model(source, root, name, extension, options, staging);
}

// Inside the project, but under a name with a leading dot, which collect_asset_files skips when it
// meets it as an entry. A scan from the project root therefore does not list half-finished
// imports.
fs::path import_staging_folder(const fs::path& root) { return root / ".zerel" / "import"; }

// Goes by the extension alone, in any ASCII case; the content is first judged by the importer.
bool is_model_source(const fs::path& source) {
    const std::string extension = lower_extension(source);
    return extension == "glb" || extension == "gltf" || extension == "obj";
}

}  // namespace zerel
