// Shapes painted over the viewport's frame.
#include "editor/ui/viewport/viewport_paint.h"

#include <cfloat>
#include <cmath>
#include <string>

#include "core/scene/transform_math.h"
#include "editor/command/argument_readers.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/viewport/selection_rules.h"
#include "editor/ui/viewport/view_geometry.h"

namespace zerel::editor {

namespace {

// Draws the overlays on the viewport image through an ImGui draw list, where later shapes cover
// earlier ones. World points go through one projection that yields nothing for points behind the
// camera, and each shape then decides whether to drop a segment or the whole path. What is
// hovered, active or dragged arrives as arguments; nothing is hit-tested or remembered here. Text
// uses ImGui's current font, so these functions need an ImGui frame in progress.
constexpr ImU32 kAxisColours[3] = {IM_COL32(240, 105, 124, 255), IM_COL32(113, 218, 171, 255),
                                   IM_COL32(105, 162, 250, 255)};
constexpr ImU32 kHighlight = IM_COL32(255, 222, 90, 255);
constexpr ImU32 kNeutral = IM_COL32(220, 220, 220, 255);

ImVec2 to_im(Vec2 v) { return {v.x, v.y}; }

// The colour at 35 %: alpha 89.
ImU32 faded(ImU32 colour) { return (colour & 0x00FFFFFFu) | (89u << IM_COL32_A_SHIFT); }

std::optional<Vec2> project(const GizmoFrame& view, Vec3 p) {
    return project_to_screen(view.view_projection, view.rect, p);
}

bool highlighted(std::optional<GizmoPart> active, GizmoPartKind kind, int axis) {
    return active && active->kind == kind && active->axis == axis;
}

// Both ends of the text are passed, so the view needs no terminating null.
void text_at(ImDrawList& draw, float size, ImVec2 at, ImU32 colour, std::string_view text) {
    draw.AddText(ImGui::GetFont(), size, at, colour, text.data(), text.data() + text.size());
}

// Projects the eight corners once and draws only edges with both ends in front of the camera. A
// box partly behind it loses whole edges; they are not clipped.
void box_edges(ImDrawList& draw, const GizmoFrame& view, const Mat4& m, const Aabb& box, ImU32 colour) {
    std::optional<Vec2> corners[8];
    for (int i = 0; i < 8; ++i) {
        // Bits 0, 1 and 2 of i choose the maximum for x, y and z: corner 5 is max x, min y, max z.
        const Vec3 local{i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                         i & 4 ? box.max.z : box.min.z};
        corners[i] = project(view, transform_point(m, local));
    }
    // The two corners of a pair differ in one bit, so each edge follows one local axis: four along
    // x, four along y, then four along z.
    constexpr int kEdges[12][2] = {{0, 1}, {2, 3}, {4, 5}, {6, 7}, {0, 2}, {1, 3},
                                   {4, 6}, {5, 7}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : kEdges)
        if (corners[edge[0]] && corners[edge[1]])
            draw.AddLine(to_im(*corners[edge[0]]), to_im(*corners[edge[1]]), colour, 1.5f);
}

void world_polyline(ImDrawList& draw, const GizmoFrame& view, const Mat4& m, std::span<const Vec3> points,
                    bool closed) {
    if (points.size() < 2) return;
    std::vector<ImVec2> screen;
    for (Vec3 p : points) {
        const std::optional<Vec2> s = project(view, transform_point(m, p));
        if (!s) return;  // a path crossing behind the camera is not drawn at all
        screen.push_back(to_im(*s));
    }
    draw.AddPolyline(screen.data(), static_cast<int>(screen.size()), kAccent, closed ? ImDrawFlags_Closed : 0,
                     1.5f);
}

// The fallback serves both a missing parameter and a value that json_number cannot turn into a
// number.
float number(const JsonMap& params, std::string_view name, float fallback) {
    const JsonValue* value = params.find(name);
    return value ? static_cast<float>(json_number(*value).value_or(fallback)) : fallback;
}

}  // namespace

// Paints the handles of the current tool around the projected pivot, then the drag's readout on
// top. With no subject, or with the pivot behind the camera, nothing is painted, not even the
// readout.
void paint_gizmo(ImDrawList& draw, const GizmoFrame& frame, GizmoTool tool, std::optional<GizmoPart> active,
                 const GizmoDrag* drag, std::optional<Vec2> pointer) {
    if (frame.subject == GizmoSubject::None) return;
    const std::optional<Vec2> pivot = project(frame, frame.pivot);
    if (!pivot) return;
    // During a drag the dragged part stays highlighted, whatever part the caller passed as active.
    if (drag) active = GizmoPart{drag->kind, drag->axis, {}};
    switch (tool) {
        case GizmoTool::Move:
            for (int i = 0; i < 3; ++i) {
                const std::optional<std::array<Vec2, 4>> quad = gizmo_plane_quad(frame, i);
                if (!quad) continue;
                // Only the fill shows the highlight; the outline below keeps the axis colour, so
                // the plane can still be told apart.
                const ImU32 fill = highlighted(active, GizmoPartKind::Plane, i) ? IM_COL32(255, 222, 90, 120)
                                                                                : faded(kAxisColours[i]);
                draw.AddQuadFilled(to_im((*quad)[0]), to_im((*quad)[1]), to_im((*quad)[2]), to_im((*quad)[3]),
                                   fill);
                draw.AddQuad(to_im((*quad)[0]), to_im((*quad)[1]), to_im((*quad)[2]), to_im((*quad)[3]),
                             kAxisColours[i], 1.0f);
            }
            for (int i = 0; i < 3; ++i) {
                const std::optional<Vec2> end = gizmo_axis_end(frame, *pivot, i);
                if (!end) continue;
                const ImU32 colour =
                    highlighted(active, GizmoPartKind::Axis, i) ? kHighlight : kAxisColours[i];
                draw.AddLine(to_im(*pivot), to_im(*end), colour, 2.5f);
                // Unit direction of the axis on screen. It divides by the length, so the end must
                // not coincide with the pivot.
                const Vec2 along = (*end - *pivot) * (1.0f / distance(*end, *pivot));
                // The direction turned by a right angle: (1, 0) gives (0, 1). The arrowhead's base
                // is 10 points wide at the line's end and its tip lies 12 points beyond.
                const Vec2 across{-along.y, along.x};
                draw.AddTriangleFilled(to_im(*end + along * 12.0f), to_im(*end + across * 5.0f),
                                       to_im(*end - across * 5.0f), colour);
            }
            break;
        case GizmoTool::Rotate:
            for (int i = 0; i < 3; ++i) {
                // The player spawn gets only the ring of axis 1, y, as its facing is a single yaw
                // angle.
                if (frame.subject == GizmoSubject::PlayerSpawn && i != 1) continue;
                const ImU32 colour =
                    highlighted(active, GizmoPartKind::Ring, i) ? kHighlight : kAxisColours[i];
                const std::array<Vec3, 65> ring = gizmo_ring_points(frame, i);
                // The 65 points make 64 segments, so s + 1 stays in range. A segment with an end
                // behind the camera is dropped alone and the rest of the ring remains.
                for (size_t s = 0; s < 64; ++s) {
                    const std::optional<Vec2> a = project(frame, ring[s]), b = project(frame, ring[s + 1]);
                    if (!a || !b) continue;
                    const Vec3 mid = (ring[s] + ring[s + 1]) * 0.5f;
                    // A segment is near when its midpoint lies on the eye's side of the pivot, or
                    // exactly level with it. The far half is drawn thin and faded, which shows how
                    // the ring is tilted.
                    const bool near = dot(mid - frame.pivot, frame.eye - frame.pivot) >= 0.0f;
                    draw.AddLine(to_im(*a), to_im(*b), near ? colour : faded(colour), near ? 2.5f : 1.0f);
                }
            }
            break;
        case GizmoTool::Scale:
            for (int i = 0; i < 3; ++i) {
                const std::optional<Vec2> end = gizmo_axis_end(frame, *pivot, i);
                if (!end) continue;
                const ImU32 colour =
                    highlighted(active, GizmoPartKind::ScaleAxis, i) ? kHighlight : kAxisColours[i];
                draw.AddLine(to_im(*pivot), to_im(*end), colour, 2.5f);
                draw.AddRectFilled(ImVec2(end->x - 5, end->y - 5), ImVec2(end->x + 5, end->y + 5), colour,
                                   1.0f);
            }
            // Painted after the axis lines so that the centre square covers the point where they
            // meet.
            draw.AddRectFilled(ImVec2(pivot->x - 5.5f, pivot->y - 5.5f),
                               ImVec2(pivot->x + 5.5f, pivot->y + 5.5f),
                               highlighted(active, GizmoPartKind::ScaleUniform, 0) ? kHighlight : kNeutral);
            break;
    }
    if (drag && !drag->readout.empty()) {
        // The readout sits beside the pointer, or beside the pivot without one: a pointer at (100,
        // 100) puts the text at (116, 82).
        const Vec2 at = (pointer ? *pointer : *pivot) + Vec2{16, -18};
        const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(12.0f, 1e9f, 0.0f, drag->readout.c_str());
        draw.AddRectFilled(ImVec2(at.x - 4, at.y - 4), ImVec2(at.x + size.x + 4, at.y + size.y + 4),
                           IM_COL32(0, 0, 0, 180), 3.0f);
        text_at(draw, 12.0f, to_im(at), IM_COL32_WHITE, drag->readout);
    }
}

// Outlines the object, writes its name at name_at and returns the height of that text. It returns
// none, with nothing drawn, when the id has no object or no world transform.
std::optional<float> paint_hover_outline(ImDrawList& draw, const Scene& scene, const GizmoFrame& view,
                                         uint32_t id, ImVec2 name_at) {
    const Object* object = nullptr;
    for (const Object& candidate : scene.objects)
        if (candidate.id == id) object = &candidate;
    const std::optional<Transform> world = scene.world_transform(id);
    if (!object || !world) return std::nullopt;
    const ImU32 colour = IM_COL32(255, 214, 120, 191);
    const Mat4 m = transform_matrix(*world);
    box_edges(draw, view, m, object_local_box(*object), colour);
    // The bounds are already in world space, hence the identity matrix. The first box turns with
    // the object, while this one stays aligned to the world axes.
    if (!object->instances.empty())
        box_edges(draw, view, Mat4::identity(), object_world_bounds(*object, m), colour);
    text_at(draw, 11.0f, name_at, kHoverGold, object->name);
    const std::string& name = object->name;
    return ImGui::GetFont()->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, name.data(), name.data() + name.size()).y;
}

