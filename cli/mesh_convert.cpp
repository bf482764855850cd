// `zerel_cli mesh convert <asset-or-folder>... [--json]`: rewrites model asset
// files in place, binary by default. A file that does not load or encode is
// reported and left as it was; the others are still converted.
#include <sys/stat.h>

#include "cli/commands.h"
#include "cli/model_assets.h"
#include "cli/project_scene.h"
#include "core/model/model_files.h"
#include "core/os_error.h"

namespace zerel::cli {

namespace {

enum class AssetEncoding { Binary, Json };

constexpr std::string_view kUsage = "zerel_cli mesh convert <asset-or-folder>... [--json]";

Result<uint64_t> file_length(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return last_os_error();
    return static_cast<uint64_t>(info.st_size);
}

Status convert(const std::filesystem::path& path, AssetEncoding encoding) {
    ModelAsset asset = ZEREL_TRY(load_model_asset(path));
    // A link named here converts the asset it leads to, as lods does, rather than becoming a copy of it.
    return save_model_asset(asset, saved_file_target(path), encoding == AssetEncoding::Binary)
        .context(fmt::format("Writing model {}", path.string()));
}

}  // namespace

Status cmd_mesh(CommandContext& context) {
    if (context.project != "convert") return make_error("Usage: {}", kUsage);
    AssetEncoding encoding = AssetEncoding::Binary;
    std::vector<std::filesystem::path> files;
    for (const auto& argument : context.rest) {
        if (argument == "--json")
            encoding = AssetEncoding::Json;
        else
            ZEREL_TRY(collect_model_assets(argument, files));
    }
    if (files.empty()) return make_error("No .zerelasset files given; usage: {}", kUsage);
    sort_paths(files);

    uint32_t failed = 0;
    for (const auto& path : files) {
        uint64_t old_size = ZEREL_TRY(file_length(path));
        Status converted = convert(path, encoding);
        if (!converted.ok()) {
            ++failed;
            context.output.err(fmt::format("error: {}\n", converted.error().one_line()));
            continue;
        }
        uint64_t new_size = ZEREL_TRY(file_length(path));
        context.output.out(fmt::format("{}: {} -> {} bytes ({})\n", path.string(), old_size, new_size,
                                       encoding == AssetEncoding::Binary ? "Binary" : "Json"));
    }
    if (failed != 0)
        return make_error("{} of {} mesh files could not be converted; they were left unchanged", failed,
                          files.size());
    return {};
}

}  // namespace zerel::cli
