// The script highlighter's tokeniser.
#include "editor/ui/project/highlighter.h"

#include <algorithm>

namespace zerel::editor {

namespace {

// Scans script text from front to back and cuts it into classified byte ranges. The main loop
// picks a branch from the current byte and the one after it, finds where that token ends, and
// passes the range to Tokens, which clamps it and merges it with an equal neighbour. Each round
// starts where the last ended, so the ranges cover the whole text without gaps. Branch order
// matters: comments, strings and raw strings are tried before identifiers, and keywords before
// calls and type names. Unterminated comments and strings run to the end of the text.
constexpr std::string_view kCsharpKeywords[] = {
    "abstract",  "as",       "async",  "await",  "base",      "bool",     "break",    "byte",    "case",
    "catch",     "char",     "class",  "const",  "continue",  "default",  "delegate", "do",      "double",
    "else",      "enum",     "event",  "false",  "finally",   "fixed",    "float",    "for",     "foreach",
    "get",       "if",       "in",     "int",    "interface", "internal", "is",       "lock",    "long",
    "namespace", "new",      "null",   "object", "out",       "override", "params",   "private", "protected",
    "public",    "readonly", "record", "ref",    "return",    "sealed",   "set",      "short",   "sizeof",
    "static",    "string",   "struct", "switch", "this",      "throw",    "true",     "try",     "typeof",
    "uint",      "ulong",    "using",  "var",    "virtual",   "void",     "while",    "yield"};

constexpr std::string_view kRustKeywords[] = {
    "as",     "async", "await", "break", "const",  "continue", "crate", "dyn",  "else",   "enum",
    "extern", "false", "fn",    "for",   "if",     "impl",     "in",    "let",  "loop",   "match",
    "mod",    "move",  "mut",   "pub",   "ref",    "return",   "self",  "Self", "static", "struct",
    "super",  "trait", "true",  "type",  "unsafe", "use",      "where", "while"};

// Digits count too, which lets the number branch use this test for suffixes and hex digits;
// callers check the first character themselves.
bool is_ident(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Length from the lead byte alone: 0xC3 gives 2 and 0xE2 gives 3. ASCII and stray continuation
// bytes give 1, so the scan still moves on.
size_t utf8_length(unsigned char lead) {
    if (lead >= 0xF0) return 4;
    if (lead >= 0xE0) return 3;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Any language other than C# is looked up in the Rust list; plain text returns from
// tokenize_script before reaching this.
bool is_keyword(std::string_view word, HighlightLanguage language) {
    if (language == HighlightLanguage::CSharp)
        return std::find(std::begin(kCsharpKeywords), std::end(kCsharpKeywords), word) !=
               std::end(kCsharpKeywords);
    return std::find(std::begin(kRustKeywords), std::end(kRustKeywords), word) != std::end(kRustKeywords);
}

// Holds a view of the text, which must outlive it; the spans are byte offsets and stay usable
// afterwards.
class Tokens {
public:
    explicit Tokens(std::string_view text) : text_(text) {}

    // Reading past the end gives a zero byte, so lookahead needs no bounds check and loops that
    // wait for a certain character stop there.
    char at(size_t i) const { return i < text_.size() ? text_[i] : '\0'; }
    size_t size() const { return text_.size(); }
    std::string_view text() const { return text_; }

    void add(size_t start, size_t end, TokenClass token) {
        end = std::min(end, text_.size());
        if (end <= start) return;
        // Touching spans of one class become one: Plain [3,4) followed by Plain [4,5) is stored as
        // [3,5).
        if (!spans_.empty() && spans_.back().token == token && spans_.back().end == start) {
            spans_.back().end = end;
            return;
        }
        spans_.push_back({start, end, token});
    }
    // The end (exclusive) after the first `needle` found from `from`, or the text's end.
    size_t through(size_t from, std::string_view needle) const {
        size_t found = text_.find(needle, from);
        return found == std::string_view::npos ? text_.size() : found + needle.size();
    }
    // Moves the spans out, so it is called once, as the last step.
    std::vector<Span> take() { return std::move(spans_); }

private:
    std::string_view text_;
    std::vector<Span> spans_;
};

// From just after an opening quote: through the closing one.
size_t string_end(const Tokens& t, size_t i, bool verbatim) {
    while (i < t.size()) {
        char c = t.at(i);
        // The escaped character is skipped with its backslash, so \" does not close the string.
        // The jump may pass the end; the loop then stops and the text's size is returned.
        if (!verbatim && c == '\\') {
            i += 2;
            continue;
        }
        if (c == '"') {
            // In a verbatim string a doubled quote is a literal quote: @"a""b" is one token.
            if (verbatim && t.at(i + 1) == '"') {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return t.size();
}

// Rust raw string at `i` ("r", hashes, quote): its end, or none when not one.
std::optional<size_t> raw_string_end(const Tokens& t, size_t i) {
    size_t j = i + 1, hashes = 0;
    while (t.at(j) == '#') ++j, ++hashes;
    // Without a quote after the hashes it is an ordinary identifier, such as r or the start of
    // r#type.
    if (t.at(j) != '"') return std::nullopt;
    // The closing mark needs as many hashes as the opening: r#"a"b"# has one, so the quote after a
    // does not end it.
    std::string closing = "\"" + std::string(hashes, '#');
    return t.through(j + 1, closing);
}

}  // namespace

std::vector<Span> tokenize_script(std::string_view text, HighlightLanguage language) {
    Tokens t(text);
    if (language == HighlightLanguage::Plain) {
        t.add(0, text.size(), TokenClass::Plain);
        return t.take();
    }
    const bool rust = language == HighlightLanguage::Rust;
    size_t i = 0;
    while (i < text.size()) {
        const char c = t.at(i), next = t.at(i + 1);
        size_t end;
        TokenClass token = TokenClass::Plain;
        if (c == '/' && next == '/') {
            // The line feed stays outside the comment and becomes Plain in the next round.
            size_t feed = text.find('\n', i);
            end = feed == std::string_view::npos ? text.size() : feed;
            token = TokenClass::Comment;
        } else if (c == '/' && next == '*') {
            end = t.through(i + 2, "*/");
            token = TokenClass::Comment;
        } else if (c == '"') {
            end = string_end(t, i + 1, false);
            token = TokenClass::StringLiteral;
        } else if (!rust && (c == '$' || c == '@') && next == '"') {
            end = string_end(t, i + 2, c == '@');
            token = TokenClass::StringLiteral;
        } else if (rust && c == 'r' && raw_string_end(t, i)) {
            end = *raw_string_end(t, i);
            token = TokenClass::StringLiteral;
        } else if (c == '\'') {
            // Index just past one whole character, where a closing quote would stand: i + 2 for
            // 'a', i + 3 for a two-byte letter.
            size_t after = i + 1 + (next ? utf8_length(static_cast<unsigned char>(next)) : 1);
            if (next == '\\') {
                // Starts past the backslash and the character it escapes, so '\'' ends at its last
                // quote.
                size_t close = text.find('\'', std::min(i + 3, text.size()));
                end = close == std::string_view::npos ? text.size() : close + 1;
                token = TokenClass::StringLiteral;
            } else if (next && t.at(after) == '\'') {
                end = after + 1;
                token = TokenClass::StringLiteral;
            } else {
                // No closing quote follows, so this is read as a Rust lifetime such as 'a,
                // coloured like a keyword; in C# it stays Plain.
                end = i + 1;
                while (end < text.size() && is_ident(t.at(end))) ++end;
                token = rust ? TokenClass::Keyword : TokenClass::Plain;
            }
        } else if (is_digit(c)) {
            end = i + 1;
            // A dot belongs to the number only before a digit: 1.5 is one token, while 0..10 stops
            // after the 0.
            while (end < text.size() &&
                   (is_ident(t.at(end)) || (t.at(end) == '.' && is_digit(t.at(end + 1)))))
                ++end;
            token = TokenClass::NumberLiteral;
        } else if (is_ident(c)) {
            end = i + 1;
            while (end < text.size() && is_ident(t.at(end))) ++end;
            size_t look = end;
            while (t.at(look) == ' ') ++look;
            // Tested first so that "if (" stays a keyword and is not taken for a call.
            if (is_keyword(text.substr(i, end - i), language)) {
                token = TokenClass::Keyword;
            } else if (rust && t.at(look) == '!' && t.at(look + 1) != '=') {
                // The token includes the exclamation mark, as in println!; the test for = keeps a
                // != b from looking like a macro.
                end = look + 1;
                token = TokenClass::AttributeOrMacro;
            } else if (t.at(look) == '(') {
                // A call wins over the capital-letter rule below, so Vector3(1) is coloured as a
                // function.
                token = TokenClass::FunctionName;
            } else if (c >= 'A' && c <= 'Z') {
                token = TokenClass::TypeName;
            }
        } else if (rust && c == '#' && next == '[') {
            end = t.through(i + 2, "]");
            token = TokenClass::AttributeOrMacro;
        } else {
            end = i + utf8_length(static_cast<unsigned char>(c));
        }
        // At least one byte is consumed each round, so the loop ends, and a character cut off at
        // the end of the text cannot push the range past it.
        end = std::min(std::max(end, i + 1), text.size());
        t.add(i, end, token);
        i = end;
    }
    return t.take();
}

std::array<uint8_t, 3> token_colour(TokenClass token) {
    switch (token) {
        case TokenClass::Keyword:
            return {0xC6, 0x92, 0xE9};
        case TokenClass::TypeName:
            return {0xE5, 0xC0, 0x7B};
        case TokenClass::FunctionName:
            return {0x70, 0xB2, 0xF0};
        case TokenClass::AttributeOrMacro:
            return {0x56, 0xBE, 0xC8};
        case TokenClass::StringLiteral:
            return {0x98, 0xCD, 0x79};
        case TokenClass::NumberLiteral:
            return {0xDE, 0xA0, 0x66};
        case TokenClass::Comment:
            return {0x70, 0x78, 0x8A};
        case TokenClass::Plain:
            break;
    }
    return {222, 225, 235};
}

}  // namespace zerel::editor
