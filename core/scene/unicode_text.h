// Unicode classes over UTF-8 text, as names and separators are judged: white
// space at the ends of a name, letters and digits of any script.
#pragma once

#include <string>
#include <string_view>

namespace zerel {

// `text` without Unicode white space at either end.
std::string_view trim_unicode_whitespace(std::string_view text);

// Each character that is neither a letter or digit of any script nor `keep`
// becomes `replacement`; bytes that are not UTF-8 count as such characters.
std::string replace_non_alphanumeric(std::string_view text, char keep, char replacement);

}  // namespace zerel
