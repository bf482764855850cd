// Field paths: JSON Pointers (RFC 6901) into the JSON form of one entity, the
// ordered path sets that mark where selected entities differ, and the
// recorder through which inspector widgets name fields they set.
#pragma once

#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_value.h"

namespace zerel {

// Paths each once, in byte order of their texts.
using PathSet = std::set<std::string, std::less<>>;

// "~" written "~0", then "/" written "~1".
std::string escape_path_key(std::string_view key);
// "~1" read as "/", then "~0" as "~".
std::string unescape_path_segment(std::string_view segment);
// `path` followed by "/" and the escaped key.
std::string child_path(std::string_view path, std::string_view key);

// The value a pointer names, or null when it names none. Array indices are
// decimal without sign or leading zeros.
const JsonValue* resolve_json_pointer(const JsonValue& root, std::string_view pointer);
JsonValue* resolve_json_pointer(JsonValue& root, std::string_view pointer);

// True when the set holds `path` or a path below it ("/material" for
// "/material/opacity", never for "/materials").
bool selection_differs_at(const PathSet& differing, std::string_view path);

// The inspector's comparison of the selected entities (also known there as
// collect_value_differences). Adds where `a` and `b` differ below `path`: every differing leaf and every
// key on one side only to `differing`; keys on one side only and values null
// on exactly one side to `presence`. Arrays of different lengths are one
// difference at the array's path.
void diff_json_paths(PathSet& differing, PathSet& presence, const JsonValue& a, const JsonValue& b,
                     const std::string& path);

// One inspector pass's record of fields set to the value the working copy
// already held while the selection differed there.
struct FieldEditRecorder {
    const PathSet* differing = nullptr;
    std::vector<std::string> edits;
};

// Appends the path, repeats kept.
void record_edited_path(FieldEditRecorder& recorder, std::string_view path);

}  // namespace zerel
