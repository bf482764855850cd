// Helpers many command handlers share: the one gate through which project
// paths given to commands reach the file system, the running program's path,
// project paths for messages, entity ids and axes read from arguments, the
// selection's JSON form and the missing-file check of scene validation.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/app/executable_path.h"
#include "editor/command/app_forward.h"
#include "editor/edit/viewport_markers.h"

namespace zerel {

struct Scene;

// The project-relative `text` joined onto the canonical project root, or why
// it may not be used: traversal, hidden project state, a symlink that leaves
// the project, no existing parent.
Result<std::filesystem::path> resolve_project_path(const std::filesystem::path& project_root,
                                                   std::string_view text);

// `path` relative to the project with "/" separators, else its own text.
std::string display_project_path(const std::filesystem::path& project_root,
                                 const std::filesystem::path& path);

// "ids" (its non-negative integers, low 32 bits) when it is an array, else
// "id"; "Give id or ids" when that leaves nothing.
Result<std::vector<uint32_t>> parse_entity_ids(const JsonValue& arguments);
// "axis" ("y" when absent or not a string), any ASCII case: 0, 1 or 2.
Result<int> parse_axis(const JsonValue& arguments);
// Replaces the list by `ids` without repeats (first occurrence wins).
void set_unique_ids(std::vector<uint32_t>& list, std::span<const uint32_t> ids);
// {id: the primary entity or null, ids: entity ids in order, spawn}.
JsonValue selection_json(std::span<const uint32_t> selection);
// {id, ids} of a placement: the root (null when none) with its descendants, which become the selection.
JsonValue placement_answer(EditorApp& app, const Scene& scene, std::optional<uint32_t> root);

struct SceneIssue {
    std::optional<uint32_t> id;  // absent for scene-level findings
    std::string field;
    std::string severity;  // "error" or "warning"
    std::string message;
};

struct ValidationContext {
    std::filesystem::path project_root;
    std::vector<SceneIssue> issues;
};

// One issue "Missing project file <path>" when the referenced file does not
// exist inside the project; a reference that is absolute, leaves the project
// or names hidden state is reported without looking outside.
void check_referenced_file(ValidationContext& context, std::optional<uint32_t> id, std::string_view path);

}  // namespace zerel
