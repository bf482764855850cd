// The effect editor's emitter sections, "Add emitter" and the transient
// point light: one control per field with its range and drag speed, and the
// values written when an optional part is switched on.
#include <fmt/format.h>
#include <imgui.h>

#include <optional>
#include <string>

#include "editor/ui/effect_editor/effect_editor.h"
#include "editor/ui/inspector/effect_rows.h"
#include "editor/ui/inspector/inspector_widgets.h"

namespace zerel::editor {

namespace {

// Draws the controls for a draft's emitters and light and writes edits directly into the draft.
// emitter_list_editor goes through the emitters, hands each to emitter_section, and then draws the
// light and the JSON section. Optional parts share one pattern: a local bool mirrors whether the
// part exists, a click on its checkbox creates it with starting values or drops it, and its rows
// follow only if it exists. Undo is not handled here, since the window's frame step compares the
// whole draft afterwards.
constexpr size_t kMaxEmitters = 16;
constexpr float kValueWidth = 62.0f;

void row_label(std::string_view label) { effect_row_label(label); }

// One drag value of a row; its probe name and its widget id are "label/index", so no two fields of a
// section share an id whatever row they sit in.
bool value(std::string_view label, int index, float& v, float speed, std::optional<FloatRange> range) {
    const std::string path = fmt::format("{}/{}", label, index);
    ImGui::PushID(path.c_str());
    ImGui::SetNextItemWidth(kValueWidth);
    bool changed = field_drag(Field{"##v", path}, v, speed, range);
    ImGui::PopID();
    return changed;
}

bool u32_value(std::string_view label, int index, uint32_t& v, uint32_t lo, uint32_t hi) {
    const std::string path = fmt::format("{}/{}", label, index);
    ImGui::PushID(path.c_str());
    ImGui::SetNextItemWidth(kValueWidth);
    // The widget edits a copy, so merely drawing the row never alters the draft. With a range of 0
    // to 20, a stored 50 is shown as 50 and comes into range only when the user changes it. hi
    // must not be below lo, as std::clamp requires.
    uint32_t shown = v;
    bool changed = ImGui::DragScalar("##u", ImGuiDataType_U32, &shown, 1.0f, &lo, &hi, "%u");
    // Only the user's own edit is kept within the range.
    if (changed) v = std::clamp(shown, lo, hi);
    probe_item(path);
    ImGui::PopID();
    return changed;
}

bool values_row(std::string_view label, std::initializer_list<float*> values, float speed,
                std::initializer_list<std::optional<FloatRange>> ranges) {
    row_label(label);
    bool changed = false;
    int i = 0;
    // An empty list leaves the values unbounded, a single range serves every value in the row, and
    // a longer list is matched to the values by position.
    auto range = ranges.begin();
    for (float* v : values) {
        if (i) ImGui::SameLine();
        // The |= does not short-circuit, so the remaining values are still drawn after one has
        // changed.
        changed |= value(label, i++, *v, speed, range == ranges.end() ? std::nullopt : *range);
        if (range != ranges.end() && ranges.size() > 1) ++range;
    }
    return changed;
}

bool checkbox(std::string_view label, bool& on, std::string_view tooltip = {}) {
    return field_checkbox(Field{label, {}, tooltip}, on);
}

// Two toggle buttons; clicking one sets the field to its value.
template <typename E>
void selectable_pair(E& field, const char* first, E first_value, const char* second, E second_value) {
    // The explicit size keeps the Selectable as wide as its label; by default it would fill the
    // row and leave no room for the second one.
    if (ImGui::Selectable(first, field == first_value, 0, ImGui::CalcTextSize(first))) field = first_value;
    probe_item(first);
    ImGui::SameLine();
    if (ImGui::Selectable(second, field == second_value, 0, ImGui::CalcTextSize(second)))
        field = second_value;
    probe_item(second);
}

ParticleVolume default_volume() {
    // The values are positional and must stay in step with the order in which ParticleVolume takes
    // them.
    return ParticleVolume{1.0f, 0.0f, 20.0f, 1.0f,  {0.0f, 0.0f, 0.0f},  0.15f,
                          1.0f, 0.0f, 4.0f,  0.65f, {0.0f, -1.0f, 0.0f}, 24};
}

PointLight default_light() {
    return PointLight{{1.0f, 0.38f, 0.06f}, 40.0f, 5.0f, 0.065f, 0.0f, 0.05f, 1.0f,
                      {0.0f, 0.0f, 0.0f},   false};
}

}  // namespace

bool ranged_row(std::string_view label, float& v, FloatRange range) {
    // Change is judged by comparing the value before and after the row, so an edit that ends on
    // the same value reports false.
    const float before = v;
    effect_scalar_row_body(label, v, range);
    return v != before;
}
bool vec3_row(std::string_view label, Float3& v) {
    const Float3 before = v;
    effect_vec3_row_body(label, v);
    return v != before;
}
bool rgba_row(std::string_view label, Float4& v) {
    const Float4 before = v;
    effect_color_row_body(label, v);
    return v != before;
}

void emitter_section(ParticleEmitter& e, size_t index, std::optional<size_t>& remove) {
    row_label("Slots");
    u32_value("Slots", 0, e.capacity, 1, 4096);
    ImGui::SameLine();
    ImGui::TextUnformatted("Burst");
    ImGui::SameLine();
    // The upper limit is the capacity as edited just above. Lowering Slots does not cut an
    // existing burst; the limit applies at the next edit of Burst.
    u32_value("Burst", 0, e.burst, 0, e.capacity);
    // The rate has a row of its own: beside Slots and Burst it ran past the pane's edge.
    row_label("Rate / s");
    value("Rate / s", 0, e.rate, 1.0f, FloatRange{0.0f, 100000.0f});

    // An absent duration means the emitter runs until stopped, so the box shows the opposite of
    // has_value().
    bool until_stopped = !e.duration;
    // Written only on a click. Assigning on every frame would reset a duration the user has set
    // back to 1 second.
    if (checkbox("Emit until stopped", until_stopped))
        e.duration = until_stopped ? std::nullopt : std::optional(1.0f);
    if (e.duration) ranged_row("Emission duration (s)", *e.duration, {0.0f, 3600.0f});
    values_row("Lifetime min/max (s)", {&e.lifetime[0], &e.lifetime[1]}, 0.01f, {FloatRange{0.001f, 120.0f}});
    ranged_row("Spawn sphere radius (m)", e.radius, {0.0f, 1000.0f});
    vec3_row("Velocity (m/s)", e.velocity);
    vec3_row("Velocity spread", e.velocity_spread);
    vec3_row("Gravity (m/s\u00B2)", e.gravity);
    ranged_row("Drag (1/s)", e.drag, {0.0f, 1000.0f});
    values_row("Diameter start/end (m)", {&e.size[0], &e.size[1]}, 0.01f, {FloatRange{0.0f, 1000.0f}});
    rgba_row("Color start RGBA", e.color_start);
    rgba_row("Color end RGBA", e.color_end);

    bool size_mid = e.size_midpoint.has_value();
    // Starts halfway in age and diameter: sizes 0.1 and 0.5 give the point (0.5, 0.3). Switching
    // the midpoint off discards it, and switching it on again computes a new one.
    if (checkbox("Size curve midpoint", size_mid))
        e.size_midpoint =
            size_mid ? std::optional(Float2{0.5f, (e.size[0] + e.size[1]) / 2.0f}) : std::nullopt;
    if (e.size_midpoint)
        values_row("Age / diameter", {&(*e.size_midpoint)[0], &(*e.size_midpoint)[1]}, 0.01f,
                   {FloatRange{0.001f, 0.999f}, FloatRange{0.0f, 1000.0f}});
    bool color_mid = e.color_midpoint.has_value();
    // Unlike the size midpoint this is not an average: it starts at age 0.5 with the start colour.
    // Element 0 is the age, 1 to 4 are RGBA.
    if (checkbox("Color curve midpoint", color_mid))
        e.color_midpoint = color_mid
                               ? std::optional(std::array<float, 5>{0.5f, e.color_start[0], e.color_start[1],
                                                                    e.color_start[2], e.color_start[3]})
                               : std::nullopt;
    if (e.color_midpoint) {
        auto& m = *e.color_midpoint;
        const FloatRange rgb{0.0f, 65504.0f};
        // Five ranges for five values: RGB may go far above 1, while age and alpha stay between 0
        // and 1.
        values_row("Age / RGBA", {&m[0], &m[1], &m[2], &m[3], &m[4]}, 0.01f,
                   {FloatRange{0.0f, 1.0f}, rgb, rgb, rgb, FloatRange{0.0f, 1.0f}});
    }
    selectable_pair(e.blend, "Additive", ParticleBlend::Additive, "Alpha", ParticleBlend::Alpha);
    ImGui::SameLine(0.0f, 16.0f);
    selectable_pair(e.space, "World space", ParticleSpace::World, "Local space", ParticleSpace::Local);
    selectable_pair(e.layer, "World layer", ParticleLayer::World, "Viewmodel layer",
                    ParticleLayer::Viewmodel);
    ImGui::SameLine(0.0f, 16.0f);
    checkbox("Reflections", e.secondary_visible);

    bool volume = e.volume.has_value();
    if (checkbox(
            "Volumetric medium", volume,
            "Ray-marched 3D density, emission and absorption. Size is the transverse diameter; length scale "
            "and taper shape a directional plume.")) {
        e.volume = volume ? std::optional(default_volume()) : std::nullopt;
        // Volume and sprite exclude each other in this editor: switching the volume on drops the
        // sprite, and its checkbox below is disabled meanwhile. Switching the volume off does not
        // bring the sprite back.
        if (volume) e.sprite.reset();
    }
    if (e.volume) {
        ParticleVolume& v = *e.volume;
        ranged_row("Axial length scale", v.length_scale, {1.0f, 16.0f});
        ranged_row("Forward taper", v.taper, {0.0f, 1.0f});
        // Edits the emitter's own axis, the same field as "Alignment axis" below. With a volume
        // and axis alignment both on, the two rows show one value.
        vec3_row("Plume axis", e.axis);
        ranged_row("Density (1/m)", v.density, {0.0f, 10000.0f});
        ranged_row("Emission multiplier", v.emission, {0.0f, 1000.0f});
        values_row("Scattering albedo", {&v.albedo[0], &v.albedo[1], &v.albedo[2]}, 0.01f,
                   {FloatRange{0.0f, 1.0f}});
        ranged_row("Ambient scattering", v.ambient, {0.0f, 100.0f});
        ranged_row("Sun scattering", v.sun_scattering, {0.0f, 100.0f});
        ranged_row("Phase anisotropy", v.anisotropy, {-0.95f, 0.95f});
        ranged_row("3D noise scale", v.noise_scale, {0.0f, 64.0f});
        ranged_row("3D noise strength", v.noise_strength, {0.0f, 1.0f});
        vec3_row("Noise velocity", v.noise_velocity);
        row_label("Ray-march steps");
        u32_value("Ray-march steps", 0, v.steps, 4, 64);
    }
    checkbox("Integrate in path tracer", e.path_traced,
             "Participating media or emissive spheres inside the path integrator, including reflections and "
             "diffuse emission lighting. Otherwise composed after reconstruction.");
    selectable_pair(e.alignment, "Camera facing", ParticleAlignment::Camera, "Axis aligned",
                    ParticleAlignment::Axis);
    if (e.alignment == ParticleAlignment::Axis) vec3_row("Alignment axis", e.axis);
    ranged_row("Importance", e.importance, {0.0f, 1.0f});
    values_row("Distance fade start/end (m; zero disables)", {&e.distance_fade[0], &e.distance_fade[1]}, 1.0f,
               {FloatRange{0.0f, 100000.0f}});
    ranged_row("Soft intersection fade (m)", e.soft_depth, {0.0f, 100.0f});

    bool sprite = e.sprite.has_value();
    // Read after the volume checkbox, so a volume switched on in this frame already disables the
    // sprite.
    ImGui::BeginDisabled(e.volume.has_value());
    // Begins as a single cell at 0 frames per second; the flipbook fields then describe the real
    // sheet.
    if (checkbox("Sprite / flipbook", sprite))
        e.sprite = sprite ? std::optional(ParticleSprite{"", 1, 1, 1, 0.0f}) : std::nullopt;
    ImGui::EndDisabled();
    if (e.sprite) {
        ImGui::SetNextItemWidth(-1.0f);
        field_text(Field{"##sprite", "Sprite path"}, e.sprite->path);
        row_label("Columns / rows / frames");
        u32_value("Columns / rows / frames", 0, e.sprite->columns, 1, 64);
        ImGui::SameLine();
        u32_value("Columns / rows / frames", 1, e.sprite->rows, 1, 64);
        ImGui::SameLine();
        u32_value("Columns / rows / frames", 2, e.sprite->frames, 1, 4096);
        ranged_row("Frames / s", e.sprite->frames_per_second, {0.0f, 1000.0f});
    }
    bool collision = e.collision.has_value();
    if (checkbox("Visual plane collision", collision))
        e.collision = collision ? std::optional(ParticleCollisionPlane{{0.0f, 1.0f, 0.0f}, 0.0f, 0.5f, 0.2f})
                                : std::nullopt;
    if (e.collision) {
        vec3_row("Plane normal", e.collision->normal);
        ranged_row("Plane offset", e.collision->offset, {-10000.0f, 10000.0f});
        ranged_row("Restitution", e.collision->restitution, {0.0f, 1.0f});
        ranged_row("Friction", e.collision->friction, {0.0f, 1.0f});
    }
    // Only notes the index. Erasing here would destroy the emitter that e refers to and shift the
    // list while the caller is still looping over it.
    if (ImGui::Button("Remove emitter")) remove = index;
    probe_item("Remove emitter");
}

void emitter_list_editor(EffectEditorFrame& frame) {
    EffectAsset& draft = frame.state.document;
    std::optional<size_t> remove;
    for (size_t i = 0; i < draft.emitters.size(); ++i) {
        // Keeps equally named controls of different emitters apart. Ids go by position, so after a
        // removal the next emitter takes over the removed one's heading and its open or closed
        // state.
        ImGui::PushID(static_cast<int>(i));
        const std::string heading = fmt::format("Emitter {}", i + 1);
        const bool shown =
            ImGui::CollapsingHeader(heading.c_str(), i == 0 ? ImGuiTreeNodeFlags_DefaultOpen : 0);
        probe_item(heading);
        if (shown) emitter_section(draft.emitters[i], i, remove);
        ImGui::PopID();
    }
    // Done once the loop is over, and at most one emitter goes per frame.
    if (remove) draft.emitters.erase(draft.emitters.begin() + static_cast<std::ptrdiff_t>(*remove));
    // Adding stops at 16. A draft that already holds more is still shown in full and can be
    // edited.
    ImGui::BeginDisabled(draft.emitters.size() >= kMaxEmitters);
    // A copy of the default effect's first emitter, which relies on that default having at least
    // one.
    if (ImGui::Button("Add emitter")) draft.emitters.push_back(EffectAsset::make_default().emitters.front());
    probe_item("Add emitter");
    ImGui::EndDisabled();

    bool light = draft.light.has_value();
    // Switching the light off drops its settings; switching it on again starts from the defaults,
    // while Undo restores the earlier ones.
    if (checkbox("Transient point light", light))
        draft.light = light ? std::optional(default_light()) : std::nullopt;
    if (draft.light) {
        PointLight& l = *draft.light;
        vec3_row("Light RGB", l.color);
        ranged_row("Intensity", l.intensity, {0.0f, 1000000.0f});
        ranged_row("Radius (m)", l.radius, {0.001f, 1000.0f});
        ranged_row("Lifetime (s)", l.lifetime, {0.001f, 120.0f});
        // Both fades are limited by the lifetime as edited just above: a lifetime of 2 s allows up
        // to 2 s for each.
        ranged_row("Fade in (s)", l.fade_in, {0.0f, l.lifetime});
        ranged_row("Fade out (s)", l.fade_out, {0.0f, l.lifetime});
        ranged_row("Light importance", l.importance, {0.0f, 1000.0f});
        vec3_row("Light offset", l.offset);
        checkbox("Light indirect bounces (restarts exact accumulation while live)", l.indirect);
    }
    // Comes last because "Apply JSON" may replace the whole draft; by then no reference to an
    // emitter or the light is in use.
    json_source_section(frame);
}

}  // namespace zerel::editor
