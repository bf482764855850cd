// Fuzzes the model asset decoder. Container inputs get their checksum fixed
// first, so mutations reach the header and payload checks behind it; what
// decodes must encode and decode again to the same asset.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/model/deflate.h"
#include "core/model/model_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace zerel;
    std::vector<uint8_t> input(data, data + size);
    if (is_model_container(input) && input.size() >= kModelContainerHeaderSize) {
        uint32_t crc = crc32_ieee(std::span(input).subspan(kModelContainerHeaderSize));
        for (int i = 0; i < 4; ++i) input[32 + i] = static_cast<uint8_t>(crc >> (8 * i));
    }
    Result<ModelAsset> decoded = decode_model_asset(std::span<const uint8_t>(input));
    if (!decoded.ok()) return 0;
    for (bool binary : {true, false}) {
        Result<std::vector<uint8_t>> encoded = encode_model_asset(*decoded, binary);
        if (!encoded.ok()) __builtin_trap();
        Result<ModelAsset> again = decode_model_asset(std::span<const uint8_t>(*encoded));
        if (!again.ok() || !(*again == *decoded)) __builtin_trap();
    }
    return 0;
}
