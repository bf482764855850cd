// The hierarchy's rules without the toolkit: the row list in tree and search
// mode (cycles, dangling parents, hidden ancestors, parents during play),
// the rows in view, the reveal's scroll offset and the drop zones.
#include <gtest/gtest.h>

#include "core/scene/scene.h"
#include "editor/ui/hierarchy/hierarchy_rows.h"

namespace zerel::editor {
namespace {

// A scene of entities given as (id, name, parent), in list order.
struct Entity {
    uint32_t id;
    const char* name;
    std::optional<uint32_t> parent;
    bool visible = true;
};
Scene scene_of(std::initializer_list<Entity> entities) {
    Scene scene;
    for (const Entity& e : entities) {
        Object object;
        object.id = e.id;
        object.name = e.name;
        object.parent = e.parent;
        object.visible = e.visible;
        scene.objects.push_back(std::move(object));
    }
    return scene;
}

// Rows as "id:depth[+][h]" (+ children, h hidden by an ancestor).
std::string rows_text(const Scene& scene, const std::vector<HierarchyRow>& rows) {
    std::string text;
    for (const HierarchyRow& row : rows) {
        if (!text.empty()) text += " ";
        text += std::to_string(scene.objects[row.object_index].id) + ":" + std::to_string(row.depth);
        if (row.has_children) text += "+";
        if (row.hidden_by_ancestor) text += "h";
    }
    return text;
}

TEST(HierarchyRows, TreeFollowsTheExpandedSet) {
    const Scene scene = scene_of({{1, "Root", std::nullopt, false},
                                  {2, "Child", 1},
                                  {3, "Grandchild", 2},
                                  {4, "Other", std::nullopt},
                                  {5, "Second child", 1}});
    struct Case {
        std::unordered_set<uint32_t> expanded;
        std::string rows;
    } cases[] = {
        {{}, "1:0+ 4:0"},
        {{1}, "1:0+ 2:1+h 5:1h 4:0"},
        {{1, 2}, "1:0+ 2:1+h 3:2h 5:1h 4:0"},
        {{2}, "1:0+ 4:0"},  // a child of a collapsed parent stays hidden
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows_text(scene, build_hierarchy_rows(scene, "", c.expanded, nullptr)), c.rows) << c.rows;
}

TEST(HierarchyRows, CyclesSelfParentsAndDanglingParents) {
    const Scene scene =
        scene_of({{1, "Self", 1}, {2, "Dangling", 99}, {3, "A", 4}, {4, "B", 3}, {5, "Top", std::nullopt}});
    // The two members of the cycle cannot be reached and get no row.
    EXPECT_EQ(rows_text(scene, build_hierarchy_rows(scene, "", {1, 2, 3, 4, 5}, nullptr)), "1:0 2:0 5:0");
}

TEST(HierarchyRows, SearchListsMatchesFlatInSceneOrder) {
    const Scene scene = scene_of({{1, "Lamp post", std::nullopt},
                                  {2, "Red lamp", 1},
                                  {3, "t:lamp sign", std::nullopt},
                                  {4, "Rock", 1}});
    struct Case {
        std::string_view search;
        std::string rows;
    } cases[] = {
        {"lamp", "1:0 2:0 3:0"}, {"RED lamp", "2:0"},
        {"t:child", "2:0 4:0"},  {"t:lamp", "3:0"},  // no such tag: the whole text is the name query
        {"   ", "1:0+ 3:0"},                         // blank: the tree
        {"nothing", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows_text(scene, build_hierarchy_rows(scene, c.search, {}, nullptr)), c.rows) << c.search;
}

TEST(HierarchyRows, DuringPlayAnEntityKeepsItsParentOnlyWithItsName) {
    const Scene before = scene_of({{1, "Car", std::nullopt}, {2, "Wheel", 1}, {3, "Door", 1}});
    // In play the wheel is renamed, the door kept and a bullet spawned under the car.
    const Scene playing =
        scene_of({{1, "Car", std::nullopt}, {2, "Loose wheel", 1}, {3, "Door", 1}, {4, "Bullet", 1}});
    EXPECT_EQ(rows_text(playing, build_hierarchy_rows(playing, "", {1}, &before)), "1:0+ 3:1 2:0 4:0");
    EXPECT_EQ(rows_text(playing, build_hierarchy_rows(playing, "", {1}, nullptr)), "1:0+ 2:1 3:1 4:1");
}

TEST(HierarchyRows, SearchTooltip) {
    EXPECT_EQ(
        search_tooltip("red t:light"),
        "Name, plus t:<tag> filters: light, script, audio, effect, decal, dynamic, animation, mesh, cube, "
        "sphere, empty, locked, hidden, viewmodel, collision_only, instances, child, root, generator, "
        "generated");
    EXPECT_TRUE(search_tooltip("t:lamp").starts_with("Unknown tag lamp; use one of "))
        << search_tooltip("t:lamp");
}

TEST(HierarchyList, RowsInViewAndRevealOffset) {
    struct Case {
        size_t count;
        float top, bottom;
        RowRange range;
    } cases[] = {
        {100, 0.0f, 110.0f, {0, 6}},        {100, 23.0f, 133.0f, {1, 8}}, {3, 0.0f, 500.0f, {0, 3}},
        {100, 2178.0f, 2200.0f, {99, 100}}, {0, 0.0f, 100.0f, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rows_in_view(c.count, c.top, c.bottom), c.range)
            << c.count << " " << c.top << " " << c.bottom;
    EXPECT_EQ(reveal_scroll_offset(0), 0.0f);
    EXPECT_EQ(reveal_scroll_offset(3), 0.0f);
    EXPECT_EQ(reveal_scroll_offset(10), 154.0f);
}

TEST(HierarchyList, DropZonesOfARow) {
    // A row from y 100 to 122: a quarter is 5.5 points.
    struct Case {
        float y;
        DropPosition position;
    } cases[] = {
        {100.0f, DropPosition::Before}, {105.49f, DropPosition::Before}, {105.5f, DropPosition::Into},
        {111.0f, DropPosition::Into},   {116.5f, DropPosition::Into},    {116.51f, DropPosition::After},
        {122.0f, DropPosition::After},
    };
    for (const Case& c : cases) EXPECT_EQ(drop_position(c.y, 100.0f, 122.0f), c.position) << c.y;
}

}  // namespace
}  // namespace zerel::editor
