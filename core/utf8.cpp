// UTF-8 validation and lossy decoding.
#include "core/utf8.h"

#include <cstdint>

namespace zerel {

// Walks bytes one UTF-8 sequence at a time: validation stops at the first bad sequence, while
// lossy decoding replaces it and goes on. The lead byte sets how many continuation bytes follow,
// and narrower limits on the first of them rule out code points that the lead byte alone would let
// through. The caller must pass an offset inside the string.
size_t utf8_sequence_length(std::string_view s, size_t i, size_t& bad) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(s[k]); };
    uint8_t lead = byte(i);
    bad = 1;
    if (lead < 0x80) return 1;
    size_t need = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        need = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        need = 2;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        need = 3;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    for (size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size()) return 0;
        uint8_t b = byte(i + k);
        uint8_t lo = k == 1 ? low : 0x80, hi = k == 1 ? high : 0xBF;
        if (b < lo || b > hi) return 0;
        // Counts the bytes accepted so far: E2 82 41 fails at 41 with `bad` at 2, so 41 is then
        // read on its own.
        bad = k + 1;
    }
    return need + 1;
}

bool is_valid_utf8(std::string_view bytes) { return !first_invalid_utf8(bytes); }

std::optional<size_t> first_invalid_utf8(std::string_view bytes) {
    size_t bad = 0;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = utf8_sequence_length(bytes, i, bad);
        if (n == 0) return i;
        i += n;
    }
    return std::nullopt;
}

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    size_t bad = 0;
    for (size_t i = 0; i < bytes.size();) {
        size_t n = utf8_sequence_length(bytes, i, bad);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // `bad` is at least 1, so the loop moves on even at a stray byte.
            i += bad;
        } else {
            out.append(bytes.substr(i, n));
            i += n;
        }
    }
    return out;
}

}  // namespace zerel
