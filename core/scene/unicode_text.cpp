// Unicode classes from ICU: the White_Space property, and letters and digits
// as the Alphabetic property and the number categories.
#include "core/scene/unicode_text.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

namespace zerel {

namespace {

struct Decoded {
    UChar32 c;     // negative for bytes that are not UTF-8
    int32_t next;  // offset after the character
};

Decoded decode_at(std::string_view text, int32_t offset) {
    UChar32 c = 0;
    int32_t i = offset;
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    return {c, i};
}

bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

bool is_alphanumeric(UChar32 c) {
    if (c < 0) return false;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string_view trim_unicode_whitespace(std::string_view text) {
    const auto size = static_cast<int32_t>(text.size());
    int32_t begin = 0;
    while (begin < size) {
        const Decoded d = decode_at(text, begin);
        if (!is_white_space(d.c)) break;
        begin = d.next;
    }
    // Walk forward remembering where the last non-space character ends.
    int32_t end = begin;
    for (int32_t i = begin; i < size;) {
        const Decoded d = decode_at(text, i);
        if (!is_white_space(d.c)) end = d.next;
        i = d.next;
    }
    return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string replace_non_alphanumeric(std::string_view text, char keep, char replacement) {
    std::string out;
    out.reserve(text.size());
    const auto size = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < size;) {
        const Decoded d = decode_at(text, i);
        if (d.c == static_cast<UChar32>(static_cast<unsigned char>(keep)) || is_alphanumeric(d.c)) {
            out.append(text.substr(static_cast<size_t>(i), static_cast<size_t>(d.next - i)));
        } else {
            out.push_back(replacement);
        }
        i = d.next;
    }
    return out;
}

}  // namespace zerel
