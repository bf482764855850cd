// The project tree scan and the operations on the folder tree.
//
// Contents: file lists · the project walk · building, ordering and looking
// up the tree · asset counts and search.
#include "editor/app/project_tree.h"

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <system_error>

#include "assets/lib/asset_paths.h"
#include "core/scene/project_manifest.h"
#include "core/utf8.h"
#include "editor/app/asset_kind.h"

namespace zerel::editor {

namespace fs = std::filesystem;

// ---- File lists ------------------------------------------------------------

namespace {

// The text after the last "." of the file name, unless that dot comes first.
std::optional<std::string> file_extension(const fs::path& path) {
    std::string name = path.filename().native();
    size_t dot = name.rfind('.');
    // "a.tar.gz" gives "gz" and "a." gives an empty extension, while ".rs" and "Makefile" give
    // none.
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    return name.substr(dot + 1);
}

// The entries of `folder` whose extension `accept` takes. Links are skipped, so that nothing saved
// through one lands outside the project; other folders are kept only with `folders`.
template <typename Accept>
std::vector<fs::path> list_folder_files(const fs::path& folder, bool folders, Accept accept) {
    std::vector<fs::path> found;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // A missing or unreadable folder gives an empty list, so a project without it still scans.
    if (error) return found;
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) break;
        std::optional<std::string> extension = file_extension(it->path());
        // The name is tested first, so the status is asked for accepted entries only.
        if (!extension || !accept(*extension)) continue;
        // A separate error code keeps a failed status lookup from being mixed up with the state of
        // the iteration.
        std::error_code kind_error;
        const fs::file_status status = it->symlink_status(kind_error);
        if (kind_error || fs::is_symlink(status)) continue;
        if (fs::is_regular_file(status) || (folders && fs::is_directory(status)))
            found.push_back(folder / it->path().filename());
    }
    return found;
}

// Every ".rs" file below the folder; links are skipped, so a script saved
// through one can never land outside the project.
void collect_rust_scripts(const fs::path& source_folder, std::vector<fs::path>& files) {
    // An explicit stack replaces recursion. The folder pushed last is read first, so the order of
    // the result means nothing until scan_project sorts it.
    std::vector<fs::path> stack{source_folder};
    while (!stack.empty()) {
        fs::path folder = std::move(stack.back());
        stack.pop_back();
        std::error_code error;
        fs::directory_iterator it(folder, error);
        if (error) continue;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) break;
            fs::file_status status = it->symlink_status(error);
            // The increment that follows overwrites the error, so one unreadable entry is skipped
            // and the rest of the folder is still read.
            if (error) continue;
            if (fs::is_symlink(status)) continue;
            if (fs::is_directory(status)) {
                stack.push_back(it->path());
            } else if (file_extension(it->path()) == "rs") {
                files.push_back(it->path());
            }
        }
    }
}

}  // namespace

std::vector<fs::path> list_cs_files(const fs::path& folder) {
    // A folder named "x.cs" is listed too: the listing looks at names only.
    return list_folder_files(folder, true, [](const std::string& extension) { return extension == "cs"; });
}

std::vector<fs::path> list_scene_files(const fs::path& folder) {
    // A folder named "x.zerel" is no scene: opening it could only fail.
    return list_folder_files(folder, false, [](const std::string& extension) {
        // The match is exact, so an upper-case extension is not listed.
        return extension == "zerel" || extension == "prail";
    });
}

// Folds ASCII letters only, so "a.png" comes before "B.png". Names that differ just in case
// compare as equal, which is why callers that need a settled order use a stable sort.
bool file_name_order(std::string_view a, std::string_view b) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
        // Compared as unsigned bytes, so the bytes of non-ASCII UTF-8 characters sort after ASCII
        // whether or not char is signed.
        return static_cast<unsigned char>(lower(x)) < static_cast<unsigned char>(lower(y));
    });
}

