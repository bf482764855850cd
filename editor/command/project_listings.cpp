// The bodies of the project listings: asset.list, project.list_files,
// scene.list and project.read_file.
#include <fmt/format.h>

#include <algorithm>

#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/utf8.h"
#include "editor/app/editor_app.h"
#include "editor/app/project_files.h"
#include "editor/command/argument_readers.h"
#include "editor/command/command_handlers.h"
#include "editor/command/command_helpers.h"
#include "editor/command/query_builders.h"

namespace zerel {

namespace {

// Answers read-only questions about the project folder: its assets, its files, its scenes and the
// text of one file. The asset and file listings gather paths and hand them to page_of_paths, which
// turns them into JSON and lets paginate_list cut out the page the arguments ask for; the scene
// listing returns all its entries at once. Reading a file resolves the path inside the project
// first, then checks the type, the size and the encoding before any text goes out.
JsonValue page_of_paths(std::span<const std::string> paths, const JsonValue& arguments) {
    JsonArray list;
    list.reserve(paths.size());
    for (const std::string& path : paths) list.emplace_back(path);
    return paginate_list(std::move(list), arguments);
}

}  // namespace

Result<JsonValue> asset_list_handler(EditorApp& app, const JsonValue& arguments) {
    // Scanned again on each call, so files added outside the editor show up.
    editor::scan_project_tree(app);
    return page_of_paths(app.project_tree.asset_files, arguments);
}

Result<JsonValue> project_list_files_handler(EditorApp& app, const JsonValue& arguments) {
    std::vector<std::string> files;
    ZEREL_TRY(editor::list_project_files(app.project_root, app.project_root, 0, files));
    // Folder iteration has no set order; without the sort, two calls for different pages could
    // repeat or miss a file.
    std::sort(files.begin(), files.end());
    return page_of_paths(files, arguments);
}

Result<JsonValue> scene_list_handler(EditorApp& app, const JsonValue&) {
    editor::scan_project_tree(app);
    JsonArray scenes;
    for (const std::filesystem::path& file : app.project_tree.scene_files) {
        std::error_code error;
        const std::filesystem::path relative = file.lexically_relative(app.project_root);
        // The comparison is on path text alone. With root /work/game, a scene at /work/other/a
        // gives ../other/a and is skipped; an empty result means no relative path exists.
        if (relative.empty() || *relative.begin() == "..") continue;
        scenes.emplace_back(relative.generic_string());
    }
    JsonMap answer;
    answer.insert_or_assign("scenes", std::move(scenes));
    return JsonValue(std::move(answer));
}

Result<JsonValue> project_read_file_handler(EditorApp& app, const JsonValue& arguments) {
    // A missing `path` becomes empty text and is left to resolve_project_path to judge.
    const std::string path(optional_text(arguments, "path").value_or(""));
    const std::filesystem::path resolved = ZEREL_TRY(resolve_project_path(app.project_root, path));
    const std::filesystem::path root = ZEREL_TRY(canonical_path(app.project_root));
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(resolved, error);
    // A missing file passes this test and fails at the read below.
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status))
        return make_error("{} is not a regular file", path);
    // Opened without following a final link and refused unless it is a
    // regular file, so a FIFO never blocks the UI thread.
    std::string text =
        ZEREL_TRY(read_file_inside(root, resolved, kProjectTextLimit, Error("Text file exceeds 1 MiB"),
                                   Error("Path escapes the project through a symlink")));
    // The text is returned inside JSON, which has to be valid Unicode.
    if (!is_valid_utf8(text)) return make_error("{} is not valid UTF-8", path);
    JsonMap answer;
    // Gives back the path as it was asked for, not the resolved one.
    answer.insert_or_assign("path", path);
    answer.insert_or_assign("text", std::move(text));
    return JsonValue(std::move(answer));
}

}  // namespace zerel
