// libFuzzer target for the effect reader: any input ends in an asset or an
// error, never a crash; the text and bytes roads agree; a valid asset (whose
// numbers are all finite, so all have a JSON form) writes and reads back to
// the same asset.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/effects/effect_asset_text.h"
#include "core/effects/effect_validation.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zerel;
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    Result<EffectAsset> text = read_effect_asset_text(input);
    Result<EffectAsset> bytes = read_effect_asset(input);
    // The bytes road refuses only more than the text road (invalid UTF-8).
    if (bytes.ok()) check(text.ok() && *text == *bytes);
    if (!text.ok() || !validate_effect_asset(*text).ok()) return 0;
    // Strings are written as they were read: text that is not UTF-8 goes
    // back through the text road only.
    const std::string written = write_effect_asset(*text);
    Result<EffectAsset> again = bytes.ok() ? read_effect_asset(written) : read_effect_asset_text(written);
    check(again.ok() && *again == *text);
    check(write_effect_asset(*again) == written);
    return 0;
}
