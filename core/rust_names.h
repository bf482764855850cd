// Names a generated Rust module or type may not take: the language's own
// words and the names a crate root already holds.
#pragma once

#include <string_view>

namespace zerel {

// A strict or reserved word of edition 2024 (Self included): no item or
// module may carry it.
bool is_rust_keyword(std::string_view word);

// `mod <name>;` in src/lib.rs would not build: a keyword, a crate the
// project's code names (std, the engine's SDK crates), or src/main.rs, which
// cargo takes for a program of its own.
bool is_unusable_rust_module_name(std::string_view name);

}  // namespace zerel
