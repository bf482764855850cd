// The row list, the list geometry, the drop zones, the reveal and the arrow keys.
#include "editor/ui/hierarchy/hierarchy_rows.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <unordered_map>

#include "core/scene/scene.h"
#include "editor/app/editor_app.h"
#include "editor/command/selection_actions.h"
#include "editor/edit/entity_search.h"

namespace zerel::editor {

namespace {

constexpr uint32_t kNoParent = 0;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Matches come as a flat list in scene order, with depth 0, no expand arrow and no
// hidden-by-ancestor mark, since their parents may not be listed.
std::vector<HierarchyRow> search_rows(const Scene& scene, std::string_view search) {
    Result<EntitySearch> parsed = parse_entity_search(search);
    EntitySearch query;
    if (parsed) {
        query = std::move(parsed).value();
    } else {
        // Text that does not parse as a query is searched for as a lowercased plain name. The cast
        // to unsigned char is needed because tolower is undefined for negative values.
        query.name = std::string(search);
        for (char& c : query.name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    std::vector<HierarchyRow> rows;
    Result<std::vector<uint32_t>> found = filter_entities(query, scene);
    if (!found) return rows;
    std::unordered_set<uint32_t> matches(found->begin(), found->end());
    for (size_t i = 0; i < scene.objects.size(); ++i)
        if (matches.contains(scene.objects[i].id)) rows.push_back(HierarchyRow{i, 0, false, false});
    return rows;
}

// The largest size_t, which no list position reaches.
constexpr size_t kNone = static_cast<size_t>(-1);

// Children lists by the parent's first list position, in list order, as one
// array with offsets; the top level apart.
struct Tree {
    // With ids 5, 8, 5 this holds 0, 1, 0: repeats of an id point at its first position.
    std::vector<size_t> canonical;  // each entity's first position with its id
    std::vector<size_t> offsets;    // children of position p: children[offsets[p] .. offsets[p + 1])
    std::vector<size_t> children;
    std::vector<size_t> top;
};

// Counts children per parent, turns the counts into start offsets, then fills one shared array.
// With four objects where 1 and 3 are children of 0, offsets become 0, 2, 2, 2, 2, children 1, 3
// and the top level 0, 2.
Tree build_tree(const Scene& scene, const Scene* play_snapshot) {
    const size_t count = scene.objects.size();
    std::unordered_map<uint32_t, size_t> position;
    position.reserve(count);
    Tree tree;
    tree.canonical.resize(count);
    for (size_t i = 0; i < count; ++i)
        tree.canonical[i] = position.try_emplace(scene.objects[i].id, i).first->second;
    std::unordered_map<uint32_t, const Object*> twins;
    if (play_snapshot) {
        twins.reserve(play_snapshot->objects.size());
        for (const Object& object : play_snapshot->objects) twins.emplace(object.id, &object);
    }
    std::vector<size_t> parent_at(count, kNone);
    tree.offsets.assign(count + 1, 0);
    for (size_t i = 0; i < count; ++i) {
        const Object& object = scene.objects[i];
        std::optional<uint32_t> parent = object.parent;
        // With a snapshot, the parent comes from the entity of the same id and name there, not
        // from the running scene. An entity without such a twin goes to the top level.
        if (play_snapshot) {
            auto twin = twins.find(object.id);
            parent = twin != twins.end() && twin->second->name == object.name ? twin->second->parent
                                                                              : std::nullopt;
        }
        // An entity that names itself or an unknown id as parent stays at the top level, so it is
        // still listed.
        if (!parent || *parent == object.id) continue;
        auto found = position.find(*parent);
        if (found == position.end()) continue;
        parent_at[i] = found->second;
        // Counted one slot further on, so that the running sum below turns slot p into the start
        // of p's children.
        ++tree.offsets[found->second + 1];
    }
    for (size_t p = 0; p < count; ++p) tree.offsets[p + 1] += tree.offsets[p];
    tree.children.resize(tree.offsets[count]);
    // Write positions that advance while filling; `offsets` itself must keep the starts.
    std::vector<size_t> fill(tree.offsets.begin(), tree.offsets.end() - 1);
    for (size_t i = 0; i < count; ++i) {
        if (parent_at[i] == kNone)
            tree.top.push_back(i);
        else
            tree.children[fill[parent_at[i]]++] = i;
    }
    return tree;
}

// Scrambles an id with wrapping 64-bit arithmetic so that sums of ids seldom coincide: {1, 4} and
// {2, 3} have equal plain sums.
uint64_t mix(uint64_t x) {
    x += 0x9e3779b97f4a7c15ull;
    x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
    x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
    return x ^ (x >> 31);
}

}  // namespace

bool search_is_blank(std::string_view search) { return std::all_of(search.begin(), search.end(), is_space); }

std::vector<HierarchyRow> build_hierarchy_rows(const Scene& scene, std::string_view search,
                                               const std::unordered_set<uint32_t>& expanded,
                                               const Scene* play_snapshot) {
    // A search ignores the expanded set and the play snapshot.
    if (!search_is_blank(search)) return search_rows(scene, search);
    const Tree tree = build_tree(scene, play_snapshot);
    std::vector<HierarchyRow> rows;
    rows.reserve(scene.objects.size());
    std::vector<bool> listed(scene.objects.size(), false);
    struct Pending {
        size_t index;
        size_t depth;
        bool hidden;
    };
    std::vector<Pending> stack;
    // Pushed backwards so that popping yields list order; the children below are pushed the same
    // way.
    for (auto it = tree.top.rbegin(); it != tree.top.rend(); ++it) stack.push_back({*it, 0, false});
    while (!stack.empty()) {
        const Pending next = stack.back();
        stack.pop_back();
        const size_t own = tree.canonical[next.index];
        // Checked by first position, so an id is listed once even when several objects carry it.
        if (listed[own]) continue;
        listed[own] = true;
        const Object& object = scene.objects[next.index];
        const size_t first = tree.offsets[own], last = tree.offsets[own + 1];
        // A collapsed parent still reports its children, which is what gives it an arrow to open.
        // `next.hidden` covers ancestors only, not the object's own flag.
        rows.push_back(HierarchyRow{next.index, next.depth, first != last, next.hidden});
        if (first == last || !expanded.contains(object.id)) continue;
        const bool hidden = next.hidden || !object.visible;
        for (size_t k = last; k > first; --k) stack.push_back({tree.children[k - 1], next.depth + 1, hidden});
    }
    return rows;
}

std::string search_tooltip(std::string_view search) {
    Result<EntitySearch> parsed = parse_entity_search(search);
    if (!parsed) return parsed.error().one_line();
    return fmt::format("Name, plus t:<tag> filters: {}", fmt::join(kEntityTagNames, ", "));
}

// The end is exclusive and includes a spare row. A view from 2.5 to 6.5 row heights gives 2 to 8,
// or 2 to 5 in a list of five.
RowRange rows_in_view(size_t count, float top, float bottom) {
    if (count == 0) return {};
    const size_t first = static_cast<size_t>(std::max(0.0f, std::floor(top / kRowPitch)));
    const size_t end = static_cast<size_t>(std::max(0.0f, std::ceil(bottom / kRowPitch))) + 1;
    return RowRange{std::min(first, count), std::min(end, count)};
}

float reveal_scroll_offset(size_t index) {
    // Leaves three rows above the revealed one: row 10 scrolls to the top of row 7, row 2 to the
    // very top.
    return std::max(static_cast<float>(index) * kRowPitch - 3.0f * kRowPitch, 0.0f);
}

// The outer quarters mean before and after, the middle half into. On a row from 0 to 20, y = 4 is
// before, 5 into and 16 after. `bottom` must be greater than `top`.
DropPosition drop_position(float pointer_y, float top, float bottom) {
    const float t = (pointer_y - top) / (bottom - top);
    if (t < 0.25f) return DropPosition::Before;
    if (t > 0.75f) return DropPosition::After;
    return DropPosition::Into;
}

// Acts only when the primary differs from the one last seen, so the user can scroll away or
// collapse its parents without being overridden on each frame.
bool reveal_primary(EditorApp& app) {
    if (app.selection.empty()) {
        // Forgetting the last primary lets the same entity be revealed again when it is
        // reselected.
        if (app.hierarchy_seen_primary) {
            app.hierarchy_seen_primary.reset();
            app.hierarchy_anchor.reset();
        }
        return false;
    }
    const uint32_t primary = app.selection.back();
    if (app.hierarchy_seen_primary == primary) return false;
    app.hierarchy_seen_primary = primary;
    app.hierarchy_anchor = primary;
    if (primary == kPlayerSpawnMarker) return false;
    for (uint32_t id : app.scene.ancestors(primary)) app.hierarchy_expanded.insert(id);
    return true;
}

void apply_arrow_keys(EditorApp& app, std::span<const uint32_t> rows, ArrowKeys keys) {
    if (!rows.empty() && (keys.up || keys.down)) {
        size_t index = 0;
        // With nothing selected, or the primary not among the rows, either key lands on the first
        // row.
        if (!app.selection.empty()) {
            auto at = std::find(rows.begin(), rows.end(), app.selection.back());
            if (at != rows.end()) {
                const size_t k = static_cast<size_t>(at - rows.begin());
                index = keys.up ? (k == 0 ? 0 : k - 1) : std::min(k + 1, rows.size() - 1);
            }
        }
        const uint32_t v = rows[index];
        if (keys.shift) {
            // Removing the id first avoids a duplicate and makes it the last entry, which is the
            // primary.
            std::erase(app.selection, v);
            app.selection.push_back(v);
        } else {
            app.selection = {v};
            app.hierarchy_anchor = v;
        }
        // Makes the next reveal_primary treat the primary as new and scroll to it.
        app.hierarchy_seen_primary.reset();
    }
    if ((!keys.left && !keys.right) || app.selection.empty() || app.selection.back() == kPlayerSpawnMarker)
        return;
    const uint32_t primary = app.selection.back();
    bool has_children = false;
    for (const Object& object : app.scene.objects) has_children = has_children || object.parent == primary;
    if (keys.right && has_children) app.hierarchy_expanded.insert(primary);
    if (!keys.left) return;
    // The first Left closes an open branch and stops; the next one finds nothing to erase and
    // moves on to the parent.
    if (has_children && app.hierarchy_expanded.erase(primary)) return;
    const Object* object = nullptr;
    for (const Object& candidate : app.scene.objects)
        if (candidate.id == primary) object = &candidate;
    if (!object || !object->parent) return;
    app.selection = {*object->parent};
    app.hierarchy_anchor = *object->parent;
    app.hierarchy_seen_primary.reset();
}

// Rebuilds only when the key differs. The returned lists hold until the next call that rebuilds
// them.
const HierarchyRowCache& hierarchy_rows(EditorApp& app, HierarchyRowCache& cache) {
    HierarchyRowCache::Key key;
    key.revision = app.revision;
    key.snapshot = app.scene_snapshot.get();
    key.objects = app.scene.objects.size();
    key.playing = app.playing;
    key.play_snapshot = app.playing && app.play_restore_scene.has_value();
    // Advancing simulation time changes the key, so the rows follow the running scene.
    key.play_time = app.playing ? app.simulation_time : 0.0;
    key.search = app.hierarchy_search;
    key.expanded_size = app.hierarchy_expanded.size();
    // A sum does not depend on the set's iteration order.
    for (uint32_t id : app.hierarchy_expanded) key.expanded_sum += mix(id);
    if (cache.key == key) return cache;
    const Scene* snapshot = key.play_snapshot ? &*app.play_restore_scene : nullptr;
    cache.rows = build_hierarchy_rows(app.scene, app.hierarchy_search, app.hierarchy_expanded, snapshot);
    // Markers are dropped with the rows and refilled by draw_row as rows come into view.
    cache.markers.clear();
    cache.ids.clear();
    cache.ids.reserve(cache.rows.size());
    // Entry i belongs to row i, which hierarchy_panel relies on to turn an id into a scroll
    // offset.
    for (const HierarchyRow& row : cache.rows) cache.ids.push_back(app.scene.objects[row.object_index].id);
    cache.key = std::move(key);
    return cache;
}

}  // namespace zerel::editor
