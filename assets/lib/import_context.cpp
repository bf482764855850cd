// The import report's lines.
#include "assets/lib/import_context.h"

#include <algorithm>

#include <fmt/format.h>

namespace zerel {

void add_import_warning(ImportContext& context, std::string_view text) {
    if (std::find(context.warnings.begin(), context.warnings.end(), text) == context.warnings.end())
        context.warnings.emplace_back(text);
}

std::vector<std::string> lod_report_entries(std::span<const LodReport> reports) {
    std::vector<std::string> entries;
    // Entry 0 counts the part's own triangles, so a list of one means no level was made. Counts
    // 1000 and 500 for "Rock" give "Rock [1000, 500]".
    for (const LodReport& report : reports)
        if (report.triangles.size() >= 2)
            entries.push_back(fmt::format("{} [{}]", report.name, fmt::join(report.triangles, ", ")));
    return entries;
}

std::vector<std::string> standin_report_entries(std::span<const StandInReport> reports) {
    std::vector<std::string> entries;
    for (const StandInReport& report : reports) {
        entries.push_back(fmt::format("{} {} -> {} triangles ({:.3f})", report.name, report.source_triangles,
                                      report.standin_triangles, report.error));
    }
    return entries;
}

// An empty list gives an empty text.
std::string import_report_text(std::span<const std::string> warnings) {
    return fmt::format("{}", fmt::join(warnings, "\n"));
}

}  // namespace zerel
