// Merge patch, merge diff and identity keys.
#include "procgen/eval/json_patch.h"

namespace zerel {

// Applies and computes merge patches by walking two JSON trees together, with null in a patch
// standing for removal. The diff yields patches in the form the merge consumes, and both treat
// anything but an object, arrays included, as one value replaced whole.
void json_merge_patch(JsonValue& target, const JsonValue& patch) {
    if (patch.kind() != JsonValue::Kind::kObject) {
        target = patch;
        return;
    }
    // A target of another kind is discarded, since members can only be merged into an object.
    if (target.kind() != JsonValue::Kind::kObject) target = JsonValue(JsonMap{});
    JsonMap& members = target.as_object();
    for (const JsonMember& member : patch.as_object()) {
        if (member.value.is_null()) {
            members.erase(member.key);
            continue;
        }
        JsonValue* existing = members.find(member.key);
        // A new member starts as null and still goes through the recursion, so nulls nested in the
        // patch are dropped instead of stored.
        if (existing == nullptr) existing = &members.insert_or_assign(member.key, JsonValue());
        json_merge_patch(*existing, member.value);
    }
}

std::optional<JsonValue> json_merge_diff(const JsonValue& current, const JsonValue& base) {
    if (current.kind() != JsonValue::Kind::kObject || base.kind() != JsonValue::Kind::kObject) {
        if (current == base) return std::nullopt;
        return current;
    }
    JsonMap diff;
    const JsonMap& base_members = base.as_object();
    for (const JsonMember& member : current.as_object()) {
        const JsonValue* before = base_members.find(member.key);
        if (before == nullptr) {
            // With current {a:1, c:3} and base {a:1, b:2}, this adds c:3, the equal a adds
            // nothing, and the loop below adds b:null.
            diff.insert_or_assign(member.key, member.value);
        } else if (std::optional<JsonValue> inner = json_merge_diff(member.value, *before)) {
            diff.insert_or_assign(member.key, std::move(*inner));
        }
    }
    const JsonMap& current_members = current.as_object();
    for (const JsonMember& member : base_members) {
        if (!current_members.contains(member.key)) diff.insert_or_assign(member.key, JsonValue());
    }
    // Two objects with no differing member are equal, also when nested, so no empty object ends up
    // in the outer diff.
    if (diff.empty()) return std::nullopt;
    return JsonValue(std::move(diff));
}

JsonValue strip_identity_keys(JsonValue value) {
    if (value.kind() == JsonValue::Kind::kObject) {
        JsonMap& members = value.as_object();
        for (const char* key : {"id", "parent", "primitive", "mesh", "generator", "generated"})
            members.erase(key);
    }
    return value;
}

}  // namespace zerel
