// The viewport panel inside the editor's UI pass, driven through "ui.input":
// a drag on the move handle moves the selected entity by the expected amount
// as one undo step; the painted UI with the handles is kept as a screenshot;
// a generator handle drag edits live and ends as one undo step.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "app_test_support.h"
#include "core/fs/atomic_write.h"
#include "core/image/image.h"
#include "editor/command/command_hosts.h"
#include "editor/command/dispatch.h"
#include "editor/play/simulation.h"
#include "editor/tests/gen_test_support.h"
#include "editor/tests/ui_raster.h"
#include "editor/ui/asset_drag.h"
#include "editor/ui/menu_support.h"
#include "editor/ui/ui_pass.h"
#include "editor/ui/viewport/asset_drop.h"
#include "editor/ui/viewport/generator_handles.h"
#include "editor/ui/viewport/gizmo_drag.h"
#include "editor/ui/viewport/view_geometry.h"
#include "editor/ui/viewport/viewport_paint.h"
#include "editor/ui/viewport/viewport_panel.h"
#include "editor/ui/viewport/viewport_pointer.h"
#include "editor/ui/viewport/viewport_state.h"
#include "tests/eventually.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

// Paints the toolkit's draw data on the CPU (every texture is the font
// atlas, as the harness registers no other), for a screenshot of the UI.
Image rasterize(const ImDrawData& data, int width, int height) {
    // Starts as transparent black, and the next loop makes it opaque. The blend below writes only
    // red, green and blue, so alpha stays 255 for the whole picture.
    Image image{static_cast<uint32_t>(width), static_cast<uint32_t>(height), PixelFormat::R8G8B8A8,
                std::vector<uint8_t>(static_cast<size_t>(width) * height * 4, 0)};
    for (size_t i = 0; i < image.pixels.size(); i += 4) image.pixels[i + 3] = 255;
    // The atlas is fetched as RGBA, four bytes a texel, which is what the texel offset below
    // counts in. The pointer belongs to the font atlas, so nothing here frees it.
    unsigned char* atlas = nullptr;
    int aw = 0, ah = 0;
    ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&atlas, &aw, &ah);
    for (int l = 0; l < data.CmdListsCount; ++l) {
        const ImDrawList& list = *data.CmdLists[l];
        for (const ImDrawCmd& cmd : list.CmdBuffer) {
            // A command with a user callback carries no triangles to paint, so it is passed over.
            if (cmd.UserCallback) continue;
            // Each three indices make one triangle. IdxOffset places the command within the list's
            // index buffer and VtxOffset is added to each index read there; leaving out either
            // would pick vertices of another command.
            for (unsigned e = 0; e + 2 < cmd.ElemCount; e += 3) {
                const ImDrawVert* v[3];
                for (int k = 0; k < 3; ++k)
                    v[k] = &list.VtxBuffer[list.IdxBuffer[cmd.IdxOffset + e + k] + cmd.VtxOffset];
                // Twice the signed area of the triangle. The weights below are divided by it, so a
                // triangle wound either way gives positive weights inside, and the sign needs no
                // separate handling.
                const float area = (v[1]->pos.x - v[0]->pos.x) * (v[2]->pos.y - v[0]->pos.y) -
                                   (v[2]->pos.x - v[0]->pos.x) * (v[1]->pos.y - v[0]->pos.y);
                // A triangle with no area covers no pixel and would divide by zero in the weights.
                if (area == 0.0f) continue;
                // The loops cover the triangle's bounding box cut down to the clip rectangle and
                // the image. Lower bounds round down and upper bounds round up, so partly covered
                // pixels are still tested. A box wholly outside leaves the lower bound at or above
                // the upper one and the loops do not run.
                const int x0 = std::max<int>(
                    std::floor(std::min({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x, cmd.ClipRect.z})),
                    std::max(0, int(cmd.ClipRect.x)));
                const int x1 = std::min<int>(std::ceil(std::max({v[0]->pos.x, v[1]->pos.x, v[2]->pos.x})),
                                             std::min(width, int(std::ceil(cmd.ClipRect.z))));
                const int y0 = std::max<int>(std::floor(std::min({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y})),
                                             std::max(0, int(cmd.ClipRect.y)));
                const int y1 = std::min<int>(std::ceil(std::max({v[0]->pos.y, v[1]->pos.y, v[2]->pos.y})),
                                             std::min(height, int(std::ceil(cmd.ClipRect.w))));
                for (int y = y0; y < y1; ++y)
                    for (int x = x0; x < x1; ++x) {
                        // Pixels are sampled at their centres: pixel 10 is tested at 10.5.
                        const float px = x + 0.5f, py = y + 0.5f;
                        // Barycentric weights: w[k] is the share of the triangle lying opposite
                        // vertex k, taken from the edge between the other two. The three add up to
                        // 1 inside the triangle and at least one is negative outside it, which the
                        // test below uses to skip the pixel.
                        float w[3];
                        for (int k = 0; k < 3; ++k) {
                            const ImDrawVert* a = v[(k + 1) % 3];
                            const ImDrawVert* b = v[(k + 2) % 3];
                            w[k] = ((b->pos.x - a->pos.x) * (py - a->pos.y) -
                                    (b->pos.y - a->pos.y) * (px - a->pos.x)) /
                                   area;
                        }
                        if (w[0] < 0 || w[1] < 0 || w[2] < 0) continue;
                        // The same weights blend the vertices' texture coordinates. Scaled by the
                        // atlas size they give the nearest texel; the clamp keeps a coordinate of
                        // exactly 1.0 on the last texel, e.g. 1.0 * 512 = 512 becomes 511.
                        const float u = w[0] * v[0]->uv.x + w[1] * v[1]->uv.x + w[2] * v[2]->uv.x;
                        const float t = w[0] * v[0]->uv.y + w[1] * v[1]->uv.y + w[2] * v[2]->uv.y;
                        const int tx = std::clamp(int(u * aw), 0, aw - 1),
                                  ty = std::clamp(int(t * ah), 0, ah - 1);
                        const unsigned char* texel = atlas + (size_t(ty) * aw + tx) * 4;
                        // Vertex colour times texel, each brought to 0..1. The packed vertex
                        // colour holds red in its lowest byte, so channel c is found 8 * c bits
                        // up, the same order as the RGBA texel.
                        float colour[4];
                        for (int c = 0; c < 4; ++c) {
                            float sum = 0;
                            for (int k = 0; k < 3; ++k) sum += w[k] * ((v[k]->col >> (8 * c)) & 0xFF);
                            colour[c] = sum / 255.0f * (texel[c] / 255.0f);
                        }
                        // Ordinary "over" blending with the source alpha, in draw order, so later
                        // commands cover earlier ones. White at alpha 0.5 over black gives 255 *
                        // 0.5 + 0 * 0.5 = 127.5, rounded to 128.
                        uint8_t* out = &image.pixels[(size_t(y) * width + x) * 4];
                        for (int c = 0; c < 3; ++c)
                            out[c] = static_cast<uint8_t>(
                                std::lround(colour[c] * 255.0f * colour[3] + out[c] * (1.0f - colour[3])));
                    }
            }
        }
    }
    return image;
}

