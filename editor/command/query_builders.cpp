// The list builders, palette scoring and paging.
#include "editor/command/query_builders.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "core/json/json_writer.h"
#include "core/scene/scene.h"
#include "editor/edit/search_text.h"
#include "procgen/eval/generator_graph.h"
#include "procgen/ops/generator_op.h"
#include "procgen/project/project_scaffolding.h"

namespace zerel {

namespace {

// Scores palette entries against a typed query and turns scene, generator, import and log data
// into JSON lists. palette_ranked runs palette_score on each entry, which splits the lowered query
// with split_words and adds up the word_score results; one word without a match drops the entry.
// The list builders read the Scene they are given and leave it unchanged. generator_node_freshness
// and project_generator_requests apply the same test, op version first and then stamp, but answer
// with a verdict and with job requests. paginate_list takes over a finished list, filters it and
// cuts out one page.
bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

bool is_letter_or_digit(UChar32 c) {
    // U8_NEXT and U8_PREV yield a negative value for malformed bytes, which counts as neither
    // letter nor digit.
    if (c < 0) return false;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    // Digits such as '7' are not alphabetic in Unicode, so the number categories are tested
    // separately.
    int8_t category = static_cast<int8_t>(u_charType(c));
    return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// The words are views into `text`, which must outlive them. Runs of blanks yield no empty words: "
// add  box" gives "add" and "box", and blank text gives an empty list.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t size = static_cast<int32_t>(text.size());
    int32_t i = 0;
    // Byte offset where the current word began, or -1 between words.
    int32_t start = -1;
    while (i < size) {
        // U8_NEXT moves `i` past the character, so its first byte is kept: it starts a new word,
        // or ends the previous one when the character is a blank.
        int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, size, c);
        if (is_white_space(c)) {
            if (start >= 0)
                words.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
            start = -1;
        } else if (start < 0) {
            start = at;
        }
    }
    // A word that runs to the end of the text has no blank after it to close it.
    if (start >= 0) words.push_back(text.substr(static_cast<size_t>(start)));
    return words;
}

// Both texts must already be lowered, as they are compared exactly. A substring match scores 40 to
// 140 and scattered letters at most 20, so for a single word the substring wins wherever it
// stands.
std::optional<int32_t> word_score(std::string_view text, std::string_view word) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t size = static_cast<int32_t>(text.size());
    if (size_t found = text.find(word); found != std::string_view::npos) {
        int32_t p = static_cast<int32_t>(found);
        // Earlier is better, down to a floor of 40. In "scene save", "save" is at byte 6 and
        // follows a blank: 100 - 6 + 40 = 134. "ave" at byte 7 starts inside a word and gets 93.
        int32_t score = 100 - std::min(p, 60);
        bool boundary = p == 0;
        if (!boundary) {
            int32_t before = p;
            UChar32 c = 0;
            // Steps back over a whole character, since the one before the match may take several
            // bytes.
            U8_PREV(bytes, 0, before, c);
            boundary = !is_letter_or_digit(c);
        }
        return boundary ? score + 40 : score;
    }
    // The word's characters in order, each at its first occurrence after the
    // previous one; the text characters passed over are counted.
    const auto* word_bytes = reinterpret_cast<const uint8_t*>(word.data());
    const int32_t word_size = static_cast<int32_t>(word.size());
    int32_t w = 0;
    // Carries on from one wanted character to the next without a reset, which is what enforces
    // their order.
    int32_t t = 0;
    int32_t skipped = 0;
    while (w < word_size) {
        UChar32 wanted = 0;
        U8_NEXT(word_bytes, w, word_size, wanted);
        bool found = false;
        while (t < size) {
            UChar32 c = 0;
            U8_NEXT(bytes, t, size, c);
            if (c == wanted) {
                found = true;
                break;
            }
            ++skipped;
        }
        if (!found) return std::nullopt;
    }
    // "sv" in "scene save" takes the first "s", then passes over seven characters to reach "v": 20
    // - 7 = 13. The cap of 19 keeps the score at 1 or more.
    return 20 - std::min(skipped, 19);
}

