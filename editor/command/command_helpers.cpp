// The project path gate and the small argument helpers.
#include "editor/command/command_helpers.h"

#include <unordered_set>

#include <unistd.h>

#include <algorithm>
#include <system_error>

#include "core/fs/contained_path.h"
#include "core/os_error.h"
#include "core/scene/project_paths.h"
#include "core/scene/scene.h"
#include "editor/app/editor_app.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Not empty, no NUL, backslash or colon, no root, and no "." or ".." or empty
// component.
bool is_plain_relative(std::string_view text) {
    // The explicit length 3 is needed because the literal begins with NUL; converted as a C string
    // it would be empty and forbid nothing.
    if (text.empty() || text.find_first_of(std::string_view("\0\\:", 3)) != std::string_view::npos)
        return false;
    size_t start = 0;
    while (true) {
        size_t end = text.find('/', start);
        std::string_view component = text.substr(start, end == std::string_view::npos ? end : end - start);
        // An empty component covers three cases at once: a leading slash ("/a"), a doubled one
        // ("a//b") and a trailing one ("a/").
        if (component.empty() || component == "." || component == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

// Looks only at the start of components: "a/.cache/x" matches through "/.", while "a/b.txt"
// doesn't.
bool has_hidden_component(std::string_view text) {
    if (text.starts_with('.')) return true;
    return text.find("/.") != std::string_view::npos;
}

}  // namespace

Result<fs::path> resolve_project_path(const fs::path& project_root, std::string_view text) {
    // The checks on the text alone come first, so a malformed or hidden path is refused before the
    // root is resolved on disk.
    if (!is_plain_relative(text)) return Error("Path must be relative to the project without traversal");
    ZEREL_TRY(check_path_text(text));
    if (has_hidden_component(text)) return Error("Hidden project state is not exposed");
    // The containment check compares against a root with its own symlinks resolved. The returned
    // path starts with that canonical root, but symlinks below it stay as written.
    fs::path root = ZEREL_TRY(canonical_path(project_root));
    fs::path joined = root / fs::path(std::string(text));
    switch (ZEREL_TRY(check_contained(root, joined))) {
        case Containment::Inside:
            return joined;
        case Containment::Escapes:
            return Error("Path escapes the project through a symlink");
        case Containment::NoParent:
            break;
    }
    return Error("Missing path parent");
}

// Tries the paths as given first, which needs no disk access, and resolves symlinks only when that
// finds no common root. With root "/p", "/p/a/b.txt" becomes "a/b.txt"; the root itself becomes
// empty text.
std::string display_project_path(const fs::path& project_root, const fs::path& path) {
    auto relative_text = [](const fs::path& root, const fs::path& target) -> std::optional<std::string> {
        auto [root_end, target_at] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
        // Whole components are compared, not characters, so "/proj2/a" doesn't count as lying
        // inside "/proj".
        if (root_end != root.end()) return std::nullopt;
        std::string text;
        for (auto part = target_at; part != target.end(); ++part) {
            // A trailing separator shows up as an empty last component, which would otherwise add
            // a stray "/".
            if (part->empty()) continue;
            if (!text.empty()) text += '/';
            text += part->string();
        }
        return text;
    };
    if (std::optional<std::string> plain = relative_text(project_root, path)) return *plain;
    std::error_code error;
    fs::path root = fs::weakly_canonical(project_root, error);
    // Skipped when the root failed, because a second successful call would clear `error` and hide
    // that failure.
    fs::path target = error ? fs::path() : fs::weakly_canonical(path, error);
    if (!error) {
        if (std::optional<std::string> canonical = relative_text(root, target)) return *canonical;
    }
    return path.string();
}

Result<std::vector<uint32_t>> parse_entity_ids(const JsonValue& arguments) {
    const JsonMap* fields = arguments.kind() == JsonValue::Kind::kObject ? &arguments.as_object() : nullptr;
    const JsonValue* ids = fields ? fields->find("ids") : nullptr;
    // An array settles the matter even when nothing usable is in it: {"ids": [], "id": 4} is an
    // error, not entity 4. Elements of other kinds are dropped silently, so [3, "x"] gives just 3.
    if (ids && ids->kind() == JsonValue::Kind::kArray) {
        std::vector<uint32_t> list;
        for (const JsonValue& element : ids->as_array()) {
            if (element.kind() == JsonValue::Kind::kUnsigned)
                list.push_back(static_cast<uint32_t>(element.as_unsigned()));
        }
        if (list.empty()) return Error("Give id or ids");
        return list;
    }
    const JsonValue* id = fields ? fields->find("id") : nullptr;
    if (id && id->kind() == JsonValue::Kind::kUnsigned) {
        return std::vector<uint32_t>{static_cast<uint32_t>(id->as_unsigned())};
    }
    return Error("Give id or ids");
}

Result<int> parse_axis(const JsonValue& arguments) {
    const JsonValue* axis =
        arguments.kind() == JsonValue::Kind::kObject ? arguments.as_object().find("axis") : nullptr;
    std::string text = axis && axis->kind() == JsonValue::Kind::kString ? axis->as_string() : "y";
    // Folds only A to Z by hand, so the result doesn't depend on the locale and other bytes pass
    // unchanged.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
    if (text == "x") return 0;
    if (text == "y") return 1;
    if (text == "z") return 2;
    return Error("Axis must be x, y or z");
}

void set_unique_ids(std::vector<uint32_t>& list, std::span<const uint32_t> ids) {
    // A hash set keeps long lists (a select-all of 100,000 entities) linear.
    std::unordered_set<uint32_t> seen;
    seen.reserve(ids.size());
    // The list is emptied before `ids` is read, so `ids` must not be a view of that same list.
    list.clear();
    for (uint32_t id : ids) {
        // insert reports true only for an id not met before: 5, 3, 5 leaves 5, 3.
        if (seen.insert(id).second) list.push_back(id);
    }
}

JsonValue selection_json(std::span<const uint32_t> selection) {
    JsonArray ids;
    bool spawn = false;
    for (uint32_t id : selection) {
        // The player spawn marker shares the selection list with entity ids but is no entity, so
        // it is reported as a flag and kept out of "ids".
        if (id == kPlayerSpawnMarker) {
            spawn = true;
        } else {
            ids.emplace_back(id);
        }
    }
    JsonMap answer;
    // The last selected item is the primary one. A selection of 4 and then the marker gives a null
    // primary, ids [4] and spawn true.
    bool primary = !selection.empty() && selection.back() != kPlayerSpawnMarker;
    answer.insert_or_assign("primary", primary ? JsonValue(selection.back()) : JsonValue());
    answer.insert_or_assign("ids", std::move(ids));
    answer.insert_or_assign("spawn", spawn);
    return answer;
}

void check_referenced_file(ValidationContext& context, std::optional<uint32_t> id, std::string_view path) {
    if (path.empty()) return;
    Result<fs::path> resolved = resolve_project_path(context.project_root, path);
    std::error_code error;
    // A path refused by the gate and a file that can't be examined both fall through to the same
    // issue as an absent file.
    if (resolved && fs::exists(*resolved, error)) return;
    context.issues.push_back({id, "path", "error", fmt::format("Missing project file {}", path)});
}

JsonValue placement_answer(EditorApp& app, const Scene& scene, std::optional<uint32_t> root) {
    JsonArray ids;
    // The old selection goes even when there is no root. With one, only the root is selected; its
    // descendants are listed in the answer alone.
    app.selection.clear();
    if (root) {
        app.selection.push_back(*root);
        const uint32_t roots[] = {*root};
        for (uint32_t id : scene.with_descendants(roots)) ids.emplace_back(id);
    }
    JsonMap answer;
    answer.insert_or_assign("id", root ? JsonValue(*root) : JsonValue());
    answer.insert_or_assign("ids", std::move(ids));
    return JsonValue(std::move(answer));
}

}  // namespace zerel
