// Effect asset text: the readers of ".zerelfx" documents held as text or as
// bytes (the bytes road also checks UTF-8; keys, defaults and messages are the
// same), and the only writer of effect text.
#pragma once

#include <string>
#include <string_view>

#include "core/effects/effect_asset.h"
#include "core/result.h"

namespace zerel {

Result<EffectAsset> read_effect_asset_text(std::string_view text);
Result<EffectAsset> read_effect_asset(std::string_view bytes);

// Every key of every record in record order, absent options as null, two
// spaces per level; the text ends with the closing brace, without a line feed.
std::string write_effect_asset(const EffectAsset& asset);

}  // namespace zerel