bool script_path_order(const fs::path& a, const fs::path& b) {
    bool a_lib = a.filename() == "lib.rs";
    bool b_lib = b.filename() == "lib.rs";
    // Puts "lib.rs" ahead of other files. Two files of that name in different folders fall through
    // to the path comparison, which keeps the ordering strict.
    if (a_lib != b_lib) return a_lib;
    return a < b;
}

// ---- The project walk --------------------------------------------------------

namespace {

// Applies to folders only: walk_project still lists a plain file with one of these names.
constexpr std::array<std::string_view, 5> kUnenteredFolders{"bin", "obj", "target", "__pycache__",
                                                            "node_modules"};

bool unentered_folder(std::string_view name) {
    if (name.starts_with('.')) return true;
    return std::find(kUnenteredFolders.begin(), kUnenteredFolders.end(), name) != kUnenteredFolders.end();
}

// A folder waiting to be read. relative is the prefix for its entries, empty for the root, and
// depth counts the steps below the root.
struct WalkFolder {
    fs::path path;
    std::string relative;
    size_t depth = 0;
};

// Project-relative texts, folders with a trailing "/", in walk order.
std::vector<std::string> walk_project(const fs::path& root, const ProjectScanLimits& limits) {
    std::vector<std::string> entries;
    std::vector<WalkFolder> stack{{root, "", 0}};
    while (!stack.empty()) {
        WalkFolder folder = std::move(stack.back());
        stack.pop_back();
        std::error_code error;
        fs::directory_iterator it(folder.path, error);
        // An unreadable folder keeps the entry its parent already added and shows up empty in the
        // tree.
        if (error) continue;
        for (; it != fs::directory_iterator(); it.increment(error)) {
            if (error) break;
            fs::file_status status = it->symlink_status(error);
            if (error || fs::is_symlink(status)) continue;
            std::string name = it->path().filename().native();
            // For a folder this leaves out its whole subtree, so the tree texts are valid UTF-8.
            if (!is_valid_utf8(name)) continue;
            std::string relative = folder.relative.empty() ? name : folder.relative + "/" + name;
            if (!fs::is_directory(status)) {
                if (name.starts_with('.')) continue;
                entries.push_back(std::move(relative));
                // Folder entries count towards the limit too. Reaching it ends the walk with what
                // was gathered so far, not with an error.
                if (entries.size() >= limits.entries) return entries;
                continue;
            }
            if (unentered_folder(name)) continue;
            // Only the top-level folder is left out; a "Builds" folder further down is walked like
            // others.
            if (folder.depth == 0 && name == "Builds") continue;
            // With a depth limit of 2, the files of a folder at depth 2 are listed, but its
            // subfolders are neither listed nor entered.
            if (folder.depth >= limits.depth) continue;
            // Builds its own text before relative is moved into the stack on the next line; the
            // other order would add an empty name.
            entries.push_back(relative + "/");
            stack.push_back({it->path(), std::move(relative), folder.depth + 1});
        }
    }
    return entries;
}

// Finds or creates the child. push_back may move the siblings, so a returned reference holds only
// until the next child is added to the same node. build_tree respects this by starting from the
// root for each entry.
FolderNode& child_named(FolderNode& node, std::string_view name,
                        const std::vector<std::string>& asset_folders) {
    for (FolderNode& child : node.folders)
        if (child.name == name) return child;
    FolderNode child;
    child.name = std::string(name);
    child.path = node.path.empty() ? child.name : node.path + "/" + child.name;
    // The role depends on the full path, so it is set once here when the node is created.
    child.role = classify_project_folder(child.path, asset_folders);
    node.folders.push_back(std::move(child));
    return node.folders.back();
}

// Turns the flat texts into nested nodes. "Art/Rocks/" creates "Art" and "Rocks" below it, and
// "Art/a.png" is stored in the files of "Art". Missing parents are created on the way, so the
// entries may come in any order.
FolderNode build_tree(const std::vector<std::string>& entries,
                      const std::vector<std::string>& asset_folders) {
    FolderNode root;
    for (const std::string& entry : entries) {
        bool is_folder = entry.ends_with('/');
        std::string_view text = entry;
        while (text.ends_with('/')) text.remove_suffix(1);
        FolderNode* node = &root;
        while (true) {
            size_t slash = text.find('/');
            std::string_view component = text.substr(0, slash);
            bool last = slash == std::string_view::npos;
            if (last && !is_folder) {
                // The whole relative path is stored, not just the name; the search in
                // collect_filtered_assets matches against it.
                node->files.push_back(entry);
                break;
            }
            node = &child_named(*node, component, asset_folders);
            if (last) break;
            text.remove_prefix(slash + 1);
        }
    }
    return root;
}

// A manifest that cannot be loaded is treated like an absent one: the folders are inferred and the
// scan goes on.
std::vector<std::string> manifest_asset_folders(const fs::path& root) {
    Result<std::optional<ProjectManifest>> loaded = load_project_manifest(root);
    if (loaded.ok() && loaded->has_value()) return (*loaded)->asset_folders;
    return infer_project_manifest(root).asset_folders;
}

}  // namespace