// The arguments for the "history" command that takes back one step; the tests pass them to
// run_named_command.
JsonValue undo_arguments() {
    JsonMap arguments;
    arguments.insert_or_assign("action", JsonValue("undo"));
    return JsonValue(std::move(arguments));
}

// The frame in which a primary drag starts at `press`, the pointer at `at`, over the area.
PointerFrame drag_start(const ScreenRect& rect, Vec2 at, Vec2 press) {
    return {.rect = rect,
            .pointer = at,
            .press_origin = press,
            .primary_down = true,
            .hovered = true,
            .drag_started = true};
}

// Holds one cube at the origin, selected, in front of a level camera. Tests either run whole UI
// passes through `body` and the harness, or hand PointerFrames straight to update_viewport_pointer
// with a ViewportState of their own.
class ViewportPanel : public AppFixture {
protected:
    void SetUp() override {
        app = make_app();
        ASSERT_TRUE(app);
        install_command_runner(*app);
        // The default objects go, so objects[0] is the cube in the tests below and nothing else
        // can be hit by a click or a box.
        app->scene.objects.clear();
        id = *app->scene.add_object(PrimitiveKind::Cube);
        app->scene.objects[0].transform.position = {0, 0, 0};
        // The scene was changed directly and not through a command, so the snapshot has to be
        // replaced by hand to match it. A test that moves the cube directly must do the same.
        app->scene_snapshot = std::make_shared<const Scene>(app->scene.clone());
        app->selection = {id};
        // The camera orbits the origin with no yaw or pitch, 10 units away with a 60 degree view,
        // so world X runs horizontally across the screen and the X arrow is easy to grab.
        app->camera = OrbitCamera{{0, 0, 0}, 0.0f, 0.0f, 10.0f, 60.0f};
    }

    // One UI pass as the harness runs it for each frame. The injected events have to be handed
    // over before the pass, which reads them from `ui`. The empty hooks mean that no frame picture
    // is supplied.
    void body(FrameInput& input) {
        ui.injected_pass = harness.injected;
        ui_pass(*app, ui, input, {});
    }

    // The middle of the selection's world X move arrow in `rect`.
    Vec2 x_arrow_middle(const ScreenRect& rect) const {
        const GizmoFrame frame = gizmo_frame(
            GizmoContext{&app->scene, app->selection, app->camera, GizmoTool::Move, GizmoSpace::World, false},
            rect);
        const Vec2 pivot = *project_to_screen(frame.view_projection, rect, frame.pivot);
        return pivot + (*gizmo_axis_end(frame, pivot, 0) - pivot) * 0.5f;
    }

    // A primary drag pressed at `press` and moved `by` points to the right, the button still down.
    PointerFrame held_drag(ViewportState& state, const ScreenRect& rect, Vec2 press, float by) {
        PointerFrame pointer = drag_start(rect, press, press);
        update_viewport_pointer(*app, state, GizmoTool::Move, pointer);
        pointer.drag_started = false;
        pointer.pointer = press + Vec2{by, 0};
        update_viewport_pointer(*app, state, GizmoTool::Move, pointer);
        return pointer;
    }

    // A drag source of Textures/red.png over the viewport's corner, as the project panel's asset list
    // offers one.
    void red_image_source() {
        // Placed from the viewport rectangle once a pass has set it; before that a fixed x of 300
        // is used. Callers run the UI pass first in each frame so the rectangle is already there.
        ImGui::SetNextWindowPos(ImVec2(ui.viewport_rect ? ui.viewport_rect->min_x + 20 : 300, 120));
        ImGui::Begin("source", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize);
        ImGui::Button("red.png");
        harness.note("red.png");
        // The drag source attaches to the item submitted just before it, so it has to follow the
        // button. It opens only while that button is being dragged, and only then is the payload
        // set.
        if (ImGui::BeginDragDropSource()) {
            set_asset_drag_payload("Textures/red.png", AssetKind::Image);
            ImGui::EndDragDropSource();
        }
        ImGui::End();
    }

    // First-person play, and a click in the area that gives it the keyboard and captures the pointer.
    void play_and_click_the_area() {
        app->scene.player_spawn = PlayerSpawn{{0, 1, 5}, 0, 0};
        app->start_play();
        harness.frame([&](FrameInput& input) { body(input); });
        send_events(fmt::format(R"([{{"click":[{},{}]}}])", area_centre().x, area_centre().y));
    }
    Vec2 area_centre() const { return rect_centre(*ui.viewport_rect); }
    // Takes the events as a JSON array, wraps them into a "ui.input" request and runs UI passes
    // until the reply is there, so the effects can be checked on return. A failed ASSERT in here
    // leaves only this helper, not the calling test.
    void send_events(const std::string& events) {
        ASSERT_TRUE(harness.send(R"({"events":)" + events + "}").ok());
        harness.run_until_answered([&](FrameInput& input) { body(input); });
    }

    std::unique_ptr<EditorApp> app;
    uint32_t id = 0;
    UiHarness harness;
    EditorUi ui;
};

