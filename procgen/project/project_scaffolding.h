// Project generator sources: the name rule, a new generator added to the
// project's Rust scripts from the template, and the scan that lists the
// generators the sources declare without building them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zerel {

// 1 to 48 bytes: a lowercase ASCII letter, then lowercase letters, digits and underscores.
bool is_valid_generator_name(std::string_view name);

// forest_edge -> ForestEdge.
std::string generator_type_name(std::string_view name);
// forest_edge -> Forest edge.
std::string generator_label(std::string_view name);

// The template source of a new generator, filled for `name`.
std::string project_generator_source(std::string_view name);

// Adds RustScripts/src/<name>.rs, its module line and its export entry, and
// the SDK dependency beside the game dependency; gives the new file's path.
Result<std::filesystem::path> create_project_generator(const std::filesystem::path& project_root,
                                                       std::string_view name);

struct DeclaredGenerator {
    std::string name;
    std::string label;
    std::filesystem::path path;
    bool operator==(const DeclaredGenerator&) const = default;
};

// The "Info {" declarations of the sources under RustScripts/src, sorted by
// name, one per name. Never fails: what cannot be read is skipped.
std::vector<DeclaredGenerator> scan_project_generator_sources(const std::filesystem::path& project_root);

}  // namespace zerel
