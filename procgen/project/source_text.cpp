// Source text routines of project generators.
#include "procgen/project/source_text.h"

namespace zerel {

// Handles generator source as plain text, raising a first letter for type names and labels and
// cutting out the quoted values the source scan reads.
std::string capitalize_first_letter(std::string_view text) {
    std::string out(text);
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 'a' + 'A');
    return out;
}

std::optional<std::string> quoted_field_value(std::string_view source, std::string_view field) {
    const std::string pattern = std::string(field) + ":";
    const size_t at = source.find(pattern);
    if (at == std::string_view::npos) return std::nullopt;
    const size_t open = source.find('"', at);
    if (open == std::string_view::npos) return std::nullopt;
    const size_t close = source.find('"', open + 1);
    if (close == std::string_view::npos) return std::nullopt;
    // An empty pair of quotes gives an empty string; nullopt means the field or a quote is
    // missing.
    return std::string(source.substr(open + 1, close - open - 1));
}

}  // namespace zerel