TEST_F(ViewportPanel, MoveHandleDragIsOneUndoStep) {
    harness.frame([&](FrameInput& input) { body(input); });
    ASSERT_TRUE(ui.viewport_rect);
    const ScreenRect rect = *ui.viewport_rect;
    // The X arrow as the handles lay it out in that rectangle.
    const GizmoFrame frame = gizmo_frame(
        GizmoContext{&app->scene, app->selection, app->camera, GizmoTool::Move, GizmoSpace::World, false},
        rect);
    const Vec2 pivot = *project_to_screen(frame.view_projection, rect, frame.pivot);
    const Vec2 end = *gizmo_axis_end(frame, pivot, 0);
    // The press lands at 60% of the arrow's length, well away from the pivot. The move has a
    // vertical part of 25 points on purpose: a drag along X must ignore it.
    const Vec2 from = pivot + (end - pivot) * 0.6f;
    const Vec2 to = from + Vec2{120.0f, 25.0f};
    // The distance the drag should give: the point of the X axis nearest to the pointer's ray at
    // the end, less the one at the start. Taking the difference cancels the spot where the arrow
    // was grabbed, so the cube does not jump to the pointer.
    const float expected =
        *closest_line_parameter(pointer_ray(app->camera, rect, to), frame.pivot, {1, 0, 0}) -
        *closest_line_parameter(pointer_ray(app->camera, rect, from), frame.pivot, {1, 0, 0});
    // Taken before the drag, to show afterwards that its several pointer frames add up to one undo
    // step and one revision.
    const size_t undo_before = app->history.undo.size();
    const uint64_t revision = app->revision;

    ASSERT_TRUE(
        harness
            .send(fmt::format(R"({{"events":[{{"drag":[[{},{}],[{},{}]]}}]}})", from.x, from.y, to.x, to.y))
            .ok());
    harness.run_until_answered([&](FrameInput& input) { body(input); });
    ASSERT_EQ(harness.answers.size(), 1u);
    ASSERT_TRUE(harness.answers[0].ok());

    const Vec3 moved = app->scene.objects[0].transform.position;
    EXPECT_NEAR(moved.x, expected, 1e-3f);
    EXPECT_GT(moved.x, 0.5f);
    // Compared exactly, not nearly: an axis drag must leave the other two coordinates untouched.
    EXPECT_EQ(moved.y, 0.0f);
    EXPECT_EQ(moved.z, 0.0f);
    EXPECT_EQ(app->history.undo.size(), undo_before + 1);
    EXPECT_EQ(app->revision, revision + 1);
    EXPECT_EQ(app->selection, std::vector<uint32_t>{id});  // the drag's release selects nothing else
    EXPECT_FALSE(app->gizmo_drag);
    // Compared by value: once the drag is over, the published snapshot has to hold the moved cube
    // as well.
    EXPECT_EQ(*app->scene_snapshot, app->scene);

    // The screenshot: the UI pass painted with the handles, on the CPU.
    ImGuiIO& io = ImGui::GetIO();
    // The frame is driven by hand here, because the draw data exists only after Render and has to
    // be read before another frame starts. The pass runs with a fresh FrameInput and no new
    // events.
    FrameInput still;
    apply_frame_input(io, still);
    ImGui::NewFrame();
    body(still);
    ImGui::Render();
    const Image shot = rasterize(*ImGui::GetDrawData(), int(io.DisplaySize.x), int(io.DisplaySize.y));
    // Laid out again, since the cube and with it the arrow have moved. The sample is taken halfway
    // along the arrow, clear of the pivot and the tip.
    const GizmoFrame after = gizmo_frame(
        GizmoContext{&app->scene, app->selection, app->camera, GizmoTool::Move, GizmoSpace::World, false},
        rect);
    const Vec2 p = *project_to_screen(after.view_projection, rect, after.pivot);
    const Vec2 on_arrow = p + (*gizmo_axis_end(after, p, 0) - p) * 0.5f;
    const uint8_t* pixel =
        &shot.pixels[(size_t(std::lround(on_arrow.y)) * shot.width + size_t(on_arrow.x)) * 4];
    EXPECT_GT(pixel[0], 150);  // the X arrow's red (or the highlight)
    const std::filesystem::path artifacts = std::filesystem::path(ZEREL_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(artifacts);
    Result<std::string> png = encode_png(shot);
    ASSERT_TRUE(png.ok());
    EXPECT_TRUE(write_file_atomically(artifacts / "viewport-handles.png", *png, kSharedTempName).ok());

    // One undo brings the cube back.
    app->run_named_command(*app, "history", undo_arguments());
    EXPECT_EQ(app->scene.objects[0].transform.position, (Vec3{0, 0, 0}));
}

// Handles of an entity at the picture's top edge stay inside the picture: the header bar above it
// looks the same with the entity selected as without.
TEST_F(ViewportPanel, HandlesStayOffTheHeaderBar) {
    harness.frame([&](FrameInput& input) { body(input); });
    ASSERT_TRUE(ui.viewport_rect);
    const ScreenRect rect = *ui.viewport_rect;
    // The cube's centre on the top edge: the camera looks level from 10 m with a 60° vertical view.
    app->scene.objects[0].transform.position = {0.0f, 10.0f * std::tan(30.0f * 3.14159265f / 180.0f), 0.0f};
    // The cube was moved without a command, so the snapshot is renewed to match.
    app->scene_snapshot = std::make_shared<const Scene>(app->scene.clone());
    // Paints the UI for a given selection and leaves that selection in the app. Two frames are run
    // so that the second shows a layout settled on the new selection; the first is closed with
    // EndFrame, the second by Render, which ends the frame itself.
    auto picture = [&](std::vector<uint32_t> selection) {
        app->selection = std::move(selection);
        ImGuiIO& io = ImGui::GetIO();
        for (int i = 0; i < 2; ++i) {
            FrameInput still;
            apply_frame_input(io, still);
            ImGui::NewFrame();
            body(still);
            if (i == 0) ImGui::EndFrame();
        }
        ImGui::Render();
        return rasterize(*ImGui::GetDrawData(), int(io.DisplaySize.x), int(io.DisplaySize.y));
    };
    const Image with = picture({id}), without = picture({});
    // The second picture left the app's selection empty, so the handle layout gets a selection of
    // its own.
    const std::vector<uint32_t> selected{id};
    const GizmoFrame frame = gizmo_frame(
        GizmoContext{&app->scene, selected, app->camera, GizmoTool::Move, GizmoSpace::World, false}, rect);
    const Vec2 pivot = *project_to_screen(frame.view_projection, rect, frame.pivot);
    // Guards the comparison: unless the pivot really lies on the picture's top edge, handles could
    // not reach the header bar and the check below would prove nothing.
    ASSERT_NEAR(pivot.y, rect.min_y, 2.0f);
    // Compares the 30 rows above the picture, 40 columns to either side of the pivot, channel by
    // channel. Even one differing value means that a handle was painted onto the bar.
    size_t differing = 0;
    for (int y = int(rect.min_y) - 30; y < int(rect.min_y); ++y)
        for (int x = int(pivot.x) - 40; x < int(pivot.x) + 40; ++x)
            for (int c = 0; c < 3; ++c)
                differing += with.pixels[(size_t(y) * with.width + size_t(x)) * 4 + c] !=
                             without.pixels[(size_t(y) * with.width + size_t(x)) * 4 + c];
    EXPECT_EQ(differing, 0u);
    // The handles are drawn: the X arrow runs along the edge, inside the picture.
    size_t below = 0;
    // The opposite check, so that the test cannot pass by drawing no handles: in the first 6 rows
    // inside the picture, over 80 columns to the right of the pivot, more than 50 of the 480
    // pixels must differ in red.
    for (int y = int(rect.min_y); y < int(rect.min_y) + 6; ++y)
        for (int x = int(pivot.x); x < int(pivot.x) + 80; ++x)
            below += with.pixels[(size_t(y) * with.width + size_t(x)) * 4] !=
                     without.pixels[(size_t(y) * with.width + size_t(x)) * 4];
    EXPECT_GT(below, 50u);
    const std::filesystem::path artifacts = std::filesystem::path(ZEREL_BINARY_DIR) / "test-artifacts";
    std::filesystem::create_directories(artifacts);
    Result<std::string> png = encode_png(with);
    ASSERT_TRUE(png.ok());
    EXPECT_TRUE(
        write_file_atomically(artifacts / "viewport-handles-at-edge.png", *png, kSharedTempName).ok());
}

TEST_F(ViewportPanel, ClickAndBoxSelectionThroughTheArea) {
    // Starts with nothing selected, so no handles lie over the cube to take the click.
    app->selection.clear();
    harness.frame([&](FrameInput& input) { body(input); });
    const ScreenRect rect = *ui.viewport_rect;
    const Vec2 cube = *project_to_screen(view_projection_for(app->camera, rect), rect, {0, 0, 0});
    auto click = [&](Vec2 at) {
        ASSERT_TRUE(harness.send(fmt::format(R"({{"events":[{{"click":[{},{}]}}]}})", at.x, at.y)).ok());
        harness.run_until_answered([&](FrameInput& input) { body(input); });
    };
    click(cube);
    EXPECT_EQ(app->selection, std::vector<uint32_t>{id});
    click({rect.min_x + 40, rect.min_y + 80});  // empty space
    EXPECT_TRUE(app->selection.empty());
    // The click before has emptied the selection, so this drag meets no handle and draws a box
    // instead, 300 by 240 points around the cube's centre. It begins away from that centre.
    ASSERT_TRUE(harness
                    .send(fmt::format(R"({{"events":[{{"drag":[[{},{}],[{},{}]]}}]}})", cube.x - 150,
                                      cube.y - 120, cube.x + 150, cube.y + 120))
                    .ok());
    harness.run_until_answered([&](FrameInput& input) { body(input); });
    EXPECT_EQ(app->selection, std::vector<uint32_t>{id});
    // The release must also clear the box's start, or the next pointer frame would still hold an
    // open box.
    EXPECT_FALSE(viewport_state(ui).box_start);
}

TEST_F(ViewportPanel, FirstPersonPlayCapturesOnClickAndSendsShiftWithTheButton) {
    app->scene.player_spawn = PlayerSpawn{{0, 1, 5}, 0, 0};
    app->start_play();
    ASSERT_TRUE(app->playing);
    harness.frame([&](FrameInput& input) { body(input); });
    const ScreenRect rect = *ui.viewport_rect;
    const Vec2 centre = rect_centre(rect);
    ASSERT_TRUE(harness
                    .send(fmt::format(R"({{"events":[{{"click":[{},{}],"modifiers":["shift"]}}]}})", centre.x,
                                      centre.y))
                    .ok());
    harness.run_until_answered([&](FrameInput& input) { body(input); });
    EXPECT_TRUE(ui.mouse_captured);
    // Reads what the pass put into the gameplay mailbox, as the simulation step would take it.
    HeldInput held;
    const StepInput step =
        app->gameplay_input->take(InputReader::Step, held, std::chrono::steady_clock::now());
    // Pressed keys are packed 32 to a word. Index 63 is word 1, bit 31, and index 99 is word 3,
    // bit 3.
    auto bit = [&](size_t i) { return (step.pressed[i / 32] >> (i % 32)) & 1u; };
    EXPECT_TRUE(bit(63));  // ShiftLeft
    EXPECT_TRUE(bit(99));  // MouseLeft
    EXPECT_TRUE(step.mouse_captured);
    // Pausing releases the pointer.
    app->paused = true;
    // One pass is needed for the change to show: the capture is let go during a UI pass, not at
    // the moment `paused` is set.
    harness.frame([&](FrameInput& input) { body(input); });
    EXPECT_FALSE(ui.mouse_captured);
}

TEST_F(ViewportPanel, TheGamesPointerRequestsCaptureAndFreeThroughTheWindow) {
    app->scene.player_spawn = PlayerSpawn{{0, 1, 5}, 0, 0};
    app->start_play();
    ui.player_view = true;  // a player captures anywhere in its window
    // Stands in for the simulation worker by publishing a play frame that carries only the game's
    // mouse mode. The worker's mutex guards play_frame, and the frame is tagged with the current
    // play_epoch so that it belongs to the running session.
    auto game_asks = [&](uint32_t mouse_mode) {
        auto frame = std::make_shared<GameUiFrame>();
        frame->mouse_mode = mouse_mode;
        std::lock_guard lock(host.worker->mutex);
        host.worker->play_frame = std::make_shared<const PlayFrame>(
            PlayFrame{.ui = frame, .session = app->play_epoch, .playing = true});
    };
    using Kind = ViewportCommand::Kind;
    // Takes the queued window commands out and leaves the queue empty, so each call reports only
    // what was asked since the last one.
    auto commands = [&] {
        std::vector<std::pair<Kind, bool>> out;
        for (const ViewportCommand& command : std::exchange(host.ui->viewport_commands, {}))
            out.emplace_back(command.kind, command.on);
        return out;
    };
    // The lists are compared as a whole, so the order counts too: the grab comes first, then the
    // visibility.
    const std::vector<std::pair<Kind, bool>> grab{{Kind::CursorGrab, true}, {Kind::CursorVisible, false}};
    const std::vector<std::pair<Kind, bool>> free{{Kind::CursorGrab, false}, {Kind::CursorVisible, true}};

    game_asks(2);
    // The game's request stays published while the profiler is open and is only held back. Once
    // the profiler closes, the next pass captures without the game asking again.
    ui.profiler_open = true;
    harness.frame([&](FrameInput& input) { body(input); });
    EXPECT_FALSE(ui.mouse_captured) << "not while the profiler is open";
    ui.profiler_open = false;
    harness.frame([&](FrameInput& input) { body(input); });
    EXPECT_TRUE(ui.mouse_captured);
    EXPECT_EQ(commands(), grab);

    game_asks(1);
    harness.frame([&](FrameInput& input) { body(input); });
    EXPECT_FALSE(ui.mouse_captured) << "the game frees it";
    EXPECT_EQ(commands(), free);

    game_asks(2);
    harness.frame([&](FrameInput& input) { body(input); });
    ASSERT_TRUE(ui.mouse_captured);
    // Discards the commands of the new capture, so the comparison after the focus loss sees only
    // the release.
    commands();
    ui.window_focused = false;
    harness.frame([&](FrameInput& input) { body(input); });
    EXPECT_FALSE(ui.mouse_captured) << "focus loss releases it";
    EXPECT_EQ(commands(), free);
    // The game's frame still asks for capture here, so without regard to the focus a second pass
    // would take the pointer again.
    harness.frame([&](FrameInput& input) { body(input); });
    EXPECT_FALSE(ui.mouse_captured) << "and keeps it free while unfocused";
}

TEST_F(ViewportPanel, MovementKeysTagLatencyProbesTheMailboxLatches) {
    play_and_click_the_area();
    EXPECT_TRUE(ui.viewport_game_input) << "the window's own key events reach the game too";
    ViewRequestSlot& slot = *viewport_state(ui).requests;
    // Empties the slot of the request left by the click, so the next take can only return one made
    // after the W key.
    slot.take();
    HeldInput held;
    // Drains the mailbox of the click's input for the same reason; otherwise its traces would be
    // mixed into the comparison below. `held` is kept and passed to the later take as well, so one
    // reader's state runs through the test.
    app->gameplay_input->take(InputReader::Step, held, std::chrono::steady_clock::now());
    ASSERT_TRUE(harness.send(R"({"events":[{"key":"W"}]})").ok());
    harness.run_until_answered([&](FrameInput& input) { body(input); });
    std::optional<ViewRequest> request = slot.take();
    ASSERT_TRUE(request);
    ASSERT_FALSE(request->probes.empty());
    std::vector<uint64_t> sequences;
    for (const LatencyProbe& probe : request->probes) {
        EXPECT_EQ(probe.source, "ui");
        // The latch time is optional and must be filled in by the time the request is out. It
        // cannot lie before the moment of the input itself.
        ASSERT_TRUE(probe.latch);
        EXPECT_GE(*probe.latch, probe.input);
        sequences.push_back(probe.sequence);
    }
    const StepInput step =
        app->gameplay_input->take(InputReader::Step, held, std::chrono::steady_clock::now());
    // The same ids in the same order on both ways out: the view request and the step's input. That
    // lets a probe seen in a picture be matched with the step that consumed it.
    std::vector<uint64_t> traced;
    for (const InputTrace& trace : step.traces) traced.push_back(trace.input_id);
    EXPECT_EQ(traced, sequences) << "the mailbox queued the same probes";

    // While the raw-input hooks deliver motion, the viewport's probes are dropped.
    app->gameplay_input->mark_native_input();
    ASSERT_TRUE(harness.send(R"({"events":[{"key":"W"}]})").ok());
    harness.run_until_answered([&](FrameInput& input) { body(input); });
    // The request itself still arrives; only its probes are missing.
    request = slot.take();
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->probes.empty());
}

