// Keeping outside paths inside the folder they belong to: the nearest
// existing part of a path is canonicalised (links resolved) and compared
// component-wise with the canonical folder, so a symlink cannot escape.
#pragma once

#include <filesystem>
#include <optional>

#include "core/result.h"

namespace zerel {

enum class Containment {
    Inside,
    Escapes,   // the path, links resolved, leaves the folder
    NoParent,  // no part of the path exists
};

// True when `path` equals `folder` or lies below it, component by component.
// Both are taken as given: canonicalise them first.
bool is_within(const std::filesystem::path& folder, const std::filesystem::path& path);

// Walks from `path` up to its nearest existing ancestor, canonicalises that
// and checks it against `canonical_folder`. Paths that do not exist yet are
// inside when the folder that would hold them is; a ".." in their missing
// part counts as escaping. `path` should be absolute (joined onto the
// folder). Errors are the file system's errors of canonicalisation.
Result<Containment> check_contained(const std::filesystem::path& canonical_folder,
                                    const std::filesystem::path& path);

// The canonical form of an existing path (links resolved, absolute).
Result<std::filesystem::path> canonical_path(const std::filesystem::path& path);

// Where an open descriptor really leads, links resolved, whatever happened to its path since it
// was opened; nothing when /proc cannot say.
std::optional<std::filesystem::path> opened_path(int fd);

// The rule for every read of a project-named file and every write into a
// project: `path` (below `project`, existing or not) is refused when its
// nearest existing part, links resolved, lies outside the project folder,
// with "{path} leads out of the project folder {project}" (the path shown
// relative to the project).
Status check_inside_project(const std::filesystem::path& project, const std::filesystem::path& path);

// Creates a missing project folder, checks `folder` with check_inside_project,
// then creates it and its missing parents.
Status create_project_folder(const std::filesystem::path& project, const std::filesystem::path& folder);

}  // namespace zerel
