// New gameplay scripts from templates: a C# updater class in Scripts, or a
// Rust updater in RustScripts/src declared in lib.rs and registered in the
// `match name` of `Module::create_updater`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/scene/project_manifest.h"

namespace zerel {

struct CreatedScript {
    std::filesystem::path path;       // the new source file
    std::string key;                  // "Rust.<Name>", or "<Namespace>.<Name>" for C#
    std::optional<std::string> note;  // Rust only: what to register by hand
};

// 1 to 64 bytes, an ASCII capital first, then ASCII letters, digits and "_".
bool is_valid_script_name(std::string_view name);

// The gameplay languages the folder has, C# before Rust.
std::vector<ScriptBackend> script_backends_at(const std::filesystem::path& project_root);

// The text with `"<key>" => Ok(Box::new(<constructor>)),` inserted above the
// catch-all arm of the `match name` in `fn create_updater`; none when there
// is no such place or the key is handled already.
std::optional<std::string> insert_updater_arm(std::string_view text, std::string_view key,
                                              std::string_view constructor);

// Creates the file only when nothing is there yet ("Creating <path>" and the
// system's reason otherwise), then writes the text.
Status create_file_exclusive(const std::filesystem::path& path, std::string_view text);

Result<CreatedScript> create_gameplay_script(const std::filesystem::path& project_root,
                                             ScriptBackend language, std::string_view name);

}  // namespace zerel
