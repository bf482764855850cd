// The tables of the rig records. Every field is written, optional indices as
// null; in the array form every position must be filled, null for none.
#include "core/model/model_asset_json.h"
#include "core/records/record_json.h"

namespace zerel {

namespace {

// Optional indices: none when the key is absent, but an array holds them.
constexpr Presence kInArray = Presence::RequiredInArray;

// Four joint slots of one vertex: positions in the skin's joint list.
struct JointSlots {
    using Value = std::array<uint16_t, 4>;
    // Asks for each element before reading it, so a short array is refused with the length found:
    // two slots stop the loop at i = 2 and the message gets 2. Entries read before a failure stay
    // in `out`. Only the form is checked here; whether a slot lies inside the skin's joint list is
    // left to valid_vertex_skinning, which has the joint count at hand.
    static Status read(RecordSource& source, Value& out) {
        constexpr std::string_view kExpected = "an array of length 4";
        ZEREL_TRY(source.begin_sequence(kExpected));
        for (std::size_t i = 0; i < out.size(); ++i) {
            bool more = ZEREL_TRY(source.next_element());
            if (!more) return source.error_here(invalid_length_message(i, kExpected));
            ZEREL_TRY(U16::read(source, out[i]));
        }
        return source.end_sequence();
    }
    // Writes all four slots, those with zero weight included, because read accepts no shorter
    // array.
    static void write(RecordSink& sink, const Value& value) {
        sink.begin_array();
        for (uint16_t slot : value) sink.unsigned_integer(slot);
        sink.end_array();
    }
};

// The rig's quaternions and matrices are math types, named as such in messages
// ("a sequence of 16 f32values" has no blank before "values").
template <size_t N>
struct MathFloats {
    using Value = std::array<float, N>;
    static Status read(RecordSource& source, Value& out) {
        // Only 4 and 16 have a matching text; another N would be announced as a sequence of 4.
        constexpr std::string_view kExpected =
            N == 16 ? "a sequence of 16 f32values" : "a sequence of 4 f32 values";
        // The floats land directly in the array's own storage, so N has to be both the expected
        // length and the room behind the pointer.
        return read_float_array(source, out.data(), N, kExpected);
    }
    static void write(RecordSink& sink, const Value& value) { write_float_array(sink, value.data(), N); }
};
using Quaternion = MathFloats<4>;
using Matrix16 = MathFloats<16>;

}  // namespace

// The tag argument only selects the overload. Each of these tables is a function-local static:
// built once on the first call, even with several threads calling, and valid for later callers by
// reference.
const RecordTable<RigNode>& record_table(TableOf<RigNode>) {
    static const RecordTable<RigNode> table{
        "RigNode",
        UnlistedKeys::Skip,
        field("name", &RigNode::name, kRequired),
        field<Optional<Usize>>("parent", &RigNode::parent, kInArray),
        field("translation", &RigNode::translation, kRequired),
        field<Quaternion>("rotation", &RigNode::rotation, kRequired),
        field("scale", &RigNode::scale, kRequired),
    };
    return table;
}

const RecordTable<Skin>& record_table(TableOf<Skin>) {
    // The two lists are read independently of each other; valid_skin later demands equal lengths.
    static const RecordTable<Skin> table{
        "Skin",
        UnlistedKeys::Skip,
        field<List<Usize>>("joints", &Skin::joints, kRequired),
        field<List<Matrix16>>("inverse_bind", &Skin::inverse_bind, kRequired),
    };
    return table;
}

// An unskinned part still carries "joints" and "weights", as empty lists; validate_part_rig
// refuses entries there when "skin" is none.
const RecordTable<PartRig>& record_table(TableOf<PartRig>) {
    static const RecordTable<PartRig> table{
        "PartRig",
        UnlistedKeys::Skip,
        field<Usize>("node", &PartRig::node, kRequired),
        field<Optional<Usize>>("skin", &PartRig::skin, kInArray),
        field<Matrix16>("bind_world", &PartRig::bind_world, kRequired),
        field<List<JointSlots>>("joints", &PartRig::joints, kRequired),
        field("weights", &PartRig::weights, kRequired),
    };
    return table;
}

const RecordTable<AnimationTrack>& record_table(TableOf<AnimationTrack>) {
    // Each value has four floats whatever the property is, and nothing here relates the number of
    // values to the number of times; valid_track does that.
    static const RecordTable<AnimationTrack> table{
        "AnimationTrack",
        UnlistedKeys::Skip,
        field<Usize>("node", &AnimationTrack::node, kRequired),
        field("property", &AnimationTrack::property, kRequired),
        field("interpolation", &AnimationTrack::interpolation, kRequired),
        field("times", &AnimationTrack::times, kRequired),
        field("values", &AnimationTrack::values, kRequired),
    };
    return table;
}

const RecordTable<AnimationClip>& record_table(TableOf<AnimationClip>) {
    static const RecordTable<AnimationClip> table{
        "AnimationClip",
        UnlistedKeys::Skip,
        field("name", &AnimationClip::name, kRequired),
        field("duration", &AnimationClip::duration, kRequired),
        field("tracks", &AnimationClip::tracks, kRequired),
    };
    return table;
}

// The indices between these lists (parents, joints, skins, track nodes) are read as plain numbers,
// so a rig that was read successfully can still point outside them until validate_model_rig has
// passed it.
const RecordTable<ModelRig>& record_table(TableOf<ModelRig>) {
    static const RecordTable<ModelRig> table{
        "ModelRig",
        UnlistedKeys::Skip,
        field("nodes", &ModelRig::nodes, kRequired),
        field("skins", &ModelRig::skins, kRequired),
        field("parts", &ModelRig::parts, kRequired),
        field("clips", &ModelRig::clips, kRequired),
    };
    return table;
}

}  // namespace zerel
