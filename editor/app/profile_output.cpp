// The starting document of the profile output and its writer thread.
#include "editor/app/profile_output.h"

#include <unistd.h>

#include <cstdio>

#include "editor/app/project_files.h"

namespace zerel::editor {

namespace fs = std::filesystem;

uint64_t unix_millis(std::chrono::system_clock::time_point time) {
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return millis < 0 ? 0 : static_cast<uint64_t>(millis);
}

namespace {

uint64_t unix_millis_now() { return unix_millis(std::chrono::system_clock::now()); }

void set_envelope(JsonValue& document, bool running) {
    if (document.kind() != JsonValue::Kind::kObject) document = JsonMap();
    JsonMap& fields = document.as_object();
    fields.insert_or_assign("schema_version", 1u);
    fields.insert_or_assign("pid", static_cast<uint64_t>(::getpid()));
    fields.insert_or_assign("running", running);
}

void write_reporting(const fs::path& path, const JsonValue& document) {
    Status written = write_file_atomically(path, document);
    if (!written.ok()) {
        std::string line = "Profiling output " + path.string() + ": " + written.error().one_line() + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

void writer_body(Receiver<JsonValue> documents, fs::path path, JsonValue last) {
    while (true) {
        Received<JsonValue> received = documents.receive();
        if (!received) break;
        set_envelope(*received, true);
        write_reporting(path, *received);
        last = std::move(*received);
    }
    set_envelope(last, false);
    last.as_object().insert_or_assign("stopped_at_unix_ms", unix_millis_now());
    write_reporting(path, last);
}

}  // namespace

Result<std::unique_ptr<ProfileOutputHandle>> ProfileOutputHandle::start(const fs::path& path) {
    JsonMap starting;
    starting.insert_or_assign("captured_at_unix_ms", unix_millis_now());
    starting.insert_or_assign("pid", static_cast<uint64_t>(::getpid()));
    starting.insert_or_assign("running", true);
    starting.insert_or_assign("schema_version", 1u);
    starting.insert_or_assign("status", "starting");
    JsonValue document(std::move(starting));
    Status written = write_file_atomically(path, document);
    if (!written.ok())
        return std::move(written).error().context("Cannot write profiling output " + path.string());

    auto [sender, receiver] = make_bounded_channel<JsonValue>(1);
    auto handle = std::make_unique<ProfileOutputHandle>();
    handle->writer_ = ZEREL_TRY(NamedThread::spawn(
        "zerel-profile-output", [receiver = std::make_shared<Receiver<JsonValue>>(std::move(receiver)), path,
                                 document = std::move(document)]() mutable {
            writer_body(std::move(*receiver), path, std::move(document));
        }));
    handle->sender = std::move(sender);
    handle->next_due = std::chrono::steady_clock::now();
    return handle;
}

ProfileOutputHandle::~ProfileOutputHandle() {
    sender.reset();
    if (writer_.joinable()) writer_.join();
}

}  // namespace zerel::editor
