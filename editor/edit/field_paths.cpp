// JSON Pointer texts, lookups and the differing-path walk.
#include "editor/edit/field_paths.h"

#include <charconv>

namespace zerel {

namespace {

// A strict array index: digits without leading zeros, fitting a size_t.
std::optional<size_t> pointer_index(std::string_view segment) {
    // "0" passes, while "07" and the empty segment are refused.
    if (segment.empty() || (segment.size() > 1 && segment.front() == '0')) return std::nullopt;
    size_t index = 0;
    const auto [end, error] = std::from_chars(segment.data(), segment.data() + segment.size(), index);
    // from_chars stops at the first non-digit, so "3a" is caught by the end test and a number too
    // large for size_t by the error code.
    if (error != std::errc() || end != segment.data() + segment.size()) return std::nullopt;
    return index;
}

// One body serves const and mutable roots. The result points into the document, and a missing key,
// a bad index or a step into a scalar gives null.
template <typename Value>
Value* resolve(Value& root, std::string_view pointer) {
    if (pointer.empty()) return &root;
    if (pointer.front() != '/') return nullptr;
    Value* at = &root;
    size_t start = 1;
    for (;;) {
        // At the last segment find returns npos, which min turns into the text's size; that value
        // ends the loop below. A trailing "/" leaves an empty segment, which in an object looks up
        // the empty key.
        const size_t end = std::min(pointer.find('/', start), pointer.size());
        // Unescaped only after the split, so a "/" inside a key does not count as a separator.
        const std::string segment = unescape_path_segment(pointer.substr(start, end - start));
        if (at->kind() == JsonValue::Kind::kObject) {
            at = at->as_object().find(segment);
        } else if (at->kind() == JsonValue::Kind::kArray) {
            const std::optional<size_t> index = pointer_index(segment);
            if (!index || *index >= at->as_array().size()) return nullptr;
            at = &at->as_array()[*index];
        } else {
            return nullptr;
        }
        // A missing key has left null here, which must be caught before the next round reads its
        // kind.
        if (at == nullptr || end == pointer.size()) return at;
        start = end + 1;
    }
}

// The search resumes after the inserted text; otherwise replacing "~" with "~0" would find its own
// output forever. `from` must not be empty.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string escape_path_key(std::string_view key) {
    std::string out(key);
    // "~" goes first, or the "~1" made from a slash would be escaped again. "a/b~c" becomes
    // "a~1b~0c".
    replace_all(out, "~", "~0");
    replace_all(out, "/", "~1");
    return out;
}

std::string unescape_path_segment(std::string_view segment) {
    std::string out(segment);
    // The reverse order of escaping: "~01" must come back as "~1", not as "/".
    replace_all(out, "~1", "/");
    replace_all(out, "~0", "~");
    return out;
}

std::string child_path(std::string_view path, std::string_view key) {
    std::string out(path);
    out += '/';
    out += escape_path_key(key);
    return out;
}

const JsonValue* resolve_json_pointer(const JsonValue& root, std::string_view pointer) {
    return resolve(root, pointer);
}

JsonValue* resolve_json_pointer(JsonValue& root, std::string_view pointer) { return resolve(root, pointer); }

bool selection_differs_at(const PathSet& differing, std::string_view path) {
    if (differing.empty()) return false;
    if (differing.contains(path)) return true;
    // The added slash keeps "/light" from matching "/lights/0". In a sorted set, the first entry
    // not below the prefix is a descendant if there is one. A difference recorded at an ancestor
    // of the path does not count.
    const std::string prefix = std::string(path) + "/";
    const auto first = differing.lower_bound(prefix);
    return first != differing.end() && first->starts_with(prefix);
}

// Adds to both sets without clearing them, so several comparisons can share them. Each path put
// into `presence` also goes into `differing`.
void diff_json_paths(PathSet& differing, PathSet& presence, const JsonValue& a, const JsonValue& b,
                     const std::string& path) {
    using Kind = JsonValue::Kind;
    // Arrays of unequal length skip this branch and are recorded as one difference at their own
    // path.
    if (a.kind() == Kind::kArray && b.kind() == Kind::kArray && a.as_array().size() == b.as_array().size()) {
        for (size_t i = 0; i < a.as_array().size(); ++i)
            diff_json_paths(differing, presence, a.as_array()[i], b.as_array()[i],
                            path + "/" + std::to_string(i));
        return;
    }
    if (a.kind() == Kind::kObject && b.kind() == Kind::kObject) {
        const JsonMap& b_members = b.as_object();
        for (const JsonMember& member : a.as_object()) {
            const std::string child = child_path(path, member.key);
            if (const JsonValue* other = b_members.find(member.key)) {
                diff_json_paths(differing, presence, member.value, *other, child);
            } else {
                differing.insert(child);
                presence.insert(child);
            }
        }
        // The first pass covered shared keys, so only those missing from `a` remain.
        for (const JsonMember& member : b_members) {
            if (a.as_object().contains(member.key)) continue;
            const std::string child = child_path(path, member.key);
            differing.insert(child);
            presence.insert(child);
        }
        return;
    }
    if (a == b) return;
    // Null against a value counts as a difference in presence as well.
    if (a.is_null() != b.is_null()) presence.insert(path);
    differing.insert(path);
}

void record_edited_path(FieldEditRecorder& recorder, std::string_view path) {
    recorder.edits.emplace_back(path);
}

}  // namespace zerel