// Draws the markers in list order, so a later one covers an earlier one. `hovered` is an index
// into `markers`, not an id, so it must come from the same list.
void paint_markers(ImDrawList& draw, const Scene& scene, const GizmoFrame& view,
                   std::span<const ViewportMarker> markers, std::optional<size_t> hovered,
                   std::span<const uint32_t> selection, ImVec2 name_at) {
    for (size_t i = 0; i < markers.size(); ++i) {
        const ViewportMarker& marker = markers[i];
        MarkerStyle style;
        std::string name;
        if (marker.id == kPlayerSpawnMarker) {
            // A marker can outlive what it stands for; without its spawn, or without its object
            // further down, it is skipped.
            if (!scene.player_spawn) continue;
            style = spawn_marker_style();
            name = "Player spawn";
            const float yaw = scene.player_spawn->yaw;
            // Yaw 0 faces -z, so the tip lies at the position plus (0, 0, -0.8); a yaw of a
            // quarter turn moves it to (-0.8, 0, 0).
            const Vec3 ahead =
                scene.player_spawn->position + Vec3{-std::sin(yaw), 0.0f, -std::cos(yaw)} * 0.8f;
            if (const std::optional<Vec2> tip = project(view, ahead)) {
                const ImU32 colour = IM_COL32(113, 218, 171, 255);
                draw.AddLine(to_im(marker.point), to_im(*tip), colour, 2.0f);
                const Vec2 back = marker.point - *tip;
                // The arrow's two barbs: the vector from the tip back to the marker, turned 36
                // degrees to either side and cut to a quarter. A shaft 40 points long gets barbs
                // of 10.
                for (float angle : {0.6283185f, -0.6283185f}) {
                    const float c = std::cos(angle), s = std::sin(angle);
                    const Vec2 stroke{back.x * c - back.y * s, back.x * s + back.y * c};
                    draw.AddLine(to_im(*tip), to_im(*tip + stroke * 0.25f), colour, 2.0f);
                }
            }
        } else {
            const Object* object = nullptr;
            for (const Object& candidate : scene.objects)
                if (candidate.id == marker.id) object = &candidate;
            if (!object) continue;
            style = marker_style(*object);
            name = object->name;
        }
        const bool selected = std::find(selection.begin(), selection.end(), marker.id) != selection.end();
        const ImU32 colour = IM_COL32(style.r, style.g, style.b, 255);
        draw.AddCircleFilled(to_im(marker.point), 8.0f, IM_COL32(0, 0, 0, 170));
        draw.AddCircle(to_im(marker.point), 8.0f, selected ? IM_COL32_WHITE : colour, 0,
                       selected ? 2.5f : 1.5f);
        // Copied into a string because the measuring call below gets only a start pointer and
        // needs a terminating null.
        const std::string letter(style.letter);
        const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(10.0f, 1e9f, 0.0f, letter.c_str());
        text_at(draw, 10.0f, ImVec2(marker.point.x - size.x * 0.5f, marker.point.y - size.y * 0.5f), colour,
                letter);
        // An empty `hovered` equals no index. A selected marker keeps its white ring and gets
        // neither the gold ring nor the name.
        if (hovered == i && !selected) {
            draw.AddCircle(to_im(marker.point), 11.0f, kHoverGold, 0, 1.5f);
            text_at(draw, 11.0f, name_at, kHoverGold, name);
        }
    }
}

