// The project manifest and the discovery of a start scene.
#include "core/scene/project_manifest.h"

#include <algorithm>
#include <system_error>

#include "core/fs/atomic_write.h"
#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/records/record_engine.h"
#include "core/records/record_json.h"
#include "core/scene/unicode_text.h"
#include "core/utf8.h"

namespace zerel {

namespace {

// Plain-name components only, in the platform's path syntax.
bool is_manifest_path(std::string_view text) {
    // An empty path has no components, so without this test the loop would not run and the text
    // would be accepted.
    if (text.empty()) return false;
    bool first = true;
    for (const auto& part : std::filesystem::path(text)) {
        const std::string name = part.string();
        if (name.empty()) continue;  // a trailing separator
        // A "." is harmless after a name but refused at the front. "Assets/./Props/" yields
        // "Assets", ".", "Props" and an empty part, and passes; "./Assets" fails on its first
        // part.
        if (name == "." && !first) continue;
        if (name == "/" || name == "." || name == "..") return false;
        first = false;
    }
    return true;
}

// Links are followed, so a link to a regular file counts. The error code overload keeps a missing
// or unreadable path from throwing; both simply give false.
bool is_plain_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

// Entries of `folder` with the extension `extension`, smallest path first.
std::optional<std::filesystem::path> smallest_with_extension(const std::filesystem::path& folder,
                                                             std::string_view extension, bool regular_only) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    // A folder that is missing or cannot be opened is treated like one without a match, which lets
    // inference go on to its next choice.
    if (error) return std::nullopt;
    std::optional<std::filesystem::path> best;
    for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
        if (error) break;
        const std::filesystem::path path = it->path();
        const std::string name = path.filename().string();  // the extension is a view into it
        const auto found = path_extension(name);
        // The comparison is case-sensitive and `extension` comes without its dot. A file named
        // just ".csproj" has no extension by path_extension's rule and is skipped.
        if (!found || *found != extension) continue;
        if (regular_only && !is_plain_file(path)) continue;
        // Directory iteration has no specified order, so keeping the smallest path makes the
        // choice the same on every run.
        if (!best || path < *best) best = path;
    }
    return best;
}

}  // namespace

// The table is built on the first call and shared afterwards. ProjectManifest has no place for
// keys other than these six, so loading a file and saving it again does not carry others over. The
// two optional fields are left out of the written text while they are empty.
const RecordTable<ProjectManifest>& record_table(TableOf<ProjectManifest>) {
    static const RecordTable<ProjectManifest> table{
        "ProjectManifest",
        UnlistedKeys::Skip,
        field("version", &ProjectManifest::version),
        field("name", &ProjectManifest::name, Presence::Required),
        field("start_scene", &ProjectManifest::start_scene, Presence::Required),
        field("script_backend", &ProjectManifest::script_backend, Presence::Defaulted,
              OmitWhen::EqualsDefault),
        field("asset_folders", &ProjectManifest::asset_folders),
        field("csharp_project", &ProjectManifest::csharp_project, Presence::Defaulted,
              OmitWhen::EqualsDefault),
    };
    return table;
}

// Stops at the first violation. Loading and saving both run it, but an inferred manifest does not
// pass through it. Only the texts are checked, so a valid manifest can still name files that do
// not exist.
Status ProjectManifest::validate() const {
    if (version != 1) return make_error("{}: unsupported version {}", kManifestFileName, version);
    if (trim_unicode_whitespace(name).empty()) return make_error("{}: name is empty", kManifestFileName);
    auto path_error = [](std::string_view key) {
        return make_error("{}: {} must be a project-relative path without '..'", kManifestFileName, key);
    };
    if (!is_manifest_path(start_scene)) return path_error("start_scene");
    for (const std::string& folder : asset_folders) {
        if (!is_manifest_path(folder)) return path_error("asset_folders");
    }
    if (csharp_project) {
        if (!is_manifest_path(*csharp_project)) return path_error("csharp_project");
        // The suffix match is case-sensitive: "Scripts/Game.csproj" passes and
        // "Scripts/Game.CSPROJ" is refused.
        if (!csharp_project->ends_with(".csproj"))
            return make_error("{}: csharp_project must name a .csproj file", kManifestFileName);
    }
    return {};
}

