// Entity sets: the record table of the document, its reader and writer, and
// the collect, paste and group operations over scenes.
#include "editor/edit/entity_set.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>

#include "core/json/json_reader.h"
#include "core/records/record_engine.h"
#include "core/records/record_json.h"
#include "core/records/record_tables.h"
#include "core/scene/scene.h"
#include "core/scene/transform_math.h"
#include "core/utf8.h"
#include "editor/edit/id_list.h"

namespace zerel {

// Copies entities out of a scene into a free-standing set, turns that set into JSON and back, and
// inserts it into a scene under new ids. Collecting rewrites each root's transform to world space
// less a pivot and takes along the effect templates the copies use. Pasting merges templates,
// numbers the objects above the scene's largest id, rewrites the references between them, appends
// them and validates the result. It edits the scene directly, so the public entry point notes both
// list lengths first and cuts back on failure. Grouping is a separate step on ids already in the
// scene.
const RecordTable<EntitySet>& record_table(TableOf<EntitySet>) {
    // Built on the first call and kept for the life of the program, so the returned reference
    // stays valid.
    static const RecordTable<EntitySet> table{
        "EntitySet",
        UnlistedKeys::Skip,
        field("format", &EntitySet::format, Presence::Required),
        field("version", &EntitySet::version, Presence::Required),
        field("name", &EntitySet::name),
        field("objects", &EntitySet::objects, Presence::Required),
        field("effects", &EntitySet::effects, Presence::Defaulted, OmitWhen::EqualsDefault),
    };
    return table;
}

namespace {

constexpr uint32_t kLargestId = std::numeric_limits<uint32_t>::max();

// Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx), so the pair C3 A9
// counts as one character. The text is not checked for being valid UTF-8.
size_t utf8_characters(std::string_view text) {
    return static_cast<size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// Where the templates of a set land in a scene's template list: set id to
// scene id, appending the paths the scene lacks.
Result<std::unordered_map<uint32_t, uint32_t>> merge_templates(
    std::vector<EffectTemplate>& scene_templates, const std::vector<EffectTemplate>& set_templates) {
    std::unordered_map<uint32_t, uint32_t> mapped;
    for (const EffectTemplate& wanted : set_templates) {
        // Templates are matched by path, since ids in a set and in a scene are unrelated. Those
        // appended earlier in this loop are searched too, so two set entries with the same path
        // share one scene id.
        const auto same_path = std::find_if(scene_templates.begin(), scene_templates.end(),
                                            [&](const EffectTemplate& t) { return t.path == wanted.path; });
        if (same_path != scene_templates.end()) {
            mapped[wanted.id] = same_path->id;
            continue;
        }
        // Tested only when a path has to be added: a scene holding 256 templates still accepts a
        // set whose paths it already has.
        if (scene_templates.size() > 255) return Error("Effect template budget is full");
        uint32_t largest = 0;
        for (const EffectTemplate& t : scene_templates) largest = std::max(largest, t.id);
        // Adding one to the largest uint32_t would wrap to 0, so that case fails first. With ids 2
        // and 9 present the next id is 10.
        if (!scene_templates.empty() && largest == kLargestId) return Error("Effect ids exhausted");
        const uint32_t id = scene_templates.empty() ? 1 : largest + 1;
        scene_templates.push_back({id, wanted.path});
        mapped[wanted.id] = id;
    }
    return mapped;
}

// The set's objects as scene objects under their new ids.
std::vector<Object> pasted_objects(const EntitySet& set, const std::unordered_map<uint32_t, uint32_t>& new_id,
                                   const std::unordered_map<uint32_t, uint32_t>& template_id, Vec3 offset) {
    std::vector<Object> pasted;
    pasted.reserve(set.objects.size());
    for (const Object& source : set.objects) {
        Object object = source;
        object.id = new_id.at(source.id);
        // The same rule as entity_set_root_ids, so the objects moved by the offset are the ones
        // later returned as roots and put under the requested parent. Children keep their local
        // transform, which is relative to a parent that is pasted with them.
        const bool root = !source.parent || !new_id.contains(*source.parent);
        if (root) {
            object.parent.reset();
            object.transform.position = object.transform.position + offset;
        } else {
            object.parent = new_id.at(*source.parent);
        }
        if (object.effect) {
            const auto found = template_id.find(object.effect->template_id);
            if (found != template_id.end()) object.effect->template_id = found->second;
        }
        remap_generated_tag(object, new_id);
        if (object.generator) {
            // Inputs that name an entity of the set follow it to its new id; other ids stay as
            // they are.
            for (auto& [input, entity] : object.generator->inputs) {
                const auto found = new_id.find(entity);
                if (found != new_id.end()) entity = found->second;
            }
        }
        pasted.push_back(std::move(object));
    }
    return pasted;
}

// May return halfway with templates or objects already added. It relies on paste_entity_set to
// undo that.
Result<std::vector<uint32_t>> paste_in_place(Scene& scene, const EntitySet& set, Vec3 offset,
                                             std::optional<uint32_t> parent) {
    const std::unordered_map<uint32_t, uint32_t> template_id =
        ZEREL_TRY(merge_templates(scene.effects, set.effects));
    uint32_t running = 0;
    for (const Object& object : scene.objects) running = std::max(running, object.id);
    std::unordered_map<uint32_t, uint32_t> new_id;
    new_id.reserve(set.objects.size());
    for (const Object& object : set.objects) {
        // With 7 as the scene's largest id, set ids 3 and 5 become 8 and 9. The test comes before
        // the increment, so kLargestEntityId itself can still be given out. The map is complete
        // before any object is copied, because a child may be listed ahead of its parent.
        if (running >= kLargestEntityId) return Error("Entity IDs exhausted");
        new_id[object.id] = ++running;
    }
    std::vector<uint32_t> roots = entity_set_root_ids(set.objects);
    for (uint32_t& root : roots) root = new_id.at(root);
    std::vector<Object> pasted = pasted_objects(set, new_id, template_id, offset);
    scene.objects.insert(scene.objects.end(), std::make_move_iterator(pasted.begin()),
                         std::make_move_iterator(pasted.end()));
    if (parent) {
        // Built after the append, so that it covers the pasted roots as well as the parent.
        const IdIndex index = Scene::index_by_id(scene.objects);
        for (uint32_t root : roots) ZEREL_TRY(scene.set_parent(root, *parent, index));
    }
    ZEREL_TRY(scene.validate());
    return roots;
}

}  // namespace

Result<EntitySet> parse_entity_set(std::string_view text) {
    // A text never has more characters than bytes, so the slower count runs only when the byte
    // size is above the limit.
    if (text.size() > kPastePayloadLimit && utf8_characters(text) > kPastePayloadLimit)
        return make_error("Entity set text exceeds {} characters", kPastePayloadLimit);
    return read_record_text<EntitySet>(text);
}

std::string write_entity_set_json(const EntitySet& set) {
    std::string out;
    JsonWriter writer(out, JsonLayout::kPretty);
    write_record(writer, set);
    return out;
}

Result<EntitySet> collect_entity_set(const Scene& scene, std::span<const uint32_t> ids, Vec3 pivot,
                                     std::string_view format) {
    const IdIndex index = Scene::index_by_id(scene.objects);
    const std::vector<uint32_t> roots = scene.top_level_ids(ids, index);
    if (roots.empty()) return make_error("Nothing to copy: no entity among {}", bracketed_ids(ids));
    const std::vector<uint32_t> member_list = scene.with_descendants(roots);
    const std::unordered_set<uint32_t> members(member_list.begin(), member_list.end());
    const std::unordered_set<uint32_t> root_set(roots.begin(), roots.end());

    EntitySet set;
    set.format = std::string(format);
    set.version = 1;
    set.objects.reserve(member_list.size());
    std::unordered_set<uint32_t> used_templates;
    // Walking the scene list instead of member_list gives the set scene order. Copies keep their
    // scene ids, so parent links inside the set still hold; pasting renumbers them.
    for (const Object& object : scene.objects) {
        if (!members.contains(object.id)) continue;
        Object copy = object;
        if (root_set.contains(object.id)) {
            Mat4 parent_matrix;
            // The root is about to lose its parent, so the parent's world matrix goes into its own
            // transform. Identity stands in when the scene yields no matrix.
            if (object.parent)
                parent_matrix = scene.world_matrix(*object.parent, index).value_or(Mat4::identity());
            copy.transform = transform_to_world(object.transform, parent_matrix);
            // Only the position is made relative: a root at world (12, 0, 5) with pivot (10, 0, 0)
            // is stored at (2, 0, 5), and pasting with offset (20, 0, 0) puts it at (22, 0, 5).
            copy.transform.position = copy.transform.position - pivot;
            copy.parent.reset();
        }
        if (copy.effect) used_templates.insert(copy.effect->template_id);
        set.objects.push_back(std::move(copy));
    }
    for (const EffectTemplate& t : scene.effects) {
        if (used_templates.contains(t.id)) set.effects.push_back(t);
    }
    set.name = roots.size() == 1 ? scene.objects[index.at(roots.front())].name
                                 : fmt::format("{} entities", roots.size());
    return set;
}

// Gathers every id before testing parents, since a child may precede its parent. Objects that form
// a parent cycle within the list are not roots.
std::vector<uint32_t> entity_set_root_ids(std::span<const Object> objects) {
    std::unordered_set<uint32_t> ids;
    ids.reserve(objects.size());
    for (const Object& object : objects) ids.insert(object.id);
    std::vector<uint32_t> roots;
    for (const Object& object : objects) {
        if (!object.parent || !ids.contains(*object.parent)) roots.push_back(object.id);
    }
    return roots;
}

Result<std::vector<uint32_t>> paste_entity_set(Scene& scene, const EntitySet& set, Vec3 offset,
                                               std::optional<uint32_t> parent) {
    // Checked before anything is added, so this error needs no undoing.
    if (parent && std::none_of(scene.objects.begin(), scene.objects.end(),
                               [&](const Object& o) { return o.id == *parent; }))
        return make_error("Parent entity {} not found", *parent);
    // Pasting only appends objects and templates and re-parents the appended
    // roots, so cutting both lists back restores the scene exactly.
    const size_t object_count = scene.objects.size();
    const size_t template_count = scene.effects.size();
    Result<std::vector<uint32_t>> roots = paste_in_place(scene, set, offset, parent);
    if (!roots.ok()) {
        scene.objects.erase(scene.objects.begin() + static_cast<std::ptrdiff_t>(object_count),
                            scene.objects.end());
        scene.effects.resize(template_count);
    }
    return roots;
}

Result<std::optional<uint32_t>> group_roots_under_empty(Scene& scene, std::span<const uint32_t> roots,
                                                        std::string_view name, Vec3 point) {
    if (roots.empty()) return std::optional<uint32_t>();
    if (roots.size() == 1) return std::optional<uint32_t>(roots.front());
    const uint32_t empty = ZEREL_TRY(scene.add_empty(name));
    const auto first = std::find_if(scene.objects.begin(), scene.objects.end(),
                                    [&](const Object& o) { return o.id == roots.front(); });
    // Moves the Empty from the end of the list to just before the first root: 4, 7, 9, Empty with
    // first root 7 becomes 4, Empty, 7, 9. If that root is not in the list, the Empty stays last.
    if (first != scene.objects.end()) std::rotate(first, scene.objects.end() - 1, scene.objects.end());
    // The rotation shifts list positions, so the index must be built after it.
    const IdIndex index = Scene::index_by_id(scene.objects);
    scene.objects[index.at(empty)].transform.position = point;
    for (uint32_t root : roots) ZEREL_TRY(scene.set_parent(root, empty, index));
    return std::optional<uint32_t>(empty);
}

std::string path_stem_or_model(std::string_view path) {
    std::string_view last;
    bool found = false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view component = path.substr(start, end - start);
        // Empty and "." components are passed over, so "props/lamp.glb/." still gives "lamp". Only
        // "/" separates components.
        if (!component.empty() && component != ".") {
            last = component;
            found = true;
        }
        start = end + 1;
    }
    if (!found || last == "..") return "Model";
    // Cuts at the last dot only, so "lamp.v2.glb" gives "lamp.v2". A leading dot does not start an
    // extension: ".lamp" stays whole.
    const size_t dot = last.rfind('.');
    const std::string_view stem = dot == std::string_view::npos || dot == 0 ? last : last.substr(0, dot);
    return decode_utf8_lossy(stem);
}

}  // namespace zerel
