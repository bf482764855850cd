// Content hash of a model asset's parts.
#include "procgen/eval/mesh_content_hash.h"

#include <bit>
#include <cstring>
#include <string>

#include "core/hash.h"
#include "core/json/canonical_json.h"
#include "core/json/json_value.h"
#include "core/json/json_writer.h"
#include "core/model/model_asset.h"
#include "core/records/value/text_value.h"
#include "procgen/records/gen_writers.h"

namespace zerel {

// Folds the parts of a model into one running 64-bit hash, each part as a canonical JSON header
// followed by its raw vertex and index bytes. Because the bytes are taken straight from memory,
// the byte order has to be fixed for a hash to mean the same everywhere.
static_assert(std::endian::native == std::endian::little, "vertex bytes are hashed as stored in memory");

namespace {

// Goes through the record's own text writer, so the header holds the values as they would be
// written out.
template <typename Record>
JsonValue written_value(void (*write)(JsonWriter&, const Record&), const Record& record) {
    std::string text;
    JsonWriter writer(text, JsonLayout::kCompact);
    write(writer, record);
    return parse_written_json(text);
}

}  // namespace

// The hash is carried from part to part, so the order of the parts matters. An asset without parts
// gives the FNV offset basis.
uint64_t mesh_content_hash(const ModelAsset& asset) {
    uint64_t hash = kFnv1a64Offset;
    std::string text;
    for (const MeshPart& part : asset.parts) {
        JsonMap header;
        header.insert_or_assign("name", JsonValue(part.name));
        header.insert_or_assign("material", written_value(gen_write_material_text, part.material));
        header.insert_or_assign("transform", written_value(gen_write_transform_text, part.transform));
        text.clear();
        write_canonical_json(JsonValue(std::move(header)), text);
        hash = fnv1a64_update(hash, text);
        hash = fnv1a64_update(hash, std::as_bytes(std::span(part.vertices)));
        hash = fnv1a64_update(hash, std::as_bytes(std::span(part.indices)));
    }
    return hash;
}

}  // namespace zerel