// The view request carries what the captured pointer's pass gave the mailbox: the jump press and the look.
TEST_F(ViewportPanel, CapturedPlayPutsJumpAndLookIntoTheViewRequest) {
    play_and_click_the_area();
    ASSERT_TRUE(ui.mouse_captured);
    ViewRequestSlot& slot = *viewport_state(ui).requests;
    // Drops the request from the click, so that the jump seen below comes from the Space key
    // alone.
    slot.take();
    send_events(R"([{"key":"Space"}])");
    std::optional<ViewRequest> request = slot.take();
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->captured);
    EXPECT_TRUE(request->jump);

    // A move 30 points to the right of the centre has to come out as a positive look.x. The jump
    // must be gone: it is reported for the press, not carried on into later requests.
    send_events(fmt::format(R"([{{"move":[{},{}]}}])", area_centre().x + 30, area_centre().y));
    request = slot.take();
    ASSERT_TRUE(request);
    EXPECT_FALSE(request->jump);
    EXPECT_GT(request->look.x, 0.0f);
}

// The frame interval a view request carries follows the UI's frames as they come (a 20 Hz display or
// frame-rate cap, a 1000 Hz one), smoothed and kept within 4 to 100 ms.
TEST_F(ViewportPanel, TheViewRequestsFrameIntervalFollowsTheUiFrames) {
    struct Case {
        std::chrono::milliseconds ui_interval;
        float low_s, high_s;
    };
    // A clock moved by hand makes the frame interval exact, whatever time the passes really take.
    MonotonicInstant now = std::chrono::steady_clock::now();
    app->clock = [&] { return now; };
    for (const Case& c : {Case{std::chrono::milliseconds(50), 0.047f, 0.050f},
                          Case{std::chrono::milliseconds(1), 0.004f, 0.004f}}) {
        // Forty frames give the smoothing time to settle. The second case goes on from the 50 ms
        // of the first, so it also shows the value coming down; 1 ms frames then end exactly at
        // the lower limit, 0.004 s.
        for (int i = 0; i < 40; ++i) {
            harness.frame([&](FrameInput& input) { body(input); });
            now += c.ui_interval;
        }
        ViewRequestSlot& slot = *viewport_state(ui).requests;
        std::optional<ViewRequest> request = slot.take();
        ASSERT_TRUE(request);
        EXPECT_GE(request->frame_interval_s, c.low_s) << c.ui_interval.count() << " ms frames";
        EXPECT_LE(request->frame_interval_s, c.high_s) << c.ui_interval.count() << " ms frames";
    }
    // The test's clock refers to the local `now`, which ends with this function, while the app
    // lives on until the fixture is destroyed.
    app->clock = [] { return std::chrono::steady_clock::now(); };
}

