// Names a generated Rust module or type may not take.
#include "core/rust_names.h"

#include <algorithm>
#include <array>

namespace zerel {

namespace {

constexpr std::array<std::string_view, 51> kKeywords = {
    "Self",     "abstract", "as",     "async",   "await",    "become", "box",    "break", "const",
    "continue", "crate",    "do",     "dyn",     "else",     "enum",   "extern", "false", "final",
    "fn",       "for",      "gen",    "if",      "impl",     "in",     "let",    "loop",  "macro",
    "match",    "mod",      "move",   "mut",     "override", "priv",   "pub",    "ref",   "return",
    "self",     "static",   "struct", "super",   "trait",    "true",   "try",    "type",  "typeof",
    "unsafe",   "unsized",  "use",    "virtual", "where",    "while"};

// A module of these names at the crate root hides the crate of that name
// from every `use` of it, or meets the `keys` module the template's lib.rs
// imports; `main` becomes cargo's program target.
constexpr std::array<std::string_view, 8> kTakenModules = {
    "alloc", "core", "keys", "main", "proc_macro", "std", "zerel_game", "zerel_procgen"};

}  // namespace

bool is_rust_keyword(std::string_view word) {
    return std::find(kKeywords.begin(), kKeywords.end(), word) != kKeywords.end();
}

bool is_unusable_rust_module_name(std::string_view name) {
    return is_rust_keyword(name) ||
           std::find(kTakenModules.begin(), kTakenModules.end(), name) != kTakenModules.end();
}

}  // namespace zerel
