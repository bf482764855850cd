// The job log: ids, outcomes and eviction.
#include <gtest/gtest.h>

#include "core/json/json_writer.h"
#include "editor/app/job_log.h"

namespace zerel::editor {
namespace {

std::string text_of(const JobRecord* record) { return record ? json_to_compact_text(*record) : "none"; }

TEST(JobLog, IdsStartAtOneAndTheOldestIsEvicted) {
    JobLog log;
    EXPECT_EQ(log.start("build"), 1u);
    // With the first job this makes 70 starts against a cap of 64, so ids 1 to 6 drop out and 7 is
    // the oldest left.
    for (int i = 2; i <= 70; ++i) log.start("import");
    EXPECT_EQ(log.jobs.size(), 64u);
    EXPECT_EQ(log.find(6), nullptr);
    EXPECT_EQ(text_of(log.find(7)), R"({"id":7,"kind":"import","status":"running"})");
    log.finish(6, JsonValue(true));  // evicted: nothing changes
    log.set_field(6, "diagnostics", JsonValue(JsonArray{}));
    EXPECT_EQ(log.jobs.size(), 64u);
    // The next id follows the last one issued, 70, not the number of records held.
    EXPECT_EQ(log.start("export"), 71u);
}

TEST(JobLog, Outcomes) {
    JobLog log;
    uint64_t build = log.start("build");
    uint64_t reload = log.start("reload");
    // A field set while the job runs stays in the record after it fails.
    log.set_field(build, "diagnostics", JsonValue(JsonArray{JsonValue("e1")}));
    // The type passed to finish decides the outcome: a JobFailure gives "failed" with an error, a
    // JsonValue gives "succeeded" with a result.
    log.finish(build, JobFailure{"Build failed"});
    JsonMap result;
    result.insert_or_assign("log", "loaded");
    log.finish(reload, JsonValue(std::move(result)));
    EXPECT_EQ(text_of(log.find(build)),
              R"({"diagnostics":["e1"],"error":"Build failed","id":1,"kind":"build","status":"failed"})");
    EXPECT_EQ(text_of(log.find(reload)),
              R"({"id":2,"kind":"reload","result":{"log":"loaded"},"status":"succeeded"})");
}

}  // namespace
}  // namespace zerel::editor