TEST_F(ViewportPanel, TextureDroppedOntoAnEntitySelectsItAndAssignsTheTexture) {
    std::filesystem::create_directories(project / "Textures");
    const Image texel{1, 1, PixelFormat::R8G8B8A8, {200, 10, 10, 255}};
    ASSERT_TRUE(
        write_file_atomically(project / "Textures" / "red.png", *encode_png(texel), kSharedTempName).ok());
    app->selection.clear();
    // The UI pass comes first, because the source window is placed from the viewport rectangle
    // which that pass sets.
    auto with_source = [&](FrameInput& input) {
        body(input);
        red_image_source();
    };
    // Two frames before anything is aimed at: an auto-sized window knows its size only after it
    // has been laid out once, and centre_of must give the button's final place.
    harness.frame(with_source);
    harness.frame(with_source);
    const ScreenRect rect = *ui.viewport_rect;
    const Vec2 cube = *project_to_screen(view_projection_for(app->camera, rect), rect, {0, 0, 0});
    // centre_of is put in without brackets of its own, unlike the target, because it already
    // yields a whole JSON point. Here, one drag does both things: it selects the entity and sets
    // its texture.
    ASSERT_TRUE(harness
                    .send(fmt::format(R"({{"events":[{{"drag":[{},[{},{}]]}}]}})",
                                      harness.centre_of("red.png"), cube.x, cube.y))
                    .ok());
    harness.run_until_answered(with_source);
    EXPECT_EQ(app->selection, std::vector<uint32_t>{id});
    EXPECT_EQ(app->scene.objects[0].material.base_color_texture,
              std::optional<std::string>("Textures/red.png"));
    // Onto empty space: reported, the selection stays.
    ASSERT_TRUE(harness
                    .send(fmt::format(R"({{"events":[{{"drag":[{},[{},{}]]}}]}})",
                                      harness.centre_of("red.png"), rect.max_x - 40, rect.min_y + 80))
                    .ok());
    harness.run_until_answered(with_source);
    // A drop that hits no entity is answered with a console message. Unlike a click on empty
    // space, it does not clear the selection.
    const std::vector<std::string> console = console_messages(*app);
    EXPECT_NE(std::find(console.begin(), console.end(), std::string(kDropOntoEntity)), console.end());
    EXPECT_EQ(app->selection, std::vector<uint32_t>{id});
}

