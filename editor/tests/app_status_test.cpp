// The status snapshot and the profile output it feeds.
#include <cmath>

#include "core/fs/read_file.h"
#include "core/json/json_writer.h"
#include "editor/tests/app_test_support.h"

namespace zerel::editor {
namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A failed read is recorded, and "null" is parsed in its place, so the result's text is never
// touched without a value. Neither expectation stops the test, so a caller may get an empty value
// and go on. The limit is 1 << 20 bytes, 1 MiB.
JsonValue read_json(const fs::path& path) {
    Result<std::string> text = read_file_limited(path, 1 << 20);
    EXPECT_TRUE(text.ok());
    Result<JsonValue> value = parse_json_text(text.ok() ? *text : "null");
    EXPECT_TRUE(value.ok());
    return value.ok() ? *value : JsonValue();
}

// Gives back a reference into `object`, so the document must outlive it. An absent key fails the
// test under its name and yields a shared empty value, which is static so that the reference stays
// valid after the return.
const JsonValue& field(const JsonValue& object, std::string_view key) {
    const JsonValue* value = object.as_object().find(key);
    EXPECT_TRUE(value) << key;
    static const JsonValue missing;
    return value ? *value : missing;
}

TEST_F(AppFixture, SnapshotsComeAtMostEvery500Milliseconds) {
    auto app = make_app();
    ASSERT_TRUE(app);
    MonotonicInstant now = MonotonicInstant{} + std::chrono::hours(1);
    // The app reads its time through this lambda, which holds `now` by reference: adding to `now`
    // moves the app's clock with no real waiting.
    app->clock = [&] { return now; };
    status_snapshot(*app);  // without profile output: nothing to do

    auto handle = ProfileOutputHandle::start(folder.path() / "profile.json");
    ASSERT_TRUE(handle.ok()) << handle.error().one_line();
    app->profile_output = std::move(handle).value();
    // Due at this very instant, so the next call writes at once.
    app->profile_output->next_due = now;
    status_snapshot(*app);
    EXPECT_EQ(app->profile_output->next_due, now + milliseconds(500));
    now += milliseconds(100);
    status_snapshot(*app);
    // Only 100 ms have passed, so the call leaves the due time alone; subtracting the 100 ms gives
    // back the instant of the first snapshot.
    EXPECT_EQ(app->profile_output->next_due, now - milliseconds(100) + milliseconds(500));
    // 100 + 400 ms lands exactly on the due time, which already counts as due. The next one is
    // then set 500 ms from this call.
    now += milliseconds(400);
    status_snapshot(*app);
    EXPECT_EQ(app->profile_output->next_due, now + milliseconds(500));

    app->profile_output.reset();  // the final document is on disk
    JsonValue document = read_json(folder.path() / "profile.json");
    EXPECT_EQ(field(document, "running"), JsonValue(false));
    EXPECT_EQ(field(document, "schema_version"), JsonValue(1u));
    // This comes from the snapshots above and survives closing; a handle closed before its first
    // snapshot keeps "starting", as the last test shows.
    EXPECT_EQ(field(document, "status"), JsonValue("ready"));
    // Equality is allowed because both stamps can fall in the same millisecond.
    EXPECT_GE(field(document, "stopped_at_unix_ms").as_unsigned(),
              field(document, "captured_at_unix_ms").as_unsigned());
}

TEST_F(AppFixture, SnapshotFields) {
    // JSON has no number for NaN, so the snapshot must write null for it.
    host.worker->status.render_scale_requested = NAN;
    host.worker->status.nvidia_rr_requested = true;
    host.worker->status.nvidia_rr_available = true;
    // Filled in before play starts, so the null expected below shows that `app->playing` decides,
    // not the presence of this value.
    host.worker->status.play_scene = PlaySceneStatus{"Scenes/a.zerel", 1, 2, 3, 4};
    auto app = make_app();
    ASSERT_TRUE(app);
    // One instant serves both snapshots and the recorded frames, which makes the frame rate exact.
    MonotonicInstant now = app->clock();
    JsonValue document = build_status_snapshot(*app, now);
    EXPECT_TRUE(field(document, "particles").is_null());
    EXPECT_TRUE(field(document, "play_scene").is_null());  // not playing
    EXPECT_TRUE(field(document, "render_scale_requested").is_null());
    EXPECT_EQ(field(document, "nvidia_rr_active"), JsonValue(false));  // raster mode
    EXPECT_EQ(field(document, "present_mode_requested"), JsonValue("AutoVsync"));
    EXPECT_EQ(field(document, "ui_fps"), JsonValue(0.0));
    EXPECT_EQ(field(document, "project"), JsonValue(project.string()));

    app->render_settings.mode = "PathTrace";  // the requested mode, as render.set leaves it
    host.worker->status.particles = ParticleStats{};
    app->playing = true;
    app->ui_frame_timing.record_frame(now - milliseconds(500));
    app->ui_frame_timing.record_frame(now);
    document = build_status_snapshot(*app, now);
    EXPECT_EQ(field(document, "nvidia_rr_active"), JsonValue(true));
    // Comparing the text pins the key order as well as the values.
    EXPECT_EQ(json_to_compact_text(field(document, "play_scene")),
              R"({"generation":2,"id":1,"path":"Scenes/a.zerel","request":3,"state":4})");
    EXPECT_TRUE(field(field(document, "particles"), "time").is_null());
    EXPECT_EQ(field(document, "ui_fps"), JsonValue(2.0));  // 1 interval in the half second since the first
}

TEST(ProfileOutput, StartingDocumentAndFailures) {
    TempDir folder = test_folder();
    fs::path path = folder.path() / "live.json";
    {
        // The inner block ends the handle's life, so the read after it sees the closing document,
        // while the read inside sees what `start` alone has written.
        auto handle = ProfileOutputHandle::start(path);
        ASSERT_TRUE(handle.ok());
        JsonValue starting = read_json(path);
        EXPECT_EQ(field(starting, "status"), JsonValue("starting"));
        EXPECT_EQ(field(starting, "running"), JsonValue(true));
        EXPECT_EQ(field(starting, "schema_version"), JsonValue(1u));
    }
    JsonValue final_document = read_json(path);
    EXPECT_EQ(field(final_document, "running"), JsonValue(false));
    EXPECT_EQ(field(final_document, "status"), JsonValue("starting"));

    auto missing = ProfileOutputHandle::start(folder.path() / "no-folder" / "live.json");
    ASSERT_FALSE(missing.ok());
    // The message names only the path; the system's reason is kept apart in the causes, so this
    // text is the same on every machine.
    EXPECT_EQ(missing.error().message(),
              "Cannot write profiling output " + (folder.path() / "no-folder" / "live.json").string());
    EXPECT_FALSE(missing.error().causes().empty());
}

}  // namespace
}  // namespace zerel::editor