// Collects everything into a separate ProjectScan and changes no ProjectTree; install_project_scan
// moves the result into one. A failure in the asset listing is recorded as text and does not stop
// the other parts.
ProjectScan scan_project(const fs::path& root, const ProjectScanLimits& limits) {
    ProjectScan scan;
    scan.script_files = list_cs_files(root / "Scripts");
    collect_rust_scripts(root / "RustScripts" / "src", scan.script_files);
    scan.scene_files = list_scene_files(root / "Scenes");
    // C# and Rust scripts share one list and are sorted together by path, since directory order is
    // unspecified.
    std::stable_sort(scan.script_files.begin(), scan.script_files.end());
    std::stable_sort(scan.scene_files.begin(), scan.scene_files.end());

    Result<AssetScan> assets = scan_project_assets(root);
    if (assets.ok()) {
        scan.asset_files = std::move(assets->files);
        for (const std::string& skipped : assets->skipped)
            scan.asset_skips.push_back(
                fmt::format("Listing assets: skipped {}: its name is not UTF-8", skipped));
    } else {
        // asset_files stays unset here, which tells install_project_scan to keep the previous
        // list. An empty list would instead clear it.
        scan.asset_error = "Listing assets: " + assets.error().one_line();
    }

    std::vector<std::string> entries = walk_project(root, limits);
    scan.folder_tree = build_tree(entries, manifest_asset_folders(root));
    // Must wait until the tree is complete, because it sorts the nodes and adds up the totals.
    finish_asset_tree(scan.folder_tree);
    return scan;
}

// Replaces the lists and the tree first, then checks the selection against them, so a selected
// folder or file that has disappeared does not stay selected.
void install_project_scan(ProjectTree& tree, ProjectScan scan, const fs::path& root) {
    tree.script_files = std::move(scan.script_files);
    tree.scene_files = std::move(scan.scene_files);
    if (scan.asset_files) tree.asset_files = std::move(*scan.asset_files);
    tree.folder_tree = std::move(scan.folder_tree);
    tree.asset_skips = std::move(scan.asset_skips);
    // Goes up with every installed scan, so a changed number shows that the contents were
    // replaced.
    ++tree.scan_generation;
    // An empty selection finds the root and so stays as it is.
    if (!find_asset_folder(tree.folder_tree, tree.selected_folder)) tree.selected_folder.clear();
    if (tree.selected_asset) {
        std::error_code error;
        // A failed lookup returns false as well, so a file that cannot be examined is deselected.
        if (!fs::is_regular_file(root / *tree.selected_asset, error)) tree.selected_asset.reset();
    }
}

// ---- Roles, order and lookup -----------------------------------------------------

std::string_view asset_filter_label(AssetFilter filter) {
    static constexpr std::array<std::string_view, 6> kLabels{"All assets", "Textures", "Models",
                                                             "Audio",      "Effects",  "Other files"};
    // The filter's numeric value is the index, so the labels must stay in the order of the
    // enumerators.
    return kLabels[static_cast<size_t>(filter)];
}

