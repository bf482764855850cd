// Entity search: the tag table, the search text parser and the evaluation.
#include "editor/edit/entity_search.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/scene/scene.h"
#include "editor/edit/search_text.h"

namespace zerel {

namespace {

// A plain function pointer is enough because the lambdas in the table capture nothing, and it lets
// the table be constexpr.
struct TagTest {
    std::string_view name;
    bool (*test)(const Object&);
};

// Names are lower case, since lookups compare exactly against lowered text. "hidden" and "visible"
// read the entity's own flag, unlike the search's visible filter, which uses the visibility worked
// out with the world matrices.
constexpr TagTest kTagTests[] = {
    {"light", [](const Object& o) { return o.light.has_value(); }},
    {"script", [](const Object& o) { return o.script.has_value(); }},
    {"audio", [](const Object& o) { return o.audio.has_value(); }},
    {"effect", [](const Object& o) { return o.effect.has_value(); }},
    {"decal", [](const Object& o) { return o.decal.has_value(); }},
    {"dynamic", [](const Object& o) { return o.dynamic; }},
    {"animation", [](const Object& o) { return o.animation.has_value(); }},
    {"mesh", [](const Object& o) { return o.primitive == PrimitiveKind::Mesh; }},
    {"cube", [](const Object& o) { return o.primitive == PrimitiveKind::Cube; }},
    {"sphere", [](const Object& o) { return o.primitive == PrimitiveKind::Sphere; }},
    {"empty", [](const Object& o) { return o.primitive == PrimitiveKind::Empty; }},
    {"locked", [](const Object& o) { return o.locked; }},
    {"hidden", [](const Object& o) { return !o.visible; }},
    {"visible", [](const Object& o) { return o.visible; }},
    {"viewmodel", [](const Object& o) { return o.viewmodel; }},
    {"collision_only", [](const Object& o) { return o.collision_only; }},
    {"instances", [](const Object& o) { return !o.instances.empty(); }},
    {"child", [](const Object& o) { return o.parent.has_value(); }},
    {"root", [](const Object& o) { return !o.parent.has_value(); }},
    {"generator", [](const Object& o) { return o.generator.has_value(); }},
    {"generated", [](const Object& o) { return o.generated.has_value(); }},
};

// Each right-hand name must exist in the tag table: object_has_tag uses the test found for it
// without a null check.
constexpr std::pair<std::string_view, std::string_view> kTagAliases[] = {
    {"sound", "audio"},         {"model", "mesh"},         {"lights", "light"},
    {"decals", "decal"},        {"scripts", "script"},     {"effects", "effect"},
    {"physics", "dynamic"},     {"animated", "animation"}, {"collision", "collision_only"},
    {"instanced", "instances"},
};

// The components whose presence must agree for two entities to count as similar.
constexpr std::array<std::string_view, 7> kSimilarityFlags = {"light", "script",  "audio",    "effect",
                                                              "decal", "dynamic", "animation"};

const TagTest* find_tag_test(std::string_view canonical) {
    for (const TagTest& t : kTagTests) {
        if (t.name == canonical) return &t;
    }
    return nullptr;
}

Error unknown_tag(std::string_view typed) {
    // The message lists kEntityTagNames, not the tag table, so a new tag shows up here only when
    // that list names it too.
    return make_error("Unknown tag {}; use one of {}", typed, fmt::join(kEntityTagNames, ", "));
}

// A search tag resolved once per evaluation; no test for a text that is no
// tag, which then excludes every entity.
struct ResolvedTag {
    const TagTest* test;
    bool negated;
};

std::vector<ResolvedTag> resolve_search_tags(const std::vector<std::string>& tags) {
    std::vector<ResolvedTag> resolved;
    for (const std::string& tag : tags) {
        const bool negated = tag.starts_with('!');
        // Takes off one "!" at most. "!!light" leaves "!light", which is no tag, and so does a
        // lone "!", which leaves an empty text; both get a null test.
        const std::optional<std::string_view> canonical =
            resolve_entity_tag(negated ? std::string_view(tag).substr(1) : std::string_view(tag));
        resolved.push_back({canonical ? find_tag_test(*canonical) : nullptr, negated});
    }
    return resolved;
}

// All tags must hold, and an empty list holds for every entity. For "!light" on an entity with a
// light, the test gives true, equal to the negation, so the entity is out. A null test fails
// first, negated or not.
bool tags_hold(const std::vector<ResolvedTag>& tags, const Object& object) {
    for (const ResolvedTag& tag : tags) {
        if (tag.test == nullptr || tag.test->test(object) == tag.negated) return false;
    }
    return true;
}

bool parent_holds(const ParentFilter& filter, const Object& object) {
    switch (filter.kind) {
        case ParentFilter::Kind::Any:
            return true;
        case ParentFilter::Kind::RootsOnly:
            return !object.parent;
        case ParentFilter::Kind::ChildrenOf:
            // Direct children only; the search's ancestor filter covers deeper levels. A root has
            // no parent and so equals no id.
            return object.parent == filter.id;
    }
    return true;
}

bool box_overlaps(const Aabb& box, const Aabb& bounds) {
    for (int axis = 0; axis < 3; ++axis) {
        // Boxes that merely touch overlap: 0 to 1 and 1 to 2 share the value 1. In this negated
        // form a NaN bound counts as no overlap.
        if (!(box.max[axis] >= bounds.min[axis] && bounds.max[axis] >= box.min[axis])) return false;
    }
    return true;
}

bool sphere_reaches(const SearchSphere& sphere, const Aabb& bounds) {
    float squared = 0.0f;
    for (int axis = 0; axis < 3; ++axis) {
        // The nearest point of the box to the centre, axis by axis, which needs each minimum to be
        // no greater than its maximum. A centre within the bounds gives distance 0. With bounds 0
        // to 3 and the centre at 5 on one axis, the distance is 2, and a radius of exactly 2 still
        // reaches.
        const float nearest = std::clamp(sphere.centre[axis], bounds.min[axis], bounds.max[axis]);
        const float d = sphere.centre[axis] - nearest;
        squared += d * d;
    }
    return sphere.radius >= std::sqrt(squared);
}

const std::string* mesh_path(const Object& object) { return object.mesh ? &object.mesh->path : nullptr; }

}  // namespace

// The returned view points into the static tables, never into the text or its lowered copy, so
// callers may keep it. Aliases and tag names match in any ASCII case: "Lights" gives "light".
std::optional<std::string_view> resolve_entity_tag(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::string lower = ascii_lower(text);
    for (const auto& [alias, canonical] : kTagAliases) {
        if (alias == lower) return canonical;
    }
    if (const TagTest* test = find_tag_test(lower)) return test->name;
    return std::nullopt;
}

// No value means that the text is no tag, which differs from false, an entity without that tag.
std::optional<bool> object_has_tag(const Object& object, std::string_view tag) {
    const std::optional<std::string_view> canonical = resolve_entity_tag(tag);
    if (!canonical) return std::nullopt;
    return find_tag_test(*canonical)->test(object);
}

std::array<bool, 7> component_tag_flags(const std::array<std::string_view, 7>& names, const Object& object) {
    std::array<bool, 7> flags{};
    // A name that is no tag reads as false, just like a missing component.
    for (size_t i = 0; i < names.size(); ++i) flags[i] = object_has_tag(object, names[i]).value_or(false);
    return flags;
}

// Tokens starting with "t:" become tags, and the rest joins into one name text with single spaces.
// "Red t:!Light lamp" gives the tag "!light" and the name "red lamp". A lone "t:" is an error,
// since its empty rest is no tag.
Result<EntitySearch> parse_entity_search(std::string_view text) {
    EntitySearch search;
    std::string words;
    for (std::string_view token : split_at_unicode_whitespace(text)) {
        if (token.size() < 2 || !(token.starts_with("t:") || token.starts_with("T:"))) {
            if (!words.empty()) words += ' ';
            words += token;
            continue;
        }
        const std::string_view rest = token.substr(2);
        // When the rest is nothing but "!" the search finds no position, and the minimum turns
        // that into the full length, which keeps substr in range.
        const size_t bangs = std::min(rest.find_first_not_of('!'), rest.size());
        // More than one "!" would test a text that is no tag and match nothing.
        if (bangs > 1 || !resolve_entity_tag(rest.substr(bangs))) return unknown_tag(rest);
        // Stored with its "!" and with an alias as typed; filter_entities resolves both when it
        // evaluates the search.
        search.tags.push_back(ascii_lower(rest));
    }
    search.name = unicode_lower(words);
    return search;
}

// An entity is never similar to itself, so the reference is missing from its own results.
bool is_similar_entity(const Object& object, const Object& reference) {
    if (object.id == reference.id || object.primitive != reference.primitive) return false;
    const std::string* mesh = mesh_path(object);
    const std::string* reference_mesh = mesh_path(reference);
    // Both must lack a mesh or both have the same path. The first test makes sure that the second
    // pointer is set whenever the first one is.
    if ((mesh == nullptr) != (reference_mesh == nullptr) || (mesh != nullptr && *mesh != *reference_mesh))
        return false;
    if (object.script != reference.script) return false;
    if (object.light.has_value() != reference.light.has_value() ||
        (object.light && object.light->kind != reference.light->kind))
        return false;
    return component_tag_flags(kSimilarityFlags, object) == component_tag_flags(kSimilarityFlags, reference);
}

Result<std::vector<uint32_t>> filter_entities(const EntitySearch& search, const Scene& scene) {
    // Listing every entity, as an agent pages through a scene, reads nothing but the ids.
    if (search.name.empty() && search.tags.empty() && !search.script && !search.mesh && !search.ancestor &&
        !search.similar_to && !search.generated_by && search.parent.kind == ParentFilter::Kind::Any &&
        !search.region_box && !search.region_sphere && !search.visible && !search.primitive) {
        std::vector<uint32_t> all;
        all.reserve(scene.objects.size());
        for (const Object& object : scene.objects) all.push_back(object.id);
        return all;
    }
    const Object* reference = nullptr;
    if (search.similar_to) {
        const auto found = std::find_if(scene.objects.begin(), scene.objects.end(),
                                        [&](const Object& o) { return o.id == *search.similar_to; });
        // An unknown reference entity is an error, whereas an unknown ancestor or generator node
        // simply matches nothing.
        if (found == scene.objects.end())
            return make_error("Entity {} not found (see zerel_object_list)", *search.similar_to);
        reference = &*found;
    }
    // World matrices serve only the visibility and region tests.
    const bool needs_world = search.visible || search.region_box || search.region_sphere;
    // Left empty when no filter needs it. Entries are read by the object's position, so they must
    // follow the list's order, and only under the filters named above.
    const std::vector<WorldEntry> world = needs_world ? scene.world_matrices() : std::vector<WorldEntry>();
    const IdIndex index = search.ancestor ? Scene::index_by_id(scene.objects) : IdIndex();
    const std::vector<ResolvedTag> tags = resolve_search_tags(search.tags);
    std::vector<uint32_t> matches;
    for (size_t i = 0; i < scene.objects.size(); ++i) {
        const Object& object = scene.objects[i];
        // The search name must already be lower case, as parse_entity_search makes it; only the
        // object's name is lowered here. Any part of the name may match.
        if (!search.name.empty() && unicode_lower(object.name).find(search.name) == std::string::npos)
            continue;
        if (!tags_hold(tags, object)) continue;
        if (search.script && object.script != search.script) continue;
        if (search.primitive && object.primitive != *search.primitive) continue;
        if (search.mesh && (!object.mesh || object.mesh->path != *search.mesh)) continue;
        if (!parent_holds(search.parent, object)) continue;
        // Walks up the parents of this entity, so it matches at any depth. It runs for each entity
        // that passed the tests above.
        if (search.ancestor) {
            const std::vector<uint32_t> chain = scene.ancestors(object.id, index);
            if (std::find(chain.begin(), chain.end(), *search.ancestor) == chain.end()) continue;
        }
        if (search.visible && world[i].visible != *search.visible) continue;
        if (reference != nullptr && !is_similar_entity(object, *reference)) continue;
        if (search.generated_by && (!object.generated || object.generated->node != *search.generated_by))
            continue;
        // Bounds are worked out only for entities that passed every other filter. With both a box
        // and a sphere given, both must match.
        if (search.region_box || search.region_sphere) {
            const Aabb bounds = object_world_bounds(object, world[i].matrix);
            if (search.region_box && !box_overlaps(*search.region_box, bounds)) continue;
            if (search.region_sphere && !sphere_reaches(*search.region_sphere, bounds)) continue;
        }
        matches.push_back(object.id);
    }
    return matches;
}

}  // namespace zerel
