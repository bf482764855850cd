// diff_json_values and apply_field_change.
#include "editor/edit/json_diff.h"

#include <array>
#include <charconv>
#include <string_view>

#include "editor/edit/field_paths.h"

namespace zerel {

namespace {

using Kind = JsonValue::Kind;

// Paths that a shared edit leaves alone, with everything below them.
constexpr std::array<std::string_view, 7> kUnwrittenPaths = {
    "/id", "/parent", "/primitive", "/mesh", "/instances", "/generator", "/generated"};

// The match must end at the end of the path or at a "/", so "/mesh" and "/mesh/name" are caught
// while "/meshes" is not.
bool is_unwritten(std::string_view path) {
    for (std::string_view skipped : kUnwrittenPaths) {
        if (path.starts_with(skipped) && (path.size() == skipped.size() || path[skipped.size()] == '/'))
            return true;
    }
    return false;
}

// An index as a change may name it: an optional "+", digits, no overflow.
std::optional<size_t> change_index(std::string_view segment) {
    // from_chars takes no plus sign, so one is dropped here; a second one, or a minus, makes the
    // parse fail.
    if (segment.starts_with('+')) segment.remove_prefix(1);
    if (segment.empty()) return std::nullopt;
    size_t index = 0;
    const auto [end, error] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
    if (error != std::errc() || end != segment.data() + segment.size()) return std::nullopt;
    return index;
}

}  // namespace

void diff_json_values(const JsonValue* old_value, const JsonValue* new_value, std::string path,
                      std::vector<FieldChange>& out) {
    if (old_value == nullptr && new_value == nullptr) return;
    if (new_value == nullptr) {
        out.push_back({std::move(path), std::nullopt, false});
        return;
    }
    if (old_value == nullptr) {
        // The flag marks an object that appears where nothing was; apply_field_change then writes
        // it only where it fills a gap.
        out.push_back({std::move(path), *new_value, new_value->kind() == Kind::kObject});
        return;
    }
    if (old_value->kind() == Kind::kObject && new_value->kind() == Kind::kObject) {
        const JsonMap& old_members = old_value->as_object();
        const JsonMap& new_members = new_value->as_object();
        // This loop covers kept and removed keys, since find gives null for a key that new lacks.
        // The second takes just the keys old lacks, so no key is reported twice.
        for (const JsonMember& member : old_members)
            diff_json_values(&member.value, new_members.find(member.key), child_path(path, member.key), out);
        for (const JsonMember& member : new_members) {
            if (!old_members.contains(member.key))
                diff_json_values(nullptr, &member.value, child_path(path, member.key), out);
        }
        return;
    }
    // Arrays of unequal length fall through to the whole-value comparison below and become one
    // change carrying the entire new array.
    if (old_value->kind() == Kind::kArray && new_value->kind() == Kind::kArray &&
        old_value->as_array().size() == new_value->as_array().size()) {
        for (size_t i = 0; i < old_value->as_array().size(); ++i)
            diff_json_values(&old_value->as_array()[i], &new_value->as_array()[i],
                             path + "/" + std::to_string(i), out);
        return;
    }
    if (*old_value == *new_value) return;
    out.push_back({std::move(path), *new_value, old_value->is_null() && new_value->kind() == Kind::kObject});
}

// Splits the path at its last "/": the first part is resolved to the container, the rest is
// unescaped into a key. "/material/opacity" gives "/material" and "opacity"; for "/name" the first
// part is empty and names the entity itself.
Status apply_field_change(JsonValue& entity, const FieldChange& change) {
    if (is_unwritten(change.path)) return {};
    const size_t slash = change.path.rfind('/');
    if (slash == std::string::npos) return Error("Invalid field path");
    JsonValue* parent = resolve_json_pointer(entity, std::string_view(change.path).substr(0, slash));
    if (parent == nullptr) return {};
    const std::string key = unescape_path_segment(std::string_view(change.path).substr(slash + 1));
    if (parent->kind() == Kind::kObject) {
        JsonMap& members = parent->as_object();
        if (!change.value) {
            members.erase(key);
        } else if (!change.adds_component) {
            members.insert_or_assign(key, *change.value);
        } else {
            // An entity whose member is absent or null receives the new object, while one that
            // already holds, say, a light of power 5 keeps its own.
            const JsonValue* present = members.find(key);
            if (present == nullptr || present->is_null()) members.insert_or_assign(key, *change.value);
        }
        return {};
    }
    // Elements are replaced in place; a removal or an index past the end changes nothing, so the
    // array keeps its length.
    if (parent->kind() == Kind::kArray && change.value) {
        const std::optional<size_t> index = change_index(key);
        if (index && *index < parent->as_array().size()) parent->as_array()[*index] = *change.value;
    }
    return {};
}

}  // namespace zerel
