// Builders of the small JSON lists that commands and panels answer with, and
// the command palette's matching and scoring. Each visits its input in order
// and keeps the qualifying items.
#pragma once

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/lib/import_context.h"
#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/app/messages.h"

namespace zerel {

struct DeclaredGenerator;
struct Scene;

struct PaletteMatch {
    size_t index = 0;
    int32_t score = 0;
};
// A palette entry's texts: the menu group it belongs to and its label.
struct PaletteEntryText {
    std::string_view group, label;
};
// The score of one entry for a query, or nothing when it does not match: every word of the query must
// occur in the entry's search text (its group, a blank, its label), or its letters in order.
std::optional<int32_t> palette_score(const PaletteEntryText& entry, std::string_view query);
// The palette's order: matches by falling score, ties in entry order.
std::vector<PaletteMatch> palette_ranked(std::span<const PaletteEntryText> entries, std::string_view query);

// The node's parameter values by the given names, leaving out "seed" and
// names without a value.
std::vector<std::pair<std::string, JsonValue>> generator_param_values(std::span<const std::string> names,
                                                                      const JsonMap& params);
// The generator fields a setting command changes: "params", "seed",
// "inputs", "frozen", those the arguments hold, in that order.
std::vector<std::pair<std::string, JsonValue>> generator_patch_fields(const JsonValue& arguments);
// {path, warnings} of every import of a run that succeeded.
JsonArray import_warning_entries(std::span<const Result<ImportResult>> outcomes);

// One "update" operation per id (repeats dropped) with the arguments'
// "patch" and "relative" when they hold them.
JsonArray update_batch_operations(std::span<const uint32_t> ids, const JsonValue& arguments);

// {id, key, name, overridden} of every output of generator node `node`.
JsonArray generator_override_entries(const Scene& scene, uint32_t node);
// {dependencies, frozen, id, name, op, outputs, overrides, stale} of every
// listed entity that carries a generator node.
JsonArray generator_list_entries(std::span<const uint32_t> ids, const Scene& scene);
// {built, file, label, op} of every project generator the sources declare;
// `built` when the loaded scripts library registers its op.
JsonArray declared_generator_entries(std::span<const DeclaredGenerator> declared,
                                     const std::filesystem::path& project_root);
// {id, op: "regenerate"} for every project generator that is not frozen and
// whose op changed or whose stamp no longer matches.
JsonArray project_generator_requests(const Scene& scene);

// The freshness verdict of a node: null when current, else why not.
JsonValue generator_node_freshness(const Scene& scene, uint32_t id);

// The Console log entries {error, id, message} with ids above `after`
// (only error lines when `errors_only`), at most `limit` of them, oldest
// first; `logged` counts every entry ever logged.
JsonArray log_entries_json(const std::deque<editor::ConsoleEntry>& log, uint64_t logged, uint64_t after,
                           bool errors_only, uint64_t limit);

// One page of a list answer: {items, next_offset, total}, filtered by the
// arguments' "query" and cut by "offset" and "limit".
JsonValue paginate_list(JsonArray list, const JsonValue& arguments);

}  // namespace zerel
