// The four export targets and the names that depend on them.
#include <sys/utsname.h>

#include <fmt/format.h>

#include "script/export/export.h"

namespace zerel {

// Finds an export target by its text and answers questions that depend on one. The lookup tries
// the ids of the whole table before any triple, so an id match wins, and a miss returns an error
// listing the ids. Host detection builds an id and goes through the same lookup, so a host missing
// from the table counts as no host.
Result<ExportTarget> export_target_by_id(std::string_view text) {
    for (const ExportTarget& target : kExportTargets)
        if (target.id == text) return target;
    for (const ExportTarget& target : kExportTargets)
        if (target.triple == text) return target;
    std::string ids;
    for (const ExportTarget& target : kExportTargets)
        ids += (ids.empty() ? "" : ", ") + std::string(target.id);
    return make_error("Unknown target {}. Choose one of: {}", text, ids);
}

std::optional<ExportTarget> host_export_target() {
    utsname name{};
    if (uname(&name) != 0) return std::nullopt;
    std::string_view machine = name.machine;
    // On aarch64 the lookup gets linux-arm64; a machine name not mapped here goes in unchanged.
    std::string_view arch = machine == "x86_64" ? "x64" : machine == "aarch64" ? "arm64" : machine;
    Result<ExportTarget> target = export_target_by_id(fmt::format("linux-{}", arch));
    if (!target.ok()) return std::nullopt;
    return target.value();
}

bool is_host_target(const ExportTarget& target) {
    std::optional<ExportTarget> host = host_export_target();
    return host && *host == target;
}

bool is_windows_target(const ExportTarget& target) { return target.triple.ends_with("windows-msvc"); }

std::string player_file_name(const ExportTarget& target, std::string_view game_file_name) {
    return std::string(game_file_name) + (is_windows_target(target) ? ".exe" : "");
}

}  // namespace zerel