void paint_box_selection(ImDrawList& draw, Vec2 start, Vec2 pointer) {
    // The corners are sorted because the drag may run left or up from its start.
    const ImVec2 min(std::min(start.x, pointer.x), std::min(start.y, pointer.y));
    const ImVec2 max(std::max(start.x, pointer.x), std::max(start.y, pointer.y));
    draw.AddRectFilled(min, max, IM_COL32(166, 139, 250, 31));
    draw.AddRect(min, max, kAccent, 0.0f, 0, 1.0f);
}

// Draws the guide lines of the generator first and its handles last, so the handles stay on top.
// Positions are local to the node and set.world carries them into the scene. Nothing is drawn when
// the node is gone or has no generator.
void paint_generator_guides(ImDrawList& draw, const Scene& scene, const GizmoFrame& view,
                            const GeneratorHandleSet& set, const std::optional<GeneratorHandleHit>& hovered,
                            const std::optional<GeneratorHandleDrag>& dragged,
                            std::optional<size_t> active_point, bool point_editing) {
    const Object* node = nullptr;
    for (const Object& candidate : scene.objects)
        if (candidate.id == set.id) node = &candidate;
    if (!node || !node->generator) return;
    const JsonMap& params = node->generator->params;
    if (node->generator->op == "radial") {
        const float r = number(params, "radius", 0.0f);
        std::vector<Vec3> circle;
        // Starts at (0, 0, r) and reaches (r, 0, 0) at i = 16. The last point does not repeat the
        // first, since the polyline closes itself.
        for (int i = 0; i < 64; ++i) {
            const float t = 6.2831855f * static_cast<float>(i) / 64.0f;
            circle.push_back({std::sin(t) * r, 0.0f, std::cos(t) * r});
        }
        world_polyline(draw, view, set.world, circle, true);
    } else if (node->generator->op == "array" && params.find("count")) {
        const float count = number(params, "count", 0.0f);
        // Count 5 gives n = 4 and a factor of 4 / 4; counts 2, 1 and 0 give 1 / 1, so for whole
        // counts the line ends at the handle. The max below keeps a count of 1 from dividing by
        // zero.
        const float n = count >= 3.0f ? count - 1.0f : 1.0f;
        for (const GeneratorHandle& handle : set.handles)
            if (handle.kind == GeneratorHandleKind::Offset) {
                const Vec3 line[2] = {{0, 0, 0}, handle.position * (n / std::max(count - 1.0f, 1.0f))};
                world_polyline(draw, view, set.world, line, false);
            }
    }
    std::vector<Vec3> corners;
    for (const GeneratorHandle& handle : set.handles)
        if (handle.kind == GeneratorHandleKind::Corner) corners.push_back(handle.position);
    // The corners are joined in handle order, so the set must list them going round the outline.
    if (corners.size() == 4) world_polyline(draw, view, set.world, corners, true);
    const JsonValue* closed = params.find("closed");
    // The kind is checked before the value is read; a missing or non-boolean entry leaves the path
    // open.
    const bool closed_path = closed && closed->kind() == JsonValue::Kind::kBool && closed->as_bool();
    // Neighbouring Point handles with the same param form one path. The loop header has no step: i
    // moves on either in the skip branch or in the inner loop, which stops at the first handle of
    // another path.
    for (size_t i = 0; i < set.handles.size();) {
        if (set.handles[i].kind != GeneratorHandleKind::Point) {
            ++i;
            continue;
        }
        std::vector<Vec3> run;
        const std::string& param = set.handles[i].param;
        for (; i < set.handles.size() && set.handles[i].kind == GeneratorHandleKind::Point &&
               set.handles[i].param == param;
             ++i)
            run.push_back(set.handles[i].position);
        // A flatten run gets no line, only its handles. A footprint is closed whatever `closed`
        // says; other paths follow that parameter.
        if (param != "flatten")
            world_polyline(draw, view, set.world, run, param == "footprint" || closed_path);
    }
    for (const GeneratorHandle& handle : set.handles) {
        const std::optional<Vec2> at = project(view, transform_point(set.world, handle.position));
        if (!at) continue;
        ImU32 fill = kAccent;
        const bool is_hovered = hovered && hovered->handle.same_handle(handle);
        // The drag's identifying fields are packed into a temporary handle so that same_handle can
        // compare them like the hovered one.
        const bool is_dragged =
            dragged &&
            GeneratorHandle{dragged->kind, dragged->corner, dragged->index, dragged->param, {}}.same_handle(
                handle);
        // Gold comes before white: an active point that is also hovered or dragged shows gold.
        if (is_hovered || is_dragged)
            fill = kHoverGold;
        else if (handle.kind == GeneratorHandleKind::Point && point_editing && active_point == handle.index)
            fill = IM_COL32_WHITE;
        const float radius = handle.kind == GeneratorHandleKind::Point ? 5.0f : 6.0f;
        draw.AddCircleFilled(to_im(*at), radius, fill);
        draw.AddCircle(to_im(*at), radius, IM_COL32(0, 0, 0, 200), 0, 1.5f);
    }
}

