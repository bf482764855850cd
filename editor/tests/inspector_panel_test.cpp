// The inspector panel driven through synthetic input on a windowless toolkit
// context over a real application state: shared edits of a multi-selection,
// relative transforms, component and material defaults, drops, undo steps,
// live-preview rollback and the scene settings.
#include <gtest/gtest.h>

#include <fstream>

#include "app_test_support.h"
#include "editor/edit/viewport_markers.h"
#include "editor/ui/inspector/effect_rows.h"
#include "editor/ui/inspector/inspector_frame.h"
#include "editor/ui/inspector/inspector_panel.h"
#include "editor/ui/inspector/inspector_widgets.h"
#include "editor/ui/ui_pass.h"
#include "ui_test_harness.h"

namespace zerel::editor {
namespace {

// Joins a real application to the UI harness. A test fills the scene directly, selects entities
// and runs frames, during which the widgets report their names and the harness notes where they
// lie. It then turns labels into coordinates with point(), sends synthetic events through input()
// and checks the scene and the undo history. Labels can only be found after a frame has drawn
// them, so a test that changes the selection or the scene runs frames() again before looking.
class InspectorPanel : public AppFixture {
protected:
    void SetUp() override {
        app = make_app();
        ASSERT_TRUE(app);
        app->scene.objects.clear();  // entities of the tests' own
        // The probe is what makes ui.find() work for the inspector's own widgets, so it has to be
        // in place before the first frame is drawn.
        set_widget_probe([this](std::string_view name) { ui.note(std::string(name)); });
    }
    // The probe captures this fixture; left installed, it would be called by the widgets of a
    // later test after the fixture is gone.
    void TearDown() override { set_widget_probe({}); }

    // Returns a reference into the object vector, which the next add() may invalidate by growing
    // the vector. Tests with several entities go back through object(id) instead of keeping it.
    // Ids are not checked for duplicates.
    Object& add(uint32_t id, std::string name, PrimitiveKind primitive = PrimitiveKind::Cube) {
        Object object;
        object.id = id;
        object.name = std::move(name);
        object.primitive = primitive;
        app->scene.objects.push_back(std::move(object));
        return app->scene.objects.back();
    }
    // Looks the entity up afresh on every call, so the result is valid even after objects were
    // added or the scene was replaced by an edit. With duplicate ids the first one wins. A missing
    // id throws, which ends the test instead of handing back a bad reference.
    Object& object(uint32_t id) {
        for (Object& o : app->scene.objects)
            if (o.id == id) return o;
        throw std::runtime_error("no such entity");
    }
    // A spot light with these angles, selected alone and shown.
    void inspect_spot_light(float outer, float inner) {
        Object& lamp = add(1, "Spot");
        lamp.light = new_light_source();
        lamp.light->kind = LightKind::Spot;
        lamp.light->outer_angle = outer;
        lamp.light->inner_angle = inner;
        app->selection = {1};
        frames();
    }
    // Creates the file below the project directory, with any missing parent directories. It holds
    // a single letter, so it stands for an asset by its path and not by its content.
    void touch(const std::string& relative) {
        std::filesystem::create_directories((project / relative).parent_path());
        std::ofstream(project / relative) << "x";
    }

