// A model tile of the project panel's Assets tab through "ui.input" on the real UI pass: dragged into
// the viewport it is placed where the pointer meets the ground, selected, as one undo step; a secondary
// click only opens its menu.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "core/model/model_files.h"
#include "core/tests/model_fixture_models.h"
#include "editor/app/project_tree.h"
#include "editor/command/dispatch.h"
#include "editor/tests/app_test_support.h"
#include "editor/ui/asset_drag.h"
#include "editor/ui/project/project_panel.h"
#include "editor/ui/ui_pass.h"
#include "editor/ui/ui_state.h"
#include "editor/ui/viewport/view_geometry.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

constexpr char kModel[] = "Assets/Models/crate.zerelasset";

class ProjectTileDrag : public AppFixture {
protected:
    void SetUp() override {
        // Two parts, so the model is placed under one root that carries the drop point.
        ModelAsset model;
        model.name = "crate";
        model.parts = {test::fixture_part("base", 0, 3, {0, 1, 2}),
                       test::fixture_part("lid", 1, 3, {2, 1, 0})};
        std::filesystem::create_directories(project / "Assets" / "Models");
        Status saved = save_model_asset(model, project / kModel, false);
        ASSERT_TRUE(saved.ok()) << saved.error().one_line();
        app = make_app();
        ASSERT_TRUE(app);
        install_command_runner(*app);
        scan_project_tree(*app);
        app->scene.objects.clear();
        app->scene.ground.enabled = true;
        app->scene.ground.height = 0.0f;
        app->scene_snapshot = std::make_shared<const Scene>(app->scene.clone());
        app->selection.clear();
        app->camera = OrbitCamera{{0, 0, 0}, 0.0f, 0.6f, 10.0f, 60.0f};
        app->bottom_tab = kAssetsTab;
        app->project_panel.project_tab = ProjectTab::Assets;
    }

    void body(FrameInput& input) {
        ui.injected_pass = harness.injected;
        ui_pass(*app, ui, input, {});
    }

    void play(const std::string& events) {
        ASSERT_TRUE(harness.send(fmt::format(R"({{"events":[{}]}})", events)).ok());
        harness.run_until_answered([&](FrameInput& input) { body(input); });
        ASSERT_FALSE(harness.answers.empty());
        ASSERT_TRUE(harness.answers.back().ok());
    }

    std::unique_ptr<EditorApp> app;
    UiHarness harness;
    EditorUi ui;
};

TEST_F(ProjectTileDrag, ModelTileDroppedOnTheViewportIsPlacedAtThePointer) {
    for (int i = 0; i < 3; ++i) harness.frame([&](FrameInput& input) { body(input); });
    ASSERT_TRUE(ui.viewport_rect);
    ASSERT_TRUE(ui.asset_panel_rect);
    // The only asset is the grid's first tile; a click on it selects it, which shows the press lands there.
    const float half = app->project_panel.tile_size / 2;
    const Vec2 tile{ui.asset_panel_rect->min_x + half, ui.asset_panel_rect->min_y + half};
    play(fmt::format(R"({{"click":[{},{}]}})", tile.x, tile.y));
    ASSERT_EQ(app->project_tree.selected_asset, std::optional<std::string>(kModel));

    const ScreenRect rect = *ui.viewport_rect;
    const Vec2 drop = rect_centre(rect) + Vec2{70.0f, 50.0f};
    const Ray ray = pointer_ray(app->camera, rect, drop);
    ASSERT_LT(ray.direction.y, 0.0f);
    const Vec3 ground = ray.origin + ray.direction * (-ray.origin.y / ray.direction.y);
    ASSERT_GT(length(ground), 0.5f);  // away from the camera target, which a missed ground would use
    const size_t undo_before = app->history.undo.size();

    // Press on the tile, move in steps into the viewport, release there. The wait first keeps the press
    // from pairing with the click into a double click, which would place the model at the camera target.
    play(fmt::format(R"({{"wait":30}},{{"drag":[[{},{}],[{},{}]]}})", tile.x, tile.y, drop.x, drop.y));
    harness.frame([&](FrameInput& input) { body(input); });

    ASSERT_EQ(app->history.undo.size(), undo_before + 1);
    const auto root = std::find_if(app->scene.objects.begin(), app->scene.objects.end(),
                                   [](const Object& object) { return object.name == "crate"; });
    ASSERT_NE(root, app->scene.objects.end());
    EXPECT_EQ(app->scene.objects.size(), 3u);  // the root and its two parts
    EXPECT_LT(length(root->transform.position - ground), 0.05f);
    EXPECT_EQ(app->selection, std::vector<uint32_t>{root->id});

    JsonMap undo;
    undo.insert_or_assign("action", JsonValue("undo"));
    app->run_named_command(*app, "history", JsonValue(std::move(undo)));
    EXPECT_TRUE(app->scene.objects.empty());
}

// While a tile is dragged, a plate with the asset's name follows the pointer above every window.
TEST_F(ProjectTileDrag, DraggedTileShowsItsPlateBesideThePointer) {
    for (int i = 0; i < 3; ++i) harness.frame([&](FrameInput& input) { body(input); });
    ASSERT_TRUE(ui.asset_panel_rect && ui.viewport_rect);
    const float half = app->project_panel.tile_size / 2;
    const Vec2 tile{ui.asset_panel_rect->min_x + half, ui.asset_panel_rect->min_y + half};
    const Vec2 drop = rect_centre(*ui.viewport_rect);
    ASSERT_TRUE(harness
                    .send(fmt::format(R"({{"events":[{{"drag":[[{},{}],[{},{}]]}}]}})", tile.x, tile.y,
                                      drop.x, drop.y))
                    .ok());
    bool plate = false, dragging = false;
    while (!harness.queue.passes.empty() || !harness.queue.pending.empty()) {
        harness.frame([&](FrameInput& input) { body(input); });
        if (!asset_payload_path(ImGui::GetDragDropPayload())) continue;
        dragging = true;
        const ImDrawList& top = *ImGui::GetForegroundDrawList();
        for (const ImDrawVert& vertex : top.VtxBuffer) plate |= vertex.col == IM_COL32(48, 43, 65, 235);
    }
    EXPECT_TRUE(dragging) << "the drag never held the asset";
    EXPECT_TRUE(plate) << "no preview plate on the foreground layer";
}

// A secondary click on a tile opens its menu with that asset selected; nothing opens or is placed.
TEST_F(ProjectTileDrag, SecondaryClickOpensTheMenuOfTheSelectedAsset) {
    for (int i = 0; i < 3; ++i) harness.frame([&](FrameInput& input) { body(input); });
    ASSERT_TRUE(ui.asset_panel_rect);
    const float half = app->project_panel.tile_size / 2;
    const Vec2 tile{ui.asset_panel_rect->min_x + half, ui.asset_panel_rect->min_y + half};
    play(fmt::format(R"({{"click":[{},{}],"button":"secondary"}})", tile.x, tile.y));
    harness.frame([&](FrameInput& input) { body(input); });
    EXPECT_GT(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0) << "the asset menu";
    EXPECT_EQ(app->project_tree.selected_asset, kModel);
    EXPECT_EQ(app->scene.objects.size(), 0u);
}

}  // namespace
}  // namespace zerel::editor