// While an asset is dragged over the viewport, its outline is drawn over the frame's picture, not under it.
TEST_F(ViewportPanel, TheDropOutlineIsDrawnOverTheFrame) {
    // Only the address matters: it serves as the texture id by which the picture's draw command is
    // recognised below.
    int picture = 0;  // any texture stands for the frame
    UiPassHooks hooks;
    hooks.viewport_texture = [&](uint32_t& width, uint32_t& height) -> void* {
        width = height = 64;
        return &picture;
    };
    auto with_source = [&](FrameInput& input) {
        ui.injected_pass = harness.injected;
        ui_pass(*app, ui, input, hooks);
        red_image_source();
    };
    harness.frame(with_source);
    harness.frame(with_source);
    // The button held and moved to the viewport's middle, not released.
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 from = harness.find("red.png")->GetCenter();
    // The mouse is set directly and not through "ui.input", whose drag event also releases the
    // button; the outline has to be looked at while the drag is held. The pointer rests on the
    // button for one frame before the press, so the button is hovered when it comes.
    io.MousePos = from;
    harness.frame(with_source);
    io.MouseDown[0] = true;
    harness.frame(with_source);
    const Vec2 to = rect_centre(*ui.viewport_rect);
    // Moves there in eight steps with a frame each, as a real pointer would, so that the drag is
    // recognised on the way and the viewport has become its target by the end.
    for (int step = 1; step <= 8; ++step) {
        io.MousePos = ImVec2(from.x + (to.x - from.x) * step / 8, from.y + (to.y - from.y) * step / 8);
        harness.frame(with_source);
    }
    const ImDrawList& list = *ImGui::FindWindowByName("##viewport")->DrawList;
    // Vertices are appended to a window's list in drawing order, so what is painted over the
    // picture has higher vertex indices than the picture's last one. The loop finds that index
    // through the commands that use the picture's texture.
    int last_picture_vertex = -1;
    for (const ImDrawCmd& command : list.CmdBuffer)
        if (command.TextureId == &picture)
            for (unsigned i = 0; i < command.ElemCount; ++i)
                last_picture_vertex =
                    std::max(last_picture_vertex,
                             static_cast<int>(command.VtxOffset + list.IdxBuffer[command.IdxOffset + i]));
    ASSERT_GE(last_picture_vertex, 0) << "the frame is drawn";
    bool outline_over = false;
    // One vertex in the accent colour after the picture is enough to show that the outline was
    // drawn later.
    for (int v = last_picture_vertex + 1; v < list.VtxBuffer.Size; ++v)
        outline_over |= list.VtxBuffer[v].col == kAccent;
    EXPECT_TRUE(outline_over);
    // Lets the button go and runs a frame, so the drag does not stay open in the toolkit's state
    // when the test ends.
    io.MouseDown[0] = false;
    harness.frame(with_source);
}

// A player's window says it is starting until the first frame arrives.
TEST_F(ViewportPanel, APlayerSaysItIsStartingUntilItsFirstFrame) {
    // Static so that the noter's lambda can reach it without a capture. It is set again on each
    // run, as the harness is a new one for each test.
    static UiHarness* noted = nullptr;
    noted = &harness;
    set_item_noter([](std::string_view label) { noted->note(std::string(label)); });
    ui.player_view = true;
    int picture = 0;
    UiPassHooks hooks;
    // Refers to `hooks` and does not copy it, so the texture hook assigned further down takes
    // effect from the next frame on.
    auto pass = [&](FrameInput& input) { ui_pass(*app, ui, input, hooks); };
    harness.frame(pass);
    harness.frame(pass);
    EXPECT_TRUE(harness.find("Starting\u2026"));
    hooks.viewport_texture = [&](uint32_t& width, uint32_t& height) -> void* {
        width = height = 64;
        return &picture;
    };
    harness.frame(pass);
    EXPECT_FALSE(harness.find("Starting\u2026"));
    // The noter is set outside the fixture and would otherwise go on pointing at this test's
    // harness after it is destroyed.
    set_item_noter(nullptr);
}

TEST_F(ViewportPanel, ToolAndAxesFollowTheCommandAndTheKeys) {
    JsonMap arguments;
    arguments.insert_or_assign("tool", JsonValue("rotate"));
    arguments.insert_or_assign("space", JsonValue("local"));
    app->run_named_command(*app, "gizmo.tool", JsonValue(std::move(arguments)));
    // The command alone does not change the panel: the next UI pass takes over the tool and the
    // axes.
    harness.frame([&](FrameInput& input) { body(input); });
    EXPECT_EQ(ui.gizmo_tool, GizmoTool::Rotate);
    EXPECT_EQ(viewport_state(ui).space, GizmoSpace::Local);
    // The R key chooses Scale; the command layer sees the choice.
    ASSERT_TRUE(harness.send(R"({"events":[{"key":"R"}]})").ok());
    harness.run_until_answered([&](FrameInput& input) { body(input); });
    EXPECT_EQ(ui.gizmo_tool, GizmoTool::Scale);
    // The other direction: a choice made by key is written back for the commands, and the axes set
    // earlier survive the change of tool.
    EXPECT_EQ(command_hosts(*app).gizmo_tool, "scale");
    EXPECT_EQ(command_hosts(*app).gizmo_space, "local");
}

