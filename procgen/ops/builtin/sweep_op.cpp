// The sweep op: a wall, fence, road or pipe swept along a path of points; a
// fence also gets instanced posts at regular distances along the path.
#include <cmath>

#include "procgen/mesh/model_builder.h"
#include "procgen/mesh/swept_geometry.h"
#include "procgen/ops/builtin/builtin_op.h"
#include "procgen/ops/builtin/sweep_posts.h"

namespace zerel {

namespace {

// Sweeps a 2D cross-section along the path into one mesh part, then registers the mesh and returns
// its parts as items. The profile parameter chooses the cross-section. A fence goes further: its
// rails are the swept part, and a second mesh, a single post, is instanced at the transforms that
// fence_post_transforms computes from the same points and closed flag.
constexpr Vec3 kSweepWhite{1.0f, 1.0f, 1.0f};

// X runs across the path and Y upwards. Corners go counterclockwise, the same way round as the
// pipe's ring, so both kinds of outline reach sweep_profile with equal winding.
std::vector<Vec2> rectangle(float x0, float y0, float x1, float y1) {
    return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

class SweepOp final : public BuiltinOp {
public:
    SweepOp() : BuiltinOp("sweep", "Sweep", "A wall, fence, road or pipe along a path of points") {}
    std::vector<ParamSpec> params() const override {
        const std::array<double, 3> start{0.0, 0.0, 0.0};
        const std::array<double, 3> end{6.0, 0.0, 0.0};
        const std::array<std::array<double, 3>, 2> path{start, end};
        const std::array<ParamSpec, 2> surface = colour_and_roughness_params({0.62, 0.6, 0.56}, 0.8);
        return {
            ParamSpec::points("points", "Path", "Path points in node space, meters", path),
            ParamSpec{ParamKind::boolean(), JsonValue(false), "closed", "Closed",
                      "Join the last point to the first"},
            ParamSpec{
                ParamKind::choice({"wall", "fence", "road", "pipe"}), JsonValue("wall"), "profile", "Profile",
                "wall: solid slab; fence: rails and posts; road: flat strip 0.1 m thick; pipe: round tube "
                "centred on the path"},
            ParamSpec{ParamKind::real(0.02, 100.0, 0.01), JsonValue(0.3), "width", "Width",
                      "Wall thickness, road width or pipe diameter, meters"},
            ParamSpec{ParamKind::real(0.05, 100.0, 0.05), JsonValue(2.5), "height", "Height",
                      "Wall or fence height, meters"},
            ParamSpec{ParamKind::real(0.2, 100.0, 0.1), JsonValue(2.0), "post_spacing", "Post spacing",
                      "Fence post distance along the path, meters"},
            ParamSpec{ParamKind::integer(3, 64), JsonValue(12), "segments", "Segments", "Pipe sides"},
            surface[0],
            surface[1],
        };
    }
    Result<OpOutput> evaluate(OpRequest& request, const Params& params) const override;
};

Result<OpOutput> SweepOp::evaluate(OpRequest& request, const Params& params) const {
    const std::vector<Vec3> points = params.points("points");
    if (points.size() < 2) return Error("A sweep needs at least two path points");
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        // The negated comparison also rejects a NaN length. Coinciding neighbours would give a
        // segment without direction, and fence_post_transforms divides by the segment length.
        if (!(length(points[i + 1] - points[i]) > 0.001f)) return Error("Sweep path points must not repeat");
    }
    const JsonValue* closed_value = params.find("closed");
    // Two points are treated as an open path, because closing them would only run back over the
    // same segment.
    const bool closed = closed_value != nullptr && closed_value->kind() == JsonValue::Kind::kBool &&
                        closed_value->as_bool() && points.size() != 2;
    const float w = params.get_float("width");
    const float h = params.get_float("height");
    Material material;
    const Vec3 colour = params.vec3("color");
    material.color = {colour.x, colour.y, colour.z};
    material.roughness = params.get_float("roughness");
    const JsonValue* profile_value = params.find("profile");
    const std::string profile = profile_value != nullptr && profile_value->kind() == JsonValue::Kind::kString
                                    ? profile_value->as_string()
                                    : "";
    const bool fence = profile == "fence";

    ModelBuilder builder;
    // The part name ends up as the item's key and in its display name: a fence gives key "rails"
    // and name "Sweep rails".
    MeshBuilder& part =
        builder.part(fence ? "rails" : profile, material, 1.0f, profile == "pipe" ? 60.0f : 30.0f);
    if (profile == "wall") {
        // The slab stands on the path with half its width on either side.
        sweep_profile(part, points, rectangle(-w / 2.0f, 0.0f, w / 2.0f, h), closed, kSweepWhite);
    } else if (profile == "road") {
        // The strip lies on top of the path; height has no effect here.
        sweep_profile(part, points, rectangle(-w / 2.0f, 0.0f, w / 2.0f, 0.1f), closed, kSweepWhite);
    } else if (profile == "pipe") {
        const int64_t k = params.get_int("segments");
        std::vector<Vec2> ring;
        // Stops before i = k, which would repeat the first point. Twelve segments give steps of 30
        // degrees at radius w / 2.
        for (int64_t i = 0; i < k; ++i) {
            const float theta = static_cast<float>(i) * 6.2831855f / static_cast<float>(k);
            ring.push_back({std::cos(theta) * w / 2.0f, std::sin(theta) * w / 2.0f});
        }
        sweep_profile(part, points, ring, closed, kSweepWhite);
    } else if (fence) {
        // Two rails, each 0.1 high and 0.06 wide, centred at fixed shares of the height: 0.875 and
        // 2.125 for a height of 2.5. The width parameter does not affect them.
        for (const float c : {0.35f * h, 0.85f * h}) {
            sweep_profile(part, points, rectangle(-0.03f, c - 0.05f, 0.03f, c + 0.05f), closed, kSweepWhite);
        }
    }
    ModelAsset asset = ZEREL_TRY(std::move(builder).into_model_asset("Sweep"));
    OpOutput output;
    output.items = ZEREL_TRY(mesh_output_items(request, std::move(asset), "", "Sweep"));
    if (!fence) return output;

    ModelBuilder post_builder;
    // Centred at half height so that the post's foot is at y = 0 and its transform can be the path
    // point itself.
    post_builder.part("post", material, 1.0f, 30.0f)
        .add_box({0.0f, h / 2.0f, 0.0f}, {0.12f, h, 0.12f}, 0.015f, kSweepWhite, Mat4::identity());
    ModelAsset post = ZEREL_TRY(std::move(post_builder).into_model_asset("Fence post"));
    // Computed before the post mesh is registered, so too many posts returns the error without
    // registering that mesh.
    const std::vector<Transform> posts =
        ZEREL_TRY(fence_post_transforms(points, closed, params.get_float("post_spacing")));
    GeneratedMesh mesh = ZEREL_TRY(request.register_mesh(std::move(post)));
    Item item{"posts", mesh_part_object("Fence posts", mesh.path, *mesh.asset, 0), {}};
    item.object.draw_base =
        false;  // the posts are the instances; the base would repeat the first one unturned
    // Each post is written twice, once for the object's instance list and once with its key. Keys
    // count along the path, so another spacing moves them: on a long enough path "p3" stands at 6
    // m for spacing 2 and at 3 m for spacing 1.
    for (size_t i = 0; i < posts.size(); ++i) {
        const Instance instance{
            posts[i].position, posts[i].rotation, posts[i].scale, {1.0f, 1.0f, 1.0f}, 0.0f};
        item.object.instances.push_back(instance);
        item.instances.emplace_back(fmt::format("p{}", i), instance);
    }
    output.items.push_back(std::move(item));
    return output;
}

}  // namespace

// Walks the segments with s as the distance from the current segment's start to the next post. An
// open path with two segments of 5 and spacing 2 gets posts at 0, 2 and 4; s is then 6 - 5 = 1,
// which puts the next at 6 and 8 along the path, and the end post follows at 10.
Result<std::vector<Transform>> fence_post_transforms(std::span<const Vec3> path, bool closed, float spacing) {
    std::vector<Vec3> points(path.begin(), path.end());
    // Repeating the first point turns the closing side into an ordinary segment.
    if (closed && !points.empty()) points.push_back(points.front());
    std::vector<Transform> posts;
    float s = 0.0f;
    float yaw = 0.0f;
    for (size_t i = 0; i + 1 < points.size(); ++i) {
        const Vec3 a = points[i];
        const Vec3 b = points[i + 1];
        const float len = length(b - a);
        const Vec3 d = (b - a) / len;
        // Turns the post's local X axis along the segment: a segment towards +Z gives -90 degrees.
        yaw = std::atan2(-d.z, d.x) * 57.29578f;
        // A post due within 0.0001 of the segment's end is left to the next segment and takes its
        // yaw. On the last segment of an open path this avoids doubling the end post.
        while (s < len - 0.0001f) {
            // The limit also ends the loop when spacing is zero and s never advances.
            if (posts.size() >= kMaxFencePosts) return Error("Too many fence posts; raise post_spacing");
            posts.push_back(Transform{a + d * s, {0.0f, yaw, 0.0f}, {1.0f, 1.0f, 1.0f}});
            s += spacing;
        }
        s -= len;
    }
    if (!closed && !points.empty()) {
        if (posts.size() >= kMaxFencePosts) return Error("Too many fence posts; raise post_spacing");
        // The end post takes the last segment's yaw and may stand closer than the spacing: 7 m at
        // spacing 2 gives 0, 2, 4, 6 and 7. A closed path ends where its first post already
        // stands.
        posts.push_back(Transform{points.back(), {0.0f, yaw, 0.0f}, {1.0f, 1.0f, 1.0f}});
    }
    return posts;
}

const GeneratorOp& sweep_op() {
    static const SweepOp op;
    return op;
}

}  // namespace zerel
