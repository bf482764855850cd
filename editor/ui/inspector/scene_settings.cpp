// The scene settings' widgets, one table row per field where they repeat.
#include "editor/ui/inspector/scene_settings.h"

#include <fmt/format.h>
#include <imgui.h>

#include "editor/ui/inspector/inspector_widgets.h"

namespace zerel::editor {

namespace {

// Draws the scene's settings with immediate-mode widgets that edit the Scene in place, so a
// frame's input is already stored when environment_section returns. That function draws two
// sliders, then the sections whose headers are open, and each section adds its edits to one shared
// SceneSettingsFlags. Repeated float sliders come from SliderRow tables drawn by sliders(), whose
// rows reach their value through a function that returns a pointer into the scene. Image picks are
// reported in textures_changed and other edits in changed, so a caller has to look at both.
struct SliderRow {
    const char* label;
    // Returns the address of the float inside the given scene, which the slider then writes
    // through. The tables fill it with lambdas that capture nothing, as only those convert to a
    // plain function pointer.
    float* (*field)(Scene&);
    FloatRange range;
    bool logarithmic = false;
    // Null means the row is drawn unconditionally; otherwise it is asked on each draw.
    bool (*shown)(const Scene&) = nullptr;
};

// Draws the label as plain text and the colour field on the same line; the label is also passed to
// the field. The result is true when the field reports an edit.
bool color_row(const char* label, Float3& colour) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    return color_field_with_mark(label, colour, false);
}

// Draws the rows in table order and returns true if at least one value was edited.
bool sliders(Scene& scene, std::span<const SliderRow> rows) {
    bool changed = false;
    for (const SliderRow& row : rows) {
        if (row.shown && !row.shown(scene)) continue;
        // The |= evaluates its right side even when changed is already true. With || the rows
        // after an edited one would not be drawn in that frame.
        changed |= field_slider(Field{row.label}, *row.field(scene), row.range, row.logarithmic);
    }
    return changed;
}

// The image combo box; true when the chosen path differs from before.
bool image_choice(const char* templ, std::optional<std::string>& path,
                  const std::vector<std::string>& images) {
    // A copy, because the lambda below overwrites path while the list is open.
    std::optional<std::string> before = path;
    // The first string is built from the template, not from the chosen path, so it stays the same
    // when the choice changes. With no path set, "Sky image: {}" gives "##Sky image: {}" here and
    // the visible text "Sky image: None".
    combo_box(fmt::format("##{}", templ),
              fmt::vformat(templ, fmt::make_format_args(path ? *path : std::string("None"))), 240.0f, [&] {
                  if (ImGui::Selectable("None", !path)) path.reset();
                  probe_item("None");
                  for (const std::string& image : images) {
                      if (ImGui::Selectable(image.c_str(), path && *path == image)) path = image;
                      probe_item(image);
                  }
              });
    probe_item(templ);
    // Comparing values means that clicking the entry already chosen counts as no change. An unset
    // path equals only another unset path.
    return path != before;
}

// Disc sharpness is the one logarithmic row: its range spans a factor of 100, and the middle of a
// logarithmic scale from 50 to 5000 is 500.
const SliderRow kSkySliders[] = {
    {"Sky intensity", [](Scene& s) { return &s.atmosphere.sky.intensity; }, {0.0f, 8.0f}},
    {"Sun disc", [](Scene& s) { return &s.atmosphere.sky.sun_disc_intensity; }, {0.0f, 20.0f}},
    {"Disc sharpness", [](Scene& s) { return &s.atmosphere.sky.sun_disc_sharpness; }, {50.0f, 5000.0f}, true},
};
// Kept apart from kSkySliders because it is drawn only while a sky image is set.
const SliderRow kHdriSliders[] = {
    {"Sky rotation \u00B0", [](Scene& s) { return &s.atmosphere.sky.hdri_rotation; }, {-180.0f, 180.0f}},
};
const SliderRow kBackdropSliders[] = {
    {"Backdrop rotation \u00B0",
     [](Scene& s) { return &s.atmosphere.sky.backdrop_rotation; },
     {-180.0f, 180.0f}},
    {"Backdrop intensity", [](Scene& s) { return &s.atmosphere.sky.backdrop_intensity; }, {0.0f, 8.0f}},
};

// The two image choices raise only textures_changed; the colours and sliders raise only changed.
void sun_and_sky_section(Scene& scene, const std::vector<std::string>& images, SceneSettingsFlags& flags) {
    Atmosphere& atmosphere = scene.atmosphere;
    flags.changed |= color_row("Sun colour", atmosphere.sun_color);
    flags.changed |= color_row("Zenith", atmosphere.sky.zenith);
    flags.changed |= color_row("Horizon", atmosphere.sky.horizon);
    flags.changed |= color_row("Below horizon", atmosphere.sky.ground);
    flags.changed |= sliders(scene, kSkySliders);
    flags.textures_changed |= image_choice("Sky image: {}", atmosphere.sky.hdri, images);
    // Tested after the combo box, so the rotation row appears or disappears in the same frame as
    // the pick. The backdrop rows below work the same way.
    if (atmosphere.sky.hdri) flags.changed |= sliders(scene, kHdriSliders);
    flags.textures_changed |= image_choice("Backdrop: {}", atmosphere.sky.backdrop, images);
    if (atmosphere.sky.backdrop) flags.changed |= sliders(scene, kBackdropSliders);
}

void fog_section(Scene& scene, SceneSettingsFlags& flags) {
    Fog& fog = scene.atmosphere.fog;
    bool changed = field_slider(Field{"Density / m"}, fog.density, {0.0f, 0.2f}, true);
    changed |= color_row("Fog colour", fog.color);
    // The ## prefix hides the label in ImGui, so the visible text comes from the "Base height "
    // prefix. The height is passed no range, unlike the start distance below.
    changed |=
        field_drag(Field{"##fog height", "fog/height"}, fog.height, 0.1f, std::nullopt, "Base height ", " m");
    changed |= field_slider(Field{"Height falloff"}, fog.height_falloff, {0.0f, 2.0f});
    changed |= field_drag(Field{"##fog start", "fog/start"}, fog.start, 0.5f, FloatRange{0.0f, 100000.0f},
                          "Start ", " m");
    changed |= field_slider(Field{"Max opacity"}, fog.max_opacity, {0.0f, 1.0f});
    changed |= field_slider(Field{"Sky fog"}, fog.sky, {0.0f, 1.0f});
    changed |= field_slider(Field{"Sun scattering"}, fog.sun_scatter, {0.0f, 4.0f});
    flags.changed |= changed;
}

// Shows an enum as a combo box, using its numeric value as the index into names. The enumerators
// must therefore run from 0 without gaps, in the order of names, and value must be below N, since
// the preview reads names[value] unchecked. For kSelections, value 1 shows "Light selection:
// Tree".
template <typename Enum, size_t N>
bool enum_combo(const char* templ, Enum& value, const char* const (&names)[N]) {
    bool changed = false;
    combo_box(fmt::format("##{}", templ),
              fmt::vformat(templ, fmt::make_format_args(names[static_cast<size_t>(value)])), 0.0f, [&] {
                  for (size_t i = 0; i < N; ++i) {
                      bool current = static_cast<size_t>(value) == i;
                      // Picking the entry that is already current does not report a change.
                      if (ImGui::Selectable(names[i], current) && !current) {
                          value = static_cast<Enum>(i);
                          changed = true;
                      }
                      probe_item(names[i]);
                  }
              });
    probe_item(templ);
    return changed;
}

// Position is the enumerator's value, so a change to the enum's order needs the same change here.
constexpr const char* kSelections[] = {"Power", "Tree"};
constexpr const char* kTonemappers[] = {"Aces", "Neutral", "Agx", "Reinhard", "None"};

void light_sampling_section(Scene& scene, SceneSettingsFlags& flags) {
    LightSampling& lighting = scene.lighting;
    bool changed = field_checkbox(Field{"Sample emissive surfaces as lights",
                                        {},
                                        "Sample emissive cubes, spheres and mesh triangles as lights. Off: "
                                        "emitters still light the scene when "
                                        "bounces hit them"},
                                  lighting.emissive_sampling);
    // Zero is allowed here, while the candidate and path vertex counts below start at 1.
    changed |= field_slider_u32(
        Field{"Sampled path vertices",
              {},
              "Path vertices that sample the light list, from the primary hit. Deeper vertices "
              "find emitters by bounces only. Each costs a shadow ray"},
        lighting.sampled_bounces, 0, 4);
    changed |= field_slider_u32(
        Field{"Candidates per vertex", {}, "Light-list draws resampled per vertex before its one shadow ray"},
        lighting.candidates, 1, 8);
    changed |= enum_combo("Light selection: {}", lighting.selection, kSelections);
    tooltip_on_hover(
        "Power: one table weighted by emitted power. Tree: a light hierarchy that favours nearby lights "
        "facing the surface; less noise with many local lights, about 0.7 ms more at 4K");
    changed |= field_slider_u32(
        Field{"Path vertices per sample",
              {},
              "Path vertices per sample including the primary hit. Fewer trade indirect light "
              "in enclosed spaces for speed"},
        lighting.max_bounces, 1, 8);
    // The range covers four powers of ten, hence the logarithmic scale; on a linear one, 10 to
    // 1000 would take up about 1% of the travel.
    changed |=
        field_slider(Field{"Trace distance",
                           {},
                           "Longest ray: camera, reflection, indirect and shadow rays in every render path, "
                           "and the raster far plane. Geometry beyond it is sky"},
                     lighting.trace_distance, {10.0f, 100000.0f}, true, " m");
    colored_label("Path tracing; authored lights are always sampled. Each vertex adds one shadow ray", kDim);
    flags.changed |= changed;
}

// The height stays editable while the plane is switched off.
void ground_plane_section(Scene& scene, SceneSettingsFlags& flags) {
    flags.changed |= field_checkbox(Field{"Built-in ground plane"}, scene.ground.enabled);
    flags.changed |= field_drag(Field{"##ground height", "ground/height"}, scene.ground.height, 0.01f,
                                FloatRange{-100000.0f, 100000.0f}, "Height ", " m");
}

// Draws a label and three drag fields on one line, for the components of values.
bool grading_vector_row(const char* label, Float3& values, FloatRange range) {
    bool changed = false;
    // The fields all use the label "##v", so their ImGui IDs differ only through this row ID and
    // the component index pushed in the loop. Each push needs its PopID before the function
    // returns.
    ImGui::PushID(label);
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(label);
    for (size_t i = 0; i < 3; ++i) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(52.0f);
        ImGui::PushID(static_cast<int>(i));
        changed |= field_drag(Field{"##v", fmt::format("{}/{}", label, i)}, values[i], 0.005f, range);
        ImGui::PopID();
    }
    ImGui::PopID();
    return changed;
}

