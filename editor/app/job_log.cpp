// Starting, finishing and looking up job records.
#include "editor/app/job_log.h"

#include <utility>

namespace zerel::editor {

// Keeps job records in a bounded queue, each a JSON object that starts as running and is later
// completed in place. Callers hold the id, not the record, and every later update searches for it
// again, because starting new jobs may have evicted it.
uint64_t JobLog::start(std::string_view kind) {
    uint64_t id = ++next_job_id;
    while (jobs.size() >= kJobLogCapacity) jobs.pop_front();
    JsonMap record;
    record.insert_or_assign("id", id);
    record.insert_or_assign("kind", kind);
    record.insert_or_assign("status", "running");
    jobs.emplace_back(std::move(record));
    return id;
}

// The pointer refers into the queue and is good only until that record is evicted, which a later
// start can do even to a running job.
const JobRecord* JobLog::find(uint64_t id) const {
    for (const JobRecord& record : jobs) {
        if (record.kind() != JsonValue::Kind::kObject) continue;
        const JsonValue* record_id = record.as_object().find("id");
        // The kind is tested before the value is read, so an id stored as another JSON type is no
        // match.
        if (record_id && record_id->kind() == JsonValue::Kind::kUnsigned && record_id->as_unsigned() == id)
            return &record;
    }
    return nullptr;
}

JobRecord* JobLog::find_mutable(uint64_t id) { return const_cast<JobRecord*>(std::as_const(*this).find(id)); }

void JobLog::finish(uint64_t id, JobOutcome outcome) {
    JobRecord* record = find_mutable(id);
    if (!record) return;
    JsonMap& fields = record->as_object();
    // The outcome's type alone picks the status and whether "result" or "error" is written.
    if (auto* value = std::get_if<JsonValue>(&outcome)) {
        fields.insert_or_assign("status", "succeeded");
        fields.insert_or_assign("result", std::move(*value));
    } else {
        fields.insert_or_assign("status", "failed");
        fields.insert_or_assign("error", std::move(std::get<JobFailure>(outcome).message));
    }
}

void JobLog::set_field(uint64_t id, std::string key, JsonValue value) {
    if (JobRecord* record = find_mutable(id))
        record->as_object().insert_or_assign(std::move(key), std::move(value));
}

}  // namespace zerel::editor
