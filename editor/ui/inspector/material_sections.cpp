// The MATERIAL block: colours, scalars, texture slots with their menu and
// drops, the "Advanced material" section and the "Rendering" flags.
#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>

#include "editor/ui/dialog_pieces.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/inspector/inspector_sections.h"
#include "editor/ui/project/pick_lists.h"

namespace zerel::editor {

namespace {

// Draws the material part of the inspector and writes edits straight into the Object it is given.
// material_block runs the colours and scalars, the texture slots, the strengths and then two
// collapsible sections, whose helpers cover water, thin glass, decals and rendering flags. Results
// travel in two bools that this code raises but does not clear: changed for edits, and
// texture_flag for texture slots and the collision-only switch. A row's path links it to the
// context, which knows where the selection differs. Order matters, since earlier rows decide
// whether later ones appear in the same pass.
struct TextureSlotRow {
    const char* label;
    const char* path;
    std::optional<std::string> Material::*member;
};
// The order here is also the order of the menu, the index given to texture_path_list, and the
// order in which a drop on the add button looks for an empty slot. texture_map_menu sizes its
// array for these five rows, so a new row needs that size raised too.
constexpr TextureSlotRow kTextureSlots[] = {
    {"Base color", "/material/base_color_texture", &Material::base_color_texture},
    {"Normal", "/material/normal_texture", &Material::normal_texture},
    {"Metallic / roughness", "/material/metallic_roughness_texture", &Material::metallic_roughness_texture},
    {"Emissive", "/material/emissive_texture", &Material::emissive_texture},
    {"Occlusion", "/material/occlusion_texture", &Material::occlusion_texture},
};

// Describes one float slider through pointers to members, so a single loop can draw the whole
// table for whichever material is being edited.
struct ScalarRow {
    const char* label;
    const char* path;
    float Material::*member;
    FloatRange range;
    std::optional<std::string> Material::*shown_with;  // shown while this slot is set
};
// These rows have no companion slot, so they are drawn unconditionally. The null shown_with must
// not be applied to a material, which would be undefined behaviour.
constexpr ScalarRow kScalars[] = {
    {"Metallic", "/material/metallic", &Material::metallic, {0.0f, 1.0f}, nullptr},
    {"Roughness", "/material/roughness", &Material::roughness, {0.04f, 1.0f}, nullptr},
    {"Emission", "/material/emission", &Material::emission, {0.0f, 20.0f}, nullptr},
};
// Every row here must name a slot, because material_block applies shown_with without checking it
// for null.
constexpr ScalarRow kStrengths[] = {
    {"Normal strength",
     "/material/normal_strength",
     &Material::normal_strength,
     {0.0f, 4.0f},
     &Material::normal_texture},
    {"Occlusion strength",
     "/material/occlusion_strength",
     &Material::occlusion_strength,
     {0.0f, 1.0f},
     &Material::occlusion_texture},
};

struct RenderingFlag {
    const char* label;
    const char* path;
    const char* tooltip;
    // A function rather than a pointer to member, since a pointer to member of Object cannot reach
    // a field nested inside ray_visibility. The lambdas capture nothing, which is what lets them
    // convert to this type.
    bool* (*member)(Object&);
    // Set only for the collision-only row; its edit raises texture_flag as well as changed.
    bool raises_texture_flag;
};
const RenderingFlag kRenderingFlags[] = {
    {"Visible to camera", "/ray_visibility/primary", "", [](Object& o) { return &o.ray_visibility.primary; },
     false},
    {"Visible in reflections / indirect rays", "/ray_visibility/secondary", "",
     [](Object& o) { return &o.ray_visibility.secondary; }, false},
    {"Cast ray-traced shadows", "/ray_visibility/shadows", "",
     [](Object& o) { return &o.ray_visibility.shadows; }, false},
    {"First-person viewmodel pass", "/viewmodel",
     "Render after the world with the scene's first-person projection; viewmodels never participate in world "
     "rays",
     [](Object& o) { return &o.viewmodel; }, false},
    {"Collision only (not rendered)", "/collision_only",
     "Never rendered, but still collides when Player collision is on. Use an Empty for lights and sounds "
     "instead",
     [](Object& o) { return &o.collision_only; }, true},
};

// Fills the popup of one slot: "None" first, then the project's images. If the slot holds a path
// that is not among the images, no entry is marked as current.
void texture_options(std::optional<std::string>& slot, std::string_view path,
                     ComponentInspectorContext& context, bool& texture_flag) {
    // The |= operator evaluates its right side even when the flag is already true. A
    // short-circuiting || would stop drawing the remaining entries after the first change.
    texture_flag |= choice_entry("None", !slot.has_value(), &context.recorder, path, [&] { slot.reset(); });
    for (const std::string& image : context.images)
        texture_flag |=
            choice_entry(image, slot && *slot == image, &context.recorder, path, [&] { slot = image; });
}

// Offers a submenu for each slot that is still empty; slots already set are changed through their
// own combo boxes in texture_slots.
void texture_map_menu(Material& material, ComponentInspectorContext& context, bool& texture_flag) {
    std::array<std::optional<std::string>*, 5> fields{};
    // The pointers lead into the material being edited, so a choice made in texture_path_list
    // lands there directly. They are valid for this call only.
    for (size_t i = 0; i < fields.size(); ++i) fields[i] = &(material.*kTextureSlots[i].member);
    for (uint8_t index = 0; index < fields.size(); ++index) {
        const TextureSlotRow& row = kTextureSlots[index];
        if (*fields[index]) continue;
        bool open = ImGui::BeginMenu(row.label);
        // Reported before the test, so the entry can be found while its submenu is closed.
        probe_item(row.label);
        if (!open) continue;
        // A scroll area at most 320 points high, as wide as the longest path.
        float widest = 0.0f;
        for (const std::string& image : context.images)
            widest = std::max(widest, ImGui::CalcTextSize(image.c_str()).x);
        // The measured width covers the text alone, so padding and scrollbar are added to keep the
        // longest path from being cut.
        const ImGuiStyle& style = ImGui::GetStyle();
        // At 20 points a row, 10 images give a height of 200, while 30 would need 600 and are held
        // at 320 with scrolling.
        float rows = ImGui::GetFrameHeightWithSpacing() * static_cast<float>(context.images.size());
        ImGui::BeginChild("choices", ImVec2(widest + style.FramePadding.x * 2.0f + style.ScrollbarSize +
                                                style.WindowPadding.x * 2.0f,
                                            std::min(320.0f, rows)));
        texture_path_list(context.images, index, fields, texture_flag);
        // EndChild is required whatever BeginChild returned, whereas EndMenu may be called only
        // when BeginMenu returned true.
        ImGui::EndChild();
        ImGui::EndMenu();
    }
}

// Draws a combo box for each slot that is set, then a button that adds a map to an empty one. A
// slot cleared through "None" loses its combo box on the next pass and is offered by the button
// again.
void texture_slots(Material& material, ComponentInspectorContext& context, bool& texture_flag) {
    for (const TextureSlotRow& row : kTextureSlots) {
        std::optional<std::string>& slot = material.*row.member;
        if (!slot) continue;
        // A copy taken before the widgets run, so that the comparison at the end of the loop body
        // notices a new path however it was written.
        std::optional<std::string> before = slot;
        // The text is composed before the popup runs, because choosing "None" empties the slot and
        // it could no longer be dereferenced.
        std::string shown = fmt::format("{}: {}", row.label,
                                        context_differs(context, row.path) ? std::string(kDiffers) : *slot);
        combo_box(fmt::format("##{}", row.label), shown, 240.0f,
                  [&] { texture_options(slot, row.path, context, texture_flag); });
        probe_item(row.path);
        // Has to follow the combo box with no other item in between, as the drop applies to the
        // last item drawn.
        if (std::optional<std::string> dropped = asset_drop_target(AssetKind::Image)) {
            slot = *dropped;
            // Dropping the image this slot already holds changes nothing here, so the path is
            // recorded to bring the other selected entities to the same image.
            if (context_differs(context, row.path)) record_edited_path(context.recorder, row.path);
            texture_flag = true;
        }
        if (slot != before) texture_flag = true;
    }
    bool any_unset = false;
    for (const TextureSlotRow& row : kTextureSlots) any_unset |= !(material.*row.member);
    // With all the slots filled there is nothing to add, so the button, its drop target and its
    // menu are left out.
    if (!any_unset) return;
    // Without images the submenus would be empty, so the button is greyed out and its hover text
    // tells the user what to do first.
    bool disabled = context.images.empty();
    ImGui::BeginDisabled(disabled);
    if (ImGui::Button("+ Texture map")) ImGui::OpenPopup("texture map");
    ImGui::EndDisabled();
    probe_item("+ Texture map");
    if (disabled && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("Import images into the project first");
    if (std::optional<std::string> dropped = asset_drop_target(AssetKind::Image)) {
        // A drop on the button fills the first empty slot in table order: with base color set and
        // normal empty, the image becomes the normal map. The break keeps one drop from filling
        // several slots.
        for (const TextureSlotRow& row : kTextureSlots) {
            if (material.*row.member) continue;
            material.*row.member = *dropped;
            texture_flag = true;
            break;
        }
    }
    // OpenPopup and BeginPopup must run under the same ID stack for the names to match, so an ID
    // pushed round only one of them would keep the menu from opening.
    if (ImGui::BeginPopup("texture map")) {
        texture_map_menu(material, context, texture_flag);
        ImGui::EndPopup();
    }
}

// Draws the table of switches and edits the object's bools in place through each row's accessor.
void rendering_flags(Object& object, ComponentInspectorContext& context, bool& changed, bool& texture_flag) {
    for (const RenderingFlag& row : kRenderingFlags) {
        if (field_checkbox(context_field(context, row.label, row.path, row.tooltip), *row.member(object))) {
            changed = true;
            if (row.raises_texture_flag) texture_flag = true;
        }
    }
}

// Entries must follow the numeric order of the enum, because enum_options turns the index into the
// value. The shorter array below is indexed by the same value and needs the same order and length.
constexpr const char* kUvModeOptions[] = {"Auto (mesh UVs / primitive projection)", "Box (object meters)",
                                          "World (world meters)", "Spherical (meters)"};
constexpr const char* kUvModeShown[] = {"Auto", "Box", "World", "Spherical"};
// The index is the stored culling value here too, so these two arrays have to be extended
// together.
constexpr const char* kCullingOptions[] = {"Camera only (back faces still shadow and reflect)",
                                           "All rays (light passes through back faces)"};
constexpr const char* kCullingShown[] = {"Cull back faces: camera only", "Cull back faces: all rays"};

template <typename Enum, size_t N>
void enum_options(Enum& value, const char* const (&labels)[N], ComponentInspectorContext& context,
                  std::string_view path, bool& changed) {
    // N is deduced from the label array, so the number of labels decides how many enum values can
    // be chosen.
    for (size_t i = 0; i < N; ++i) {
        Enum option = static_cast<Enum>(i);
        // The lambda captures the loop's option by reference, which is sound because choice_entry
        // calls it before returning.
        changed |= choice_entry(labels[i], value == option, &context.recorder, path, [&] { value = option; });
    }
}

// Edits the water optics in place. material.water decides whether these rows are shown, so
// material_block's advanced section reaches them only while the water box is ticked.
void water_rows(Material& material, ComponentInspectorContext& context, bool& changed) {
    WaterOptics& water = material.water_optics;
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Water bed");
    ImGui::SameLine();
    changed |= color_field_with_mark("/material/water_optics/bed_color", water.bed_color,
                                     context_differs(context, "/material/water_optics/bed_color"));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Absorption RGB / meter");
    static constexpr const char* kAbsorption[] = {"/material/water_optics/absorption/0",
                                                  "/material/water_optics/absorption/1",
                                                  "/material/water_optics/absorption/2"};
    for (size_t i = 0; i < 3; ++i) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(52.0f);
        // The label is empty, so the path serves as the widget's identity and keeps the three
        // channel drags apart.
        changed |= field_drag(context_field(context, {}, kAbsorption[i]), water.absorption[i], 0.01f,
                              FloatRange{0.0f, 100.0f});
    }
    // The presence box shows mixed whenever the depth differs.
    bool has_depth = water.depth.has_value();
    // The box works on a local bool because the presence of the depth is not a stored flag; the
    // branch below turns the new state into a value or an empty optional.
    if (field_checkbox(context_field(context, "Fixed water depth", "/material/water_optics/depth"),
                       has_depth)) {
        if (has_depth)
            water.depth = kFixedWaterDepth;
        else
            water.depth.reset();
        changed = true;
    }
    // Tested after the box, so ticking it shows the drag in the same pass, starting at 0.04 m. The
    // drag shares the box's path, which means both look mixed together.
    if (water.depth)
        changed |= field_drag(context_field(context, "##depth", "/material/water_optics/depth"), *water.depth,
                              0.01f, FloatRange{0.0f, 1000.0f}, {}, " m");
    changed |= field_checkbox(
        context_field(
            context, "Traced depth (bed geometry, path tracing)", "/material/water_optics/traced_depth",
            "Measure the optical depth along the refracted view ray to the submerged geometry, whose "
            "albedo then replaces the bed colour"),
        water.traced_depth);
    // The rows below belong to traced depth and are hidden without it; their stored values are
    // kept, so ticking the box again brings them back.
    if (!water.traced_depth) return;
    changed |= field_drag(context_field(context, "##trace range", "/material/water_optics/trace_range",
                                        "Longest traced underwater path"),
                          water.trace_range, 0.1f, FloatRange{0.1f, 1000.0f}, "Range ", " m");
    changed |= field_drag(context_field(context, "##foam width", "/material/water_optics/shore_foam/width",
                                        "Bed depth at which foam has faded out; 0 disables foam"),
                          water.shore_foam.width, 0.01f, FloatRange{0.0f, 100.0f}, "Shore foam width ", " m");
    changed |= field_slider(
        context_field(context, "Shore foam intensity", "/material/water_optics/shore_foam/intensity"),
        water.shore_foam.intensity, {0.0f, 1.0f});
}

// A presence box whose mixed state shows only while the part is absent here.
bool presence_checkbox(ComponentInspectorContext& context, const char* label, const char* path,
                       const char* tooltip, bool present) {
    // ImGui toggles this copy and the result is thrown away. The caller flips the part according
    // to its real state, so only the returned click matters.
    bool value = present;
    Field f = context_field(context, label, path, tooltip);
    // Without a recorder differs() is false. An entity that has the part therefore shows a plain
    // tick even if others lack it, and a click removes the part; an entity without it shows the
    // mixed state, and a click adds it.
    if (present) f.recorder = nullptr;
    return field_checkbox(f, value);
}

// Shown only while the material is not water. Ticking the water box hides these rows but does not
// clear a thin glass already stored.
void thin_glass_rows(Material& material, ComponentInspectorContext& context, bool& changed) {
    if (presence_checkbox(
            context, "Thin glass (transmits, path tracing)", "/material/thin_glass",
            "A thin dielectric sheet such as window glass: Fresnel splits light into a reflection and a "
            "straight, tinted transmission",
            material.thin_glass.has_value())) {
        // Decided by the optional itself rather than by the box. Removing the part discards its
        // values, so adding it again starts from new_thin_glass.
        if (material.thin_glass)
            material.thin_glass.reset();
        else
            material.thin_glass = new_thin_glass();
        changed = true;
    }
    // Read again after the toggle: the reference below is valid only while the optional holds a
    // value, and a part just added shows its rows at once.
    if (!material.thin_glass) return;
    ThinGlass& glass = *material.thin_glass;
    changed |=
        field_slider(context_field(context, "Glass transmission", "/material/thin_glass/transmission",
                                   "Glass fraction of the surface; the remainder is the opaque material"),
                     glass.transmission, {0.0f, 1.0f});
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Glass tint");
    ImGui::SameLine();
    changed |= color_field_with_mark("/material/thin_glass/tint", glass.tint,
                                     context_differs(context, "/material/thin_glass/tint"));
    changed |= field_slider(context_field(context, "Glass IOR", "/material/thin_glass/ior",
                                          "Index of refraction, used only for the Fresnel reflectance"),
                            glass.ior, {1.0f, 3.0f});
}

// An entity either is a decal or receives decals, and the rows follow from that: with a decal its
// projection settings are shown, without one only the layers it receives.
void decal_rows(Object& object, ComponentInspectorContext& context, bool& changed) {
    // The box is offered only when the shown entity is a cube and the whole selection agrees on
    // the primitive. A decal stored on another primitive still gets its rows below, but no box to
    // remove it.
    if (object.primitive == PrimitiveKind::Cube && !context_differs(context, "/primitive")) {
        if (presence_checkbox(
                context, "Projected decal volume (projects along -Y)", "/decal",
                "The unit cube is the projection volume; decal entities are never traced, rasterized "
                "or collided with",
                object.decal.has_value())) {
            set_decal_present(object, !object.decal);
            changed = true;
        }
    }
    // Checked after the box, so switching the decal off leads straight to the receiver row and
    // never on to the dereference below.
    if (!object.decal) {
        changed |= inspector_labeled_row("Receives decal layers", object.decal_layers,
                                         context_differs(context, "/decal_layers"));
        return;
    }
    // Taken only now, since the toggle above may have created or destroyed the decal.
    Decal& decal = *object.decal;
    changed |=
        field_drag_i32(context_field(context, "##priority", "/decal/priority",
                                     "Higher priorities draw over lower ones; ties follow entity order"),
                       decal.priority, 0.25f, -1000, 1000, "Priority ");
    changed |=
        inspector_labeled_row("Affects layers", decal.layers, context_differs(context, "/decal/layers"));
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(display_text("Angle fade \u00B0").c_str());
    tooltip_on_hover(
        "Angle between surface normal and the projection axis: full strength up to the first value, "
        "fading to none at the second");
    // Each angle limits the other: with 30 and 60 stored, the first cannot be dragged above 60 and
    // the second cannot go below 30. Both ranges are read before either drag is drawn.
    FloatRange start = decal_fade_start_range(decal), end = decal_fade_end_range(decal);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60.0f);
    changed |=
        field_drag(context_field(context, {}, "/decal/angle_fade/0"), decal.angle_fade[0], 1.0f, start);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(60.0f);
    changed |= field_drag(context_field(context, {}, "/decal/angle_fade/1"), decal.angle_fade[1], 1.0f, end);
    changed |=
        field_slider(context_field(context, "Depth fade", "/decal/depth_fade",
                                   "Fraction of the half-depth over which the decal fades toward its top and "
                                   "bottom faces"),
                     decal.depth_fade, {0.0f, 1.0f});
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Atlas UV rect");
    tooltip_on_hover("Atlas rectangle in the decal's maps: UV offset XY and size ZW");
    static constexpr const char* kRect[] = {"/decal/uv_rect/0", "/decal/uv_rect/1", "/decal/uv_rect/2",
                                            "/decal/uv_rect/3"};
    // The first two components are offsets and may be negative; the last two are sizes, whose
    // lower bound of 0.001 keeps an edit from making the rectangle empty or mirrored.
    for (size_t i = 0; i < 4; ++i) {
        ImGui::SameLine();
        ImGui::SetNextItemWidth(48.0f);
        FloatRange range = i < 2 ? FloatRange{-16.0f, 16.0f} : FloatRange{0.001f, 16.0f};
        changed |= field_drag(context_field(context, {}, kRect[i]), decal.uv_rect[i], 0.01f, range);
    }
    // The three boxes choose separately which of the surface's properties the decal affects, so
    // any combination is possible, including none.
    changed |= field_checkbox(context_field(context, "Albedo", "/decal/albedo"), decal.albedo);
    ImGui::SameLine();
    changed |= field_checkbox(context_field(context, "Normal", "/decal/normal"), decal.normal);
    ImGui::SameLine();
    changed |= field_checkbox(
        context_field(context, "Roughness/metal", "/decal/roughness",
                      "Blend roughness and metallic (scalars \u00D7 metallic-roughness map G/B)"),
        decal.roughness);
}

}  // namespace

