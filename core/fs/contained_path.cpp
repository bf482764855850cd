// Canonicalisation and the component-wise containment check.
#include "core/fs/contained_path.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "core/os_error.h"

namespace zerel {

namespace fs = std::filesystem;

bool is_within(const fs::path& folder, const fs::path& path) {
    // A trailing separator leaves an empty last component; ignore it.
    auto end_of = [](const fs::path& p) {
        auto end = p.end();
        if (p.begin() != end && std::prev(end)->empty()) --end;
        return end;
    };
    auto folder_end = end_of(folder);
    auto path_end = end_of(path);
    auto [folder_it, path_it] = std::mismatch(folder.begin(), folder_end, path.begin(), path_end);
    return folder_it == folder_end;
}

std::optional<fs::path> opened_path(int fd) {
    char link[32];
    std::snprintf(link, sizeof(link), "/proc/self/fd/%d", fd);
    char target[PATH_MAX];
    const ssize_t length = ::readlink(link, target, sizeof(target));
    if (length <= 0 || static_cast<size_t>(length) >= sizeof(target) || target[0] != '/') return std::nullopt;
    return fs::path(std::string(target, static_cast<size_t>(length)));
}

Result<fs::path> canonical_path(const fs::path& path) {
    // The kernel resolves the whole path in one open; the library's walk costs a call per component.
    if (const int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC); fd >= 0) {
        std::optional<fs::path> opened = opened_path(fd);
        ::close(fd);
        if (opened) return std::move(*opened);
    }
    std::error_code error;
    fs::path canonical = fs::canonical(path, error);
    if (error) return os_error(error.value());
    return canonical;
}

Result<Containment> check_contained(const fs::path& canonical_folder, const fs::path& path) {
    fs::path current = path;
    // ".." in the part that does not exist yet could climb anywhere once created.
    bool climbs = false;
    for (;;) {
        std::error_code error;
        // symlink_status: a dangling link exists as a name; canonical() then fails on it.
        fs::file_status status = fs::symlink_status(current, error);
        if (error && error != std::errc::no_such_file_or_directory && error != std::errc::not_a_directory)
            return os_error(error.value());
        if (fs::exists(status)) {
            fs::path canonical = ZEREL_TRY(canonical_path(current));
            if (climbs) return Containment::Escapes;
            return is_within(canonical_folder, canonical) ? Containment::Inside : Containment::Escapes;
        }
        if (!current.has_relative_path() || current == current.parent_path()) return Containment::NoParent;
        if (current.filename() == "..") climbs = true;
        current = current.parent_path();
    }
}

Status check_inside_project(const fs::path& project, const fs::path& path) {
    const fs::path folder =
        ZEREL_TRY_CONTEXT(fmt::format("Reading {}", project.string()), canonical_path(project));
    const fs::path absolute = path.is_absolute() ? path : fs::absolute(path);
    const Containment containment =
        ZEREL_TRY_CONTEXT(fmt::format("Reading {}", path.string()), check_contained(folder, absolute));
    if (containment != Containment::Escapes) return {};
    // Shown as the project names it: relative when the path was joined onto it.
    const fs::path relative = path.lexically_relative(project);
    const bool below = !relative.empty() && *relative.begin() != "..";
    return make_error("{} leads out of the project folder {}",
                      below ? relative.generic_string() : path.string(), project.string());
}

Status create_project_folder(const fs::path& project, const fs::path& folder) {
    std::error_code error;
    // The project folder itself is the caller's to name; it is made when missing.
    fs::create_directories(project, error);
    if (error) return os_error(error.value()).context(fmt::format("Creating {}", project.string()));
    ZEREL_TRY(check_inside_project(project, folder));
    fs::create_directories(folder, error);
    if (error) return os_error(error.value()).context(fmt::format("Creating {}", folder.string()));
    return {};
}

}  // namespace zerel
