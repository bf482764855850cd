// Effect asset text through the record engine and the effect tables.
#include "core/effects/effect_asset_text.h"

#include "core/effects/effect_tables.h"
#include "core/records/record_json.h"

namespace zerel {

Result<EffectAsset> read_effect_asset_text(std::string_view text) {
    return read_record_text<EffectAsset>(text);
}

Result<EffectAsset> read_effect_asset(std::string_view bytes) {
    return read_record_bytes<EffectAsset>(bytes);
}

std::string write_effect_asset(const EffectAsset& asset) {
    std::string out;
    JsonWriter writer(out, JsonLayout::kPretty);
    write_record(writer, asset);
    return out;
}

}  // namespace zerel