TEST_F(ViewportPanel, UndoOrPlayDuringADragEndsItAsOneStep) {
    // No UI pass is involved here: the test owns the pointer state and the 800 by 600 area, so it
    // can stop between any two pointer frames.
    ViewportState state;
    const ScreenRect rect{0, 0, 800, 600};
    const Vec2 press = x_arrow_middle(rect);
    // The pointer is already 10 points past the press when the drag starts; the arrow is still
    // grabbed where the button went down.
    PointerFrame pointer = drag_start(rect, press + Vec2{10, 0}, press);
    update_viewport_pointer(*app, state, GizmoTool::Move, pointer);
    // A drag is held in two places: the panel's state and the app's gizmo_drag. Commands can end
    // the app's side on their own, and the panel's side follows at the next pointer frame.
    ASSERT_TRUE(state.drag);
    ASSERT_TRUE(app->gizmo_drag);
    pointer.drag_started = false;
    pointer.pointer = press + Vec2{80, 0};
    update_viewport_pointer(*app, state, GizmoTool::Move, pointer);
    EXPECT_GT(app->scene.objects[0].transform.position.x, 0.5f);
    // Counted while the drag is open, so its step is not included yet.
    const size_t undo_before = app->history.undo.size();

    // Undo first closes the drag as a step and then takes that step back. The undo list grows by
    // one and shrinks by one, which is why its size is unchanged below and the cube is back at the
    // start.
    app->run_named_command(*app, "history", undo_arguments());
    EXPECT_EQ(app->scene.objects[0].transform.position, (Vec3{0, 0, 0}));
    EXPECT_EQ(app->history.undo.size(), undo_before);  // the drag's step went to redo
    // The next frame notices the drag was ended and leaves the scene alone.
    pointer.pointer = press + Vec2{150, 0};
    update_viewport_pointer(*app, state, GizmoTool::Move, pointer);
    EXPECT_FALSE(state.drag);
    EXPECT_EQ(app->scene.objects[0].transform.position, (Vec3{0, 0, 0}));

    // Play starting mid-drag keeps the dragged scene for Stop and records the step.
    pointer = held_drag(state, rect, press, 80);
    ASSERT_TRUE(state.drag);
    const Vec3 dragged = app->scene.objects[0].transform.position;
    app->start_play();
    ASSERT_TRUE(app->playing);
    // The call that closes a drag when no further pointer frame will come. It drops the panel's
    // side; the step recorded for the drag is counted just below.
    end_viewport_pointer(*app, state);
    EXPECT_FALSE(state.drag);
    EXPECT_FALSE(app->gizmo_drag);
    EXPECT_EQ(app->history.undo.size(), undo_before + 1);
    // Stopping brings back the scene as it was when play began. That must include the dragged
    // position, and the undo after it must still reach the place before the drag.
    app->stop_play();
    EXPECT_EQ(app->scene.objects[0].transform.position, dragged);
    app->run_named_command(*app, "history", undo_arguments());
    EXPECT_EQ(app->scene.objects[0].transform.position, (Vec3{0, 0, 0}));
    const size_t after_play = app->history.undo.size();

    // A drag that comes back to its start records nothing.
    pointer = drag_start(rect, press, press);
    update_viewport_pointer(*app, state, GizmoTool::Move, pointer);
    ASSERT_TRUE(state.drag);
    // The button goes up with the pointer still at the press, so the drag ends with the cube where
    // it began and must leave no empty step in the history.
    pointer.drag_started = false;
    pointer.primary_down = false;
    update_viewport_pointer(*app, state, GizmoTool::Move, pointer);
    EXPECT_FALSE(state.drag);
    EXPECT_EQ(app->history.undo.size(), after_play);
}

// An edit that arrives while a handle drag is held (an agent's call between two pointer moves) ends the
// drag as a step of its own first: undo takes back the edit, then the drag, each exactly.
TEST_F(ViewportPanel, AnEditDuringADragEndsItAsAStepOfItsOwn) {
    ViewportState state;
    const ScreenRect rect{0, 0, 800, 600};
    const Vec2 press = x_arrow_middle(rect);
    PointerFrame pointer = held_drag(state, rect, press, 80);
    ASSERT_TRUE(state.drag);
    const Vec3 dragged = app->scene.objects[0].transform.position;
    ASSERT_GT(dragged.x, 0.5f);
    const std::string start_name = app->scene.objects[0].name;

    // Goes through the same dispatch as an outside caller. The drag is closed before the patch is
    // applied, so the new name does not become part of the drag's step.
    Result<JsonValue> renamed = dispatch_command(
        *app, "object.update", *parse_json_text(fmt::format(R"({{"id":{},"patch":{{"name":"Renamed"}}}})", id)));
    ASSERT_TRUE(renamed.ok()) << renamed.error().message();
    EXPECT_FALSE(app->gizmo_drag);
    // The pointer moving on with the button still down changes nothing more.
    pointer.pointer = press + Vec2{150, 0};
    // The panel still believes in the drag until this frame. It must notice that the app's side is
    // gone and drop it, not move the cube on to 150 points.
    update_viewport_pointer(*app, state, GizmoTool::Move, pointer);
    EXPECT_FALSE(state.drag);
    EXPECT_EQ(app->scene.objects[0].transform.position, dragged);
    EXPECT_EQ(app->scene.objects[0].name, "Renamed");

    // Taken back in reverse order: the first undo restores the name and leaves the dragged
    // position, the second restores the position.
    app->run_named_command(*app, "history", undo_arguments());
    EXPECT_EQ(app->scene.objects[0].name, start_name);
    EXPECT_EQ(app->scene.objects[0].transform.position, dragged);
    app->run_named_command(*app, "history", undo_arguments());
    EXPECT_EQ(app->scene.objects[0].transform.position, (Vec3{0, 0, 0}));
}

}  // namespace
}  // namespace zerel::editor

