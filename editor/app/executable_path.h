// The running program's own path, which child processes (generator runs,
// builds) are started from.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace zerel {

// The running program, as the system reports it (a " (deleted)" suffix is
// dropped when only the shortened path exists).
Result<std::filesystem::path> editor_executable_path();
// The same rule, given the reported path.
std::filesystem::path strip_deleted_suffix(const std::filesystem::path& reported);

}  // namespace zerel
