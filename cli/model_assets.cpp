// Collecting, ordering and summarising model asset files.
#include "cli/model_assets.h"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/model/model_validation.h"
#include "core/os_error.h"

namespace zerel::cli {

namespace {

namespace fs = std::filesystem;

// Gathers model asset files from files and folders, orders them and measures mesh parts.
// collect_model_assets appends to the caller's list, so several arguments can share one; it does
// not sort, and because directory iteration has no fixed order, callers run sort_paths afterwards.
// The extension test is case-sensitive, and a file named just ".zerelasset" does not pass.
bool has_model_extension(const fs::path& path) {
    std::string name = path.filename().string();
    std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && std::string_view(name).substr(dot + 1) == "zerelasset";
}

// Follows a link: only the path given can be one, links below it are skipped.
bool is_folder(const fs::path& path) {
    std::error_code error;
    fs::file_status status = fs::status(path, error);
    return !error && fs::is_directory(status);
}

// Components in the order paths sort: a root before "." before ".." before
// names; "." after the first component and empty runs are dropped.
std::vector<std::pair<int, std::string_view>> sort_components(const std::string& text) {
    // Each component becomes a rank and its text, and the rank is compared first. "/a//b/." gives
    // (0, ""), (3, "a"), (3, "b"). The views point into `text`, which must outlive the result.
    std::vector<std::pair<int, std::string_view>> out;
    std::string_view rest = text;
    if (!rest.empty() && rest.front() == '/') out.emplace_back(0, "");
    std::size_t start = 0;
    while (start <= rest.size()) {
        std::size_t end = std::min(rest.find('/', start), rest.size());
        std::string_view part = rest.substr(start, end - start);
        if (part == "." && out.empty() && start == 0)
            out.emplace_back(1, part);
        else if (part == "..")
            out.emplace_back(2, part);
        else if (!part.empty() && part != ".")
            out.emplace_back(3, part);
        start = end + 1;
    }
    return out;
}

}  // namespace

Status collect_model_assets(const fs::path& path, std::vector<fs::path>& files) {
    if (!is_folder(path)) {
        if (has_model_extension(path)) files.push_back(path);
        return {};
    }
    std::error_code error;
    fs::directory_iterator entries(path, error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& entry = entries->path();
        if (entry.filename().string().starts_with('.')) continue;
        std::error_code link_error;
        // Must come before the recursive call, whose is_folder follows links and could walk in
        // circles. An entry that cannot be examined is skipped like a link.
        if (entries->is_symlink(link_error) || link_error) continue;
        ZEREL_TRY(collect_model_assets(entry, files));
    }
    if (error) return os_error(error.value()).context(fmt::format("Reading {}", path.string()));
    return {};
}

void sort_paths(std::vector<fs::path>& paths) {
    std::stable_sort(paths.begin(), paths.end(), [](const fs::path& a, const fs::path& b) {
        // Comparing whole strings would put "a.b" before "a/b", because '.' sorts before '/'; by
        // components "a" comes first. The temporary strings live until the comparison ends, so the
        // views stay valid.
        return sort_components(a.string()) < sort_components(b.string());
    });
}

MeshPartSummary mesh_part_summary(const MeshPart& part) {
    Bounds bounds = vertex_bounds(part);
    // Three indices make a triangle: 36 give 12, and an incomplete last group is not counted.
    return {bounds.min, bounds.max, part.indices.size() / 3};
}

}  // namespace zerel::cli