namespace zerel::editor {
namespace {

// The app, the generator node and `settle` come from the shared fixture; the class only gives
// these tests a group name of their own.
class ViewportGeneratorDrag : public GeneratorAppFixture {};

TEST_F(ViewportGeneratorDrag, OffsetHandleDragIsALiveEditAndOneUndoStep) {
    app->selection = {node};
    // Pitched by 0.8 to look down at the ground, so that a move along Z shows on the screen too.
    // From a level camera the target's Z could not be told apart.
    app->camera = OrbitCamera{{0, 0, 0}, 0.0f, 0.8f, 12.0f, 60.0f};
    const ScreenRect rect{0, 0, 800, 600};
    const std::optional<GeneratorHandleSet> set =
        generator_parameter_handles(app->scene, app->selection, false);
    ASSERT_TRUE(set);
    ASSERT_EQ(set->handles.size(), 1u);
    const Mat4 view_projection = view_projection_for(app->camera, rect);
    // Handle positions are in the generator's own space, so set->world has to be applied before
    // projecting them.
    const Vec2 handle =
        *project_to_screen(view_projection, rect, transform_point(set->world, set->handles[0].position));
    // The target (6, 0, 1) is where the handle should end up. With two offsets between the
    // generator and the handle, that makes an offset of (3, 0, 0.5), as checked below.
    const Vec2 target = *project_to_screen(view_projection, rect, transform_point(set->world, {6, 0, 1}));
    const size_t undo_before = app->history.undo.size();

    ViewportState state;
    PointerFrame pointer = drag_start(rect, handle, handle);
    update_viewport_pointer(*app, state, GizmoTool::Move, pointer);
    ASSERT_TRUE(state.generator_drag);
    pointer.drag_started = false;
    // Two moves, halfway and then all the way, each settled before the next, so that the second
    // works on the result of the first. This is where an error that adds up over live edits would
    // show.
    for (float f : {0.5f, 1.0f}) {
        pointer.pointer = handle + (target - handle) * f;
        update_viewport_pointer(*app, state, GizmoTool::Move, pointer);
        settle();
    }
    const JsonValue* offset = find_generator_node(app->scene, node).value()->params.find("offset");
    ASSERT_TRUE(offset);
    EXPECT_NEAR(offset->as_array()[0].as_float(), 3.0, 0.011);  // count 3: the handle sits at two offsets
    EXPECT_NEAR(offset->as_array()[2].as_float(), 0.5, 0.011);
    EXPECT_EQ(app->history.undo.size(), undo_before);  // live, not yet a step

    pointer.primary_down = false;
    update_viewport_pointer(*app, state, GizmoTool::Move, pointer);
    settle();
    EXPECT_FALSE(state.generator_drag);
    EXPECT_EQ(app->history.undo.size(), undo_before + 1);
    // The release also closes the edit: no base is left waiting that a later edit could be joined
    // to.
    EXPECT_FALSE(app->pending_edit_base);
}

// An area scatter's corner handles in the whole UI pass: the one being dragged is gold, the rest violet.
class ViewportCornerDrag : public AppFixture {
protected:
    // The scene is built and saved first and then opened by the app, so the generator comes from a
    // file like a user's. `node` is the id given before saving, so the selection relies on loading
    // to keep ids.
    void SetUp() override {
        Scene start = empty_scene();
        const uint32_t cube = start.add_object(PrimitiveKind::Cube).value();
        NodeCreateRequest request;
        request.op = "scatter_area";
        request.inputs["source"] = cube;
        request.params.insert_or_assign("size_x", 4.0);
        request.params.insert_or_assign("size_z", 4.0);
        node = create_generator_node(start, GenerationContext{"Generated/main", std::nullopt},
                                     std::move(request))
                   .value();
        save_scene(project / "Scenes" / "main.zerel", start);
        app = make_app(project / "Scenes" / "main.zerel");
        ASSERT_TRUE(app);
        install_command_runner(*app);
        app->selection = {node};
        // Pitched by 1.2, close to looking straight down, so the four corners of the 4 by 4 area
        // lie well apart on the screen.
        app->camera = OrbitCamera{{0, 0, 0}, 0.0f, 1.2f, 14.0f, 60.0f};
    }
    void pass() {
        harness.frame([this](FrameInput& input) { ui_pass(*app, ui, input, {}); });
    }
    // The corner discs where this frame paints them, in handle order.
    std::vector<Vec2> corners() const {
        const std::optional<GeneratorHandleSet> set =
            generator_parameter_handles(app->scene, app->selection, false);
        std::vector<Vec2> at;
        if (!set) return at;
        const Mat4 view_projection = view_projection_for(app->camera, *ui.viewport_rect);
        for (const GeneratorHandle& handle : set->handles)
            if (handle.kind == GeneratorHandleKind::Corner)
                at.push_back(*project_to_screen(view_projection, *ui.viewport_rect,
                                                transform_point(set->world, handle.position)));
        return at;
    }

    std::unique_ptr<EditorApp> app;
    uint32_t node = 0;
    UiHarness harness;
    EditorUi ui;
};

TEST_F(ViewportCornerDrag, TheDraggedCornerIsGold) {
    // Run twice so that the layout has settled before the corners are measured.
    pass();
    pass();
    std::vector<Vec2> before = corners();
    ASSERT_EQ(before.size(), 4u);
    // Press on the first corner and pull it outwards, holding the button.
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(before[0].x, before[0].y);
    io.MouseDown[0] = true;
    pass();
    // Corner 2 lies across from corner 0, so their difference points outwards along the diagonal,
    // and 0.15 of it enlarges the area by a modest amount.
    const Vec2 away = before[0] + (before[0] - before[2]) * 0.15f;
    io.MousePos = ImVec2(away.x, away.y);
    pass();
    pass();
    // The new shape is worked out over several frames. Each try that finds it unfinished runs
    // another pass, because waiting alone would not move it on. The corners and the size are read
    // only after both the preview and the queued patches are gone.
    ASSERT_TRUE(eventually(
        [&] {
            if (!app->generator_preview && !app->pending_generator_patches.has_value()) return true;
            pass();
            return false;
        },
        "the generator preview to finish", std::chrono::milliseconds(5)));
    // The pointer leaves the window with the button still held: the corner is not under it, and
    // still the one being dragged.
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
    pass();
    pass();
    ASSERT_TRUE(ui.viewport_rect);
    const std::vector<Vec2> held = corners();
    ASSERT_EQ(held.size(), 4u);
    // The comma operator makes Render run before GetDrawData is read; the draw data is valid only
    // after it.
    const Image shot = rasterize_draw_data(*(ImGui::Render(), ImGui::GetDrawData()),
                                           uint32_t(io.DisplaySize.x), uint32_t(io.DisplaySize.y));
    EXPECT_TRUE(keep_ui_screenshot("viewport-corner-drag.png"));
    auto colour = [&](Vec2 p) {
        const uint8_t* c =
            &shot.pixels[(size_t(std::lround(p.y)) * shot.width + size_t(std::lround(p.x))) * 4];
        return std::array<int, 3>{c[0], c[1], c[2]};
    };
    // Allows 2 of 255 per channel for rounding in the blending, far less than the gap between the
    // two colours: gold and violet differ by 130 in blue alone.
    auto near = [](std::array<int, 3> a, std::array<int, 3> b) {
        return std::abs(a[0] - b[0]) <= 2 && std::abs(a[1] - b[1]) <= 2 && std::abs(a[2] - b[2]) <= 2;
    };
    EXPECT_GT(find_generator_node(app->scene, node).value()->params.find("size_x")->as_float(), 4.0)
        << "the corner was dragged outwards";
    EXPECT_TRUE(near(colour(held[0]), {255, 214, 120})) << "the dragged corner";
    for (size_t i = 1; i < 4; ++i) EXPECT_TRUE(near(colour(held[i]), {166, 139, 250})) << i;
    // Releases the corner and runs one more pass, so the drag is over before the fixture is taken
    // down.
    io.MouseDown[0] = false;
    pass();
}

}  // namespace
}  // namespace zerel::editor