// Joins the names in manifest order without touching the disk or resolving links;
// contained_asset_folders does that filtering. Joining with an absolute path would discard the
// root, so this relies on the entries being relative, as validate() requires.
std::vector<std::filesystem::path> ProjectManifest::asset_folder_paths(
    const std::filesystem::path& root) const {
    std::vector<std::filesystem::path> paths;
    for (const std::string& folder : asset_folders) paths.push_back(root / folder);
    return paths;
}

std::optional<std::filesystem::path> ProjectManifest::csharp_project_path(
    const std::filesystem::path& root) const {
    if (!csharp_project) return std::nullopt;
    std::filesystem::path path = root / *csharp_project;
    if (!is_plain_file(path)) return std::nullopt;
    return path;
}

// Only computes the path; the assembly need not exist. "Scripts/Game.csproj" has the stem "Game"
// and gives ".zerel/scripts/Game.dll" below the root. The script backend plays no part in the
// choice.
std::filesystem::path ProjectManifest::scripts_assembly_path(const std::filesystem::path& root) const {
    std::string stem = "Sandbox";
    if (csharp_project) {
        const std::string found = std::filesystem::path(*csharp_project).stem().string();
        if (!found.empty()) stem = found;
    }
    return root / ".zerel" / "scripts" / (stem + ".dll");
}

// There are three outcomes to tell apart: an error, success with an empty optional when there is
// no manifest file, and success with a validated manifest. Callers must test the result first and
// the optional second.
Result<std::optional<ProjectManifest>> load_project_manifest(const std::filesystem::path& root) {
    const std::filesystem::path path = root / kManifestFileName;
    if (!is_plain_file(path)) return std::optional<ProjectManifest>();
    const std::string text = ZEREL_TRY(read_file_limited(path, kProjectTextLimit));
    // The encoding is checked before parsing, so the parser and the name check in validate() work
    // on well-formed text.
    if (!is_valid_utf8(text)) return make_error("{} is not valid UTF-8", path.string());
    ProjectManifest manifest =
        ZEREL_TRY_CONTEXT(fmt::format("Reading {}", path.string()), read_record_text<ProjectManifest>(text));
    ZEREL_TRY(manifest.validate());
    return std::optional<ProjectManifest>(std::move(manifest));
}

std::string manifest_text(const ProjectManifest& manifest) {
    std::string out;
    JsonWriter writer(out, JsonLayout::kPretty);
    write_record(writer, manifest);
    out.push_back('\n');
    return out;
}

Status save_project_manifest(const ProjectManifest& manifest, const std::filesystem::path& root) {
    // Validation comes before any writing, so a refused manifest leaves the existing file as it
    // was.
    ZEREL_TRY(manifest.validate());
    const std::filesystem::path path = root / kManifestFileName;
    return write_file_atomically(path, manifest_text(manifest), kSharedTempName)
        .context(fmt::format("Writing {}", path.string()));
}

ProjectManifest infer_project_manifest(const std::filesystem::path& root) {
    ProjectManifest manifest;
    std::error_code error;
    // Resolving the root first turns a path such as "." into the real folder, whose name can then
    // serve as the project name. If that fails, the path is used as given.
    std::filesystem::path canonical = std::filesystem::canonical(root, error);
    if (error) canonical = root;
    std::string name = canonical.filename().string();
    // A path ending in a separator has an empty file name: "/games/demo/" needs its parent path,
    // "/games/demo", to yield "demo". The relative-path test leaves out a bare "/", which has no
    // name to find.
    if (name.empty() && canonical.has_relative_path()) name = canonical.parent_path().filename().string();
    manifest.name = name.empty() || name == "." || name == ".." ? "Game" : name;

    std::optional<std::filesystem::path> csharp;
    // Sandbox.csproj wins even when another project sorts before it: with Alpha.csproj beside it,
    // Sandbox.csproj is still taken. The search runs only when it is absent.
    if (is_plain_file(root / "Scripts" / "Sandbox.csproj")) {
        csharp = root / "Scripts" / "Sandbox.csproj";
    } else {
        csharp = smallest_with_extension(root / "Scripts", "csproj", true);
    }
    if (csharp) {
        // C# is preferred when both kinds of scripts are present. The path is stored relative to
        // the root because validate() accepts no absolute one. With neither kind, the backend
        // stays empty.
        manifest.csharp_project = project_relative_string(root, *csharp);
        manifest.script_backend = ScriptBackend::Csharp;
    } else if (is_plain_file(root / "RustScripts" / "Cargo.toml")) {
        manifest.script_backend = ScriptBackend::Rust;
    }
    // A path comes back even when no scene exists, so the start scene of an inferred manifest may
    // name a missing file.
    manifest.start_scene = project_relative_string(root, discover_start_scene(root));
    return manifest;
}

