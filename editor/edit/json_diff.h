// The JSON-pointer difference walk: where a new JSON value differs from an
// old one, leaf by leaf, each place with its new value or a removal mark, and
// the writing of such a change into an entity's JSON value.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"

namespace zerel {

struct FieldChange {
    std::string path;
    std::optional<JsonValue> value;  // none removes the field
    bool adds_component = false;     // missing or null before, an object now

    bool operator==(const FieldChange&) const = default;
};

// Appends the changes from `old_value` to `new_value` below `path`; a null
// pointer stands for a missing field. Depth first: old's keys in key order,
// then the keys only new has; array elements by index when the lengths agree.
void diff_json_values(const JsonValue* old_value, const JsonValue* new_value, std::string path,
                      std::vector<FieldChange>& out);

// Writes one change into the JSON value of an entity. Identity, hierarchy,
// primitive, mesh, instances and generator data are never written; a change
// whose parent place is missing or is no container is skipped. A path
// without "/" fails with "Invalid field path".
Status apply_field_change(JsonValue& entity, const FieldChange& change);

}  // namespace zerel