// Holds the less common settings, from texture mapping down to read-only notes. all_mesh changes
// the wording of the scale row and admits the rows that make sense only for meshes.
void advanced_material_section(Object& object, ComponentInspectorContext& context, bool all_mesh,
                               bool& changed) {
    Material& material = object.material;
    colored_label("Mapping", kDim);
    changed |= field_slider(
        context_field(context, all_mesh ? "UV scale" : "Texture repeats / m", "/material/texture_scale",
                      "Repeats per meter, independent of object scale; a UV multiplier for meshes "
                      "in Auto mapping"),
        material.texture_scale, {0.05f, 4.0f});
    // The preview uses the short names and the popup the long ones. The stored mode is used as an
    // index without a check, so it has to be one of the listed values.
    combo_box(
        "Texture mapping",
        context_differs(context, "/material/uv_mode") ? kDiffers
                                                      : kUvModeShown[static_cast<size_t>(material.uv_mode)],
        0.0f, [&] { enum_options(material.uv_mode, kUvModeOptions, context, "/material/uv_mode", changed); });
    changed |= field_checkbox(
        context_field(context, "Blend irregular texture tiles", "/material/texture_blend",
                      "Blend offset samples to hide repetition on irregular surfaces. Keep off "
                      "for masonry and atlases."),
        material.texture_blend);
    changed |= field_slider(
        context_field(context, "Surface weathering", "/material/texture_variation",
                      "Strength of broad, continuous color and roughness variation (0 disables it)"),
        material.texture_variation, {0.0f, 1.0f});
    colored_label("Surface", kDim);
    changed |= field_checkbox(
        context_field(context, "Double sided", "/material/double_sided",
                      "Never cull back faces of this mesh. Analytic cubes and spheres are always "
                      "closed."),
        material.double_sided);
    // Culling has no effect on a double-sided surface, so the choice is hidden for one; the stored
    // culling mode is left alone and returns when the box is cleared.
    if (all_mesh && !material.double_sided) {
        ImGui::PushID("culling");
        combo_box("##culling",
                  context_differs(context, "/material/back_face_culling")
                      ? kDiffers
                      : kCullingShown[static_cast<size_t>(material.back_face_culling)],
                  240.0f, [&] {
                      enum_options(material.back_face_culling, kCullingOptions, context,
                                   "/material/back_face_culling", changed);
                  });
        ImGui::PopID();
    }
    changed |= field_checkbox(context_field(context, "Unlit", "/material/unlit"), material.unlit);
    changed |= field_slider(context_field(context, "Alpha cutoff (0 = opaque)", "/material/alpha_cutoff"),
                            material.alpha_cutoff, {0.0f, 1.0f});
    changed |=
        field_slider(context_field(context, "Opacity", "/material/opacity"), material.opacity, {0.0f, 1.0f});
    changed |= field_checkbox(
        context_field(
            context, "Stochastic opacity (blend coverage)", "/material/stochastic_opacity",
            "Blend coverage (albedo alpha \u00D7 opacity \u00D7 vertex alpha) stochastically instead of as a "
            "hard cutout: each ray passes with probability 1 - coverage. Path tracing converges; raster "
            "dithers."),
        material.stochastic_opacity);
    // Offered only when a mesh can have partial coverage. It reads the cutoff and the stochastic
    // switch after their rows have run, so raising the cutoff from 0 reveals it in the same pass.
    if (all_mesh && (material.alpha_cutoff > 0.0f || material.stochastic_opacity))
        changed |= field_checkbox(
            context_field(
                context, "Shadow proxy (opaque cells for shadow rays)", "/material/shadow_proxy",
                "With hardware ray tracing, shadow rays test a fully opaque proxy of the card (grid cells "
                "whose mean coverage passes the cutoff) instead of the coverage"),
            material.shadow_proxy);
    changed |=
        field_checkbox(context_field(context, "Independent hero textures", "/material/hero_texture",
                                     "One independent hero image per map type, outside the shared arrays"),
                       material.hero_texture);
    changed |=
        field_checkbox(context_field(context, "Water surface", "/material/water",
                                     "A reflective water surface with animated normals and an approximate "
                                     "shallow bed"),
                       material.water);
    // Water and thin glass exclude each other in the interface only; nothing is reset when the
    // choice changes.
    if (material.water)
        water_rows(material, context, changed);
    else
        thin_glass_rows(material, context, changed);
    // The blend depth is the one layering value that can be edited here. The number of layers and
    // the kind of weights are shown as text.
    if (material.layers) {
        colored_label(
            fmt::format("\nLayering: {} blended layers ({} weights; edit layers via MCP or the scene file)",
                        material.layers->layers.size(),
                        material.layers->weights == LayerWeights::Splat ? "Splat" : "VertexColor"),
            kDim);
        changed |= field_slider(
            context_field(
                context, "Height blend depth", "/material/layers/blend_depth",
                "Height-based blending: transition depth in height-map units. Zero blends weights linearly; "
                "0.05\u20130.2 makes the higher layer win with a short transition"),
            material.layers->blend_depth, {0.0f, 1.0f});
    }
    decal_rows(object, context, changed);
    if (!object.instances.empty())
        colored_label(fmt::format("{} additional instance placements", object.instances.size()), kDim);
    // The mesh line describes one model part, so it is left out when several entities are
    // selected.
    if (context.selection_kind == kOneEntity && object.mesh)
        colored_label(fmt::format("{} \u00B7 part {} \u00B7 {} triangles", object.mesh->path,
                                  object.mesh->part, object.mesh->triangles),
                      kDim);
    // The line is prepared by the caller and passed in through the context; an empty optional
    // means there is nothing to show.
    if (context.lod_summary) {
        colored_label(*context.lod_summary, kDim);
        tooltip_on_hover(
            "Triangles per level, with each level's geometric error in part units. The renderer picks a "
            "level per object from its projected error (Preferences, Mesh levels of detail); regenerate "
            "with `zerel-cli lods`.");
    }
}

