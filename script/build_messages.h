// Compiler messages read out of a failed gameplay build's output (cargo's
// "error[...]:" headers with their "--> file:line:col" lines, and MSBuild's
// "file(line,col): error ..." lines), their console line and their JSON form.
#pragma once

#include <cstddef>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_value.h"

namespace zerel {

struct BuildMessage {
    std::string file;  // as the compiler printed it, cleaned; may be relative
    std::string text;
    size_t line = 0;
    size_t column = 1;
    bool error = true;  // false: warning
    // Where `file` lies on disk; set by resolve_build_message_paths and not
    // part of equality.
    std::filesystem::path path;

    bool operator==(const BuildMessage& other) const {
        return error == other.error && file == other.file && line == other.line && column == other.column &&
               text == other.text;
    }
};

// Every recognised message of a build's error text, in output order, each once.
std::vector<BuildMessage> parse_build_messages(std::string_view text);

// Absolute files stay; a relative one is <root>/RustScripts/<file> when that
// exists, else <root>/<file>.
void resolve_build_message_paths(std::span<BuildMessage> messages, const std::filesystem::path& project_root);

// "player.rs:14:9  error: text": the file's last component, line, column,
// severity and text.
std::string format_build_message(const BuildMessage& message);

// One object per message: "file" (project-relative when inside the project),
// "line", "col", "severity", "message".
JsonValue build_diagnostics_json(std::span<const BuildMessage> messages,
                                 const std::filesystem::path& project_root);

}  // namespace zerel
