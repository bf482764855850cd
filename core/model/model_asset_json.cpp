// The tables of the model asset records and of the binary container's header
// records. The two families differ only where the header holds counts.
#include "core/model/model_asset_json.h"

#include "core/records/record_json.h"

namespace zerel {

namespace {
std::string_view as_text(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}
}  // namespace

// All five fields are required, so a vertex that leaves one out is refused instead of taking the
// struct's default. Their order is also that of the floats in memory.
const RecordTable<MeshVertex>& record_table(TableOf<MeshVertex>) {
    static const RecordTable<MeshVertex> table{
        "MeshVertex",
        UnlistedKeys::Skip,
        field("position", &MeshVertex::position, kRequired),
        field("normal", &MeshVertex::normal, kRequired),
        field("uv", &MeshVertex::uv, kRequired),
        field("tangent", &MeshVertex::tangent, kRequired),
        field("color", &MeshVertex::color, kRequired),
    };
    return table;
}

const RecordTable<MeshStandIn>& record_table(TableOf<MeshStandIn>) {
    // A depth of zero (or -0) is left out of the JSON form. `normal` stands
    // before the required `source`, so an array form holds it (null for none);
    // a short array names the position of `source`.
    static const RecordTable<MeshStandIn> table{
        "MeshStandIn",
        UnlistedKeys::Skip,
        field("vertices", &MeshStandIn::vertices, kRequired),
        field("albedo", &MeshStandIn::albedo, kRequired),
        field("normal", &MeshStandIn::normal, kDefaulted, kOmitDefault),
        field("source", &MeshStandIn::source, kRequired),
        field("depth", &MeshStandIn::depth, kDefaulted, kOmitDefault),
    };
    return table;
}

const RecordTable<MeshLod>& record_table(TableOf<MeshLod>) {
    static const RecordTable<MeshLod> table{
        "MeshLod",
        UnlistedKeys::Skip,
        field("indices", &MeshLod::indices, kRequired),
        field("error", &MeshLod::error, kRequired),
        field("standin", &MeshLod::standin, kDefaulted, kOmitDefault),
    };
    return table;
}

// An empty list of levels is left out when written, and a missing one reads as empty.
const RecordTable<MeshPart>& record_table(TableOf<MeshPart>) {
    static const RecordTable<MeshPart> table{
        "MeshPart",
        UnlistedKeys::Skip,
        field("name", &MeshPart::name, kRequired),
        field("vertices", &MeshPart::vertices, kRequired),
        field("indices", &MeshPart::indices, kRequired),
        field("transform", &MeshPart::transform, kRequired),
        field("material", &MeshPart::material, kRequired),
        field("lods", &MeshPart::lods, kDefaulted, kOmitDefault),
    };
    return table;
}

// The version must be present, but the table sets no bound on its number.
const RecordTable<ModelAsset>& record_table(TableOf<ModelAsset>) {
    static const RecordTable<ModelAsset> table{
        "ModelAsset",
        UnlistedKeys::Skip,
        field("version", &ModelAsset::version, kRequired),
        field("name", &ModelAsset::name, kRequired),
        field("parts", &ModelAsset::parts, kRequired),
        field("rig", &ModelAsset::rig, kDefaulted, kOmitDefault),
    };
    return table;
}

// The vertices entry is a count here, where MeshStandIn has the list itself. A header without a
// depth still reads, as zero.
const RecordTable<BinaryStandIn>& record_table(TableOf<BinaryStandIn>) {
    // Unlike the JSON form, the header always carries the depth.
    static const RecordTable<BinaryStandIn> table{
        "BinaryStandIn",
        UnlistedKeys::Skip,
        field("vertices", &BinaryStandIn::vertices, kRequired),
        field("albedo", &BinaryStandIn::albedo, kRequired),
        field("normal", &BinaryStandIn::normal, kDefaulted, kOmitDefault),
        field("source", &BinaryStandIn::source, kRequired),
        field("depth", &BinaryStandIn::depth, kDefaulted),
    };
    return table;
}

const RecordTable<BinaryLod>& record_table(TableOf<BinaryLod>) {
    static const RecordTable<BinaryLod> table{
        "BinaryLod",
        UnlistedKeys::Skip,
        field("indices", &BinaryLod::indices, kRequired),
        field("error", &BinaryLod::error, kRequired),
        field("standin", &BinaryLod::standin, kDefaulted, kOmitDefault),
    };
    return table;
}

// The table takes any count the fields can hold; check_header_counts bounds them before the
// payload is inflated.
const RecordTable<BinaryPart>& record_table(TableOf<BinaryPart>) {
    static const RecordTable<BinaryPart> table{
        "BinaryPart",
        UnlistedKeys::Skip,
        field("name", &BinaryPart::name, kRequired),
        field("vertices", &BinaryPart::vertices, kRequired),
        field("indices", &BinaryPart::indices, kRequired),
        field("transform", &BinaryPart::transform, kRequired),
        field("material", &BinaryPart::material, kRequired),
        field("lods", &BinaryPart::lods, kDefaulted, kOmitDefault),
    };
    return table;
}

// There is no version key, since the fixed header carries that number; decode_container sets the
// asset's version itself.
const RecordTable<BinaryHeader>& record_table(TableOf<BinaryHeader>) {
    static const RecordTable<BinaryHeader> table{
        "BinaryHeader",
        UnlistedKeys::Skip,
        field("name", &BinaryHeader::name, kRequired),
        field("parts", &BinaryHeader::parts, kRequired),
        field("rig", &BinaryHeader::rig, kDefaulted, kOmitDefault),
    };
    return table;
}

// as_text only views the bytes, so they must stay in place during the read.
Result<ModelAsset> read_model_asset_json(std::span<const uint8_t> bytes) {
    return read_record_bytes<ModelAsset>(as_text(bytes));
}

// The caller passes the header record's bytes without the payload behind them, because the input
// must be one JSON value.
Result<BinaryHeader> read_binary_header_json(std::span<const uint8_t> bytes) {
    return read_record_bytes<BinaryHeader>(as_text(bytes));
}

std::string write_model_asset_json(const ModelAsset& asset) { return record_to_compact_text(asset); }

std::string write_binary_header_json(const BinaryHeader& header) { return record_to_compact_text(header); }

}  // namespace zerel
