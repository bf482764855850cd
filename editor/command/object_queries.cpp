// The bodies of object.list, object.get and object.query: entity summaries
// found by the hierarchy's search, one entity in full, and the structured
// query with every matching id.
#include <fmt/format.h>

#include "core/records/value/object_conversions.h"
#include "core/scene/scene.h"
#include "core/scene/transform_math.h"
#include "editor/app/editor_app.h"
#include "editor/command/argument_readers.h"
#include "editor/command/command_handlers.h"
#include "editor/edit/entity_search.h"
#include "editor/edit/entity_summary.h"

namespace zerel {

namespace {

// Each corner becomes an array of three numbers in x, y, z order, cast to double. A box from (0,
// 0, 0) to (1, 2, 3) gives max [1, 2, 3] and min [0, 0, 0].
JsonValue bounds_json(const Aabb& box) {
    auto vec = [](Vec3 v) {
        return JsonArray{JsonValue(static_cast<double>(v.x)), JsonValue(static_cast<double>(v.y)),
                         JsonValue(static_cast<double>(v.z))};
    };
    JsonMap bounds;
    bounds.insert_or_assign("max", vec(box.max));
    bounds.insert_or_assign("min", vec(box.min));
    return JsonValue(std::move(bounds));
}

// A missing key, a text or a number held under another kind gives the fallback instead of an
// error, so an offset sent as text lists from the start.
uint64_t count_argument(const JsonValue& arguments, std::string_view key, uint64_t fallback) {
    const JsonValue* value = argument(arguments, key);
    return value && value->kind() == JsonValue::Kind::kUnsigned ? value->as_unsigned() : fallback;
}

Result<EntitySearch> query_search(const JsonValue& arguments) {
    EntitySearch search;
    // The name goes through the same parser as object.list's query, and its result replaces the
    // whole search. It has to come first: run later, it would wipe the filters set below.
    if (std::optional<std::string_view> name = optional_text(arguments, "name"))
        search = ZEREL_TRY(parse_entity_search(*name));
    if (const JsonValue* components = argument(arguments, "components");
        components && components->kind() == JsonValue::Kind::kArray) {
        for (const JsonValue& element : components->as_array()) {
            // Elements that are not text are skipped without an error, while a text naming no
            // known tag fails the whole query.
            if (element.kind() != JsonValue::Kind::kString) continue;
            const std::string& text = element.as_string();
            // Leading exclamation marks are set aside for the tag lookup alone. A text with
            // nothing but marks has no start, and substr at npos would throw, hence the separate
            // case.
            const size_t start = text.find_first_not_of('!');
            const std::string_view rest =
                start == std::string::npos ? "" : std::string_view(text).substr(start);
            std::optional<std::string_view> tag = resolve_entity_tag(rest);
            if (!tag) {
                return make_error("Unknown component {}; use one of {}", text,
                                  fmt::join(kEntityTagNames, ", "));
            }
            // The filter is built from the full text, marks included, with A to Z lowered and
            // other bytes kept, so "!Light" is stored as "!light". The resolved tag serves just as
            // the check above.
            std::string filter;
            for (char c : text) filter.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
            search.tags.push_back(std::move(filter));
        }
    }
    if (std::optional<std::string_view> script = optional_text(arguments, "script"))
        search.script = std::string(*script);
    if (const JsonValue* primitive = argument(arguments, "primitive"))
        search.primitive = ZEREL_TRY(read_primitive_value(*primitive));
    if (std::optional<std::string_view> mesh = optional_text(arguments, "mesh"))
        search.mesh = std::string(*mesh);
    if (const JsonValue* region = argument(arguments, "region")) {
        const JsonValue* min = argument(*region, "min");
        const JsonValue* max = argument(*region, "max");
        const JsonValue* centre = argument(*region, "center");
        const JsonValue* radius = argument(*region, "radius");
        // The box form is tried first and wins when both forms are given in full. A radius that
        // json_number cannot read falls through to the error, like a missing one.
        if (min && max) {
            search.region_box =
                Aabb{ZEREL_TRY(read_vec3_argument(*min)), ZEREL_TRY(read_vec3_argument(*max))};
        } else if (centre && radius && json_number(*radius)) {
            search.region_sphere = SearchSphere{ZEREL_TRY(read_vec3_argument(*centre)),
                                                static_cast<float>(*json_number(*radius))};
        } else {
            return Error("region needs min and max, or center and radius");
        }
    }
    // Presence and value are asked separately. A key that is there but yields no id selects root
    // entities, while an absent key leaves the parent filter unset.
    if (argument(arguments, "parent")) {
        if (std::optional<uint32_t> parent = optional_id(arguments, "parent")) {
            search.parent = ParentFilter{ParentFilter::Kind::ChildrenOf, *parent};
        } else {
            search.parent = ParentFilter{ParentFilter::Kind::RootsOnly, 0};
        }
    }
    search.ancestor = optional_id(arguments, "ancestor");
    search.similar_to = optional_id(arguments, "similar_to");
    search.generated_by = optional_id(arguments, "generated_by");
    // A value of another kind than bool leaves the filter unset, so visible and hidden entities
    // both stay in the running.
    if (const JsonValue* visible = argument(arguments, "visible");
        visible && visible->kind() == JsonValue::Kind::kBool) {
        search.visible = visible->as_bool();
    }
    return search;
}

}  // namespace

// Cuts one page out of ids in the order given. With 250 ids, offset 100 and limit 100 it returns
// 100 items and next_offset 200; offset 200 returns the last 50 and a null next_offset, which
// tells the caller to stop.
JsonValue summary_page(const Scene& scene, std::span<const uint32_t> ids, const JsonValue& arguments) {
    const uint64_t offset = count_argument(arguments, "offset", 0);
    const uint64_t limit = count_argument(arguments, "limit", 100);
    const uint64_t total = ids.size();
    JsonArray items;
    if (offset < total) {
        // The limit is capped at total before the addition. A huge limit added to offset directly
        // could wrap around 64 bits and give an end before the start.
        const uint64_t end = std::min(total, offset + std::min(limit, total));
        EntitySummaries summaries(scene);
        items.reserve(end - offset);
        for (uint64_t i = offset; i < end; ++i) items.push_back(summaries.summary(ids[i]));
    }
    // An offset at or past the end skips the block above, so next equals offset, is not below
    // total, and next_offset comes out null.
    const uint64_t next = offset + items.size();
    JsonMap page;
    page.insert_or_assign("items", std::move(items));
    page.insert_or_assign("next_offset", next < total ? JsonValue(next) : JsonValue());
    page.insert_or_assign("total", total);
    return JsonValue(std::move(page));
}

Result<JsonValue> object_list_handler(EditorApp& app, const JsonValue& arguments) {
    const EntitySearch search =
        ZEREL_TRY(parse_entity_search(optional_text(arguments, "query").value_or("")));
    const std::vector<uint32_t> ids = ZEREL_TRY(filter_entities(search, app.scene));
    return summary_page(app.scene, ids, arguments);
}

Result<JsonValue> object_get_handler(EditorApp& app, const JsonValue& arguments) {
    // A missing id is looked up as 0 and so ends in the not-found error below, unless an entity
    // carries that id.
    const uint32_t id = optional_id(arguments, "id").value_or(0);
    // The index maps an id to its position in the objects. It serves the lookup and both
    // world_matrix calls, and holds as long as the objects are not changed.
    const IdIndex index = Scene::index_by_id(app.scene.objects);
    const auto found = index.find(id);
    if (found == index.end()) {
        return make_error("Entity {} not found; zerel_object_list or zerel_object_query lists entity ids",
                          id);
    }
    const Object& object = app.scene.objects[found->second];
    const std::optional<Mat4> world = app.scene.world_matrix(id, index);
    if (!world) return Error("Entity without a world matrix");
    // A root, or an entity whose parent has no world matrix, gets the identity here, so its world
    // transform is worked out from its own transform alone.
    const Mat4 parent = object.parent
                            ? app.scene.world_matrix(*object.parent, index).value_or(Mat4::identity())
                            : Mat4::identity();
    JsonArray children;
    // Objects store their parent and not their children, so the whole scene is scanned. The answer
    // holds direct children in scene order; grandchildren are left out. An object without a parent
    // never matches, not even for id 0.
    for (const Object& other : app.scene.objects) {
        if (other.parent == id) children.emplace_back(other.id);
    }
    JsonMap answer;
    answer.insert_or_assign("children", std::move(children));
    answer.insert_or_assign("object", object_to_json(object));
    answer.insert_or_assign("revision", app.revision);
    answer.insert_or_assign("world_bounds", bounds_json(object_world_bounds(object, *world)));
    answer.insert_or_assign("world_transform",
                            write_transform_value(transform_to_world(object.transform, parent)));
    return JsonValue(std::move(answer));
}

Result<JsonValue> object_query_handler(EditorApp& app, const JsonValue& arguments) {
    const EntitySearch search = ZEREL_TRY(query_search(arguments));
    const std::vector<uint32_t> ids = ZEREL_TRY(filter_entities(search, app.scene));
    JsonValue page = summary_page(app.scene, ids, arguments);
    JsonArray all;
    all.reserve(ids.size());
    // The ids cover all matches, whatever the page: with 250 matches and limit 100, the page
    // carries 100 summaries next to 250 ids.
    for (uint32_t id : ids) all.emplace_back(id);
    page.as_object().insert_or_assign("ids", std::move(all));
    return page;
}

}  // namespace zerel
