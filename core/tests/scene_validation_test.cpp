// Scene and component validation: each rule's fixed message, in its order.
#include <gtest/gtest.h>

#include <functional>

#include "core/model/model_validation.h"
#include "core/scene/component_validation.h"
#include "core/tests/scene_test_support.h"
#include "tests/special_floats.h"

namespace zerel {
namespace {

using testing::message_of;

// Checks Scene::validate by breaking one valid scene in small ways and comparing the one-line
// message word for word. A row of a table holds a name, an edit and the expected message; run
// applies the edit to a newly built scene, so rows share no state and can stand in any order.
// Where an edit breaks two rules at once, the expected message also fixes which rule is checked
// first. The budget test builds its large scenes by hand instead, and the last test calls the
// component helpers directly, without a scene.
struct Case {
    std::string name;
    std::function<void(Scene&)> change;
    std::string message;
};

// One valid cube "Box" (id 1) and one Mesh "Rock" (id 2) with a reference.
Scene base_scene() {
    // Both objects must pass validation untouched, or the rows would report the fixture's fault
    // instead of their own. The "valid" row in SceneSettings guards this.
    Scene scene = empty_scene();
    (void)scene.add_object(PrimitiveKind::Cube);
    scene.objects[0].name = "Box";
    (void)scene.add_object(PrimitiveKind::Mesh);
    // The name matters because messages quote it: "Rock" tells a fault on the second object apart
    // from one on "Box".
    scene.objects[1].name = "Rock";
    // A Mesh object without a reference is refused, so Rock needs one to be valid. It has 12
    // triangles and bounds from -1 to 1 on each axis; the mesh rows later set the count to 0 or
    // 250001, or push max below min.
    scene.objects[1].mesh = MeshRef{"Models/rock.zerelasset", 0, 12, {-1, -1, -1}, {1, 1, 1}};
    return scene;
}

// Finds the object by position, not by ID, so it still works after a row changes the ID or the
// name. The reference points into scene.objects: take it anew after an add_object call, since
// growing the list can move the objects.
Object& box(Scene& s) { return s.objects[0]; }
Object& rock(Scene& s) { return s.objects[1]; }

// Builds the scene again for each row, so an edit cannot leak into the next one. EXPECT_EQ lets
// the remaining rows run after a mismatch, and the streamed name tells which row failed.
void run(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        Scene scene = base_scene();
        c.change(scene);
        EXPECT_EQ(message_of(scene.validate()), c.message) << c.name;
    }
}

// Settings of the scene as a whole, with neighbouring values on both sides of several limits. A
// field of view of 0 passes while 0.5 fails, so 0 is a special value outside the normal range,
// whose upper end still admits 179.
TEST(SceneValidate, SceneSettings) {
    run({
        {"valid", [](Scene&) {}, "ok"},
        {"fov 0", [](Scene& s) { s.viewmodel.fov_degrees = 0; }, "ok"},
        {"fov 0.5", [](Scene& s) { s.viewmodel.fov_degrees = 0.5f; }, "Invalid viewmodel projection"},
        {"fov 179", [](Scene& s) { s.viewmodel.fov_degrees = 179; }, "ok"},
        {"fov 179.5", [](Scene& s) { s.viewmodel.fov_degrees = 179.5f; }, "Invalid viewmodel projection"},
        {"near above far", [](Scene& s) { s.viewmodel.near = 20; }, "Invalid viewmodel projection"},
        {"effect ok",
         [](Scene& s) {
             // One entry with a nonzero ID and a relative .zerelfx path is the accepted form; the
             // rows after it each spoil one part of that.
             s.effects = {{1, "Effects/a.zerelfx"}};
         },
         "ok"},
        {"effect duplicate",
         [](Scene& s) {
             // Both entries are fine alone. The message quotes the second path, so the entry that
             // repeats an ID is blamed, not the first one to use it.
             s.effects = {{1, "Effects/a.zerelfx"}, {1, "Effects/b.zerelfx"}};
         },
         "Invalid/duplicate effect template 1: Effects/b.zerelfx"},
        {"effect id 0",
         [](Scene& s) {
             // ID 0 can't be registered. This matches placed effects, where a template ID of 0
             // means that none was chosen.
             s.effects = {{0, "Effects/a.zerelfx"}};
         },
         "Invalid/duplicate effect template 0: Effects/a.zerelfx"},
        {"effect capitals",
         [](Scene& s) {
             // The extension is compared with its case, unlike that of audio clips, where
             // "music.OGG" passes.
             s.effects = {{1, "Effects/a.ZERELFX"}};
         },
         "Invalid/duplicate effect template 1: Effects/a.ZERELFX"},
        {"effect dot only",
         [](Scene& s) {
             // The path ends in the right extension but has no file name before it, so a plain
             // suffix test would wrongly let it through.
             s.effects = {{1, "Effects/.zerelfx"}};
         },
         "Invalid/duplicate effect template 1: Effects/.zerelfx"},
        {"effect climbs",
         [](Scene& s) {
             // The extension is right and the ID is free; the leading ".." alone gets the path
             // refused.
             s.effects = {{1, "../a.zerelfx"}};
         },
         "Invalid/duplicate effect template 1: ../a.zerelfx"},
        {"version 0", [](Scene& s) { s.version = 0; },
         "Unsupported scene version 0 (this engine reads up to 3)"},
        {"version 4", [](Scene& s) { s.version = 4; },
         "Unsupported scene version 4 (this engine reads up to 3)"},
        {"version 3", [](Scene& s) { s.version = 3; }, "ok"},
        {"sun short",
         [](Scene& s) {
             // A direction this short is refused, while length 0.02 in the next row passes, so the
             // cutoff lies between them. The vector need not have unit length.
             s.sun_direction = {0, 0, 0.01f};
         },
         "Invalid sun direction"},
        {"sun 0.02",
         [](Scene& s) {
             s.sun_direction = {0, 0.02f, 0};
         },
         "ok"},
        {"sun NaN",
         [](Scene& s) {
             // The y component alone would make the vector long enough, so the refusal comes from
             // the NaN. A check written as "length below the limit" would miss it, because
             // comparisons with NaN are false.
             s.sun_direction = {kNaN, 1, 0};
         },
         "Invalid sun direction"},
        {"sun intensity", [](Scene& s) { s.sun_intensity = 21; }, "Invalid sun intensity"},
        {"exposure", [](Scene& s) { s.exposure = 0.001f; }, "Invalid exposure"},
        {"sun colour", [](Scene& s) { s.atmosphere.sun_color[1] = 17; }, "Invalid sun colour"},
        {"sky", [](Scene& s) { s.atmosphere.sky.sun_disc_sharpness = 0.5f; }, "Invalid sky"},
        {"backdrop", [](Scene& s) { s.atmosphere.sky.backdrop = "/abs.png"; },
         "Sky backdrop path must be relative to the project"},
        {"fog", [](Scene& s) { s.atmosphere.fog.max_opacity = 1.5f; }, "Invalid fog"},
        {"bloom", [](Scene& s) { s.post.bloom.knee = 2; }, "Invalid bloom"},
        {"grading", [](Scene& s) { s.post.grading.gamma[2] = 0.05f; }, "Invalid colour grading"},
        {"vignette", [](Scene& s) { s.post.vignette.smoothness = 0; }, "Invalid vignette"},
        {"max_ev equal", [](Scene& s) { s.post.auto_exposure.min_ev = s.post.auto_exposure.max_ev = -2; },
         "ok"},
        {"max_ev below",
         [](Scene& s) {
             // The row before this one accepts min and max both at -2, so equal values are a valid
             // fixed exposure and only max below min fails.
             s.post.auto_exposure.min_ev = -2;
             s.post.auto_exposure.max_ev = -3;
         },
         "Invalid auto exposure"},
        {"ground", [](Scene& s) { s.ground.height = 100001; }, "Invalid ground plane height"},
        {"spawn pitch",
         [](Scene& s) {
             // Position and the first angle are zero, which leaves the last value, the pitch of
             // 1.5, as the one out of range.
             s.player_spawn = PlayerSpawn{{0, 0, 0}, 0, 1.5f};
         },
         "Invalid player spawn"},
        {"trace distance", [](Scene& s) { s.lighting.trace_distance = 5; },
         "Trace distance must be 10..=100000 m"},
        {"candidates", [](Scene& s) { s.lighting.candidates = 0; },
         "Light sampling needs 0..=4 bounces and 1..=8 candidates"},
        {"max bounces", [](Scene& s) { s.lighting.max_bounces = 9; }, "Path tracing needs 1..=8 bounces"},
    });
}

// Faults on single objects and their components. Component messages carry a prefix such as "Audio
// on Box: " in front of the component's own text, while the object rules name the object inside
// the sentence or not at all.
TEST(SceneValidate, ObjectsAndComponents) {
    run({
        {"animation on cube", [](Scene& s) { box(s).animation = AnimationState{}; },
         "Only model meshes can animate"},
        {"animation speed",
         [](Scene& s) {
             // Rock is a mesh, so it gets past the rule that only model meshes can animate, and
             // the speed of 101 is what fails.
             rock(s).animation = AnimationState{0, 0, 101, true, true};
         },
         "Invalid animation state"},
        {"audio volume",
         [](Scene& s) {
             // A default component is the starting point here and in the rows below; the row then
             // changes just the values it is about.
             box(s).audio = AudioSource{};
             box(s).audio->volume = 5;
         },
         "Audio on Box: Audio volume must be 0..=4"},
        {"audio clip OGG",
         [](Scene& s) {
             box(s).audio = AudioSource{};
             // Capitals in the extension are accepted. The file itself need not exist, since the
             // row names a clip that nothing creates and still expects "ok".
             box(s).audio->clip = "Audio/music.OGG";
         },
         "ok"},
        {"audio clip txt",
         [](Scene& s) {
             box(s).audio = AudioSource{};
             box(s).audio->clip = "notes.txt";
         },
         "Audio on Box: Audio clip must be a project-relative WAV, Ogg, MP3 or FLAC path"},
        {"audio distances equal",
         [](Scene& s) {
             box(s).audio = AudioSource{};
             // Both distances are well inside 0.01..100000, so this row pins the strict "min <
             // max": equal values are refused, unlike the decal angles and the exposure limits,
             // where they are allowed.
             box(s).audio->min_distance = box(s).audio->max_distance = 5;
         },
         "Audio on Box: Audio distances must satisfy 0.01 <= min < max <= 100000"},
        {"rect size",
         [](Scene& s) {
             box(s).light = LightSource{};
             // No kind is set, so the size rule runs for a default light too, not just for one
             // switched to a rect. One zero side is enough to fail.
             box(s).light->size = {0, 1};
         },
         "Light on Box: Rect light size must be 0.001..=1000 m"},
        {"point outer 0",
         [](Scene& s) {
             box(s).light = LightSource{};
             box(s).light->inner_angle = 0;
             // Zero for both angles satisfies 0 <= inner <= outer, so the refusal comes from the
             // separate lower limit of 0.1 degrees on outer. The rule holds for the default kind
             // as well.
             box(s).light->outer_angle = 0;
         },
         "Light on Box: Spot angles must satisfy 0 <= inner <= outer, 0.1 <= outer <= 90 degrees"},
        {"disc radius",
         [](Scene& s) {
             box(s).light = LightSource{};
             box(s).light->kind = LightKind::Disc;
             // Half a millimetre, below the limit of 1 mm. The next row gives the same radius to a
             // light of the default kind and expects "ok", so this limit depends on the kind.
             box(s).light->radius = 0.0005f;
         },
         "Light on Box: Disc light radius must be at least 1 mm"},
        {"point radius",
         [](Scene& s) {
             box(s).light = LightSource{};
             box(s).light->radius = 0.0005f;
         },
         "ok"},
        {"decal fade",
         [](Scene& s) {
             box(s).decal = Decal{};
             // Both angles are within 0..180; only their order is wrong.
             box(s).decal->angle_fade = {30, 20};
         },
         "Decal on Box: Decal angle fade must satisfy 0 <= start <= end <= 180"},
        {"decal uv negative",
         [](Scene& s) {
             box(s).decal = Decal{};
             // A negative extent is allowed, and just an extent of zero, as in the next row, is
             // refused. A check for "greater than 0" would break scenes that use negative extents.
             box(s).decal->uv_rect = {0, 0, -2, 1};
         },
         "ok"},
        {"decal uv zero",
         [](Scene& s) {
             box(s).decal = Decal{};
             box(s).decal->uv_rect = {0, 0, 0, 1};
         },
         "Decal on Box: Invalid decal UV rectangle"},
        {"decal on sphere",
         [](Scene& s) {
             box(s).decal = Decal{};
             // The decal itself is left at its defaults, so the shape of its object is the one
             // thing wrong.
             box(s).primitive = PrimitiveKind::Sphere;
         },
         "Decal Box must be a non-viewmodel cube without instances"},
        {"effect template 0",
         [](Scene& s) {
             box(s).effect = ObjectEffect{};
             // The NaN position is a second fault on purpose. The expected message speaks of the
             // template ID, which fixes that check as coming before the one on the position.
             box(s).effect->position[0] = kNaN;
         },
         "Effect on Box: Placed effects need a template ID"},
        {"effect unregistered",
         [](Scene& s) {
             box(s).effect = ObjectEffect{};
             // The ID is nonzero and so passes the effect's own check; it fails against the
             // scene's effects list, which this row leaves without an entry 4.
             box(s).effect->template_id = 4;
         },
         "Effect on Box uses template 4, which the scene's effects list does not register"},
        {"collision-only viewmodel",
         [](Scene& s) {
             box(s).collision_only = true;
             // Neither flag is refused by itself here; the pair contradicts itself, because a
             // viewmodel is only drawn and a collision-only object is not.
             box(s).viewmodel = true;
         },
         "Box cannot be collision-only: decals and viewmodels are render-only"},
        {"duplicate id", [](Scene& s) { rock(s).id = 1; }, "Invalid or duplicate entity ID 1"},
        {"id 0", [](Scene& s) { box(s).id = 0; }, "Invalid or duplicate entity ID 0"},
        {"NaN position", [](Scene& s) { box(s).transform.position[1] = kNaN; }, "Nonfinite transform on Box"},
        {"infinite velocity", [](Scene& s) { box(s).velocity[2] = INFINITY; }, "Nonfinite transform on Box"},
        {"tiny scale", [](Scene& s) { box(s).transform.scale[2] = 0.0005f; },
         "Scale must be positive on Box"},
        {"instances 65536", [](Scene& s) { box(s).instances.resize(65536); }, "ok"},
        {"instances 65537", [](Scene& s) { box(s).instances.resize(65537); },
         "Box has more than 65536 instances or is a viewmodel"},
        {"instance on viewmodel",
         [](Scene& s) {
             box(s).viewmodel = true;
             // One instance is far below 65536, so the viewmodel flag causes the refusal. Both
             // causes share one message.
             box(s).instances.resize(1);
         },
         "Box has more than 65536 instances or is a viewmodel"},
        {"second instance",
         [](Scene& s) {
             box(s).instances.resize(2);
             // Instance 0 stays valid, so the check must go through the whole list. The message
             // counts instances from 0, unlike material layers, which are counted from 1.
             box(s).instances[1].tint = {16.5f, 1, 1};
         },
         "Instance 1 of Box: Invalid instance tint (allowed 0..=16 per channel)"},
        {"instance tint 16",
         [](Scene& s) {
             box(s).instances.resize(1);
             // The upper limit is inclusive: 16 passes where 16.5 in the row before fails.
             box(s).instances[0].tint = {16, 16, 16};
         },
         "ok"},
        {"no base", [](Scene& s) { box(s).draw_base = false; },
         "Box sets draw_base: false but has no instances"},
        {"empty instance",
         [](Scene& s) {
             box(s).primitive = PrimitiveKind::Empty;
             // The instance count is within the limit, and the object is refused because an Empty
             // has no shape to repeat.
             box(s).instances.resize(1);
         },
         "Empty Box cannot have instances or be a viewmodel"},
        {"color", [](Scene& s) { box(s).material.color[0] = 16.5f; },
         "Invalid color on Box (allowed 0..=16 per channel)"},
        {"metallic", [](Scene& s) { box(s).material.metallic = 1.5f; }, "Invalid metallic on Box"},
        {"roughness 0.02", [](Scene& s) { box(s).material.roughness = 0.02f; },
         "Invalid roughness 0.02 on Box (allowed 0.04..=1)"},
        {"roughness NaN", [](Scene& s) { box(s).material.roughness = kNaN; },
         "Invalid roughness NaN on Box (allowed 0.04..=1)"},
        {"roughness 0.04", [](Scene& s) { box(s).material.roughness = 0.04f; }, "ok"},
        {"emission", [](Scene& s) { box(s).material.emission = 21; }, "Invalid emission on Box"},
        {"water optics", [](Scene& s) { box(s).material.water_optics.depth = 1001; },
         "Invalid water optics on Box"},
        {"thin glass ok", [](Scene& s) { box(s).material.thin_glass = ThinGlass{}; }, "ok"},
        {"thin glass cutoff",
         [](Scene& s) {
             box(s).material.thin_glass = ThinGlass{};
             // Thin glass passes alone two rows up, so the clash with alpha_cutoff is what fails.
             // 0.5 is otherwise an ordinary cutoff.
             box(s).material.alpha_cutoff = 0.5f;
         },
         "Thin glass on Box cannot be combined with water, alpha_cutoff, stochastic_opacity or layers"},
        {"thin glass ior",
         [](Scene& s) {
             // Transmission and tint sit at their upper limit of 1 and are accepted, which leaves
             // the ior of 3.5, above 3, as the fault.
             box(s).material.thin_glass = ThinGlass{1, {1, 1, 1}, 3.5f};
         },
         "Invalid thin glass on Box (transmission and tint 0..=1, ior 1..=3)"},
        {"texture scale", [](Scene& s) { box(s).material.texture_scale = 0; },
         "Invalid texture scale on Box"},
        {"texture offset",
         [](Scene& s) {
             // The first component is valid and the second is not, so both must be looked at.
             box(s).material.texture_offset = {0, 1.5f};
         },
         "Invalid texture offset on Box"},
        {"variation", [](Scene& s) { box(s).material.texture_variation = -1; },
         "Invalid texture variation on Box"},
        {"emissive color", [](Scene& s) { box(s).material.emissive_color[2] = 21; },
         "Invalid emissive color on Box"},
        {"opacity", [](Scene& s) { box(s).material.opacity = 1.1f; },
         "Invalid material opacity/occlusion on Box"},
        {"mesh without reference", [](Scene& s) { rock(s).mesh.reset(); },
         "Mesh entity has no model reference"},
        {"triangles 0", [](Scene& s) { rock(s).mesh->triangles = 0; }, "Invalid mesh reference/bounds"},
        {"triangles 250001", [](Scene& s) { rock(s).mesh->triangles = 250001; },
         "Invalid mesh reference/bounds"},
        {"inverted bounds", [](Scene& s) { rock(s).mesh->max[1] = -2; }, "Invalid mesh reference/bounds"},
        {"sphere with mesh", [](Scene& s) { rock(s).primitive = PrimitiveKind::Sphere; },
         "Analytic primitive cannot reference a mesh"},
        {"normal strength", [](Scene& s) { box(s).material.normal_strength = 5; }, "Invalid normal strength"},
        {"texture path", [](Scene& s) { box(s).material.occlusion_texture = "C:/x.png"; },
         "Texture paths must be relative to the project"},
    });
}

// Two default layers, the smallest change that makes a valid layered material on a mesh. The
// weights stay at their default, which takes no splat texture.
MaterialLayers two_layers() {
    MaterialLayers layers;
    layers.layers.resize(2);
    return layers;
}

// Rules for layered materials. Most rows use Rock, since layers need a mesh, and start from
// two_layers so that a single edit is at fault.
TEST(SceneValidate, MaterialLayers) {
    run({
        {"valid", [](Scene& s) { rock(s).material.layers = two_layers(); }, "ok"},
        {"on sphere first",
         [](Scene& s) {
             box(s).primitive = PrimitiveKind::Sphere;
             // A default MaterialLayers has no layers, which breaks the count rule as well. The
             // expected message is the one about the mesh, so that rule must run first.
             box(s).material.layers = MaterialLayers{};
         },
         "Material layers on Box: Material layers need a mesh (weights come from its vertex colours or UV0 "
         "splat "
         "coordinates)"},
        {"five layers",
         [](Scene& s) {
             rock(s).material.layers = two_layers();
             rock(s).material.layers->layers.resize(5);
         },
         "Material layers on Rock: Material layers must list 1 to 4 layers, not 5"},
        {"no layers", [](Scene& s) { rock(s).material.layers = MaterialLayers{}; },
         "Material layers on Rock: Material layers must list 1 to 4 layers, not 0"},
        {"opacity 0.999",
         [](Scene& s) {
             rock(s).material.layers = two_layers();
             // Anything below 1 counts as not opaque; there is no tolerance for values that merely
             // come close.
             rock(s).material.opacity = 0.999f;
         },
         "Material layers on Rock: Layered materials must be opaque: no water, alpha cutoff, stochastic "
         "opacity or "
         "opacity below 1"},
        {"spherical",
         [](Scene& s) {
             rock(s).material.layers = two_layers();
             rock(s).material.uv_mode = UvMode::Spherical;
         },
         "Material layers on Rock: Layered materials support the auto, box and world UV modes, not "
         "spherical"},
        {"splat without texture",
         [](Scene& s) {
             rock(s).material.layers = two_layers();
             // Weights and texture must agree in both directions: here splat weights lack their
             // texture, and the next row gives a texture to vertex colour weights. One message
             // serves both.
             rock(s).material.layers->weights = LayerWeights::Splat;
         },
         "Material layers on Rock: Layer weights `splat` need a splat_texture, and `vertex_color` weights "
         "take none"},
        {"vertex colours with texture",
         [](Scene& s) {
             rock(s).material.layers = two_layers();
             rock(s).material.layers->splat_texture = "Textures/s.png";
         },
         "Material layers on Rock: Layer weights `splat` need a splat_texture, and `vertex_color` weights "
         "take none"},
        {"splat scale",
         [](Scene& s) {
             rock(s).material.layers = two_layers();
             rock(s).material.layers->splat_scale = 20000;
         },
         "Material layers on Rock: Invalid splat scale 20000 (allowed 0.0001..=10000)"},
        {"second roughness, path checked later",
         [](Scene& s) {
             rock(s).material.layers = two_layers();
             // Layer 1 has a bad path and layer 2 a bad roughness. The roughness is reported, so
             // the numbers of all layers are checked before the path of any. The message counts
             // from 1, so layers[1] is "layer 2".
             rock(s).material.layers->layers[0].height_texture = "a\\b.png";
             rock(s).material.layers->layers[1].roughness = 0.01f;
         },
         "Material layers on Rock: Invalid roughness on material layer 2 (allowed 0.04..=1)"},
        {"layer path",
         [](Scene& s) {
             rock(s).material.layers = two_layers();
             // With the numbers valid, the path check is reached. The literal holds one backslash,
             // which makes the path unacceptable even though it has no drive or leading slash.
             rock(s).material.layers->layers[1].height_texture = "a\\b.png";
         },
         "Material layers on Rock: Texture paths must be relative to the project"},
    });
}

// Links between objects: parents, then generators and the objects they made. Three-object rows add
// the cube and use objects[2] for it, relying on add_object to append.
TEST(SceneValidate, HierarchyAndGenerators) {
    run({
        {"missing grandparent",
         [](Scene& s) {
             (void)s.add_object(PrimitiveKind::Cube);  // 3
             box(s).parent = 2;
             // Box's own parent exists; its grandparent 9 does not. The message still names Box,
             // because the check climbs the whole chain from the first object before it turns to
             // Rock.
             rock(s).parent = 9;
         },
         "Box has parent 9, which is not in the scene"},
        {"two-cycle",
         [](Scene& s) {
             box(s).parent = 2;
             rock(s).parent = 1;
         },
         "Box is part of a parent cycle"},
        {"into a cycle",
         [](Scene& s) {
             (void)s.add_object(PrimitiveKind::Cube);  // 3
             // Box leads into the loop 2 -> 3 -> 2 without being in it. A climb that stops only on
             // meeting its starting object would never end here, so the check has to bound the
             // climb or remember what it passed. Box is named because it is checked first.
             box(s).parent = 2;
             rock(s).parent = 3;
             s.objects[2].parent = 2;
         },
         "Box is part of a parent cycle"},
        {"generator on cube",
         [](Scene& s) {
             box(s).generator = Generator{};
             // The op is valid, so what fails is that Box is still a cube.
             box(s).generator->op = "scatter";
         },
         "Generator Box must be an Empty that is not itself generated or baked"},
        {"generator input on itself",
         [](Scene& s) {
             box(s).primitive = PrimitiveKind::Empty;
             box(s).generator = Generator{};
             box(s).generator->op = "scatter";
             // Entity 1 is Box itself. It exists, yet a generator may not be its own input, and
             // the message reports it as missing.
             box(s).generator->inputs["surface"] = 1;
         },
         "Generator Box input surface references missing entity 1"},
        {"generator op empty",
         [](Scene& s) {
             box(s).primitive = PrimitiveKind::Empty;
             // A default Generator is refused for its op, which is why the other generator rows
             // set "scatter" first.
             box(s).generator = Generator{};
         },
         "Generator Box has an invalid op"},
        {"generated not under generator",
         [](Scene& s) {
             box(s).primitive = PrimitiveKind::Empty;
             box(s).generator = Generator{};
             box(s).generator->op = "scatter";
             // Box is a valid generator, but Rock has no parent set. The tag alone is not enough:
             // the generator it names must also be the parent.
             rock(s).generated = GeneratedTag{1, "a", 0};
         },
         "Rock is generated by 1, which must be its parent and a generator"},
        {"generated key 65 bytes",
         [](Scene& s) {
             box(s).primitive = PrimitiveKind::Empty;
             box(s).generator = Generator{};
             box(s).generator->op = "scatter";
             rock(s).parent = 1;
             // The parent is right this time, so the check gets as far as the key, and its 65
             // bytes are too many.
             rock(s).generated = GeneratedTag{1, std::string(65, 'k'), 0};
         },
         "Rock has an invalid generated key"},
        {"two outputs with one key",
         [](Scene& s) {
             box(s).primitive = PrimitiveKind::Empty;
             box(s).generator = Generator{};
             box(s).generator->op = "scatter";
             rock(s).parent = 1;
             rock(s).generated = GeneratedTag{1, "k", 0};
             (void)s.add_object(PrimitiveKind::Cube);
             s.objects[2].parent = 1;
             // Both outputs are valid alone and share the key "k" under generator 1. Keys must be
             // unique within a generator so that one key stands for one output.
             s.objects[2].generated = GeneratedTag{1, "k", 0};
         },
         "Generator 1 has two outputs keyed k"},
    });
}

// Limits that count over the whole scene. Each scene goes just past its limit by one, so an
// off-by-one error in the count shows.
TEST(SceneValidate, SceneBudgets) {
    // Copies of the box with fresh ids (adding one by one would rescan the list).
    Scene lights = base_scene();
    // A copy, not a reference: Box itself stays unlit and out of the count, and growing the list
    // below cannot disturb the copy.
    Object lit = box(lights);
    lit.light = LightSource{};
    // IDs 1 and 2 are taken, so this runs from 3 to 65539 and adds 65537 lights, one over the
    // limit.
    for (uint32_t id = 3; id < 3 + 65537; ++id) {
        lit.id = id;
        lights.objects.push_back(lit);
    }
    EXPECT_EQ(message_of(lights.validate()), "Scene exceeds 65536 enabled lights");
    // Turning one light off leaves 65536 enabled, which passes. So disabled lights don't count and
    // the limit itself is allowed.
    lights.objects.back().light->enabled = false;
    EXPECT_EQ(message_of(lights.validate()), "ok");

    Scene textures = base_scene();
    for (int i = 0; i < 65; ++i) {
        (void)textures.add_object(PrimitiveKind::Cube);
        // Paths 0.png to 64.png are 65 different textures for one map. They must differ, since the
        // limit is on textures and not on the objects that use them.
        textures.objects.back().material.base_color_texture = fmt::format("Textures/{}.png", i);
    }
    EXPECT_EQ(message_of(textures.validate()), "Scene exceeds 64 textures for material map 0");

    Scene heights = base_scene();
    for (int i = 0; i < 65; ++i) {
        (void)heights.add_object(PrimitiveKind::Mesh);
        // A new Mesh object has no reference and would fail before the budgets are reached, so it
        // borrows Rock's.
        heights.objects.back().mesh = rock(heights).mesh;
        heights.objects.back().material.layers = two_layers();
        // The height textures of layers have a budget of their own, reported as map 4. With 65
        // rounds, i % 65 equals i, so no path repeats.
        heights.objects.back().material.layers->layers[0].height_texture =
            fmt::format("Textures/{}.png", i % 65);
    }
    EXPECT_EQ(message_of(heights.validate()), "Scene exceeds 64 textures for material map 4");

    Scene layered = base_scene();
    for (int i = 0; i < 257; ++i) {
        (void)layered.add_object(PrimitiveKind::Mesh);
        layered.objects.back().mesh = rock(layered).mesh;
        layered.objects.back().material.layers = two_layers();
        // Blend depth is what tells the materials apart. It runs from 0 to 0.255, and i = 256
        // wraps to 0 again, so 257 objects use 256 different materials.
        layered.objects.back().material.layers->blend_depth = static_cast<float>(i % 256) / 1000.0f;
    }
    EXPECT_EQ(message_of(layered.validate()), "ok");  // 256 distinct, one repeated
    // The last object no longer repeats the first one's material, which makes 257 distinct ones.
    layered.objects.back().material.layers->blend_depth = 0.9f;
    EXPECT_EQ(message_of(layered.validate()), "Scene exceeds 256 distinct layered materials");
}

TEST(ComponentChecks, AudioFilesAndApproximateBounds) {
    struct AudioCase {
        std::string path;
        bool supported;
    };
    // A trailing slash is ignored and case does not matter. ".ogg" and ".." are whole names
    // starting with a dot, so they have no extension.
    for (const AudioCase& c : std::vector<AudioCase>{{"a.wav", true},
                                                     {"Audio/b.FlAc", true},
                                                     {"c.mp3/", true},
                                                     {".ogg", false},
                                                     {"..", false},
                                                     {"d.txt", false},
                                                     {"noextension", false}}) {
        EXPECT_EQ(is_supported_audio_file(c.path), c.supported) << c.path;
    }
    // The tolerance grows with the size of the values: a difference of 0.001 is accepted next to
    // 100 but refused next to 0. NaN matches nothing, not even another NaN.
    EXPECT_TRUE(bounds_approx_eq({100, 0, 0}, {1, 1, 1}, {100.001f, 0, 0}, {1, 1, 1}));
    EXPECT_FALSE(bounds_approx_eq({0, 0, 0}, {1, 1, 1}, {0.001f, 0, 0}, {1, 1, 1}));
    EXPECT_FALSE(bounds_approx_eq({kNaN, 0, 0}, {1, 1, 1}, {kNaN, 0, 0}, {1, 1, 1}));
}

}  // namespace
}  // namespace zerel
