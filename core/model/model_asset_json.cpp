// The model asset records as field tables of the record engine.
#include "core/model/model_asset_json.h"

namespace zerel {

// PENDING: the record engine.
Result<ModelAsset> read_model_asset_json(std::span<const uint8_t>) { return Error("pending record engine"); }
Result<BinaryHeader> read_binary_header_json(std::span<const uint8_t>) {
    return Error("pending record engine");
}
std::string write_model_asset_json(const ModelAsset&) { return {}; }
std::string write_binary_header_json(const BinaryHeader&) { return {}; }

}  // namespace zerel
