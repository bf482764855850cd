// Viewport rules without the UI: framing, navigation, markers and box
// selection, generator handles, play input and the frame exchange.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include "core/scene/scene.h"
#include "editor/edit/framing.h"
#include "editor/tests/viewport_support.h"
#include "editor/ui/key_table.h"
#include "editor/ui/viewport/effect_marker.h"
#include "editor/ui/viewport/frame_exchange.h"
#include "editor/ui/viewport/generator_handles.h"
#include "editor/ui/viewport/keyboard_gate.h"
#include "editor/ui/viewport/navigation.h"
#include "editor/ui/viewport/play_input.h"
#include "editor/ui/viewport/selection_rules.h"
#include "editor/ui/viewport/view_geometry.h"

namespace zerel::editor {
namespace {

using testing::cubes_at;
using testing::front_camera;
using testing::kViewport;
using zerel::testing::object_by_id;

// ---- Framing ----------------------------------------------------------------

TEST(ViewportFraming, DistanceRule) {
    // The distance is half the box diagonal over the sine of half the field of view, times 1.1.
    // For the unit cube that is 0.866 / 0.5 × 1.1 = 1.905. The half diagonal is at least 0.25, so
    // the tiny cube gives 0.25 / 0.5 × 1.1 = 0.55. The huge cube would need about 9526 and stops
    // at 900, and a zero angle, whose sine cannot divide, gives the same limit.
    struct Case {
        const char* name;
        Vec3 scale;
        float fov;
        float distance;
    };
    const Case cases[] = {
        {"unit cube at 60 degrees", {1, 1, 1}, 60.0f, 1.9052559f},
        {"tiny: half diagonal 0.25", {0.01f, 0.01f, 0.01f}, 60.0f, 0.55f},
        {"huge: at most 900", {5000, 5000, 5000}, 60.0f, 900.0f},
        {"no field of view: 900", {1, 1, 1}, 0.0f, 900.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scene scene = cubes_at({{0, 0, 0}});
        scene.objects[0].transform.scale = c.scale;
        OrbitCamera camera = front_camera();
        camera.fov_degrees = c.fov;
        // Angles other than zero, so that framing which reset the view direction would fail the
        // checks below.
        camera.yaw = 0.3f;
        camera.pitch = -0.2f;
        EXPECT_TRUE(frame_all_entities(scene, camera));
        EXPECT_NEAR(camera.distance, c.distance, 1e-3f);
        EXPECT_EQ(camera.target, (Vec3{0, 0, 0}));
        EXPECT_EQ(camera.yaw, 0.3f);
        EXPECT_EQ(camera.pitch, -0.2f);
    }
}

TEST(ViewportFraming, SelectionSpawnAndFallbacks) {
    Scene scene = cubes_at({{0, 0, 0}, {10, 0, 0}});
    scene.player_spawn = PlayerSpawn{{4, 5, 6}, 0, 0};
    OrbitCamera camera = front_camera();
    // The spawn is not an object of the scene. It is selected through a reserved id that shares
    // the list with object ids.
    const std::vector<uint32_t> spawn{kPlayerSpawnMarker};
    frame_selected_entities(scene, spawn, camera);
    EXPECT_EQ(camera.target, (Vec3{4, 5, 6}));
    EXPECT_NEAR(camera.distance, std::sqrt(3.0f) / 0.5f * 1.1f, 1e-3f);  // a 2 m cube

    // cubes_at numbers its cubes from 1 in list order, so id 2 is the cube at x = 10.
    const std::vector<uint32_t> second{2};
    frame_selected_entities(scene, second, camera);
    EXPECT_EQ(camera.target, (Vec3{10, 0, 0}));

    // Empty selection, or only a spawn the scene lacks: everything.
    scene.player_spawn.reset();
    // The selection still names the spawn, but the scene no longer has one. The camera goes to the
    // middle of both cubes, (0 + 10) / 2 = 5, rather than staying on a stale target.
    frame_selected_entities(scene, spawn, camera);
    EXPECT_EQ(camera.target, (Vec3{5, 0, 0}));

    // Nothing drawn: unchanged.
    Scene empties = cubes_at({{3, 3, 3}});
    empties.objects[0].primitive = PrimitiveKind::Empty;
    // A full copy, so the check covers the angles and the distance as well as the target when
    // framing returns false.
    const OrbitCamera before = camera;
    EXPECT_FALSE(frame_all_entities(empties, camera));
    EXPECT_EQ(camera, before);
}

// ---- Navigation ---------------------------------------------------------------

struct Navigator {
    // The camera, the speed and the look flag live on between calls to run. A test can therefore
    // play several frames in a row, and the second frame sees the mouse look that the first one
    // started.
    OrbitCamera camera = front_camera();
    float fly_speed = 6.0f;
    bool mouse_look = false;
    NavigationOutcome run(NavigationInput input) {
        return navigate_camera(camera, fly_speed, mouse_look, input);
    }
};

// One frame of mouse look: the secondary button is held after a press on the viewport area.
// Without a delta the camera does not turn, which leaves the effect of keys and scroll to be
// measured alone.
NavigationInput looking(Vec2 delta = {}) {
    NavigationInput input;
    input.secondary = true;
    input.pressed_on_area = true;
    input.delta = delta;
    input.dt = 0.016f;
    return input;
}

TEST(ViewportNavigation, LookKeepsTheEyeAndClampsThePitch) {
    Navigator nav;
    // Looking turns the camera about its eye, so the target has to move. The eye is worked out
    // from the target, angles and distance, hence the small tolerance below.
    const Vec3 eye = nav.camera.eye();
    EXPECT_TRUE(nav.run(looking({40, -30})).request_focus);
    EXPECT_TRUE(nav.mouse_look);
    const Vec3 after = nav.camera.eye();
    EXPECT_NEAR(after.x, eye.x, 1e-4f);
    EXPECT_NEAR(after.y, eye.y, 1e-4f);
    EXPECT_NEAR(after.z, eye.z, 1e-4f);
    EXPECT_FALSE(nav.run(looking({0, 0})).request_focus);  // only the rising edge focuses
    // A huge drag runs into the limit, and the next one in the same direction must leave the pitch
    // exactly there. The limit of 1.55 lies just below a quarter turn, about 1.571, where the view
    // would be straight up or down.
    nav.run(looking({0, 10000}));
    EXPECT_EQ(nav.camera.pitch, 1.55f);
    nav.run(looking({0, 50}));
    EXPECT_EQ(nav.camera.pitch, 1.55f);

    // Orbit clamps at 1.45 and keeps the target.
    Navigator orbit;
    NavigationInput drag;
    // Alt with a primary drag orbits: the camera turns about the target instead of the eye, with
    // its own, tighter pitch limit.
    drag.dragged = drag.primary = drag.alt = true;
    drag.delta = {0, -10000};
    orbit.run(drag);
    EXPECT_EQ(orbit.camera.pitch, -1.45f);
    EXPECT_EQ(orbit.camera.target, (Vec3{0, 0, 0}));
    // No orbit during a handle drag or a box selection.
    drag.delta = {100, 0};
    drag.gizmo_drag = true;
    const float yaw = orbit.camera.yaw;
    orbit.run(drag);
    drag.gizmo_drag = false;
    drag.box_selection = true;
    orbit.run(drag);
    EXPECT_EQ(orbit.camera.yaw, yaw);
}

TEST(ViewportNavigation, FlyingSpeeds) {
    // Returns how far one frame of flying moves the target. The front camera's target starts at
    // the origin, so its length afterwards is the distance flown.
    auto fly = [](bool w, bool d, bool shift, float dt, bool playing = false) {
        Navigator nav;
        NavigationInput input = looking();
        input.forward = w;
        input.right = d;
        input.shift = shift;
        input.dt = dt;
        input.playing = playing;
        nav.run(input);
        return length(nav.camera.target);
    };
    const float w = fly(true, false, false, 0.05f);
    EXPECT_NEAR(w, 6.0f * 0.05f, 1e-5f);
    // The combined direction is brought back to length 1. Plain addition of forward and right
    // would fly about 1.41 times as fast.
    EXPECT_NEAR(fly(true, true, false, 0.05f), w, 1e-5f);  // diagonal, same speed
    EXPECT_NEAR(fly(true, false, true, 0.05f), 4.0f * w, 1e-5f);
    // After a long stall of 0.5 s the camera moves 0.6 m, not 3 m, so one slow frame cannot throw
    // it far away.
    EXPECT_NEAR(fly(true, false, false, 0.5f), 6.0f * 0.1f, 1e-5f);  // dt capped at 0.1
    EXPECT_EQ(fly(true, false, false, 0.05f, true), 0.0f);           // keys go to the game

    // A second pass of the frame moves nothing.
    Navigator nav;
    NavigationInput input = looking({50, 0});
    // The UI may run more than once for one frame with the same input. If later passes counted,
    // the same mouse delta would turn the camera twice.
    input.first_pass_of_frame = false;
    nav.run(input);
    EXPECT_EQ(nav.camera.yaw, 0.0f);
}

TEST(ViewportNavigation, ScrollZoomsOrChangesTheFlySpeed) {
    Navigator nav;
    NavigationInput input = looking();
    // While looking, the scroll sets the fly speed, held at its maximum here, and leaves the
    // camera distance at 10.
    input.scroll = 100000;
    nav.run(input);
    EXPECT_EQ(nav.fly_speed, kMaxFlySpeed);
    EXPECT_EQ(nav.camera.distance, 10.0f);

    // Without the secondary button the scroll over the viewport zooms instead. This navigator was
    // still in mouse look from the run above, and the first run without the button ends it, as the
    // last check shows.
    NavigationInput zoom;
    zoom.hovered = true;
    zoom.scroll = 100000;
    nav.run(zoom);
    // Positive scroll moves closer and negative scroll moves away. The distance stays within 0.3
    // and 900, the same upper limit as in framing.
    EXPECT_EQ(nav.camera.distance, 0.3f);
    zoom.scroll = -100000;
    nav.run(zoom);
    EXPECT_EQ(nav.camera.distance, 900.0f);
    EXPECT_FALSE(nav.mouse_look);
}

// ---- Markers and selection ---------------------------------------------------------

TEST(ViewportSelection, MarkerThresholds) {
    // Two markers 5 px apart. hovered_marker returns an index into this list, not the marker's id:
    // 0 is object 7 and 1 is the spawn.
    const std::vector<ViewportMarker> markers{{7, {100, 100}}, {kPlayerSpawnMarker, {105, 100}}};
    EXPECT_EQ(hovered_marker(markers, {102.5f, 100}), 0u);  // equal distances: the earlier
    // Here the spawn is 1 px away and the first marker 3 px further, so the nearest wins over list
    // order.
    EXPECT_EQ(hovered_marker(markers, {104, 100}), 1u);
    EXPECT_FALSE(hovered_marker(markers, {116, 100}));  // exactly 11 from the nearer one
    // 10.9 px from the spawn still hits. The limit of 11 px is itself outside, as the check above
    // shows.
    EXPECT_EQ(hovered_marker(markers, {115.9f, 100}), 1u);
    EXPECT_TRUE(near_screen_point(markers, {100, 110}));   // 10 px
    EXPECT_FALSE(near_screen_point(markers, {100, 112}));  // 12 px: a box may start

    // The viewport lists the spawn after the Empties.
    Scene scene = cubes_at({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    scene.objects[0].primitive = PrimitiveKind::Empty;
    scene.objects[1].primitive = PrimitiveKind::Empty;
    // A locked Empty gets no marker, so a click cannot pick it through one.
    scene.objects[1].locked = true;
    scene.objects[2].primitive = PrimitiveKind::Empty;
    scene.objects[2].transform.position = {0, 0, 20};  // behind the camera
    scene.player_spawn = PlayerSpawn{{0, 0, 0}, 0, 0};
    const std::vector<ViewportMarker> listed = viewport_markers(scene, front_camera(), kViewport);
    // Of the three Empties only the first is left: the second is locked and the third is behind
    // the camera. The spawn follows it.
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].id, 1u);
    EXPECT_EQ(listed[1].id, kPlayerSpawnMarker);
}

TEST(ViewportSelection, ClickModifiers) {
    // The modifiers are given as {ctrl, shift}. The order of ids in a selection matters, because
    // the last one is the primary; this is why the results are compared as lists and not as sets.
    struct Case {
        const char* name;
        std::vector<uint32_t> before;
        std::optional<uint32_t> hit;
        SelectModifiers modifiers;
        std::vector<uint32_t> after;
    };
    const Case cases[] = {
        {"plain click", {1, 2}, 3u, {}, {3}},
        {"shift adds", {1}, 3u, {false, true}, {1, 3}},
        {"shift on a selected id changes nothing", {1, 3}, 3u, {false, true}, {1, 3}},
        {"ctrl removes", {1, 3}, 3u, {true, false}, {1}},
        {"ctrl appends as primary", {3, 1}, 2u, {true, false}, {3, 1, 2}},
        {"empty space clears", {1, 2}, std::nullopt, {}, {}},
        {"ctrl on empty space keeps", {1, 2}, std::nullopt, {true, false}, {1, 2}},
        {"shift on empty space keeps", {1, 2}, std::nullopt, {false, true}, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> selection = c.before;
        // A click on an entity and a click on empty space go through separate functions. Only a
        // plain click clears the selection in the second; with ctrl or shift a near miss keeps
        // what was selected.
        if (c.hit)
            select_clicked(selection, *c.hit, c.modifiers);
        else
            select_nothing(selection, c.modifiers);
        EXPECT_EQ(selection, c.after);
    }
}

TEST(ViewportSelection, BoxSelection) {
    // Cubes 1 and 2 left and right of the centre, 3 far off screen, an Empty 4 and the spawn.
    Scene scene = cubes_at({{-1, 0, 0}, {1, 0, 0}, {40, 0, 0}, {0, 1, 0}});
    // Turning cube 4 into an Empty shows that the box also catches entities that have a marker and
    // no drawn shape.
    object_by_id(scene, 4).primitive = PrimitiveKind::Empty;
    scene.player_spawn = PlayerSpawn{{0, -1, 0}, 0, 0};
    const OrbitCamera camera = front_camera();
    // The corners leave a margin around the centre at (400, 300). Cube 3 at x = 40 falls outside
    // it, and the rest are inside.
    const Vec2 a{100, 50}, b{700, 550};  // the middle of the view
    struct Case {
        const char* name;
        std::vector<uint32_t> before;
        Vec2 from, to;
        SelectModifiers modifiers;
        std::vector<uint32_t> after;
    };
    // Ids already selected keep their place and new ones follow in scene order, with the spawn
    // last. Shift on {2, 3} keeps both, though 3 is outside the box, and appends 1, 4 and the
    // spawn. Ctrl on {2} takes 2 out and appends the others. The 40 px box is large enough to
    // count as a box but holds nothing, so it clears the selection, while the 3 px drag leaves it
    // to the click rules.
    const Case cases[] = {
        {"no modifier replaces; the spawn comes last", {3}, a, b, {}, {1, 2, 4, kPlayerSpawnMarker}},
        {"shift adds the absent ones", {2, 3}, a, b, {false, true}, {2, 3, 1, 4, kPlayerSpawnMarker}},
        {"ctrl toggles", {2}, a, b, {true, false}, {1, 4, kPlayerSpawnMarker}},
        {"a 3 x 3 drag is a click: unchanged", {3}, {10, 10}, {13, 13}, {}, {3}},
        {"the same with shift", {3}, {10, 10}, {13, 13}, {false, true}, {3}},
        {"an empty box without modifiers empties", {3}, {0, 0}, {40, 40}, {}, {}},
        {"reversed corners", {}, b, a, {}, {1, 2, 4, kPlayerSpawnMarker}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> selection = c.before;
        finish_box_selection(selection, scene, camera, kViewport, c.from, c.to, c.modifiers);
        EXPECT_EQ(selection, c.after);
    }
    // Locked and hidden entities are not boxed.
    object_by_id(scene, 1).locked = true;
    // One entity is locked and the other hidden, so each reason to leave an entity out is checked
    // by itself. Ids 4 and the spawn remain from the same box.
    object_by_id(scene, 2).visible = false;
    EXPECT_EQ(boxed_ids(scene, camera, kViewport, a, b), (std::vector<uint32_t>{4, kPlayerSpawnMarker}));
}

TEST(ViewportSelection, MarkerStyles) {
    Object light;
    light.light = LightSource{};
    light.light->color = {1, 1, 1};
    EXPECT_EQ(marker_style(light), (MarkerStyle{"L", 255, 255, 220}));
    // The object now has both a light and a generator, and the generator's letter wins.
    light.generator = Generator{};
    EXPECT_EQ(marker_style(light).letter, "G");
    // With no light, generator or script the marker falls back to a dot in a fixed grey.
    Object plain;
    EXPECT_EQ(marker_style(plain), (MarkerStyle{"·", 134, 141, 159}));
    plain.script = "Spin";
    EXPECT_EQ(marker_style(plain).letter, "S");
}

// ---- Generator handles ----------------------------------------------------------------

Scene generator_scene(const std::string& op, JsonMap params) {
    // The single object has id 1, which the handle tests select. It is an Empty that carries the
    // generator.
    Scene scene = cubes_at({{0, 0, 0}});
    Object& node = scene.objects[0];
    node.primitive = PrimitiveKind::Empty;
    node.generator = Generator{};
    node.generator->op = op;
    node.generator->params = std::move(params);
    return scene;
}

// Unsigned, negative and floating numbers are separate kinds and each needs its own accessor. The
// text hides the kind: a count of 5 and a size of 5.0 both read "5", so the tests compare values
// and not storage.
std::string fmt_number(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::kUnsigned:
            return std::to_string(value.as_unsigned());
        case JsonValue::Kind::kNegative:
            return std::to_string(value.as_negative());
        case JsonValue::Kind::kFloat:
            return fmt::format("{}", value.as_float());
        default:
            return "?";
    }
}

// Numbers of nested arrays joined by commas.
std::string flat_text(const JsonValue& value) {
    // Nesting is lost on purpose to keep expected values short: [[0,0,0],[6,1,0]] reads
    // "0,0,0,6,1,0".
    if (value.kind() != JsonValue::Kind::kArray) return value.is_null() ? "null" : fmt_number(value);
    std::string joined;
    for (const JsonValue& entry : value.as_array()) joined += (joined.empty() ? "" : ",") + flat_text(entry);
    return joined;
}

JsonValue vec(double x, double y, double z) {
    return JsonValue(JsonArray{JsonValue(x), JsonValue(y), JsonValue(z)});
}

TEST(ViewportGeneratorHandles, Positions) {
    const std::vector<uint32_t> node{1};
    struct Case {
        const char* name;
        std::string op;
        JsonMap params;
        std::vector<Vec3> positions;
    };
    // The array handle sits on the last copy, at offset × (count - 1), but at least one offset
    // away. With count 5 that is 4 × (2, 0.5, 0) = (8, 2, 0). Counts 0 and 2 both give (2, 0.5,
    // 0), so the handle stays clear of the node itself.
    auto array = [](int count) {
        JsonMap p;
        p.insert_or_assign("count", JsonValue(count));
        p.insert_or_assign("offset", vec(2, 0.5, 0));
        return p;
    };
    JsonMap radial;
    radial.insert_or_assign("radius", JsonValue(4.0));
    // The corner handles lie at half of each size around the node, here ±2 in x and ±1 in z.
    JsonMap area;
    area.insert_or_assign("size_x", JsonValue(4.0));
    area.insert_or_assign("size_z", JsonValue(2.0));
    // A copy of the area with its depth overwritten by 0. Without an area there are no corners to
    // drag.
    JsonMap flat = area;
    flat.insert_or_assign("size_z", JsonValue(0.0));
    JsonMap sweep;
    sweep.insert_or_assign("points", JsonValue(JsonArray{vec(0, 0, 0), vec(6, 1, 0)}));
    const Case cases[] = {
        {"array count 0", "array", array(0), {{2, 0.5f, 0}}},
        {"array count 2", "array", array(2), {{2, 0.5f, 0}}},
        {"array count 5", "array", array(5), {{8, 2, 0}}},
        {"radial", "radial", radial, {{0, 0, 4}}},
        {"scatter corners", "scatter_area", area, {{-2, 0, -1}, {2, 0, -1}, {2, 0, 1}, {-2, 0, 1}}},
        {"scatter without area", "scatter_area", flat, {}},
        {"sweep points", "sweep", sweep, {{0, 0, 0}, {6, 1, 0}}},
        {"grid: none", "grid", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Scene scene = generator_scene(c.op, c.params);
        const std::optional<GeneratorHandleSet> set = generator_parameter_handles(scene, node, false);
        // A known generator gives a set even when it has no handles, as with the grid. No set at
        // all means that handles do not apply, which the checks after the loop cover.
        ASSERT_TRUE(set);
        std::vector<Vec3> positions;
        for (const GeneratorHandle& handle : set->handles) positions.push_back(handle.position);
        EXPECT_EQ(positions, c.positions);
    }
    Scene frozen = generator_scene("radial", radial);
    EXPECT_TRUE(generator_parameter_handles(frozen, node, false));
    EXPECT_FALSE(generator_parameter_handles(frozen, node, true));  // play mode
    // The spawn marker is a valid selection but has no object behind it, so there is no generator
    // to edit.
    const std::vector<uint32_t> spawn{kPlayerSpawnMarker};
    EXPECT_FALSE(generator_parameter_handles(frozen, spawn, false));
    frozen.objects[0].generator->frozen = true;
    EXPECT_FALSE(generator_parameter_handles(frozen, node, false));
    EXPECT_FALSE(generator_parameter_handles(generator_scene("nope", {}), node, false));
    // Returns the name of the parameter that holds the editable points. A radial generator has no
    // such list and gives nothing.
    EXPECT_EQ(generator_edit_points(generator_scene("sweep", sweep), 1), "points");
    EXPECT_FALSE(generator_edit_points(generator_scene("radial", radial), 1));
}

TEST(ViewportGeneratorHandles, UnderThePointer) {
    const std::vector<uint32_t> node{1};
    JsonMap sweep;
    // Points 0 and 1 coincide to force a tie at the screen centre, and point 2 lies behind the
    // camera.
    sweep.insert_or_assign("points", JsonValue(JsonArray{vec(0, 0, 0), vec(0, 0, 0), vec(0, 0, 40)}));
    const Scene scene = generator_scene("sweep", sweep);
    const std::optional<GeneratorHandleSet> set = generator_parameter_handles(scene, node, false);
    const OrbitCamera camera = front_camera();
    // The first two handles sit on the screen centre: the earlier one wins.
    std::optional<GeneratorHandleHit> hit =
        generator_handle_under_pointer(Vec2{400, 300}, set, camera, kViewport);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->handle.index, 0u);
    // The hit radius is 9 px and the limit itself misses, so 8.99 px hits and 9 px does not.
    EXPECT_TRUE(generator_handle_under_pointer(Vec2{408.99f, 300}, set, camera, kViewport));
    EXPECT_FALSE(generator_handle_under_pointer(Vec2{409, 300}, set, camera, kViewport));  // exactly 9 px
    EXPECT_FALSE(generator_handle_under_pointer(std::nullopt, set, camera, kViewport));
    // The point behind the camera (z 40) is never hit, though it projects near the centre.
    Scene behind = scene;
    // With the point behind the camera as the only handle, no nearer one can hide a wrong hit.
    behind.objects[0].generator->params.insert_or_assign("points", JsonValue(JsonArray{vec(0, 0, 40)}));
    EXPECT_FALSE(generator_handle_under_pointer(
        Vec2{400, 300}, generator_parameter_handles(behind, node, false), camera, kViewport));
}

TEST(ViewportGeneratorHandles, DragValues) {
    JsonMap array;
    array.insert_or_assign("count", JsonValue(5));
    array.insert_or_assign("offset", vec(2, 0.5, 0));
    // The parameter name and index matter for point drags, where index 1 means the second point.
    // The new values are worked out from start_params, the state when the drag began, so they do
    // not build up errors from frame to frame.
    auto drag = [](GeneratorHandleKind kind, JsonMap params, float height = 0.0f) {
        GeneratorHandleDrag d;
        d.kind = kind;
        d.start_params = std::move(params);
        d.height = height;
        d.param = "points";
        d.index = 1;
        return d;
    };
    auto text = [](const JsonMap& params, std::string_view key) {
        const JsonValue* value = params.find(key);
        return value ? flat_text(*value) : std::string("absent");
    };
    const GeneratorHandleDrag offset = drag(GeneratorHandleKind::Offset, array, 0.5f);
    // The handle is on the fifth copy, four steps out, so x = 8 means an offset of 8 / 4 = 2. The
    // offset's own height of 0.5 is kept and not divided.
    EXPECT_EQ(text(dragged_generator_params(offset, {8, 0.5f, 0}, false), "offset"), "2,0.5,0");
    // With the flag set, the drag changes the count and not the offset: 8 is four steps of 2, plus
    // the first copy, makes 5. The result stays within 1 and 20000, however near or far the
    // pointer goes.
    EXPECT_EQ(text(dragged_generator_params(offset, {8, 0.5f, 0}, true), "count"), "5");
    EXPECT_EQ(text(dragged_generator_params(offset, {0.1f, 0.5f, 0}, true), "count"), "1");
    EXPECT_EQ(text(dragged_generator_params(offset, {1e7f, 0.5f, 0}, true), "count"), "20000");

    JsonMap radial;
    radial.insert_or_assign("radius", JsonValue(4.0));
    const GeneratorHandleDrag radius = drag(GeneratorHandleKind::Radius, radial);
    // Dragged lengths are rounded to two decimals, so 1.2345 is stored as 1.23. The radius stops
    // at 10000.
    EXPECT_EQ(text(dragged_generator_params(radius, {1.2345f, 0, 0}, false), "radius"), "1.23");
    EXPECT_EQ(text(dragged_generator_params(radius, {20000, 0, 0}, false), "radius"), "10000");

    JsonMap area;
    area.insert_or_assign("size_x", JsonValue(4.0));
    area.insert_or_assign("size_z", JsonValue(2.0));
    // A corner dragged onto the centre would give a size of 0, which has no handles. The minimum
    // of 0.1 keeps the corners there to drag back.
    const JsonMap corner =
        dragged_generator_params(drag(GeneratorHandleKind::Corner, area), {0, 0, 0}, false);
    EXPECT_EQ(text(corner, "size_x") + " " + text(corner, "size_z"), "0.1 0.1");

    JsonMap sweep;
    sweep.insert_or_assign("points",
                           JsonValue(JsonArray{vec(0, 0, 0), vec(6, 1.5, 0), vec(9, 2, 0), vec(9, 3, 9)}));
    // Only point 1 changes. Its x and z follow the pointer, with 3.333 rounded to 3.33, while its
    // height stays 1.5 although the pointer says 7.
    EXPECT_EQ(text(dragged_generator_params(drag(GeneratorHandleKind::Point, sweep), {3.333f, 7, -2}, false),
                   "points"),
              "0,0,0,3.33,1.5,-2,9,2,0,9,3,9");

    // Point 2 of 4 active: the new point goes in at index 3 at point 2's height.
    const InsertedPoint inserted = insert_generator_point(sweep, "points", 2, {5, 0, 5});
    EXPECT_EQ(inserted.index, 3u);
    EXPECT_EQ(text(inserted.params, "points"), "0,0,0,6,1.5,0,9,2,0,5,2,5,9,3,9");
    // The same height that the insertion above used, available before the point is placed.
    EXPECT_EQ(insertion_height(sweep, "points", 2), 2.0f);
    // No active point: appended at the last point's height.
    EXPECT_EQ(insert_generator_point(sweep, "points", std::nullopt, {1, 0, 1}).index, 4u);
    EXPECT_EQ(insertion_height(sweep, "points", std::nullopt), 3.0f);
    // JSON has no way to write NaN, so such a value becomes null.
    EXPECT_TRUE(rounded_value(NAN).is_null());
}

// ---- Play input --------------------------------------------------------------------------

TEST(ViewportPlayInput, KeySet) {
    // The keys cover four outcomes: W and F12 have a bit of their own, while the right Shift and
    // the numpad key are held but must not appear in the set.
    const UiKey keys[] = {*ui_key_by_name("W"), *ui_key_by_name("ShiftRight"), *ui_key_by_name("Numpad5"),
                          *ui_key_by_name("F12")};
    // The three flags after the keys are modifier states, Shift first. The five in the inner
    // braces are pointer buttons, primary first.
    HeldKeys held{keys, true, false, false, {true, false, false, false, false}};
    const KeySet set = gameplay_key_set(held, true);
    // The set is stored in 32-bit words. Bit 99 is in word 99 / 32 = 3, at position 99 % 32 = 3.
    auto bit = [&](size_t i) { return (set[i / 32] >> (i % 32)) & 1u; };
    EXPECT_TRUE(bit(22));   // W
    EXPECT_TRUE(bit(47));   // F12
    EXPECT_TRUE(bit(63));   // Shift from the modifier state
    EXPECT_TRUE(bit(99));   // primary button
    EXPECT_FALSE(bit(64));  // the right-hand Shift is never sent
    EXPECT_FALSE(bit(88));  // nor the numpad
    // The second argument turns the whole set off, so keys still held at that moment do not stay
    // pressed in the game.
    EXPECT_EQ(gameplay_key_set(held, false), KeySet{});
}

TEST(ViewportPlayInput, LookJumpAndProbesOncePerFrame) {
    PlayFrameInput input;
    input.playing = input.first_person = input.captured = true;
    input.pointer_delta = {3, -2};
    input.space_presses = 1;
    PlayFrameOutput first = play_frame_input(input);
    EXPECT_EQ(first.look, (Vec2{3, -2}));
    EXPECT_TRUE(first.jump);
    EXPECT_TRUE(first.probe);
    // A repeated pass sees the same delta and key press again. Look, jump and probe are therefore
    // given out once, or the game would turn and jump twice for one input.
    input.first_pass_of_frame = false;
    PlayFrameOutput second = play_frame_input(input);
    EXPECT_EQ(second.look, (Vec2{}));
    EXPECT_FALSE(second.jump);
    EXPECT_FALSE(second.probe);
    input.first_pass_of_frame = true;
    // Raw motion replaces the pointer delta and is not added to it: the look is (10, 1), not (13,
    // -1).
    input.raw_motion = Vec2{10, 1};
    EXPECT_EQ(play_frame_input(input).look, (Vec2{10, 1}));
    // The raw motion is still set, so the pause alone has to stop the look.
    input.paused = true;
    EXPECT_EQ(play_frame_input(input).look, (Vec2{}));
}

TEST(ViewportPlayInput, PointerCapture) {
    struct Case {
        const char* name;
        CaptureInput input;
        bool captured;
    };
    CaptureInput fp;
    fp.playing = fp.first_person = true;
    // Each case starts from a fresh copy of the first-person play state and changes only the
    // fields that it names, so no case affects the next.
    auto with = [&](auto change) {
        CaptureInput c = fp;
        change(c);
        return c;
    };
    const Case cases[] = {
        {"a click captures", with([](CaptureInput& c) { c.clicked = true; }), true},
        {"paused: a click does not", with([](CaptureInput& c) { c.clicked = c.paused = true; }), false},
        {"pausing releases", with([](CaptureInput& c) { c.captured = c.paused = true; }), false},
        {"the game asks: inside the viewport", with([](CaptureInput& c) {
             // Unlike a click, a request from the game also needs the pointer to be inside the
             // viewport, except in player mode below.
             c.request = PointerRequest::Captured;
             c.pointer_in_viewport = true;
         }),
         true},
        {"not while the profiler is open", with([](CaptureInput& c) {
             c.request = PointerRequest::Captured;
             c.pointer_in_viewport = c.profiler_open = true;
         }),
         false},
        {"not while Preferences are open", with([](CaptureInput& c) {
             c.request = PointerRequest::Captured;
             c.pointer_in_viewport = c.preferences_open = true;
         }),
         false},
        {"player mode: anywhere", with([](CaptureInput& c) {
             c.request = PointerRequest::Captured;
             c.player_mode = true;
         }),
         true},
        {"the game frees it", with([](CaptureInput& c) {
             // The game's wish to free the pointer ends a capture that is already active.
             c.captured = true;
             c.request = PointerRequest::Free;
         }),
         false},
        {"focus lost", with([](CaptureInput& c) { c.captured = true, c.window_focused = false; }), false},
        {"not first-person", with([](CaptureInput& c) { c.first_person = false, c.clicked = true; }), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pointer_capture(c.input).captured, c.captured);
    }
}

TEST(ViewportPlayInput, TheGameFrameAsksForPointerAndKeyboard) {
    EXPECT_EQ(pointer_request_of(0), PointerRequest::Default);
    EXPECT_EQ(pointer_request_of(1), PointerRequest::Free);
    EXPECT_EQ(pointer_request_of(2), PointerRequest::Captured);
    // A number without a meaning here falls back to Default, so an unexpected value neither
    // captures nor frees the pointer.
    EXPECT_EQ(pointer_request_of(7), PointerRequest::Default);
    // The game's Captured request while the pointer is outside the viewport
    // and the window lost focus captures nothing; with focus and inside it does.
    CaptureInput asked;
    asked.playing = asked.first_person = true;
    asked.request = pointer_request_of(2);
    // Window focus is the only thing that changes between the two checks that follow. The same
    // request captures once focus is back, and the capture also asks for keyboard focus.
    asked.window_focused = false;
    asked.pointer_in_viewport = true;
    EXPECT_FALSE(pointer_capture(asked).captured);
    asked.window_focused = true;
    EXPECT_TRUE(pointer_capture(asked).request_focus);

    struct Case {
        const char* name;
        // `by_focus` is the toolkit's own answer and counts only when the game makes no request.
        // In the first case it is false and the viewport still owns the keyboard, because the game
        // asks and the window is focused.
        bool playing, game_wants, focused, by_focus, owns;
    };
    const Case cases[] = {
        {"the game asks, window focused", true, true, true, false, true},
        {"the game asks, window unfocused", true, true, false, false, false},
        {"the game asks outside play", false, true, true, false, false},
        {"no request: the toolkit's focus decides", true, false, true, true, true},
        {"no request, a text field has focus", true, false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(viewport_owns_keyboard(c.playing, c.game_wants, c.focused, c.by_focus), c.owns);
    }
}

TEST(ViewportPlayInput, NativeInputSendsKeysOnlyAndDropsProbes) {
    const ExchangeInstant start = std::chrono::steady_clock::now();
    const PlayFrameOutput output{{4, 1}, true, true};
    // The probe carries the time of the input and a sequence number. Its latch time stays empty
    // until the request is put into the slot, which the frame exchange tests check.
    const LatencyProbe probe = ui_probe(start, 9);
    EXPECT_EQ(probe.input, start);
    EXPECT_FALSE(probe.latch) << "the mailbox latches it";
    EXPECT_EQ(probe.source, "ui");

    const MailboxSubmission local = mailbox_submission(output, {probe}, false);
    EXPECT_EQ(local.look, (Vec2{4, 1}));
    EXPECT_TRUE(local.jump);
    ASSERT_EQ(local.probes.size(), 1u);
    EXPECT_EQ(local.probes[0].sequence, 9u);

    // The last argument says that native input is in use. The same output then gives no look, jump
    // or probes, so nothing of it is delivered through this path.
    const MailboxSubmission native = mailbox_submission(output, {probe}, true);
    EXPECT_EQ(native.look, (Vec2{}));
    EXPECT_FALSE(native.jump);
    EXPECT_TRUE(native.probes.empty());
}

// ---- Frame exchange ---------------------------------------------------------------------------

ViewRequest request_with(uint64_t sequence, Vec2 look, bool captured, bool jump) {
    // The probe's latch is left unset here, so a latch found after take can only have come from
    // the slot.
    ViewRequest request;
    LatencyProbe probe;
    probe.sequence = sequence;
    request.probes.push_back(probe);
    request.look = look;
    request.captured = captured;
    request.jump = jump;
    return request;
}

TEST(ViewportFrameExchange, ThreePassesMakeOneCoalescedRequest) {
    ViewRequestSlot slot;
    const ExchangeInstant now = std::chrono::steady_clock::now();
    // Each put merges into the one pending request instead of replacing it. Looks add up to
    // (1+3+5, 2+4+6) = (9, 12), and the jump of the first pass survives the later passes without
    // one.
    slot.put(request_with(1, {1, 2}, true, true), now);
    slot.put(request_with(2, {3, 4}, true, false), now);
    EXPECT_EQ(slot.put(request_with(3, {5, 6}, true, false), now), 3u);
    const std::optional<ViewRequest> taken = slot.take();
    ASSERT_TRUE(taken);
    ASSERT_EQ(taken->probes.size(), 3u);
    for (uint64_t i = 0; i < 3; ++i) {
        EXPECT_EQ(taken->probes[i].sequence, i + 1);
        EXPECT_TRUE(taken->probes[i].latch);
    }
    EXPECT_EQ(taken->look, (Vec2{9, 12}));
    EXPECT_TRUE(taken->jump);
    // Taking empties the slot, so the same motion is not applied twice.
    EXPECT_FALSE(slot.take());

    // Not captured: no look and no jump, whatever was pending.
    slot.put(request_with(4, {7, 7}, true, true), now);
    // This pass even asks for a jump, but it is not captured. It also wipes the (7, 7) and the
    // jump pending from the pass before, so motion from before the release does not reach the game
    // after it.
    slot.put(request_with(5, {1, 1}, false, true), now);
    const ViewRequest released = *slot.take();
    EXPECT_EQ(released.look, (Vec2{}));
    EXPECT_FALSE(released.jump);

    // At most 128 probes, the newest kept.
    for (uint64_t i = 0; i < 200; ++i) slot.put(request_with(i, {}, false, false), now);
    const ViewRequest many = *slot.take();
    ASSERT_EQ(many.probes.size(), kMaxRequestProbes);
    EXPECT_EQ(many.probes.front().sequence, 72u);

    std::atomic<bool> wake{false};
    // Only the call that turns the flag from false to true returns true. Further calls before the
    // flag is cleared need no second wake-up.
    EXPECT_TRUE(raise_wake(wake));
    EXPECT_FALSE(raise_wake(wake));
    // The interval is held between 0.004 and 0.1, so a very large or very small input neither
    // stalls the requests nor floods the receiver.
    EXPECT_EQ(request_frame_interval(1000.0f), 0.1f);
    EXPECT_EQ(request_frame_interval(1.0f), 0.004f);
}

TEST(ViewportFrameExchange, Publication) {
    Scene edit = cubes_at({{0, 0, 0}, {1, 0, 0}});
    // The snapshot and version are carried from call to call. With no snapshot yet, the first call
    // always publishes.
    std::shared_ptr<const Scene> snapshot;
    uint64_t version = 0;
    EXPECT_TRUE(publish_scene_if_changed(edit, snapshot, version));
    EXPECT_FALSE(publish_scene_if_changed(edit, snapshot, version));
    // The scene is edited in place and nothing marks it as changed; the publication has to notice
    // the new value itself.
    edit.objects[0].transform.position.x = 0.5f;  // a live drag
    EXPECT_TRUE(publish_scene_if_changed(edit, snapshot, version));
    // Three calls but version 2: the call without a change did not count.
    EXPECT_EQ(version, 2u);
}

}  // namespace
}  // namespace zerel::editor

namespace zerel::editor {
namespace {

TEST(ViewportEffectMarker, Reach) {
    // The reach has a minimum of 0.1, so an effect without emitters still has some extent.
    EXPECT_EQ(effect_reach({}), 0.1f);  // no emitters
    ParticleEmitter emitter;
    // Lifetime and size are ranges, and the reach uses the upper ends, 2 s and 0.6, to cover the
    // particles that live longest and grow largest.
    emitter.lifetime = {0.5f, 2.0f};
    emitter.radius = 1.0f;
    emitter.velocity = {3, 0, 4};         // 5 m/s
    emitter.velocity_spread = {0, 1, 0};  // 1 m/s
    emitter.gravity = {0, -2, 0};
    emitter.size = {0.2f, 0.6f};
    // 0.5 × 0.6 + 1 + 6 × 2 + 0.5 × 2 × 4
    EXPECT_NEAR(effect_reach(std::vector<ParticleEmitter>{emitter}), 17.3f, 1e-4f);
    // The emitter with a NaN radius comes first and must be left out. Otherwise the NaN could
    // spread through the arithmetic and spoil the result of the valid one after it.
    ParticleEmitter broken = emitter;
    broken.radius = NAN;
    EXPECT_NEAR(effect_reach(std::vector<ParticleEmitter>{broken, emitter}), 17.3f, 1e-4f);
}

}  // namespace
}  // namespace zerel::editor

namespace zerel::editor {
namespace {

TEST(ViewportKeyboardGate, FocusPointerAndCapture) {
    const std::optional<ScreenRect> rect = ScreenRect{10, 10, 110, 60};
    // The first flag says that something has keyboard focus, the second that it is the viewport.
    // Shortcuts are blocked only when the first is set without the second, as while typing in a
    // text field.
    const KeyboardFocus none{}, viewport{true, true}, text_field{true, false};
    EXPECT_TRUE(keyboard_free_for_shortcuts(none));
    EXPECT_TRUE(keyboard_free_for_shortcuts(viewport));
    EXPECT_FALSE(keyboard_free_for_shortcuts(text_field));
    struct Case {
        const char* name;
        // The rules apply in this order: capture wins over any focus, then an existing focus
        // decides, and only without one does the pointer position count. A text field therefore
        // keeps the keyboard even while the pointer at (50, 30) is over the viewport.
        KeyboardFocus focus;
        bool captured;
        std::optional<Vec2> pointer;
        std::optional<ScreenRect> viewport;
        bool owns;
    };
    const Case cases[] = {
        {"captured, whatever the focus", text_field, true, std::nullopt, std::nullopt, true},
        {"the viewport is focused", viewport, false, Vec2{0, 0}, rect, true},
        {"a text field is focused", text_field, false, Vec2{50, 30}, rect, false},
        {"no focus, pointer inside", none, false, Vec2{50, 30}, rect, true},
        {"no focus, pointer on the border", none, false, Vec2{110, 60}, rect, true},
        {"no focus, pointer outside", none, false, Vec2{111, 30}, rect, false},
        {"no known pointer", none, false, std::nullopt, rect, false},
        {"no viewport laid out yet", none, false, Vec2{50, 30}, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The border belongs to the viewport, so (110, 60) owns the keyboard and x = 111 does not.
        // A missing pointer or rectangle counts as outside.
        EXPECT_EQ(viewport_has_keyboard(c.focus, c.captured, c.pointer, c.viewport), c.owns);
    }
}

}  // namespace
}  // namespace zerel::editor
