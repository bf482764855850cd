// Search text over ICU: the White_Space property and the root locale's full
// lower-case mapping.
#include "editor/edit/search_text.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace zerel {

namespace {

// Cuts search text into words and lower-cases it for comparison. The splitter returns views into
// the caller's text, which must outlive them, while the lower-casing functions return new strings.
// Plain ASCII is lower-cased byte by byte; other text goes from UTF-8 to UTF-16, through ICU's
// mapping, and back.
bool is_ascii(std::string_view text) {
    // Without the cast, a byte above 0x7F would be negative where char is signed and would pass
    // the test.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::vector<std::string_view> split_at_unicode_whitespace(std::string_view text) {
    std::vector<std::string_view> pieces;
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto size = static_cast<int32_t>(text.size());
    int32_t start = -1;
    for (int32_t i = 0; i < size;) {
        const int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, size, c);
        // U8_NEXT yields a negative value for a malformed sequence, which counts as text here and
        // stays in its piece.
        const bool space = c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE);
        if (space && start >= 0) {
            pieces.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
            start = -1;
        } else if (!space && start < 0) {
            start = at;
        }
    }
    if (start >= 0) pieces.push_back(text.substr(static_cast<size_t>(start)));
    return pieces;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string unicode_lower(std::string_view text) {
    if (is_ascii(text)) return ascii_lower(text);
    UErrorCode status = U_ZERO_ERROR;
    int32_t utf16_size = 0;
    const auto size = static_cast<int32_t>(text.size());
    // Measures only: with no buffer, ICU reports an overflow in status along with the needed
    // length. The reset before the next call is needed because ICU functions return at once when
    // status already holds a failure.
    u_strFromUTF8WithSub(nullptr, 0, &utf16_size, text.data(), size, 0xFFFD, nullptr, &status);
    std::u16string utf16(static_cast<size_t>(utf16_size), u'\0');
    status = U_ZERO_ERROR;
    u_strFromUTF8WithSub(utf16.data(), utf16_size, nullptr, text.data(), size, 0xFFFD, nullptr, &status);
    // Full mappings can grow a string (U+0130 becomes two characters).
    std::u16string lower(utf16.size() * 3 + 1, u'\0');
    status = U_ZERO_ERROR;
    const int32_t lower_size = u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), utf16.data(),
                                            static_cast<int32_t>(utf16.size()), "", &status);
    lower.resize(static_cast<size_t>(std::max(lower_size, 0)));
    // One UTF-16 unit needs at most three UTF-8 bytes, and a surrogate pair needs four for its two
    // units. "É" is one unit, so three bytes are reserved, two are written and the rest is cut
    // off.
    std::string out(lower.size() * 3, '\0');
    int32_t out_size = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &out_size, lower.data(),
                static_cast<int32_t>(lower.size()), &status);
    out.resize(static_cast<size_t>(out_size));
    return out;
}

}  // namespace zerel
