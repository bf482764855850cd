// Reading and writing the per-user files.
#include "editor/app/user_config.h"

#include <functional>
#include <string_view>
#include <system_error>

#include "core/config_dir.h"
#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/utf8.h"
#include "editor/app/project_folder.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// This file holds a single path, while the other three hold one entry per line, newest first,
// because put_first_line writes the new entry ahead of the old ones.
constexpr char kLastProject[] = "last-project";
constexpr char kRecentProjects[] = "recent-projects";
constexpr char kRecentScenes[] = "recent-scenes";
constexpr char kPaletteRecent[] = "palette-recent";

// The whole file as UTF-8 text; none when it is missing, unreadable or not text.
std::optional<std::string> read_config_text(const char* name) {
    // No configuration path reads the same as no file, so callers need only one "nothing
    // remembered" case.
    std::optional<fs::path> path = config_dir(name);
    if (!path) return std::nullopt;
    Result<std::string> text = read_file_limited(*path, kProjectTextLimit);
    if (!text.ok() || !is_valid_utf8(*text)) return std::nullopt;
    return std::move(text).value();
}

// Lines split at LF with a CR before it removed; a last line without LF counts.
std::vector<std::string> split_lines(std::string_view text) {
    // Empty lines in the middle are kept: "a\r\n\nb" gives "a", "" and "b". Callers that do not
    // want them filter them out.
    std::vector<std::string> lines;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A CR counts as part of the line ending only when an LF follows it, so a last line "b\r"
        // without LF keeps its CR.
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        // Needed to end the loop: npos + 1 wraps to 0, so remove_prefix would take nothing off and
        // the same line would be added again without end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

// The limit counts accepted entries, not lines read. With 12 lines of which 3 are rejected, all 9
// others are returned, so vanished projects or scenes do not use up places.
std::vector<fs::path> load_path_list(const char* name, const std::function<bool(const fs::path&)>& keep) {
    std::vector<fs::path> kept;
    std::optional<std::string> text = read_config_text(name);
    if (!text) return kept;
    for (const std::string& line : split_lines(*text)) {
        if (kept.size() >= kRecentCapacity) break;
        fs::path path(line);
        if (keep(path)) kept.push_back(std::move(path));
    }
    return kept;
}

// Puts `first` at the front of the per-user list `name` as the file holds it now, not as this
// editor read it at start (another editor may have changed it since), followed by the file's other
// lines that `keep` accepts, at most `capacity` in all. The list written, or none when the file
// could not be changed.
std::optional<std::vector<std::string>> put_first_line(const char* name, const std::string& first,
                                                       size_t capacity,
                                                       const std::function<bool(const std::string&)>& keep) {
    // `first` takes a place without being passed to `keep`, so `keep` itself must reject a line
    // equal to it or the entry appears twice. With a capacity of 8, at most 7 old lines follow.
    std::vector<std::string> lines{first};
    Status changed = update_config_file(name, kProjectTextLimit, kSharedTempName,
                                        [&](std::string text) -> Result<std::optional<std::string>> {
                                            // Contents that are not UTF-8 contribute no lines; the
                                            // file is then rewritten with `first` alone.
                                            if (is_valid_utf8(text))
                                                for (std::string& line : split_lines(text)) {
                                                    if (lines.size() >= capacity) break;
                                                    if (!line.empty() && keep(line))
                                                        lines.push_back(std::move(line));
                                                }
                                            std::string written;
                                            for (const std::string& line : lines) written += line + "\n";
                                            return std::optional<std::string>(std::move(written));
                                        });
    // The merged lines are dropped on failure because they do not match the file; callers then
    // update their own list in memory.
    if (!changed.ok()) return std::nullopt;
    return lines;
}

// The same for a list of paths: `first` is left out of the rest by `paths_equal`.
std::optional<std::vector<fs::path>> put_first_path(const char* name, const fs::path& first,
                                                    const std::function<bool(const fs::path&)>& keep) {
    // read_config_text rejects a whole file for one invalid byte sequence, so writing such a path
    // would make every other entry of the list unreadable too.
    if (!is_valid_utf8(first.native())) return std::nullopt;
    // The comparison with `first` comes before `keep`, so the check on disk is skipped for the
    // duplicate. Entries that `keep` rejects are thereby removed from the file, not just hidden
    // from the result.
    std::optional<std::vector<std::string>> lines = put_first_line(
        name, first.native(), kRecentCapacity,
        [&](const std::string& line) { return !paths_equal(fs::path(line), first) && keep(fs::path(line)); });
    if (!lines) return std::nullopt;
    return std::vector<fs::path>(lines->begin(), lines->end());
}

bool write_config_text(const char* name, std::string_view text) {
    std::optional<fs::path> path = config_dir(name);
    if (!path) return false;
    std::error_code error;
    // The folder may not exist yet. One that already exists is not an error here, so this can run
    // before each write.
    fs::create_directories(path->parent_path(), error);
    if (error) return false;
    return write_file_atomically(*path, text, kSharedTempName).ok();
}

// The error_code overload makes a path that cannot be examined count as not a file instead of
// throwing, so one bad entry does not stop a list from loading.
bool is_existing_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

std::optional<fs::path> load_last_project() {
    std::optional<std::string> text = read_config_text(kLastProject);
    if (!text) return std::nullopt;
    while (text->ends_with('\n')) text->pop_back();
    // Line ends were stripped first, since an LF left at the end would become part of the folder's
    // name. remember_project writes the path without one, but an edited file may have it.
    fs::path project(*text);
    if (text->empty() || !is_project_folder(project)) return std::nullopt;
    return project;
}

std::vector<fs::path> load_recent_projects() { return load_path_list(kRecentProjects, is_project_folder); }

std::vector<fs::path> load_recent_scenes() { return load_path_list(kRecentScenes, is_existing_file); }

std::vector<std::string> load_palette_recent() {
    std::optional<std::string> text = read_config_text(kPaletteRecent);
    if (!text) return {};
    std::vector<std::string> keys;
    for (std::string& line : split_lines(*text)) {
        if (keys.size() == kPaletteRecentCapacity) break;
        if (!line.empty()) keys.push_back(std::move(line));
    }
    return keys;
}

// Both files must be written for the merged list from disk to be returned. If last-project cannot
// be written, recent-projects is left untouched and the list is built in memory instead.
std::vector<fs::path> remember_project(const fs::path& project) {
    if (config_dir(kLastProject) && is_valid_utf8(project.native()) &&
        write_config_text(kLastProject, project.native()))
        if (auto written = put_first_path(kRecentProjects, project, is_project_folder)) return *written;
    // The fallback gives the order the file would have had, with the project first and its older
    // mention skipped, but writes nothing.
    std::vector<fs::path> list{project};
    for (fs::path& entry : load_recent_projects()) {
        if (list.size() >= kRecentCapacity) break;
        if (!paths_equal(entry, project)) list.push_back(std::move(entry));
    }
    return list;
}

void remember_recent_scene(std::vector<fs::path>& recent_scenes, const fs::path& scene) {
    std::error_code error;
    // Resolving links and ".." gives one scene reached by two routes a single entry. canonical
    // fails for a path that does not exist, and then the path is kept as given.
    fs::path entry = fs::canonical(scene, error);
    if (error) entry = scene;
    // On success the caller's list is replaced, not merged: scenes another editor added appear,
    // and entries that were only in memory go.
    if (auto written = put_first_path(kRecentScenes, entry, is_existing_file)) {
        recent_scenes = std::move(*written);
        return;
    }
    // When the file could not be changed, the same move to the front is made on the caller's list:
    // erase first, then insert, so the scene is held once.
    std::erase_if(recent_scenes, [&](const fs::path& path) { return paths_equal(path, entry); });
    recent_scenes.insert(recent_scenes.begin(), entry);
    if (recent_scenes.size() > kRecentCapacity) recent_scenes.resize(kRecentCapacity);
}

bool remember_palette_key(std::vector<std::string>& recent, const std::string& key) {
    // Only the key itself is filtered out. Old keys are not checked against the existing commands,
    // so the history can hold keys that no longer name one.
    std::optional<std::vector<std::string>> written = put_first_line(
        kPaletteRecent, key, kPaletteRecentCapacity, [&](const std::string& line) { return line != key; });
    if (written) {
        recent = std::move(*written);
        return true;
    }
    record_palette_recent(recent, key);
    return false;
}

void record_palette_recent(std::vector<std::string>& recent, const std::string& key) {
    // Erasing before inserting makes a repeated key move rather than double: {a, b, c} with c
    // becomes {c, a, b}. A new key on a full list of 8 pushes the last one out.
    std::erase(recent, key);
    recent.insert(recent.begin(), key);
    if (recent.size() > kPaletteRecentCapacity) recent.resize(kPaletteRecentCapacity);
}

// Keeps the order of the given list. Paths are compared with paths_equal, the same test that keeps
// duplicates out when the lists are written.
std::vector<fs::path> recent_project_entries(const std::vector<fs::path>& recent_projects,
                                             const fs::path& project_root) {
    std::vector<fs::path> entries;
    for (const fs::path& path : recent_projects)
        if (!paths_equal(path, project_root)) entries.push_back(path);
    return entries;
}

}  // namespace zerel::editor
