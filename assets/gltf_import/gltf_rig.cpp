// The rig of a glTF model: every document node as a rig node, skins with
// their inverse bind matrices, the part rigs of the walk and the animations
// as clips of key frames kept as authored.
#include <algorithm>
#include <cmath>

#include "assets/gltf_import/gltf_accessor.h"
#include "assets/gltf_import/gltf_walk.h"
#include "core/math/quat.h"

namespace zerel {

namespace {

// The error text in import_gltf_rig spells this number out, so the two have to change together.
constexpr std::size_t kMaxRigNodes = 4096;

// Makes one track per channel, except for morph weights, which are skipped with a warning. The
// position a is used only to name an unnamed animation, so the first one becomes "Clip 0".
Result<AnimationClip> import_clip(const tinygltf::Model& model, const tinygltf::Animation& animation,
                                  std::size_t a, ImportContext& context) {
    AnimationClip clip;
    clip.name = animation.name.empty() ? fmt::format("Clip {}", a) : animation.name;
    for (const tinygltf::AnimationChannel& channel : animation.channels) {
        if (channel.target_path == "weights") {
            add_import_warning(context, "Morph-weight animation is not imported.");
            continue;
        }
        AnimationTrack track;
        track.node = static_cast<uint64_t>(channel.target_node);
        if (channel.target_path == "translation")
            track.property = TrackProperty::Translation;
        else if (channel.target_path == "rotation")
            track.property = TrackProperty::Rotation;
        else if (channel.target_path == "scale")
            track.property = TrackProperty::Scale;
        else
            return make_error("Animation channel has an unknown target path {}", channel.target_path);
        const tinygltf::AnimationSampler& sampler =
            animation.samplers[static_cast<std::size_t>(channel.sampler)];
        // Any other text, including an empty one, falls through to linear, which is glTF's
        // default.
        if (sampler.interpolation == "STEP")
            track.interpolation = TrackInterpolation::Step;
        else if (sampler.interpolation == "CUBICSPLINE")
            track.interpolation = TrackInterpolation::CubicSpline;
        else
            track.interpolation = TrackInterpolation::Linear;

        const tinygltf::Accessor& input = model.accessors[static_cast<std::size_t>(sampler.input)];
        // The placeholder error sends a wrong component count down the same path as a failed read;
        // its text is replaced by the message below.
        Result<std::vector<float>> times = accessor_components(input) == 1
                                               ? read_accessor_floats(model, sampler.input)
                                               : make_error("wrong type");
        if (!times.ok()) return make_error("Animation has no input times");
        track.times = std::move(*times);
        // The last key stands for the end of the track, and the clip lasts as long as its longest
        // track: ends at 1.5 and 2.0 give 2.0. An empty track, or one ending in NaN, does not
        // alter the duration.
        if (!track.times.empty() && !std::isnan(track.times.back()))
            clip.duration = std::max(clip.duration, track.times.back());

        const tinygltf::Accessor& output = model.accessors[static_cast<std::size_t>(sampler.output)];
        const bool rotation = track.property == TrackProperty::Rotation;
        const uint32_t width = rotation ? 4 : 3;
        if (rotation && output.componentType == TINYGLTF_COMPONENT_TYPE_UNSIGNED_INT)
            return make_error("Rotation keys cannot be stored as unsigned integers");
        // Rotations are read with the Normalized rule whatever the accessor's flag says, because
        // integer quaternion components are always fractions in glTF. Translation and scale follow
        // the flag.
        Result<std::vector<float>> values =
            accessor_components(output) == width
                ? read_accessor_floats(model, sampler.output,
                                       rotation ? IntegerRule::Normalized : IntegerRule::AccessorFlag)
                : make_error("wrong type");
        if (!values.ok()) return make_error("Animation has no output values");
        // Counts vectors, not keys. A CUBICSPLINE sampler stores an in-tangent, a value and an
        // out-tangent per key, so 10 times go with 30 entries, kept in file order.
        track.values.resize(values->size() / width);
        for (std::size_t k = 0; k < track.values.size(); ++k) {
            const float* v = values->data() + k * width;
            track.values[k] = {v[0], v[1], v[2], rotation ? v[3] : 0.0f};
        }
        clip.tracks.push_back(std::move(track));
    }
    return clip;
}

}  // namespace

// A 16-element matrix takes precedence and is split into translation, rotation and scale;
// otherwise the separate properties are copied. A property whose array has another size, as when
// it is absent, keeps the RigNode default.
RigNode rig_node_from_gltf(const tinygltf::Node& node) {
    RigNode rig;
    rig.name = node.name.empty() ? "Node" : node.name;
    if (node.matrix.size() == 16) {
        const Mat4 m = gltf_local_matrix(node);
        rig.translation = {m.columns[3].x, m.columns[3].y, m.columns[3].z};
        Mat3 block;
        for (int c = 0; c < 3; ++c) block.columns[c] = m.columns[c].xyz();
        // A rotation cannot hold a mirror, so a negative determinant is moved into the z scale.
        // For columns (-2,0,0), (0,2,0), (0,0,2) the scale is (2,2,-2), and the divided columns
        // (-1,0,0), (0,1,0), (0,0,-1) are a half turn about y.
        float det3 = dot(block.columns[0], cross(block.columns[1], block.columns[2]));
        const Vec3 scale{length(block.columns[0]), length(block.columns[1]),
                         length(block.columns[2]) * (det3 < 0.0f ? -1.0f : 1.0f)};
        for (int c = 0; c < 3; ++c) block.columns[c] = block.columns[c] / scale[c];
        const Quat q = quat_from_rotation_matrix(block);
        rig.rotation = {q.x, q.y, q.z, q.w};
        rig.scale = {scale.x, scale.y, scale.z};
        return rig;
    }
    if (node.translation.size() == 3)
        rig.translation = {static_cast<float>(node.translation[0]), static_cast<float>(node.translation[1]),
                           static_cast<float>(node.translation[2])};
    // glTF orders a quaternion x, y, z, w, the same order the matrix branch writes.
    if (node.rotation.size() == 4)
        rig.rotation = {static_cast<float>(node.rotation[0]), static_cast<float>(node.rotation[1]),
                        static_cast<float>(node.rotation[2]), static_cast<float>(node.rotation[3])};
    if (node.scale.size() == 3)
        rig.scale = {static_cast<float>(node.scale[0]), static_cast<float>(node.scale[1]),
                     static_cast<float>(node.scale[2])};
    return rig;
}

// Rig nodes keep the order of the document's nodes, so the node numbers in skins, tracks and part
// rigs are valid without translation. Dropping or reordering a node here would break all of them.
Result<ModelRig> import_gltf_rig(const tinygltf::Model& model, std::vector<PartRig> part_rigs,
                                 ImportContext& context) {
    if (model.nodes.size() > kMaxRigNodes) return make_error("Rig exceeds 4096 nodes");
    ModelRig rig;
    for (const tinygltf::Node& node : model.nodes) rig.nodes.push_back(rig_node_from_gltf(node));
    // Parents need a second pass because a child may stand before its parent in the array. A child
    // listed twice, even by the same node, is refused, since a rig node has room for one parent.
    for (std::size_t i = 0; i < model.nodes.size(); ++i)
        for (const int child : model.nodes[i].children) {
            RigNode& node = rig.nodes[static_cast<std::size_t>(child)];
            if (node.parent) return make_error("glTF node has multiple parents");
            node.parent = i;
        }
    for (const tinygltf::Skin& source : model.skins) {
        Skin skin;
        for (const int joint : source.joints) skin.joints.push_back(static_cast<uint64_t>(joint));
        // Starts out as a failure so that a missing accessor, a wrong type and an unreadable one
        // all reach the identity branch below.
        Result<std::vector<float>> matrices = make_error("none");
        if (source.inverseBindMatrices >= 0 &&
            accessor_components(model.accessors[static_cast<std::size_t>(source.inverseBindMatrices)]) == 16)
            matrices = read_accessor_floats(model, source.inverseBindMatrices);
        if (matrices.ok()) {
            skin.inverse_bind.resize(matrices->size() / 16);
            for (std::size_t j = 0; j < skin.inverse_bind.size(); ++j)
                std::copy_n(matrices->data() + j * 16, 16, skin.inverse_bind[j].begin());
        } else {
            // One identity matrix per joint, which is what glTF prescribes when a skin gives no
            // inverse bind matrices. Elements 0, 5, 10 and 15 are the diagonal.
            Matrix4 identity{};
            identity[0] = identity[5] = identity[10] = identity[15] = 1.0f;
            skin.inverse_bind.assign(skin.joints.size(), identity);
        }
        rig.skins.push_back(std::move(skin));
    }
    rig.parts = std::move(part_rigs);
    for (std::size_t a = 0; a < model.animations.size(); ++a) {
        AnimationClip clip = ZEREL_TRY(import_clip(model, model.animations[a], a, context));
        rig.clips.push_back(std::move(clip));
    }
    return rig;
}

}  // namespace zerel
