// The viewport's header bar and its Render menu in the whole UI pass, driven
// through "ui.input": the sample label, the denoiser rows with and without
// NVIDIA Ray Reconstruction on the device, kept as screenshots.
#include <gtest/gtest.h>

#include "editor/tests/ui_raster.h"
#include "editor/tests/ui_shell_fixture.h"
#include "editor/ui/viewport/viewport_panel.h"
#include "editor/ui/viewport/viewport_state.h"

namespace zerel::editor {
namespace {

class ViewportHeader : public ShellInput {
protected:
    void SetUp() override {
        ShellInput::SetUp();
        app->render_settings.mode = "PathTrace";
    }
    void set_rr_available(bool available) {
        std::lock_guard lock(host.worker->mutex);
        host.worker->status.nvidia_rr_available = available;
    }
    // The viewport panel's top rows, as the user sees them.
    ImRect header() const {
        ImGuiWindow* viewport = ImGui::FindWindowByName("##viewport");
        return ImRect(viewport->Pos, ImVec2(viewport->Pos.x + viewport->Size.x, viewport->Pos.y + 60.0f));
    }
    size_t view_setting_changes() {
        size_t count = 0;
        for (const PipelineCommand& command : host.worker->take_commands())
            count += command.kind == PipelineCommand::Kind::ViewSettingsChanged;
        return count;
    }
};

// At 1280 × 720 the path tracer's compile note keeps the header to its rows: the tools stay on the
// row of the mode buttons and the picture does not move when the note comes and goes.
TEST_F(ViewportHeader, CompileNoteKeepsTheRowsAndThePicture) {
    ImGui::GetIO().DisplaySize = ImVec2(1280.0f, 720.0f);
    app->accumulated_samples = 1024;
    std::optional<float> top;
    for (bool compiling : {false, true, false}) {
        app->render_stats.path_tracer_compiling = compiling;
        frame();
        frame();
        ASSERT_TRUE(harness.find("Raster") && harness.find("Snap") && ui.viewport_rect);
        EXPECT_LT(harness.find("Snap")->Min.y, harness.find("Raster")->Max.y) << "one row; " << compiling;
        if (!top) top = ui.viewport_rect->min_y;
        EXPECT_FLOAT_EQ(ui.viewport_rect->min_y, *top) << compiling;
        if (compiling) {
            EXPECT_TRUE(harness.find("compiling path tracer")) << "the note is shown, cut if need be";
        }
    }
}

// The per-frame count shows only while Ray Reconstruction is both requested and drew the last frame.
TEST_F(ViewportHeader, SampleLabelFollowsRayReconstruction) {
    app->render_settings.samples_per_frame = 4;
    app->accumulated_samples = 96;
    struct Case {
        bool requested, active;
        const char* label;
    };
    const Case cases[] = {{false, false, "96 spp"},
                          {true, false, "96 spp"},
                          {false, true, "96 spp"},
                          {true, true, "4 spp/frame"}};
    for (const Case& c : cases) {
        app->render_settings.nvidia_denoise = c.requested;
        app->render_stats.reconstruction_active = c.active;
        frame();
        EXPECT_TRUE(harness.find(c.label)) << c.requested << c.active;
    }
    const ImRect rect = header();
    EXPECT_TRUE(keep_ui_screenshot("viewport-header-rr.png", &rect));
    click("Raster");
    EXPECT_FALSE(harness.find("4 spp/frame"));
    EXPECT_FALSE(harness.find("96 spp"));
}

TEST_F(ViewportHeader, RenderMenuOffersRayReconstructionOnlyWhereTheDeviceHasIt) {
    frame();
    click("Render");
    frame();
    EXPECT_FALSE(harness.find("NVIDIA RR"));
    click("Denoise");
    EXPECT_TRUE(app->render_settings.denoise) << "the only denoiser row works";

    set_rr_available(true);
    frame();
    ASSERT_TRUE(harness.find("NVIDIA RR"));
    view_setting_changes();
    click("NVIDIA RR");
    EXPECT_TRUE(app->render_settings.nvidia_denoise);
    EXPECT_EQ(view_setting_changes(), 1u);
    // While it is on, "Denoise" takes no clicks and keeps its value.
    click("Denoise");
    EXPECT_TRUE(app->render_settings.denoise);
    EXPECT_EQ(view_setting_changes(), 0u);
    play(R"([{"move":)" + harness.centre_of("NVIDIA RR") + "}]");
    frame();
    EXPECT_TRUE(keep_ui_screenshot("viewport-render-menu-rr.png"));
    click("NVIDIA RR");
    click("Denoise");
    EXPECT_FALSE(app->render_settings.denoise) << "enabled again once NVIDIA RR is off";
}

// Ray Reconstruction asked for (by render.set or a game) greys "Denoise" even where the device lacks it.
TEST_F(ViewportHeader, DenoiseGreyedWhileRayReconstructionIsAskedFor) {
    app->render_settings.nvidia_denoise = true;
    frame();
    click("Render");
    frame();
    EXPECT_FALSE(harness.find("NVIDIA RR"));
    click("Denoise");
    EXPECT_FALSE(app->render_settings.denoise);
    EXPECT_EQ(view_setting_changes(), 0u);
}

// The toolbar's popups open below their buttons, so that none covers the button it came from (the
// Render popup's hint line included); the View popup's buttons make one column of one width.
// Escape closes the open popup and leaves the selection alone.
TEST_F(ViewportHeader, ToolbarPopupsOpenBelowTheirButtonsAndEscapeClosesThem) {
    app->render_settings.mode = "Raster";
    const uint32_t id = add(PrimitiveKind::Cube, "Kept");
    app->selection = {id};
    frame();
    for (const char* menu : {"Render", "View"}) {
        SCOPED_TRACE(menu);
        const ImRect button = harness.find(menu).value_or(ImRect());
        click(menu);
        frame();
        const ImGuiContext& context = *ImGui::GetCurrentContext();
        ASSERT_EQ(context.OpenPopupStack.Size, 1);
        const ImGuiWindow* popup = context.OpenPopupStack.back().Window;
        ASSERT_TRUE(popup);
        EXPECT_GE(popup->Pos.y, button.Max.y - 0.5f) << "the popup lies below its button";
        EXPECT_FALSE(popup->Rect().Overlaps(button));
        EXPECT_TRUE(keep_ui_screenshot(std::string("viewport-") + menu + "-popup.png"));
        play(R"([{"key":"Escape"}])");
        frame();
        EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
        EXPECT_EQ(app->selection, std::vector<uint32_t>{id});
    }
    click("View");
    frame();
    std::vector<float> widths;
    for (const char* label :
         {"Front    1", "Back    Ctrl+1", "Right    3", "Left    Ctrl+3", "Top    7", "Bottom    Ctrl+7",
          "Perspective (3/4)    5", "Frame selected    F", "Frame all    Home"}) {
        const std::optional<ImRect> rect = harness.find(label);
        ASSERT_TRUE(rect) << label;
        widths.push_back(rect->GetWidth());
    }
    for (float width : widths) EXPECT_FLOAT_EQ(width, widths.front());
    click("Top    7");
    EXPECT_NEAR(app->camera.pitch, 1.5697963f, 1e-6f) << "a preset still takes its click";
    EXPECT_EQ(ImGui::GetCurrentContext()->OpenPopupStack.Size, 0);
}

// The Snap popup's step values are wide enough to read, and a typed step is kept within its range.
TEST_F(ViewportHeader, SnapStepsCanBeReadAndTyped) {
    frame();
    click("Snap");
    frame();
    for (const char* label : {"Snap Move", "Snap Rotate", "Snap Scale"}) {
        const std::optional<ImRect> rect = harness.find(label);
        ASSERT_TRUE(rect) << label;
        EXPECT_GE(rect->GetWidth(), 100.0f) << label;
    }
    EXPECT_TRUE(keep_ui_screenshot("viewport-snap-popup.png"));
    struct Case {
        const char* label;
        const char* typed;
        float SnapSettings::*step;
        float expected;
    };
    const Case cases[] = {{"Snap Move", "0.5", &SnapSettings::move_step, 0.5f},
                          {"Snap Rotate", "400", &SnapSettings::rotate_step, 180.0f},
                          {"Snap Scale", "0", &SnapSettings::scale_step, 0.001f}};
    for (const Case& c : cases) {
        play(R"([{"click":)" + harness.centre_of(c.label) +
             R"(,"modifiers":["ctrl"]},{"key":"A","modifiers":["ctrl"]},)" + R"({"text":")" + c.typed +
             R"("},{"key":"Enter"}])");
        frame();
        EXPECT_FLOAT_EQ(app->snap.*c.step, c.expected) << c.label;
    }
}

// At 1280x720 the note that the path tracer compiles keeps the header one row: "Snap" stays beside
// the render modes, so the picture below does not move when the note comes and goes.
TEST_F(ViewportHeader, CompilingNoteKeepsTheHeaderOneRow) {
    ImGui::GetIO().DisplaySize = ImVec2(1280.0f, 720.0f);
    for (bool compiling : {false, true}) {
        app->render_stats.path_tracer_compiling = compiling;
        frame();
        frame();
        const std::optional<ImRect> raster = harness.find("Raster");
        const std::optional<ImRect> snap = harness.find("Snap");
        ASSERT_TRUE(raster && snap) << compiling;
        EXPECT_NEAR(snap->GetCenter().y, raster->GetCenter().y, 2.0f) << "compiling " << compiling;
        EXPECT_EQ(harness.find("compiling path tracer").has_value(), compiling);
    }
    const ImRect rect = header();
    EXPECT_TRUE(keep_ui_screenshot("viewport-header-compiling.png", &rect));
}

}  // namespace
}  // namespace zerel::editor
