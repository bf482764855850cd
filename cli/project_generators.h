// The project generators the command line registers before it evaluates
// generator nodes: those of the project's built scripts library, loaded only
// when this user built or allowed that library.
#pragma once

#include <filesystem>

#include "cli/cli.h"
#include "core/result.h"

namespace zerel::cli {

// Nothing without a built library. An untrusted library registers nothing and
// says which build to run; otherwise the library's generators are listed by
// a child run of this program and "Project generators: ..." is printed.
Status register_project_generators(const std::filesystem::path& project, Output& output);

}  // namespace zerel::cli