const JsonValue* query_member(const JsonValue& object, std::string_view key) {
    // A value that is not an object answers like an object without the key, so callers need one
    // null check only.
    return object.kind() == JsonValue::Kind::kObject ? object.as_object().find(key) : nullptr;
}

size_t output_count(const Scene& scene, uint32_t node) {
    return static_cast<size_t>(std::count_if(
        scene.objects.begin(), scene.objects.end(),
        [node](const Object& object) { return object.generated && object.generated->node == node; }));
}

}  // namespace

// Words match independently and in any order: for group "Scene" and label "Save", the query "save
// scene" scores 134 + 140 = 274. A blank query has no words, so it matches every entry with 0.
std::optional<int32_t> palette_score(const PaletteEntryText& entry, std::string_view query) {
    // The search text is the group, a blank, then the label.
    std::string text(entry.group);
    text += ' ';
    text += entry.label;
    const std::string lowered_text = unicode_lower(text);
    const std::string lowered_query = unicode_lower(query);
    int32_t total = 0;
    for (std::string_view word : split_words(lowered_query)) {
        std::optional<int32_t> score = word_score(lowered_text, word);
        if (!score) return std::nullopt;
        total += *score;
    }
    return total;
}

std::vector<PaletteMatch> palette_ranked(std::span<const PaletteEntryText> entries, std::string_view query) {
    std::vector<PaletteMatch> matches;
    for (size_t i = 0; i < entries.size(); ++i)
        if (std::optional<int32_t> score = palette_score(entries[i], query)) matches.push_back({i, *score});
    // Stability keeps ties in entry order; with a blank query all scores are 0 and the entries
    // stay as given.
    std::stable_sort(matches.begin(), matches.end(),
                     [](const PaletteMatch& a, const PaletteMatch& b) { return a.score > b.score; });
    return matches;
}

// The result follows the order of `names`, not that of `params`.
std::vector<std::pair<std::string, JsonValue>> generator_param_values(std::span<const std::string> names,
                                                                      const JsonMap& params) {
    std::vector<std::pair<std::string, JsonValue>> values;
    for (const std::string& name : names) {
        if (name == "seed") continue;
        if (const JsonValue* value = params.find(name)) values.emplace_back(name, *value);
    }
    return values;
}

std::vector<std::pair<std::string, JsonValue>> generator_patch_fields(const JsonValue& arguments) {
    std::vector<std::pair<std::string, JsonValue>> fields;
    for (std::string_view key : {"params", "seed", "inputs", "frozen"}) {
        if (const JsonValue* value = query_member(arguments, key))
            fields.emplace_back(std::string(key), *value);
    }
    return fields;
}

// An import without warnings still gets an entry, with an empty array; failed ones are passed
// over.
JsonArray import_warning_entries(std::span<const Result<ImportResult>> outcomes) {
    JsonArray entries;
    for (const Result<ImportResult>& outcome : outcomes) {
        if (!outcome) continue;
        JsonMap entry;
        entry.insert_or_assign("path", outcome->path);
        entry.insert_or_assign("warnings", JsonArray(outcome->warnings.begin(), outcome->warnings.end()));
        entries.emplace_back(std::move(entry));
    }
    return entries;
}

// The first occurrence of an id sets its place: 7, 3, 7 gives operations for 7 and then 3. Each
// operation carries its own copy of the patch.
JsonArray update_batch_operations(std::span<const uint32_t> ids, const JsonValue& arguments) {
    JsonArray operations;
    // A hash set: up to 65,536 ids, so no linear search per id.
    std::unordered_set<uint32_t> seen;
    seen.reserve(ids.size());
    const JsonValue* patch = query_member(arguments, "patch");
    const JsonValue* relative = query_member(arguments, "relative");
    for (uint32_t id : ids) {
        if (!seen.insert(id).second) continue;
        JsonMap operation;
        operation.insert_or_assign("id", id);
        operation.insert_or_assign("op", "update");
        if (patch) operation.insert_or_assign("patch", *patch);
        if (relative) operation.insert_or_assign("relative", *relative);
        operations.emplace_back(std::move(operation));
    }
    return operations;
}