    // One inspector pass per frame, with an asset drag source at the left.
    void body(FrameInput&) {
        // The source window exists only in tests that set drag_source, and it must be set before
        // the frames in which the drag starts.
        if (drag_source) {
            ImGui::SetNextWindowPos(ImVec2(10, 400));
            ImGui::Begin("source", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::Button("asset source");
            // This button is drawn with plain ImGui, so its name is noted by hand, right after the
            // button while it is still ImGui's last item.
            ui.note("asset source");
            // True only while the button is being dragged; ImGui requires the matching end call in
            // that case and forbids it otherwise.
            if (ImGui::BeginDragDropSource()) {
                set_asset_drag_payload(drag_source->first, drag_source->second);
                ImGui::EndDragDropSource();
            }
            ImGui::End();
        }
        apply_inspector_edits(*app, 0.0f, 0.0f, true);
    }
    // Two frames by default, because ImGui lays out windows partly from sizes measured in the
    // previous frame: a position noted in the first frame may still shift in the second.
    void frames(int count = 2) {
        for (int i = 0; i < count; ++i) ui.frame([this](FrameInput& in) { body(in); });
    }
    // Takes a JSON array of events and wraps it in the request object, so [{"key":"Enter"}] is
    // sent as {"events":[{"key":"Enter"}]}. Frames then run until the harness has its answer, so
    // the effects can be checked as soon as this returns.
    void input(const std::string& events) {
        ASSERT_TRUE(ui.send(R"({"events":)" + events + "}").ok());
        ui.run_until_answered([this](FrameInput& in) { body(in); });
    }
    // The failed assertion for an unknown label leaves only this helper: the calling test goes on
    // without the click, so the first reported failure is the one to read.
    void click(const std::string& label) {
        ASSERT_TRUE(ui.find(label)) << label;
        input(R"([{"click":)" + point(label) + "}]");
    }
    // A point near the widget's left end: the frame of a labelled widget,
    // whose label lies to its right.
    std::string point(const std::string& label, float dx = 0.0f) {
        // The point lies 12 pixels in from the left edge, or at the centre of a widget narrower
        // than 24 pixels: a rect from x 100 to 300 gives 112, one from 100 to 110 gives 105. dx is
        // added afterwards and may lead outside the widget, which is how drags get their end
        // point. An unknown label gives [0,0], keeping the JSON valid.
        std::optional<ImRect> rect = ui.find(label);
        if (!rect) return "[0,0]";
        float x = std::min(rect->Min.x + 12.0f, rect->GetCenter().x);
        return "[" + std::to_string(x + dx) + "," + std::to_string(rect->GetCenter().y) + "]";
    }

    // Declared before app, so it is destroyed after it.
    UiHarness ui;
    std::unique_ptr<EditorApp> app;
    // Project-relative path and kind of the asset that the source window offers; empty means no
    // such window.
    std::optional<std::pair<std::string, AssetKind>> drag_source;
};

// The second lamp, last in the selection, is the primary whose values the panel shows. Picking the
// value it already holds changes nothing in that view, so comparing the view before and after
// would miss the edit; the click itself has to count.
TEST_F(InspectorPanel, DifferingComboClickRecordsItsPathAndAppliesItToAllSelected) {
    add(1, "Lamp A").light = LightSource{};
    add(2, "Lamp B").light = LightSource{};
    object(2).light->kind = LightKind::Spot;
    app->selection = {1, 2};
    frames();
    ASSERT_TRUE(ui.find("/light/kind"));
    click("/light/kind");
    ASSERT_TRUE(ui.find("Spot")) << "the kind list is open";
    click("Spot");  // the value the shared view (the primary) already holds
    EXPECT_EQ(object(1).light->kind, LightKind::Spot);
    EXPECT_EQ(object(2).light->kind, LightKind::Spot);
    EXPECT_EQ(app->history.undo.size(), 1u);
    // Agreeing now, the same click reports nothing.
    click("/light/kind");
    click("Spot");
    EXPECT_EQ(app->history.undo.size(), 1u);
}

// The entities start at x 1 and 5 and must keep their distance of 4, whereas an absolute edit
// would put both at the same x.
TEST_F(InspectorPanel, RelativeRowsMoveEveryEntityByTheSameAmount) {
    add(1, "A").transform.position = Vec3{1.0f, 0.0f, 0.0f};
    add(2, "B").transform.position = Vec3{5.0f, 2.0f, 0.0f};
    object(2).transform.scale = Vec3{2.0f, 2.0f, 2.0f};
    app->selection = {1, 2};
    frames();
    click("Relative");
    ASSERT_TRUE(inspector_state(*app).shared_transform.relative);
    input(R"([{"drag":[)" + point("Move/X") + "," + point("Move/X", 40.0f) + "]}]");
    // The distance is read from the first entity and compared with the second, so the test does
    // not depend on how far 40 pixels of dragging move a value.
    float moved = object(1).transform.position.x - 1.0f;
    EXPECT_GT(moved, 0.5f);
    EXPECT_FLOAT_EQ(object(2).transform.position.x - 5.0f, moved);
    // The heights differ from the start, 0 and 2, so writing the primary's whole position to both
    // would show up here.
    EXPECT_EQ(object(1).transform.position.y, 0.0f);
    EXPECT_EQ(object(2).transform.position.y, 2.0f);
    EXPECT_EQ(object(2).transform.scale, (Vec3{2.0f, 2.0f, 2.0f}));
    EXPECT_EQ(app->history.undo.size(), 1u) << "the whole drag is one undo step";
    // The row holds an offset rather than a position. If it kept its value after the drag, the
    // next drag would begin from the old offset.
    EXPECT_EQ(inspector_state(*app).shared_transform.rows.move, (Vec3{0.0f, 0.0f, 0.0f}))
        << "the relative rows start again after the interaction";
}

// Each component takes two clicks, one to open the menu and one to choose, but only the choice is
// an edit: three components make three undo steps.
TEST_F(InspectorPanel, AddComponentMenuWritesTheDefaults) {
    add(1, "Box");
    app->selection = {1};
    frames();
    click("+ Add component");
    click("Light");
    ASSERT_TRUE(object(1).light);
    EXPECT_EQ(*object(1).light, new_light_source());
    // Checked as numbers too, since the comparison above would follow any change made to
    // new_light_source() itself.
    EXPECT_EQ(object(1).light->color, (Float3{1.0f, 0.92f, 0.82f}));
    click("+ Add component");
    click("Spatial audio");
    ASSERT_TRUE(object(1).audio);
    EXPECT_FALSE(object(1).audio->clip);
    EXPECT_TRUE(object(1).audio->play_on_start);
    EXPECT_FALSE(object(1).audio->looping);
    click("+ Add component");
    click("Gameplay script");
    EXPECT_EQ(object(1).script, "Sandbox.Spin");
    EXPECT_EQ(app->history.undo.size(), 3u);
}

// One of the two entities already has a script, yet the menu still offers the component. Choosing
// it must fill the gap on the second without overwriting the first.
TEST_F(InspectorPanel, SharedAddComponentGoesOnlyToEntitiesWithout) {
    add(1, "A").script = "Own.Script";
    add(2, "B");
    app->selection = {1, 2};
    frames();
    click("+ Add component");
    click("Gameplay script");
    EXPECT_EQ(object(1).script, "Own.Script");
    EXPECT_EQ(object(2).script, "Sandbox.Spin");
}

// Each checkbox is clicked on and then off again, so that one feature does not influence the
// checks of the next. The section opened first stays open for the rest of the test.
TEST_F(InspectorPanel, DecalGlassAndWaterDefaults) {
    add(1, "Panel");
    app->selection = {1};
    frames();
    click("Advanced material");
    click("Thin glass (transmits, path tracing)");
    ASSERT_TRUE(object(1).material.thin_glass);
    EXPECT_EQ(*object(1).material.thin_glass, (ThinGlass{1.0f, {1.0f, 1.0f, 1.0f}, 1.5f}));
    click("Thin glass (transmits, path tracing)");
    EXPECT_FALSE(object(1).material.thin_glass);

    click("Projected decal volume (projects along -Y)");
    ASSERT_TRUE(object(1).decal);
    // This reference points into the optional and is valid only until the click that switches the
    // decal off.
    const Decal& decal = *object(1).decal;
    EXPECT_EQ(decal.uv_rect, (Float4{0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_EQ(decal.angle_fade, (Float2{60.0f, 85.0f}));
    EXPECT_EQ(decal.priority, 0);
    EXPECT_FLOAT_EQ(decal.depth_fade, 0.1f);
    EXPECT_EQ(decal.layers, 255);
    EXPECT_TRUE(decal.albedo && decal.normal && decal.roughness);
    EXPECT_FALSE(object(1).collidable) << "a decal leaves player collision";
    click("Projected decal volume (projects along -Y)");
    EXPECT_FALSE(object(1).decal);
    // The coupling works one way: enabling the decal clears the collision flag, and disabling it
    // does not restore the earlier value.
    EXPECT_FALSE(object(1).collidable) << "switching it off leaves collision as it is";

    click("Water surface");
    ASSERT_TRUE(object(1).material.water);
    // Thin glass was switched off above, so the row is missing because of the water and not
    // because of its own state.
    EXPECT_FALSE(ui.find("Thin glass (transmits, path tracing)")) << "water hides thin glass";
    click("Fixed water depth");
    ASSERT_TRUE(object(1).material.water_optics.depth);
    EXPECT_FLOAT_EQ(*object(1).material.water_optics.depth, 0.04f);
    click("Fixed water depth");
    EXPECT_FALSE(object(1).material.water_optics.depth);
}

// The two distances limit each other with a gap of 0.01, so neither can be dragged past the other.
// The drags of 600 pixels are meant to overshoot and run into that limit.
TEST_F(InspectorPanel, AudioDistancesStayApart) {
    Object& speaker = add(1, "Speaker");
    speaker.audio = new_audio_source();
    speaker.audio->min_distance = 1.0f;
    speaker.audio->max_distance = 2.0f;
    app->selection = {1};
    frames();
    input(R"([{"drag":[)" + point("/audio/min_distance") + "," + point("/audio/min_distance", 600.0f) +
          "]}]");
    // With the maximum at 2.0 the minimum stops at 1.99.
    EXPECT_FLOAT_EQ(object(1).audio->min_distance, 2.0f - 0.01f);
    input(R"([{"drag":[)" + point("/audio/max_distance") + "," + point("/audio/max_distance", -600.0f) +
          "]}]");
    // The minimum is now 1.99, so the lowest allowed maximum is 1.99 + 0.01 = 2.0, and dragging
    // left cannot take it below that.
    EXPECT_FLOAT_EQ(object(1).audio->max_distance, object(1).audio->min_distance + 0.01f);
}

// As with the differing combo, the dropped clip equals the one the primary already has, so only
// the drop itself tells that there is something to write. The first speaker must change, and the
// drop is one undo step.
TEST_F(InspectorPanel, ClipDroppedOnDifferingClipsReachesEverySpeaker) {
    touch("Audio/a.wav");
    touch("Audio/b.wav");
    add(1, "Left").audio = new_audio_source();
    object(1).audio->clip = "Audio/a.wav";
    add(2, "Right").audio = new_audio_source();
    object(2).audio->clip = "Audio/b.wav";
    app->selection = {1, 2};
    drag_source = std::pair{std::string("Audio/b.wav"), AssetKind::Audio};  // the primary's own clip
    frames();
    ASSERT_TRUE(ui.find("Clips differ \u00B7 drag an audio clip here to set all"));
    input(R"([{"drag":[)" + point("asset source") + "," + point("/audio/clip") + "]}]");
    EXPECT_EQ(object(1).audio->clip, "Audio/b.wav");
    EXPECT_EQ(object(2).audio->clip, "Audio/b.wav");
    EXPECT_EQ(app->history.undo.size(), 1u);
}

// The same rule for a texture slot: the image dropped is already on the second entity, and the
// first still has to receive it.
TEST_F(InspectorPanel, ImageDroppedOnDifferingSlotReachesEveryEntity) {
    touch("Textures/a.png");
    touch("Textures/b.png");
    add(1, "Left").material.base_color_texture = "Textures/a.png";
    add(2, "Right").material.base_color_texture = "Textures/b.png";
    app->selection = {1, 2};
    drag_source = std::pair{std::string("Textures/b.png"), AssetKind::Image};
    frames();
    ASSERT_TRUE(ui.find("/material/base_color_texture"));
    input(R"([{"drag":[)" + point("asset source") + "," + point("/material/base_color_texture") + "]}]");
    EXPECT_EQ(object(1).material.base_color_texture, "Textures/b.png");
    EXPECT_EQ(object(2).material.base_color_texture, "Textures/b.png");
}

// "+ Texture map" ▸ slot ▸ path fills that slot and only that one, as one undo step.
TEST_F(InspectorPanel, TextureMapMenuFillsTheChosenSlot) {
    // The menu is filled from this list; no image files are created on disk for the test.
    app->project_tree.asset_files = {"Textures/a.png", "Textures/b.png"};
    add(1, "Crate");
    app->selection = {1};
    frames();
    click("+ Texture map");
    click("Normal");
    ASSERT_TRUE(ui.find("Textures/b.png")) << "the slot's menu lists the project's images";
    click("Textures/b.png");
    frames();
    EXPECT_EQ(object(1).material.normal_texture, "Textures/b.png");
    EXPECT_FALSE(object(1).material.base_color_texture);
    EXPECT_EQ(app->history.undo.size(), 1u);
}

// The positions differ only in x, but the reset writes the whole vector, so the agreeing y and z
// go to zero as well.
TEST_F(InspectorPanel, ResetOfADifferingRowSetsEveryEntity) {
    add(1, "A").transform.position = Vec3{1.0f, 2.0f, 3.0f};
    add(2, "B").transform.position = Vec3{5.0f, 2.0f, 3.0f};
    object(1).material.metallic = 0.2f;
    object(2).material.metallic = 0.7f;
    app->selection = {1, 2};
    frames();
    click("Position/reset");
    EXPECT_EQ(object(1).transform.position, (Vec3{0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(object(2).transform.position, (Vec3{0.0f, 0.0f, 0.0f}));
    // A drag this long ends at the slider's upper limit. Both entities get that absolute value,
    // although they started at 0.2 and 0.7.
    input(R"([{"drag":[)" + point("Metallic") + "," + point("Metallic", 900.0f) + "]}]");
    EXPECT_EQ(object(1).material.metallic, 1.0f);
    EXPECT_EQ(object(2).material.metallic, 1.0f);
}

// The payload's kind decides whether a field accepts a drop. A refused drop must leave no trace,
// neither a clip nor an undo step.
TEST_F(InspectorPanel, ImageDragOverClipFieldIsIgnored) {
    touch("Audio/a.wav");
    add(1, "Speaker").audio = new_audio_source();
    app->selection = {1};
    drag_source = std::pair{std::string("Textures/t.png"), AssetKind::Image};
    frames();
    input(R"([{"drag":[)" + point("asset source") + "," + point("/audio/clip") + "]}]");
    EXPECT_FALSE(object(1).audio->clip);
    EXPECT_TRUE(app->history.undo.empty());
}

// Sliders and drag values bring a stored value outside their range inside as they draw it, each an edit
// that undo takes back to the values as they were stored.
TEST_F(InspectorPanel, ViewingOutOfRangeValuesBringsThemInside) {
    Object& odd = add(1, "Odd");
    odd.material.roughness = 0.01f;     // below the slider's 0.04
    odd.material.texture_scale = 9.0f;  // above 4
    odd.light = new_light_source();
    odd.light->kind = LightKind::Spot;
    odd.light->inner_angle = 50.0f;  // above the outer angle
    odd.audio = new_audio_source();
    odd.audio->min_distance = 80.0f;  // beyond the audible range
    odd.decal_layers = 7;
    app->selection = {1};
    // Copied before the first frame, because drawing the panel is already enough to change the
    // values.
    Scene before = app->scene.clone();
    frames(3);
    // Rows in a collapsed section are not drawn and so not corrected; opening it brings the
    // remaining ones into play.
    click("Advanced material");
    frames(3);
    EXPECT_EQ(object(1).material.roughness, 0.04f);
    EXPECT_EQ(object(1).material.texture_scale, 4.0f);
    // The inner angle's upper limit is the outer angle, not a fixed number, so the 50 stored above
    // comes down to whatever the default light has there.
    EXPECT_EQ(object(1).light->inner_angle, object(1).light->outer_angle);
    EXPECT_EQ(object(1).audio->min_distance, object(1).audio->max_distance - 0.01f);
    // A value that was valid all along passes through drawing unchanged.
    EXPECT_EQ(object(1).decal_layers, 7);
    ASSERT_FALSE(app->history.undo.empty());
    // The oldest step is compared, since the corrections may be spread over several steps; undoing
    // all of them must lead back to the stored scene.
    EXPECT_EQ(app->history.undo.front(), before);
}

// Every one of the eight decal-layer boxes can be reached in the panel at its default width: the row
// goes on below its label's line instead of running past the panel's edge.
TEST_F(InspectorPanel, EveryDecalLayerBoxIsInsideThePanel) {
    add(1, "Box");
    app->selection = {1};
    frames();
    click("Advanced material");
    frames(3);
    const ImGuiWindow* panel = ImGui::FindWindowByName("Inspector");
    ASSERT_TRUE(panel);
    // The panel's content lies in a child window. Its inner clip rectangle is the part that is
    // really visible, so the boxes are measured against that and not against the outer window.
    const ImGuiWindow* body = nullptr;
    for (const ImGuiWindow* candidate : GImGui->Windows)
        if (candidate->ParentWindow == panel && candidate->Active) body = candidate;
    ASSERT_TRUE(body);
    for (int layer = 1; layer <= 8; ++layer) {
        std::optional<ImRect> box = ui.find("Receives decal layers/" + std::to_string(layer));
        ASSERT_TRUE(box) << layer;
        EXPECT_LE(box->Max.x, body->InnerClipRect.Max.x) << "layer " << layer << " runs past the panel";
    }
    const uint8_t before = object(1).decal_layers;
    input(R"([{"click":)" + point("Receives decal layers/8") + "}]");
    // Layer n is bit n - 1, so layer 8 is 1 << 7 = 0x80 and a click flips only that bit: a mask of
    // 255 would become 127.
    EXPECT_EQ(object(1).decal_layers, static_cast<uint8_t>(before ^ 0x80));
}

// Passes are queued by hand here instead of using input(), so that the state can be checked after
// every single frame of the drag and not only at its end.
TEST_F(InspectorPanel, FiftyFrameDragIsOneUndoStep) {
    add(1, "Box");
    app->selection = {1};
    frames();
    std::optional<ImRect> field = ui.find("Position/X");
    ASSERT_TRUE(field);
    ImVec2 at = field->GetCenter();
    ui.queue.passes.push_back({{}, {PointerMoved{at.x, at.y}}});
    ui.queue.passes.push_back({{}, {PointerButtonEvent{at.x, at.y, PointerButton::Primary, true, {}}}});
    // Each pass moves the pointer 4 pixels further from the starting point, up to 200 pixels in
    // the last one.
    for (int i = 1; i <= 50; ++i) ui.queue.passes.push_back({{}, {PointerMoved{at.x + 4.0f * i, at.y}}});
    // These two frames take the move onto the field and the button press; the loop below then gets
    // one movement per frame.
    ui.frame([this](FrameInput& in) { body(in); });
    ui.frame([this](FrameInput& in) { body(in); });
    float last = object(1).transform.position.x;
    for (int i = 0; i < 50; ++i) {
        ui.frame([this](FrameInput& in) { body(in); });
        // The pending base is the scene from before the interaction. While it is set, the scene
        // already shows the new values but the history has no step for them.
        EXPECT_TRUE(app->pending_edit_base);
        EXPECT_GE(object(1).transform.position.x, last) << "the edit scene follows the drag";
        last = object(1).transform.position.x;
    }
    EXPECT_GT(last, 1.0f);
    EXPECT_TRUE(app->history.undo.empty()) << "nothing committed while the button is held";
    // Released where the pointer last stood, 200 pixels along, so the release adds no movement of
    // its own.
    ui.queue.passes.push_back(
        {{}, {PointerButtonEvent{at.x + 200.0f, at.y, PointerButton::Primary, false, {}}}});
    frames(1);
    EXPECT_FALSE(app->pending_edit_base);
    ASSERT_EQ(app->history.undo.size(), 1u);
    // The step holds the scene from before the press, not one from the middle of the drag.
    EXPECT_EQ(app->history.undo.back().objects[0].transform.position.x, 0.0f);
    EXPECT_EQ(object(1).transform.position.x, last);
}

// For a text field the interaction lasts as long as the keyboard focus, not as long as a mouse
// button is held, so typing and pausing both leave the edit open until Enter closes it.
TEST_F(InspectorPanel, NameEditStaysPendingWhileItsFieldHasFocus) {
    add(1, "Box");
    app->selection = {1};
    frames();
    click("/name");
    // End puts the caret behind the existing text, so the typed characters are appended to it.
    input(R"([{"key":"End"},{"text":" lid"}])");
    EXPECT_EQ(object(1).name, "Box lid");
    EXPECT_TRUE(app->pending_edit_base);
    EXPECT_TRUE(app->history.undo.empty()) << "the field still has the keyboard";
    // Time passing without input must not commit the edit either.
    input(R"([{"wait":3}])");
    EXPECT_TRUE(app->history.undo.empty());
    input(R"([{"key":"Enter"}])");
    EXPECT_FALSE(app->pending_edit_base);
    ASSERT_EQ(app->history.undo.size(), 1u);
    EXPECT_EQ(app->history.undo.back().objects[0].name, "Box");
}

TEST_F(InspectorPanel, InvalidLivePreviewIsRolledBack) {
    Object& hand = add(1, "Hand");
    // This flag is what makes the later click invalid: the scene check refuses collision_only on
    // such an object, and the panel has to take the edit back.
    hand.viewmodel = true;
    app->selection = {1};
    frames();
    click("Rendering");
    click("Collision only (not rendered)");
    EXPECT_FALSE(object(1).collision_only);
    ASSERT_TRUE(app->last_activity);
    // rfind with position 0 can match only at the start, so this tests for the prefix and leaves
    // the reason after it open.
    EXPECT_EQ(app->last_activity->text.rfind("Material change rejected: ", 0), 0u)
        << app->last_activity->text;
    std::vector<std::string> console = console_messages(*app);
    ASSERT_FALSE(console.empty());
    EXPECT_EQ(console.back(), app->last_activity->text);
    EXPECT_TRUE(app->history.undo.empty()) << "the interaction ended with the scene unchanged";
}

// Unlike the single-entity name test, no End key is sent: the typed text has to replace the
// differing names completely, giving exactly "Crate" on both.
TEST_F(InspectorPanel, MultiSelectionLineAndDifferingName) {
    add(1, "A");
    add(2, "B");
    app->selection = {1, 2};
    frames();
    EXPECT_TRUE(ui.find("2 entities \u00B7 Cube \u00B7 \u2014 marks values that differ"));
    click("/name");
    input(R"([{"text":"Crate"},{"key":"Enter"}])");
    EXPECT_EQ(object(1).name, "Crate");
    EXPECT_EQ(object(2).name, "Crate");
}

// The spawn marker sits in the selection like an entity id. It counts towards the "2 selected",
// but the fields below belong to the one real entity.
TEST_F(InspectorPanel, SpawnAndOneEntityGiveTheSelectionNote) {
    add(1, "Lamp");
    app->scene.player_spawn = PlayerSpawn{};
    app->selection = {zerel::kPlayerSpawnMarker, 1};
    frames();
    EXPECT_TRUE(ui.find("2 selected \u00B7 editing Lamp"));
}

// Adds nothing to the fixture; it gives the scene settings tests a suite name of their own. The
// panel shows these settings when the selection names nothing that exists.
class InspectorSceneSettings : public InspectorPanel {};

TEST_F(InspectorSceneSettings, RangesAndFlagsThroughUiInput) {
    app->selection = {99};  // deleted since: the settings are shown
    frames();
    ASSERT_TRUE(ui.find("ENVIRONMENT"));
    click("Fog");
    // Long drags to either side push each value against its limit, so the expected numbers are the
    // ends of the ranges: 0.2 for the density here, 0 for the fog start below.
    input(R"([{"drag":[)" + point("Density / m") + "," + point("Density / m", 900.0f) + "]}]");
    EXPECT_FLOAT_EQ(app->scene.atmosphere.fog.density, 0.2f);
    ASSERT_EQ(app->history.undo.size(), 1u);
    EXPECT_EQ(app->history.undo.back().atmosphere.fog.density, 0.0f)
        << "the undo step starts before the drag";
    input(R"([{"drag":[)" + point("fog/start") + "," + point("fog/start", -900.0f) + "]}]");
    EXPECT_EQ(app->scene.atmosphere.fog.start, 0.0f);

    click("Light sampling");
    input(R"([{"drag":[)" + point("Candidates per vertex") + "," + point("Candidates per vertex", -900.0f) +
          "]}]");
    // The lower limits differ: at least one candidate is always kept, while the sampled vertices
    // may go down to zero.
    EXPECT_EQ(app->scene.lighting.candidates, 1u);
    input(R"([{"drag":[)" + point("Sampled path vertices") + "," + point("Sampled path vertices", -900.0f) +
          "]}]");
    EXPECT_EQ(app->scene.lighting.sampled_bounces, 0u);

    click("Fog");  // closed again, so the post settings fit the panel
    click("Light sampling");
    click("Post processing");
    // The drags above have left steps of their own, so the count is compared with this one and not
    // with zero.
    size_t steps = app->history.undo.size();
    // The button is noted under its unfilled pattern, which keeps the label the same whichever
    // tone mapper is current.
    click("Tone mapper: {}");
    click("Aces");  // the current one: nothing changes
    EXPECT_EQ(app->history.undo.size(), steps);
    click("Auto exposure");
    EXPECT_TRUE(app->scene.post.auto_exposure.enabled);
    EXPECT_TRUE(ui.find("Min EV")) << "the exposure sliders appear with the box";
    click("Auto exposure");
    EXPECT_FALSE(ui.find("Min EV"));
}

// Runs the editor's whole UI pass instead of the inspector alone. frames(), input() and click()
// would draw the fixture's body(), so this test drives the harness with its own pass function.
TEST_F(InspectorSceneSettings, InTheEditorsUiPass) {
    EditorUi state;
    UiPassHooks hooks;
    auto pass = [&](FrameInput& in) { ui_pass(*app, state, in, hooks); };
    ui.frame(pass);
    ui.frame(pass);
    ASSERT_TRUE(ui.find("Sun strength"));
    ASSERT_TRUE(state.viewport_rect);
    EXPECT_LT(state.viewport_rect->max_x, ui.find("Sun strength")->Min.x)
        << "the panel lies right of the viewport";
    // The request is put together by hand for the same reason; point() still works, as it only
    // reads the noted rectangles.
    ASSERT_TRUE(ui.send(R"({"events":[{"drag":[)" + point("Sun strength") + "," +
                        point("Sun strength", -900.0f) + "]}]}")
                    .ok());
    ui.run_until_answered(pass);
    EXPECT_EQ(app->scene.sun_intensity, 0.0f);
    EXPECT_EQ(app->history.undo.size(), 1u);
}

TEST_F(InspectorSceneSettings, SkyImageChoiceIsALivePreview) {
    touch("Textures/sky.png");
    app->project_tree.asset_files = {"Textures/sky.png"};
    frames();
    click("Sun and sky");
    click("Sky image: {}");
    click("Textures/sky.png");
    EXPECT_EQ(app->scene.atmosphere.sky.hdri, "Textures/sky.png");
    // The snapshot has to carry the new image as well, not only the scene being edited.
    ASSERT_TRUE(app->scene_snapshot);
    EXPECT_EQ(app->scene_snapshot->atmosphere.sky.hdri, "Textures/sky.png");
    EXPECT_TRUE(ui.find("Sky rotation \u00B0"));
    EXPECT_EQ(app->history.undo.size(), 1u) << "the choice is an undo step";
    click("Sky image: {}");
    click("None");
    // Choosing "None" empties the optional path, and the rotation row goes with it because it
    // depends on an image being set.
    EXPECT_FALSE(app->scene.atmosphere.sky.hdri);
    EXPECT_FALSE(ui.find("Sky rotation \u00B0"));
}

// The outer angle may fall to 0.1 degrees, well below the inner 30. The inner angle is pulled
// along to the same value, so it never exceeds the outer one.
TEST_F(InspectorPanel, LoweringTheOuterAngleBringsTheInnerDown) {
    inspect_spot_light(40.0f, 30.0f);
    input(R"([{"drag":[)" + point("Outer angle") + "," + point("Outer angle", -900.0f) + "]}]");
    EXPECT_FLOAT_EQ(object(1).light->outer_angle, 0.1f);
    EXPECT_FLOAT_EQ(object(1).light->inner_angle, 0.1f);
}

// A number typed into the outer angle lands as typed: the inner angle follows the finished value, not
// the first digit on the way to it.
TEST_F(InspectorPanel, TypedOuterAngleBringsTheInnerDownOnceTypingEnds) {
    inspect_spot_light(30.0f, 20.0f);
    struct Case {
        const char* typed;
        float outer, inner;
    };
    // The cases run one after another on the same light, so each starts from the last result. 25
    // leaves the inner angle at 20, while following the first digit would have cut it to 2. 10
    // brings it down to 10. 120 is limited to 90, and the inner angle stays at 10 because it is
    // only ever lowered.
    const Case cases[] = {{"25", 25.0f, 20.0f}, {"10", 10.0f, 10.0f}, {"120", 90.0f, 10.0f}};
    for (const Case& c : cases) {
        // Ctrl+click turns an ImGui slider into a text field, and Ctrl+A selects the old number so
        // that typing replaces it.
        std::string keys = R"([{"click":)" + point("Outer angle") + R"(,"modifiers":["ctrl"]},)" +
                           R"({"key":"A","modifiers":["ctrl"]})";
        // One text event per digit, so the field really passes through the unfinished numbers.
        for (const char* digit = c.typed; *digit; ++digit)
            keys += R"(,{"text":")" + std::string(1, *digit) + "\"}";
        input(keys + R"(,{"key":"Enter"}])");
        frames();
        EXPECT_FLOAT_EQ(object(1).light->outer_angle, c.outer) << c.typed;
        EXPECT_FLOAT_EQ(object(1).light->inner_angle, c.inner) << c.typed;
    }
}

// The scene stores the angles in radians and the panel edits them in degrees, hence the conversion
// factors in the expected values.
TEST_F(InspectorPanel, SpawnEditorKeepsAnglesWithinTheirRanges) {
    app->scene.player_spawn = PlayerSpawn{Vec3{0.0f, 1.7f, 0.0f}, 0.5f, 0.0f};
    app->selection = {zerel::kPlayerSpawnMarker};
    frames();
    EXPECT_TRUE(ui.find("Player spawn"));
    input(R"([{"drag":[)" + point("spawn/pitch") + "," + point("spawn/pitch", 900.0f) + "]}]");
    // The pitch stops at 83 degrees, about 1.4486 radians.
    EXPECT_FLOAT_EQ(app->scene.player_spawn->pitch, 83.0f * 0.017453292f);
    // The yaw was not touched; the expected value allows for a trip through degrees and back, 0.5
    // to about 28.648 and to 0.5 again.
    EXPECT_FLOAT_EQ(app->scene.player_spawn->yaw, 0.5f * 57.29578f * 0.017453292f);
    // The marker remains selected although the spawn is gone, so the panel has to show a note
    // instead of reading an empty optional.
    app->scene.player_spawn.reset();
    frames();
    EXPECT_TRUE(ui.find("This scene has no player spawn."));
}

// An op that is not known gets a warning inside the section. Nodes of two different ops share no
// parameters, so the whole section gives way to a note.
TEST_F(InspectorPanel, GeneratorSectionNotes) {
    Generator unknown;
    unknown.op = "nope";
    add(1, "Mystery", PrimitiveKind::Empty).generator = unknown;
    app->selection = {1};
    frames();
    EXPECT_TRUE(ui.find("GENERATOR"));
    EXPECT_TRUE(ui.find("\u26A0 Unknown op nope"));
    Generator grid = unknown;
    grid.op = "grid";
    Generator array = unknown;
    array.op = "array";
    // Written before the second entity is added, and through a fresh lookup, as adding may move
    // the objects.
    object(1).generator = grid;
    add(2, "Row", PrimitiveKind::Empty).generator = array;
    app->selection = {1, 2};
    frames();
    EXPECT_TRUE(
        ui.find("Generators of different ops: select nodes of one op to edit their parameters together."));
    EXPECT_FALSE(ui.find("GENERATOR"));
    EXPECT_FALSE(ui.find("MATERIAL")) << "Empties show no material";
    EXPECT_FALSE(ui.find("Player collision"));
}

TEST_F(InspectorPanel, EnvironmentWindowEditsTheSceneSettings) {
    add(1, "Box");
    app->selection = {1};  // the panel shows the entity; the window the settings
    app->environment_open = true;
    frames();
    ImGuiWindow* window = ImGui::FindWindowByName("Environment");
    ASSERT_TRUE(window && window->Active);
    ASSERT_TRUE(ui.find("Exposure"));
    // The selected box fills the panel with its own fields; the position confirms that the slider
    // found is the window's.
    EXPECT_TRUE(window->Rect().Contains(ui.find("Exposure")->GetCenter()));
    const float before = app->scene.exposure;
    input(R"([{"drag":[)" + point("Exposure") + "," + point("Exposure", 900.0f) + "]}]");
    EXPECT_EQ(app->scene.exposure, 5.0f);
    ASSERT_EQ(app->history.undo.size(), 1u);
    EXPECT_EQ(app->history.undo.back().exposure, before);
}

// The Environment window is as tall as its body while that fits in 0.7 of the screen's height, with no
// empty space below the last section; past that height the body scrolls.
TEST_F(InspectorPanel, EnvironmentWindowFitsItsBodyUpToALimit) {
    // Checks two states of the same window: with closed sections it shrinks to its content, and
    // with all of them open it stops growing and scrolls.
    add(1, "Box");
    app->selection = {1};  // the panel shows the entity, so the window's sections are the only ones
    app->environment_open = true;
    frames(3);
    ImGuiWindow* window = ImGui::FindWindowByName("Environment");
    ASSERT_TRUE(window && window->Active);
    ASSERT_TRUE(ui.find("Post processing"));
    EXPECT_NEAR(window->Size.x, 310.0f, 0.5f);
    EXPECT_LT(window->Rect().Max.y - ui.find("Post processing")->Max.y, 20.0f) << "space below the sections";

    // Opened from the last up, so that no click lands on a header pushed out of sight.
    for (const char* title : {"Post processing", "Ground plane", "Light sampling", "Fog", "Sun and sky"})
        click(title);
    frames(3);
    const ImGuiWindow* body = nullptr;
    for (const ImGuiWindow* candidate : GImGui->Windows)
        if (candidate->ParentWindow == window && candidate->Active) body = candidate;
    ASSERT_TRUE(body);
    // The limit applies to the scrolling child, not to the whole window, which also has its title
    // bar and padding.
    EXPECT_NEAR(body->Size.y, 0.7f * ImGui::GetIO().DisplaySize.y, 1.0f);
    // ScrollMax is the part of the content that does not fit, so above zero means there is
    // something to scroll.
    EXPECT_GT(body->ScrollMax.y, 0.0f) << "the open sections scroll";
}

TEST_F(InspectorPanel, LightRowsFollowTheKind) {
    struct Case {
        LightKind kind;
        bool two_sided, size_row, outer_angle;
    };
    // Expected rows for each kind. The size row belongs to the rect light alone, and the other
    // three have a radius instead; only the two area lights, rect and disc, can be two-sided.
    const Case cases[] = {{LightKind::Point, false, false, false},
                          {LightKind::Spot, false, false, true},
                          {LightKind::Rect, true, true, false},
                          {LightKind::Disc, true, false, false}};
    add(1, "Lamp").light = new_light_source();
    app->selection = {1};
    for (const Case& c : cases) {
        // The kind is written straight into the scene, so the next frames must choose the rows
        // from the current value and not from what was shown before.
        object(1).light->kind = c.kind;
        frames();
        SCOPED_TRACE(static_cast<int>(c.kind));
        EXPECT_EQ(ui.find("Two-sided").has_value(), c.two_sided);
        EXPECT_EQ(ui.find("/light/size/0").has_value(), c.size_row);
        EXPECT_EQ(ui.find("Outer angle").has_value(), c.outer_angle);
        EXPECT_EQ(ui.find("/light/radius").has_value(), !c.size_row) << "a rect light has its size instead";
    }
}

// The kind, "Enabled" and the colour button share one row that stays inside the panel at its default
// width: the colour is reachable without widening the panel.
TEST_F(InspectorPanel, LightColourFitsTheDefaultPanelWidth) {
    add(1, "Lamp").light = new_light_source();
    app->selection = {1};
    frames();
    std::optional<ImRect> colour = ui.find("/light/color");
    ASSERT_TRUE(colour);
    // The panel is docked at the right of the display, so its usable edge is the display width
    // less the window padding.
    EXPECT_LE(colour->Max.x, ImGui::GetIO().DisplaySize.x - ImGui::GetStyle().WindowPadding.x);
}

// A rect light's two sizes share the row inside the panel at its default width, each wide enough to
// show its value.
TEST_F(InspectorPanel, RectLightSizesFitTheDefaultPanelWidth) {
    Object& lamp = add(1, "Panel");
    lamp.light = new_light_source();
    lamp.light->kind = LightKind::Rect;
    lamp.light->size = {12.5f, 10.25f};
    app->selection = {1};
    frames();
    const float edge = ImGui::GetIO().DisplaySize.x - ImGui::GetStyle().WindowPadding.x;
    for (const char* path : {"/light/size/0", "/light/size/1"}) {
        std::optional<ImRect> field = ui.find(path);
        ASSERT_TRUE(field) << path;
        EXPECT_LE(field->Max.x, edge) << path;
        // The width must hold the text "12.500 m", the first size as displayed, plus the frame's
        // padding on both sides.
        EXPECT_GT(field->GetWidth(), ImGui::CalcTextSize("12.500 m").x + 2 * ImGui::GetStyle().FramePadding.x)
            << path;
    }
    // The first field ends before the second begins, so they lie side by side without overlapping.
    EXPECT_LT(ui.find("/light/size/0")->Max.x, ui.find("/light/size/1")->Min.x);
}

// The warning needs one definite name to look up. With two different scripts selected the section
// is still there, but the check is left out.
TEST_F(InspectorPanel, UnregisteredScriptWarning) {
    add(1, "Door").script = "Game.Door";
    app->selection = {1};
    frames();
    EXPECT_TRUE(ui.find("\u26A0")) << "no script of the project registers the name";
    add(2, "Gate").script = "Game.Gate";
    app->selection = {1, 2};
    frames();
    EXPECT_TRUE(ui.find("GAMEPLAY SCRIPT"));
    EXPECT_FALSE(ui.find("\u26A0")) << "differing names are not checked";
}

TEST_F(InspectorPanel, PlayModeDisablesEveryField) {
    add(1, "Box");
    app->selection = {1};
    app->playing = true;
    frames();
    // The checkbox is still drawn and found during play, and the click lands on it; being
    // disabled, it must not turn the flag off.
    click("Visible");
    EXPECT_TRUE(object(1).visible);
}

}  // namespace
}  // namespace zerel::editor

namespace zerel::editor {
namespace {

// Calls the row functions directly, without an application or an inspector, so it tests only how
// each kind of row limits its values.
TEST(InspectorEffectRows, ColourScalarAndVectorRanges) {
    UiHarness ui;
    set_widget_probe([&](std::string_view name) { ui.note(std::string(name)); });
    // Red starts at 5, above the usual 1, so a limit of 1 would be noticed; alpha starts at 0.5
    // with room to rise.
    Float4 colour{5.0f, 1.0f, 1.0f, 0.5f};
    float drag = 1.0f;
    Float3 plane{0.0f, 1.0f, 0.0f};
    auto body = [&](FrameInput&) {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(600, 300));
        ImGui::Begin("effect", nullptr, ImGuiWindowFlags_NoDecoration);
        effect_color_row_body("Color start RGBA", colour);
        effect_scalar_row_body("Drag (1/s)", drag, {0.0f, 2.0f});
        effect_vec3_row_body("Plane normal", plane);
        ImGui::End();
    };
    ui.frame(body);
    ui.frame(body);
    // Drags horizontally from the widget's centre. The label must already have been noted, because
    // the result of find() is used without a check.
    auto drag_by = [&](const std::string& label, float dx) {
        ImVec2 c = ui.find(label)->GetCenter();
        std::string events = "{\"events\":[{\"drag\":[[" + std::to_string(c.x) + "," + std::to_string(c.y) +
                             "],[" + std::to_string(c.x + dx) + "," + std::to_string(c.y) + "]]}]}";
        ASSERT_TRUE(ui.send(events).ok());
        ui.run_until_answered(body);
    };
    ASSERT_TRUE(ui.find("Color start RGBA/3"));
    drag_by("Color start RGBA/0", 300.0f);
    EXPECT_GT(colour[0], 5.0f) << "colours go past 1";
    drag_by("Color start RGBA/3", 300.0f);
    // Alpha, unlike the colour channels, ends at 1.
    EXPECT_EQ(colour[3], 1.0f);
    // A scalar row numbers its field like the vectors do, so its single value is found under "/0".
    drag_by("Drag (1/s)/0", 600.0f);
    EXPECT_EQ(drag, 2.0f);
    drag_by("Plane normal/1", -600.0f);
    EXPECT_LT(plane[1], -1.0f) << "vectors are unbounded";
    // The probe refers to the local harness, so it is removed before that harness goes out of
    // scope.
    set_widget_probe({});
}

}  // namespace
}  // namespace zerel::editor