// The manifest's asset folders are tested before the fixed names, so a "Scripts" folder listed
// there becomes Asset. The root is not classified here; only child_named calls this, with a
// non-empty path.
FolderKind classify_project_folder(std::string_view path, const std::vector<std::string>& asset_folders) {
    for (std::string_view folder : asset_folders) {
        while (folder.starts_with('/')) folder.remove_prefix(1);
        while (folder.ends_with('/')) folder.remove_suffix(1);
        auto starts_with_folder = [](std::string_view text, std::string_view prefix) {
            // The "/" after the prefix keeps "Art" from matching "Artists".
            return text.size() > prefix.size() && text.starts_with(prefix) && text[prefix.size()] == '/';
        };
        // Parents of an asset folder count too. With "Content/Art" listed, "Content",
        // "Content/Art" and "Content/Art/Rocks" are all Asset, but "Content/Music" is not. A
        // listed folder that is empty after trimming matches nothing.
        if (path == folder || starts_with_folder(path, folder) || starts_with_folder(folder, path))
            return FolderKind::Asset;
    }
    // Only the first component decides, so "Scripts/AI" has the same role as "Scripts".
    std::string_view first = path.substr(0, path.find('/'));
    if (first == "Scenes") return FolderKind::Scenes;
    if (first == "Scripts" || first == "RustScripts") return FolderKind::Scripts;
    if (first == "Builds") return FolderKind::Builds;
    return FolderKind::Other;
}

// Sorts each level and returns the number of files in the whole subtree. Files of one folder share
// their prefix, so comparing full paths orders them by name.
uint64_t finish_asset_tree(FolderNode& folder) {
    std::stable_sort(folder.files.begin(), folder.files.end(),
                     [](const std::string& a, const std::string& b) { return file_name_order(a, b); });
    std::stable_sort(folder.folders.begin(), folder.folders.end(),
                     [](const FolderNode& a, const FolderNode& b) {
                         // Relies on the order of the FolderKind enumerators: roles up to Scripts
                         // come before the rest, and names decide within each group. A new
                         // enumerator must be placed with this in mind.
                         bool a_read = a.role <= FolderKind::Scripts;
                         bool b_read = b.role <= FolderKind::Scripts;
                         if (a_read != b_read) return a_read;
                         return file_name_order(a.name, b.name);
                     });
    folder.total = folder.files.size();
    for (FolderNode& child : folder.folders) folder.total += finish_asset_tree(child);
    return folder.total;
}

// Follows the path one component at a time with exact, case-sensitive names. A trailing "/" leaves
// an empty last piece, which matches no child and gives null. The pointer refers into the tree and
// must not be kept once the tree is replaced.
const FolderNode* find_asset_folder(const FolderNode& root, std::string_view path) {
    if (path.empty()) return &root;
    const FolderNode* node = &root;
    while (true) {
        size_t slash = path.find('/');
        std::string_view piece = path.substr(0, slash);
        const FolderNode* next = nullptr;
        for (const FolderNode& child : node->folders) {
            if (child.name == piece) {
                next = &child;
                break;
            }
        }
        if (!next) return nullptr;
        if (slash == std::string_view::npos) return next;
        node = next;
        path.remove_prefix(slash + 1);
    }
}

// ---- Counts and search ----------------------------------------------------------

namespace {

// Two cases compare by enumerator order: All takes kinds up to Prefab, and OtherFiles takes those
// from Scene on. Reordering AssetKind would change what both let through.
bool admits(AssetFilter filter, AssetKind kind) {
    switch (filter) {
        case AssetFilter::All:
            return kind <= AssetKind::Prefab;
        case AssetFilter::Textures:
            return kind == AssetKind::Image;
        case AssetFilter::Models:
            return kind == AssetKind::ModelAsset || kind == AssetKind::SourceModel ||
                   kind == AssetKind::Prefab;
        case AssetFilter::Audio:
            return kind == AssetKind::Audio;
        case AssetFilter::Effects:
            return kind == AssetKind::Effect;
        case AssetFilter::OtherFiles:
            return kind >= AssetKind::Scene;
    }
    return false;
}

// The root locale keeps the result independent of the user's language; Turkish rules, for
// instance, lower "I" to a dotless i.
std::string lower_unicode(std::string_view text) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), text.size()));
    unicode.toLower(icu::Locale::getRoot());
    std::string lowered;
    unicode.toUTF8String(lowered);
    return lowered;
}

