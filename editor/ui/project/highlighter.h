// The script editor's highlighter: one forward pass that splits C# or Rust
// text into coloured spans (keywords, types, functions, attributes and
// macros, strings, numbers, comments). It is no parser and never fails.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "editor/ui/project/panel_rules.h"

namespace zerel::editor {

enum class TokenClass : uint8_t {
    Plain = 0,
    Keyword = 1,
    TypeName = 2,
    FunctionName = 3,
    AttributeOrMacro = 4,
    StringLiteral = 5,
    NumberLiteral = 6,
    Comment = 7,
};

struct Span {
    size_t start = 0;
    size_t end = 0;  // exclusive
    TokenClass token = TokenClass::Plain;
    bool operator==(const Span&) const = default;
};

// Gapless spans in order; neighbours of one class are merged.
std::vector<Span> tokenize_script(std::string_view text, HighlightLanguage language);

// The class's colour as opaque RGB (Plain has none: the text colour).
std::array<uint8_t, 3> token_colour(TokenClass token);

}  // namespace zerel::editor
