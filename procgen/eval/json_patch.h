// The JSON tree operations overrides rest on: merge patch (RFC 7386), its
// inverse the merge diff, and the removal of the identity keys an override
// may never change.
#pragma once

#include <optional>

#include "core/json/json_value.h"

namespace zerel {

void json_merge_patch(JsonValue& target, const JsonValue& patch);

// The patch that turns `base` into `current`, or nothing when they are equal.
// Members of `current` that are null come back absent when it is applied.
std::optional<JsonValue> json_merge_diff(const JsonValue& current, const JsonValue& base);

// Without "id", "parent", "primitive", "mesh", "generator" and "generated"
// when the value is an object.
JsonValue strip_identity_keys(JsonValue value);

}  // namespace zerel
