// The hierarchy's rules without the toolkit: the row list (tree or search
// result), the rows in view and the reveal's scroll offset, the drop zones of
// a row, the reveal of the primary selection and the arrow keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "editor/app/hierarchy_types.h"

namespace zerel {
struct Scene;
}

namespace zerel::editor {

class EditorApp;

inline constexpr float kRowPitch = 22.0f;

struct HierarchyRow {
    size_t object_index = 0;
    size_t depth = 0;
    bool has_children = false;
    bool hidden_by_ancestor = false;
    bool operator==(const HierarchyRow&) const = default;
};

// Whether the search text is empty after trimming white space.
bool search_is_blank(std::string_view search);
// The rows in display order. `play_snapshot` is the scene taken at Play,
// during play: an entity keeps the parent of its twin there (same id and
// name), else it is listed at the top level.
std::vector<HierarchyRow> build_hierarchy_rows(const Scene& scene, std::string_view search,
                                               const std::unordered_set<uint32_t>& expanded,
                                               const Scene* play_snapshot);
// The search field's tooltip: the tag list, or why the text does not parse.
std::string search_tooltip(std::string_view search);

struct RowRange {
    size_t first = 0;
    size_t end = 0;
    bool operator==(const RowRange&) const = default;
};
// The rows a list scrolled to [top, bottom] (points from the content start) draws.
RowRange rows_in_view(size_t count, float top, float bottom);
// The scroll offset that puts row `index` three rows below the top.
float reveal_scroll_offset(size_t index);
// Where a drop at `pointer_y` on a row from `top` to `bottom` goes.
DropPosition drop_position(float pointer_y, float top, float bottom);

// Reveals a primary selection changed outside the panel: expands its
// ancestors; true when the list should scroll to it.
bool reveal_primary(EditorApp& app);

struct ArrowKeys {
    bool up = false, down = false, left = false, right = false, shift = false;
};
// Moves the selection along `rows` (ids in display order) and opens or
// closes the primary entity.
void apply_arrow_keys(EditorApp& app, std::span<const uint32_t> rows, ArrowKeys keys);

// Rows rebuilt only when what they are built from changes.
struct HierarchyRowCache {
    struct Key {
        uint64_t revision = 0;
        const void* snapshot = nullptr;
        size_t objects = 0;
        bool playing = false;
        bool play_snapshot = false;
        double play_time = 0.0;  // the simulation's steps change the played scene
        std::string search;
        size_t expanded_size = 0;
        uint64_t expanded_sum = 0;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key;
    std::vector<HierarchyRow> rows;
    std::vector<uint32_t> ids;
    // Each row's generator marker (null for none), filled as rows come into view.
    std::unordered_map<uint32_t, const char*> markers;
};
// The frame's rows and their ids, from the cache when nothing changed.
const HierarchyRowCache& hierarchy_rows(EditorApp& app, HierarchyRowCache& cache);

}  // namespace zerel::editor
