// The script files of a new project, as fixed text: the Rust package
// (Cargo.toml, Cargo.lock, lib.rs, first_person.rs) and the C# project with
// its first-person controller. Callers substitute names; the editor later
// edits lib.rs in place and relies on its `match name` in `create_updater`.
#pragma once

#include <string_view>

namespace zerel {

// Holds `name = "sandbox-rust-game"` and the SDK path
// "../../../crates/zerel-game" (quotes included) for substitution.
extern const std::string_view kCargoTomlTemplate;
extern const std::string_view kLibRsTemplate;
extern const std::string_view kFirstPersonRsTemplate;
extern const std::string_view kCsharpProjectTemplate;
extern const std::string_view kFirstPersonCsTemplate;

// The package line the templates hold, replaced by the project's own.
inline constexpr std::string_view kTemplatePackageLine = R"(name = "sandbox-rust-game")";
inline constexpr std::string_view kTemplateSdkPath = R"("../../../crates/zerel-game")";

}  // namespace zerel