LoadedManifest load_or_infer_project(const std::filesystem::path& root) {
    Result<std::optional<ProjectManifest>> loaded = load_project_manifest(root);
    // The first test asks whether loading succeeded, the second whether a manifest was there. A
    // missing manifest therefore falls through to inference without a warning, while a broken one
    // adds the reason below.
    if (loaded && *loaded) return {std::move(**loaded), std::nullopt};
    LoadedManifest inferred{infer_project_manifest(root), std::nullopt};
    if (!loaded) {
        inferred.warning = fmt::format("{}; using the folder layout instead", loaded.error().one_line());
    }
    return inferred;
}

std::vector<std::filesystem::path> contained_asset_folders(const ProjectManifest& manifest,
                                                           const std::filesystem::path& root,
                                                           std::vector<std::string>* warnings) {
    // A root that does not exist holds nothing to read or warn about.
    if (!canonical_path(root).ok()) return manifest.asset_folder_paths(root);
    std::vector<std::filesystem::path> folders;
    for (const std::filesystem::path& folder : manifest.asset_folder_paths(root)) {
        // Folders that pass keep their manifest order. One that fails is left out even when the
        // caller passes no warning list.
        const Status inside = check_inside_project(root, folder);
        if (inside.ok()) {
            folders.push_back(folder);
        } else if (warnings != nullptr) {
            warnings->push_back(fmt::format("{}: asset folder {}; it is not read", kManifestFileName,
                                            inside.error().one_line()));
        }
    }
    return folders;
}

bool is_project_folder(const std::filesystem::path& folder) {
    std::error_code error;
    if (std::filesystem::is_directory(folder / "Scenes", error)) return true;
    // This call sets `error` afresh, so a failure left over from the "Scenes" test does not affect
    // the result below.
    std::filesystem::file_status manifest = std::filesystem::status(folder / kManifestFileName, error);
    return !error && std::filesystem::exists(manifest) && !std::filesystem::is_directory(manifest);
}

std::string not_a_project_message(const std::filesystem::path& folder) {
    return fmt::format("{} is not a ZEREL project: it has no Scenes directory or {}", folder.string(),
                       kManifestFileName);
}

std::vector<std::string> project_load_warnings(const std::filesystem::path& root) {
    LoadedManifest loaded = load_or_infer_project(root);
    std::vector<std::string> warnings;
    if (loaded.warning) warnings.push_back(std::move(*loaded.warning));
    // Called only for the warnings it appends; the returned folders are not needed. If the
    // manifest failed to load, the folders checked are the default ones of the inferred manifest,
    // and its warning stays first in the list.
    contained_asset_folders(loaded.manifest, root, &warnings);
    return warnings;
}

std::filesystem::path discover_start_scene(const std::filesystem::path& root) {
    const std::filesystem::path scenes = root / "Scenes";
    for (const char* name :
         {"first_person.zerel", "first_person.prail", "playground.zerel", "playground.prail"}) {
        std::error_code error;
        // The status is that of the entry itself, without following links, so a link whose target
        // is missing still counts as present and is chosen. An entry whose status cannot be read
        // is passed over.
        if (std::filesystem::symlink_status(scenes / name, error).type() !=
                std::filesystem::file_type::not_found &&
            !error)
            return scenes / name;
    }
    // Regular files are not demanded here, so any entry with this extension qualifies.
    if (auto found = smallest_with_extension(scenes, "zerel", false)) return *found;
    return scenes / "first_person.zerel";
}

}  // namespace zerel