JsonArray generator_override_entries(const Scene& scene, uint32_t node) {
    JsonArray entries;
    for (const Object& object : scene.objects) {
        if (!object.generated || object.generated->node != node) continue;
        JsonMap entry;
        entry.insert_or_assign("id", object.id);
        entry.insert_or_assign("key", object.generated->key);
        entry.insert_or_assign("name", object.name);
        entry.insert_or_assign("overridden", generated_object_is_edited(scene, object));
        entries.emplace_back(std::move(entry));
    }
    return entries;
}

// The checks run from the most basic to the most detailed, and the first that fails supplies the
// text. A missing node or unknown op answers with its error line.
JsonValue generator_node_freshness(const Scene& scene, uint32_t id) {
    Result<const Generator*> node = find_generator_node(scene, id);
    if (!node) return node.error().one_line();
    Result<const GeneratorOp*> op = find_generator_op((*node)->op);
    if (!op) return op.error().one_line();
    if ((*node)->op_version != (*op)->version()) return "Op updated, regenerate?";
    // A stamp that cannot be computed counts as changed, just like one that differs.
    Result<uint64_t> stamp = generator_stamp(scene, **node);
    if (!stamp || *stamp != (*node)->stamp)
        return "Inputs, upstream nodes or parameters changed since the last run";
    return nullptr;
}

JsonArray generator_list_entries(std::span<const uint32_t> ids, const Scene& scene) {
    JsonArray entries;
    for (uint32_t id : ids) {
        const Object* object = find_entity(scene, id);
        // Ids that match no entity, or an entity without a generator, are skipped, so the answer
        // can be shorter than `ids`.
        if (object == nullptr || !object->generator) continue;
        const Generator& node = *object->generator;
        std::vector<uint32_t> dependencies = generator_dependencies(scene, id);
        JsonMap entry;
        entry.insert_or_assign("dependencies", JsonArray(dependencies.begin(), dependencies.end()));
        entry.insert_or_assign("frozen", node.frozen);
        entry.insert_or_assign("id", id);
        entry.insert_or_assign("name", object->name);
        entry.insert_or_assign("op", node.op);
        entry.insert_or_assign("outputs", static_cast<uint64_t>(output_count(scene, id)));
        entry.insert_or_assign("overrides", static_cast<uint64_t>(override_count(node)));
        entry.insert_or_assign("stale", generator_node_freshness(scene, id));
        entries.emplace_back(std::move(entry));
    }
    return entries;
}

JsonArray declared_generator_entries(std::span<const DeclaredGenerator> declared,
                                     const std::filesystem::path& project_root) {
    JsonArray entries;
    for (const DeclaredGenerator& generator : declared) {
        const std::string op = "project." + generator.name;
        // Works on the path text alone, without touching the disk.
        const std::filesystem::path relative = generator.path.lexically_relative(project_root);
        // The empty test must come first, since an empty path has no first part to read. With root
        // /p, /p/gen/a.cs becomes gen/a.cs and is inside; /q/a.cs becomes ../q/a.cs, so the full
        // path is reported.
        const bool inside = !relative.empty() && *relative.begin() != "..";
        JsonMap entry;
        entry.insert_or_assign("built", find_generator_op(op).ok());
        entry.insert_or_assign("file", inside ? relative.generic_string() : generator.path.generic_string());
        entry.insert_or_assign("label", generator.label);
        entry.insert_or_assign("op", op);
        entries.emplace_back(std::move(entry));
    }
    return entries;
}