// Entry point for the whole block. The caller clears both flags beforehand if it wants to know
// about this pass alone, since they are only ever raised here.
void material_block(Object& object, ComponentInspectorContext& context, bool shared_mesh, bool& changed,
                    bool& texture_flag) {
    Material& material = object.material;
    ImGui::Dummy(ImVec2(0.0f, 4.0f));
    ImGui::Separator();
    section_heading("MATERIAL");
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted("Base color");
    ImGui::SameLine();
    changed |=
        color_field_with_mark("/material/color", material.color, context_differs(context, "/material/color"));
    ImGui::SameLine();
    ImGui::TextUnformatted("Emissive");
    ImGui::SameLine();
    changed |= color_field_with_mark("/material/emissive_color", material.emissive_color,
                                     context_differs(context, "/material/emissive_color"));
    tooltip_on_hover("Emitted colour, added to the emissive map");
    // Drawing a slider can itself be an edit: a stored roughness of 0 is raised to 0.04 and sets
    // changed, unless the selection differs there.
    for (const ScalarRow& row : kScalars)
        changed |= field_slider(context_field(context, row.label, row.path), material.*row.member, row.range);
    texture_slots(material, context, texture_flag);
    // texture_slots raises only texture_flag, so a texture edit is passed on to changed here.
    // rendering_flags runs later but sets changed itself.
    changed |= texture_flag;
    // Runs after the slots, so a strength slider appears as soon as its map is set and vanishes
    // when it is cleared. The strength value stays stored meanwhile.
    for (const ScalarRow& row : kStrengths)
        if (material.*row.shown_with)
            changed |=
                field_slider(context_field(context, row.label, row.path), material.*row.member, row.range);
    bool advanced = ImGui::CollapsingHeader("Advanced material");
    probe_item("Advanced material");
    // A closed header skips its rows entirely, so the values inside are neither edited nor brought
    // into their ranges until the section is opened.
    if (advanced) advanced_material_section(object, context, shared_mesh, changed);
    bool rendering = ImGui::CollapsingHeader("Rendering");
    probe_item("Rendering");
    if (rendering) rendering_flags(object, context, changed, texture_flag);
}

}  // namespace zerel::editor
