// The affinity mask through sched_getaffinity; the cgroup quota from the
// process's own line of /proc/self/cgroup, the hierarchy's mount in
// /proc/self/mountinfo and the quota files along the cgroup's path.
#include "core/thread/usable_processors.h"

#include <sched.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/fs/read_file.h"

namespace zerel {

namespace {

namespace fs = std::filesystem;

// Mount tables of hosts with many containers run to hundreds of kilobytes.
constexpr uint64_t kProcFileLimit = 4 * kMiB;
constexpr uint64_t kQuotaFileLimit = 4096;

std::optional<std::string> read_text(const fs::path& path, uint64_t limit) {
    Result<std::string> text = read_file_limited(path, limit);
    if (!text.ok()) return std::nullopt;
    return std::move(text).value();
}

std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

std::optional<int64_t> parse_integer(std::string_view text) {
    text = trimmed(text);
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Whole processors for a quota per period, rounded up; none for "no limit"
// (v1 writes -1, v2 "max", which does not parse) or a period of 0.
std::optional<unsigned> processors_of(std::optional<int64_t> quota, std::optional<int64_t> period) {
    if (!quota || !period || *quota <= 0 || *period <= 0) return std::nullopt;
    const int64_t whole = (*quota + *period - 1) / *period;
    return static_cast<unsigned>(std::clamp<int64_t>(whole, 1, 1 << 20));
}

std::optional<unsigned> v2_limit(const fs::path& folder) {
    const std::optional<std::string> text = read_text(folder / "cpu.max", kQuotaFileLimit);
    if (!text) return std::nullopt;
    const std::vector<std::string_view> fields = split(trimmed(*text), ' ');
    if (fields.size() != 2) return std::nullopt;
    return processors_of(parse_integer(fields[0]), parse_integer(fields[1]));
}

std::optional<unsigned> v1_limit(const fs::path& folder) {
    const std::optional<std::string> quota = read_text(folder / "cpu.cfs_quota_us", kQuotaFileLimit);
    const std::optional<std::string> period = read_text(folder / "cpu.cfs_period_us", kQuotaFileLimit);
    if (!quota || !period) return std::nullopt;
    return processors_of(parse_integer(*quota), parse_integer(*period));
}

std::optional<unsigned> smaller(std::optional<unsigned> a, std::optional<unsigned> b) {
    if (!a) return b;
    if (!b) return a;
    return std::min(*a, *b);
}

// One cgroup hierarchy: how its mount is recognised and where its quota lies.
struct Hierarchy {
    bool v2;
    std::string cgroup_path;  // from /proc/self/cgroup
};

bool lists_cpu(std::string_view options) {
    const std::vector<std::string_view> names = split(options, ',');
    return std::find(names.begin(), names.end(), "cpu") != names.end();
}

// The smallest quota from the process's cgroup up to the hierarchy's mount.
// A mount of a subtree (a container's view) holds the cgroups below its root;
// a path outside it (a cgroup namespace) is the mount itself.
std::optional<unsigned> hierarchy_limit(const fs::path& root, const Hierarchy& hierarchy,
                                        std::string_view mount_root, std::string_view mount_point) {
    std::string_view below = hierarchy.cgroup_path;
    if (mount_root != "/") {
        const bool inside = below.starts_with(mount_root) &&
                            (below.size() == mount_root.size() || below[mount_root.size()] == '/');
        below = inside ? below.substr(mount_root.size()) : std::string_view();
    }
    // The folders from the mount down to the cgroup's own; a path that climbs
    // out of the namespace ("/../..") leaves the mount alone.
    std::vector<fs::path> folders{root / fs::path(mount_point).relative_path()};
    for (const fs::path& part : fs::path(below).relative_path()) {
        if (part == "..") {
            folders.resize(1);
            break;
        }
        if (!part.empty() && part != ".") folders.push_back(folders.back() / part);
    }
    std::optional<unsigned> limit;
    for (const fs::path& folder : folders)
        limit = smaller(limit, hierarchy.v2 ? v2_limit(folder) : v1_limit(folder));
    return limit;
}

}  // namespace

std::optional<unsigned> cgroup_cpu_limit(const fs::path& root) {
    const std::optional<std::string> cgroups = read_text(root / "proc/self/cgroup", kProcFileLimit);
    const std::optional<std::string> mounts = read_text(root / "proc/self/mountinfo", kProcFileLimit);
    if (!cgroups || !mounts) return std::nullopt;

    // "hierarchy-id:controllers:path"; v2's line has id 0 and no controllers.
    std::optional<Hierarchy> v1, v2;
    for (std::string_view line : split(*cgroups, '\n')) {
        const size_t first = line.find(':');
        const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        const std::string_view id = line.substr(0, first);
        const std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string path(line.substr(second + 1));
        if (id == "0" && controllers.empty()) v2 = Hierarchy{true, path};
        if (lists_cpu(controllers)) v1 = Hierarchy{false, path};
    }

    // "id parent major:minor root mount-point options [optional fields] - type source super-options"
    std::optional<unsigned> limit;
    for (std::string_view line : split(*mounts, '\n')) {
        const std::vector<std::string_view> fields = split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
        const std::string_view type = dash[1];
        const std::string_view super_options = dash[3];
        const Hierarchy* hierarchy = nullptr;
        if (type == "cgroup2" && v2) hierarchy = &*v2;
        if (type == "cgroup" && v1 && lists_cpu(super_options)) hierarchy = &*v1;
        if (hierarchy) limit = smaller(limit, hierarchy_limit(root, *hierarchy, fields[3], fields[4]));
    }
    return limit;
}

unsigned usable_processors() {
    // Read once: a process does not move between cgroups in the engine's use.
    static const std::optional<unsigned> quota = cgroup_cpu_limit("/");
    unsigned count = 0;
    // The mask grows with the machine's processor count; EINVAL asks for a larger one.
    for (size_t words = 16; words <= (size_t{1} << 14) && count == 0; words *= 2) {
        std::vector<unsigned long> mask(words);
        const size_t bytes = words * sizeof(unsigned long);
        auto* set = reinterpret_cast<cpu_set_t*>(mask.data());
        if (sched_getaffinity(0, bytes, set) == 0) {
            count = static_cast<unsigned>(CPU_COUNT_S(bytes, set));
        } else if (errno != EINVAL) {
            break;
        }
    }
    if (count == 0) count = std::thread::hardware_concurrency();
    if (quota) count = std::min(count, *quota);
    return std::max(count, 1u);
}

}  // namespace zerel