const SliderRow kPostSliders[] = {
    {"Bloom", [](Scene& s) { return &s.post.bloom.intensity; }, {0.0f, 2.0f}},
    {"Bloom threshold", [](Scene& s) { return &s.post.bloom.threshold; }, {0.0f, 10.0f}},
    {"Bloom radius", [](Scene& s) { return &s.post.bloom.radius; }, {0.0f, 1.0f}},
    {"Saturation", [](Scene& s) { return &s.post.grading.saturation; }, {0.0f, 2.0f}},
    {"Contrast", [](Scene& s) { return &s.post.grading.contrast; }, {0.5f, 2.0f}},
    {"Temperature", [](Scene& s) { return &s.post.grading.temperature; }, {-1.0f, 1.0f}},
    {"Tint", [](Scene& s) { return &s.post.grading.tint; }, {-1.0f, 1.0f}},
};
const SliderRow kVignetteSliders[] = {
    {"Vignette", [](Scene& s) { return &s.post.vignette.intensity; }, {0.0f, 1.0f}},
    {"Vignette radius", [](Scene& s) { return &s.post.vignette.radius; }, {0.0f, 1.5f}},
};
// The two EV ranges meet at 0, so slider positions keep the minimum at or below the maximum.
const SliderRow kExposureSliders[] = {
    {"Compensation EV", [](Scene& s) { return &s.post.auto_exposure.compensation; }, {-4.0f, 4.0f}},
    {"Min EV", [](Scene& s) { return &s.post.auto_exposure.min_ev; }, {-16.0f, 0.0f}},
    {"Max EV", [](Scene& s) { return &s.post.auto_exposure.max_ev; }, {0.0f, 16.0f}},
};