// Splits on Unicode white space and lowers each piece as lower_unicode does, so that the two can
// be compared byte for byte. "  Rock WALL " gives "rock" and "wall"; a blank search gives no
// terms.
std::vector<std::string> search_terms(std::string_view search) {
    icu::UnicodeString unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(search.data(), search.size()));
    std::vector<std::string> terms;
    icu::UnicodeString term;
    auto flush = [&] {
        // Leading, trailing and repeated spaces reach this with nothing collected and must not add
        // an empty term.
        if (term.isEmpty()) return;
        term.toLower(icu::Locale::getRoot());
        std::string text;
        term.toUTF8String(text);
        terms.push_back(std::move(text));
        term.remove();
    };
    // Moves by whole code points, so a character stored as a surrogate pair is not cut in two.
    for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
        UChar32 c = unicode.char32At(i);
        if (u_isUWhiteSpace(c))
            flush();
        else
            term.append(c);
    }
    // The last term has no white space after it when the text ends, so it is added here.
    flush();
    return terms;
}

// Appends a node's own files, then those of its subfolders, in the order finish_asset_tree left
// them.
void collect_filtered_assets(const FolderNode& node, AssetFilter filter,
                             const std::vector<std::string>& terms, bool include_other_folders,
                             bool recursive, std::vector<std::string>& result) {
    // Returns before the subfolders are reached, so a folder with a role past Scripts hides its
    // whole subtree.
    if (!include_other_folders && node.role > FolderKind::Scripts) return;
    // In a recursive listing that leaves out other folders, files lying directly in the root are
    // left out too.
    bool own_files = include_other_folders || !(node.role == FolderKind::Root && recursive);
    if (own_files) {
        for (const std::string& file : node.files) {
            if (!admits(filter, asset_kind_of(file))) continue;
            if (!terms.empty()) {
                std::string lowered = lower_unicode(file);
                // Every term must occur somewhere in the path, in any order: "rock tex" finds
                // "Textures/Rock.png".
                bool matches = std::all_of(terms.begin(), terms.end(), [&](const std::string& term) {
                    return lowered.find(term) != std::string::npos;
                });
                if (!matches) continue;
            }
            result.push_back(file);
        }
    }
    if (!recursive) return;
    for (const FolderNode& child : node.folders)
        collect_filtered_assets(child, filter, terms, include_other_folders, true, result);
}

}  // namespace

// Counts the whole subtree whatever the folders' roles, so the number can be higher than the
// length of a filter_asset_tree result without other folders.
uint64_t count_assets_in_filter(const FolderNode& folder, AssetFilter filter) {
    uint64_t count = 0;
    for (const std::string& file : folder.files)
        if (admits(filter, asset_kind_of(file))) ++count;
    for (const FolderNode& child : folder.folders) count += count_assets_in_filter(child, filter);
    return count;
}

std::vector<std::string> filter_asset_tree(const FolderNode& folder, AssetFilter filter,
                                           std::string_view search, bool include_other_folders) {
    std::vector<std::string> terms = search_terms(search);
    // A search, a specific filter or the root looks through subfolders. Otherwise, with All and no
    // terms, just the files directly in the folder are listed.
    bool recursive = !terms.empty() || filter != AssetFilter::All || folder.role == FolderKind::Root;
    std::vector<std::string> result;
    collect_filtered_assets(folder, filter, terms, include_other_folders, recursive, result);
    return result;
}

}  // namespace zerel::editor