JsonArray project_generator_requests(const Scene& scene) {
    JsonArray requests;
    for (const Object& object : scene.objects) {
        if (!object.generator || object.generator->frozen || !object.generator->op.starts_with("project."))
            continue;
        Result<const GeneratorOp*> op = find_generator_op(object.generator->op);
        // A node whose op is not registered gets no request, where generator_node_freshness would
        // report the error.
        if (!op) continue;
        bool stale = (*op)->version() != object.generator->op_version;
        // The stamp is computed only when the version alone has not settled the matter.
        if (!stale) {
            Result<uint64_t> stamp = generator_stamp(scene, *object.generator);
            stale = !stamp || *stamp != object.generator->stamp;
        }
        if (!stale) continue;
        JsonMap request;
        request.insert_or_assign("id", object.id);
        request.insert_or_assign("op", "regenerate");
        requests.emplace_back(std::move(request));
    }
    return requests;
}

JsonArray log_entries_json(const std::deque<editor::ConsoleEntry>& log, uint64_t logged, uint64_t after,
                           bool errors_only, uint64_t limit) {
    JsonArray entries;
    const uint64_t held = log.size();
    // Ids start at 1 and the deque holds the newest entries: with 120 logged and 100 held, the
    // oldest has id 21 and the last 120. The comparison keeps the unsigned subtraction from
    // wrapping.
    const uint64_t oldest = logged >= held ? logged - held + 1 : 1;
    for (uint64_t i = 0; i < held && entries.size() < limit; ++i) {
        const editor::ConsoleEntry& entry = log[i];
        const uint64_t id = oldest + i;
        // Skipped entries do not count towards `limit`, which is compared with the items
        // collected.
        if (id <= after || (errors_only && !entry.is_error)) continue;
        JsonMap item;
        item.insert_or_assign("error", entry.is_error);
        item.insert_or_assign("id", id);
        item.insert_or_assign("message", entry.message);
        entries.emplace_back(std::move(item));
    }
    return entries;
}

JsonValue paginate_list(JsonArray list, const JsonValue& arguments) {
    const JsonValue* query = query_member(arguments, "query");
    // A missing query or one that is not a string becomes an empty needle, which turns the filter
    // off.
    std::string needle =
        query && query->kind() == JsonValue::Kind::kString ? unicode_lower(query->as_string()) : "";
    // Only unsigned numbers are accepted; a negative number, a string or a missing key gives the
    // fallback.
    auto count = [&](std::string_view key, uint64_t fallback) {
        const JsonValue* value = query_member(arguments, key);
        return value && value->kind() == JsonValue::Kind::kUnsigned ? value->as_unsigned() : fallback;
    };
    const uint64_t offset = count("offset", 0);
    const uint64_t limit = count("limit", 100);

    uint64_t total = 0;
    JsonArray items;
    for (JsonValue& item : list) {
        // The search covers the item's whole JSON text, so key names can match as well as values.
        if (!needle.empty() && unicode_lower(json_to_compact_text(item)).find(needle) == std::string::npos)
            continue;
        // The item is moved out only after the filter has read it. `total` goes on counting
        // matches past the page, as next_offset depends on it.
        if (total >= offset && items.size() < limit) items.push_back(std::move(item));
        ++total;
    }
    const uint64_t shown = items.size();
    // Caps the sum at the largest value, so a huge offset cannot wrap round to a small `end` and
    // announce another page.
    const uint64_t end = offset > std::numeric_limits<uint64_t>::max() - shown
                             ? std::numeric_limits<uint64_t>::max()
                             : offset + shown;
    JsonMap page;
    page.insert_or_assign("items", std::move(items));
    // With 250 matches and a limit of 100, offset 0 gives 100 and offset 200 shows the last 50 and
    // gives null.
    page.insert_or_assign("next_offset", end < total ? JsonValue(end) : JsonValue());
    page.insert_or_assign("total", total);
    return page;
}

}  // namespace zerel