void post_processing_section(Scene& scene, SceneSettingsFlags& flags) {
    PostProcess& post = scene.post;
    bool changed = enum_combo("Tone mapper: {}", post.tonemapper, kTonemappers);
    changed |= sliders(scene, kPostSliders);
    changed |= grading_vector_row("Lift", post.grading.lift, {-0.5f, 0.5f});
    changed |= grading_vector_row("Gamma", post.grading.gamma, {0.2f, 4.0f});
    changed |= grading_vector_row("Gain", post.grading.gain, {0.0f, 2.0f});
    changed |= sliders(scene, kVignetteSliders);
    changed |= field_checkbox(Field{"Auto exposure"}, post.auto_exposure.enabled);
    // Read after the checkbox, so ticking it shows these rows in the same frame.
    if (post.auto_exposure.enabled) changed |= sliders(scene, kExposureSliders);
    flags.changed |= changed;
}

// Draws a collapsible header and returns whether its contents should be drawn; the probe call runs
// for closed headers too.
bool section(const char* title) {
    bool open = ImGui::CollapsingHeader(title);
    probe_item(title);
    return open;
}

}  // namespace

// Call once per frame inside an ImGui window. The flags start false on each call and describe that
// frame's edits only; a closed section draws nothing and adds nothing.
SceneSettingsFlags environment_section(Scene& scene, const std::vector<std::string>& images) {
    SceneSettingsFlags flags;
    flags.changed |= field_slider(Field{"Exposure"}, scene.exposure, {0.05f, 5.0f});
    flags.changed |= field_slider(Field{"Sun strength"}, scene.sun_intensity, {0.0f, 10.0f});
    if (section("Sun and sky")) sun_and_sky_section(scene, images, flags);
    if (section("Fog")) fog_section(scene, flags);
    if (section("Light sampling")) light_sampling_section(scene, flags);
    if (section("Ground plane")) ground_plane_section(scene, flags);
    if (section("Post processing")) post_processing_section(scene, flags);
    return flags;
}

}  // namespace zerel::editor
