// The job log: one JSON record per long-running job (script builds, imports,
// reloads, exports, generator runs), at most 64, oldest first.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <variant>

#include "core/json/json_value.h"

namespace zerel::editor {

inline constexpr size_t kJobLogCapacity = 64;

// A job record: {"id", "kind", "status"} and, once finished, "result" or "error".
using JobRecord = JsonValue;

// How a job ended: a success value or a failure message.
struct JobFailure {
    std::string message;
};
using JobOutcome = std::variant<JsonValue, JobFailure>;

struct JobLog {
    std::deque<JobRecord> jobs;  // oldest first
    uint64_t next_job_id = 0;    // the last id handed out

    // Registers a running job of `kind`; ids are 1, 2, 3, … and never reused.
    uint64_t start(std::string_view kind);
    // Nothing happens for a job no longer in the log.
    void finish(uint64_t id, JobOutcome outcome);
    void set_field(uint64_t id, std::string key, JsonValue value);
    // The record with that id, or none ("Unknown or evicted job").
    const JobRecord* find(uint64_t id) const;

private:
    JobRecord* find_mutable(uint64_t id);
};

}  // namespace zerel::editor