// Shortens the hint by whole entries from the end, so "A  ·  B  ·  C" becomes "A  ·  B" and then
// "A". Only when a single entry is still too wide does fitted_text take over. Each cut removes at
// least the separator, so the loop ends.
std::string fitting_hint(std::string_view text, float width) {
    std::string shown(text);
    constexpr std::string_view kSeparator = "  ·  ";
    while (ImGui::GetFont()->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, shown.c_str()).x > width) {
        const size_t cut = shown.rfind(kSeparator);
        if (cut == std::string::npos) return fitted_text(shown, 11.0f, width);
        shown.erase(cut);
    }
    return shown;
}

void paint_hint_line(ImDrawList& draw, ImVec2 min, ImVec2 max, std::string_view text) {
    // As much room on the right as on the left.
    const std::string owned = fitting_hint(text, max.x - min.x - 2.0f * 14.0f);
    // Without this an empty hint would still leave its small dark backdrop.
    if (owned.empty()) return;
    const ImVec2 size = ImGui::GetFont()->CalcTextSizeA(11.0f, 1e9f, 0.0f, owned.c_str());
    // Anchored to the bottom left: with max.y at 600 and text 11 high, the top of the text is at
    // 574.
    const ImVec2 at(min.x + 14.0f, max.y - 15.0f - size.y);
    draw.AddRectFilled(ImVec2(at.x - 6, at.y - 2), ImVec2(at.x + size.x + 6, at.y + size.y + 2),
                       IM_COL32(0, 0, 0, 140), 4.0f);
    text_at(draw, 11.0f, at, IM_COL32(200, 200, 200, 255), owned);
}

// The two arms cross at c and reach 5 points to each side.
void paint_crosshair(ImDrawList& draw, ImVec2 c) {
    const ImU32 colour = IM_COL32(255, 255, 255, 190);
    draw.AddLine(ImVec2(c.x - 5, c.y), ImVec2(c.x + 5, c.y), colour, 1.5f);
    draw.AddLine(ImVec2(c.x, c.y - 5), ImVec2(c.x, c.y + 5), colour, 1.5f);
}

}  // namespace zerel::editor
