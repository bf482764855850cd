// Profile mode of the stdio server: two read-only tools answered from the
// profile snapshot file another editor run keeps writing.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>

#include "core/json/json_value.h"
#include "core/result.h"
#include "editor/mcp/stdio_server.h"

namespace zerel::editor {

using UnixMillisClock = std::function<double()>;
// Milliseconds since 1970 with the sub-millisecond part; 0 before 1970.
double unix_millis_now_fractional();

// The checked snapshot with capture_age_ms, source_status and freshness_note.
Result<JsonValue> read_profile_snapshot(const std::filesystem::path& path,
                                        const UnixMillisClock& now = unix_millis_now_fractional);

RpcOutcome handle_profile_method(const std::filesystem::path& snapshot_path, std::string_view method,
                                 const JsonMap& params,
                                 const UnixMillisClock& now = unix_millis_now_fractional);

}  // namespace zerel::editor
