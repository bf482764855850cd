// The starting document of the profile output and its writer thread.
#include "editor/app/profile_output.h"

#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "core/fs/atomic_write.h"
#include "core/json/json_writer.h"
#include "editor/app/headless_signal.h"

#include "editor/app/project_files.h"

namespace zerel::editor {

namespace fs = std::filesystem;

// Publishes a JSON document to a file and keeps it current from a background thread.
// ProfileOutputHandle::start writes the first document itself, then spawns writer_body, which
// takes documents from a channel of capacity one and hands them to write_running. When the channel
// closes, write_final rewrites the last document with "running" set to false. Both writers lock
// Output::mutex, and the ended flag keeps the final document the last one written, whether the
// writer thread or a held stop gets there first.
uint64_t unix_millis(std::chrono::system_clock::time_point time) {
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    return millis < 0 ? 0 : static_cast<uint64_t>(millis);
}

namespace {

uint64_t unix_millis_now() { return unix_millis(std::chrono::system_clock::now()); }

// A document that is not an object is replaced by an empty one, so as_object has a map to work on
// and the file carries these three fields whatever was queued.
void set_envelope(JsonValue& document, bool running) {
    if (document.kind() != JsonValue::Kind::kObject) document = JsonMap();
    JsonMap& fields = document.as_object();
    fields.insert_or_assign("schema_version", 1u);
    fields.insert_or_assign("pid", static_cast<uint64_t>(::getpid()));
    fields.insert_or_assign("running", running);
}

}  // namespace

// Removes frames from the caller's document as well, so the copy that write_running keeps for the
// final write is already trimmed.
std::string fitted_profile_output_text(JsonValue& document) {
    std::string text = json_to_compact_text(document);
    if (text.size() <= kProfileOutputLimit || document.kind() != JsonValue::Kind::kObject) return text;
    JsonValue* profile = document.as_object().find("profile");
    JsonValue* frames = profile && profile->kind() == JsonValue::Kind::kObject
                            ? profile->as_object().find("frames")
                            : nullptr;
    if (!frames || frames->kind() != JsonValue::Kind::kArray) return text;
    JsonArray& list = frames->as_array();
    size_t size = text.size();
    size_t drop = 0;
    while (size > kProfileOutputLimit && drop < list.size()) {
        // In compact text a frame takes its own length plus one comma, except the last. Dropping
        // the first two of frames sized 10, 20 and 30 saves 11 + 21 = 32 bytes, found without
        // serialising the whole document again.
        size -= json_to_compact_text(list[drop]).size() + (drop + 1 < list.size() ? 1 : 0);
        ++drop;
    }
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(drop));
    return json_to_compact_text(document);
}

namespace {

void write_reporting(const fs::path& path, JsonValue& document) {
    Status written =
        zerel::write_file_atomically(path, fitted_profile_output_text(document), kSharedTempName);
    if (!written.ok()) {
        std::string line = "Profiling output " + path.string() + ": " + written.error().one_line() + "\n";
        std::fputs(line.c_str(), stderr);
    }
}

}  // namespace

struct ProfileOutputHandle::Output {
    fs::path path;
    std::mutex mutex;
    JsonValue last;      // guarded by mutex
    bool ended = false;  // guarded by mutex: the final document is written
};

namespace {

void write_running(ProfileOutputHandle::Output& output, JsonValue document) {
    std::lock_guard lock(output.mutex);
    // A document still queued when a held stop has written the final one must not turn "running"
    // back to true.
    if (output.ended) return;
    set_envelope(document, true);
    write_reporting(output.path, document);
    // Moved only after the write, since write_final builds the closing document from it.
    output.last = std::move(document);
}

void write_final(ProfileOutputHandle::Output& output) {
    std::lock_guard lock(output.mutex);
    // The held stop and the writer thread can both arrive here; the second finds the flag set and
    // leaves the file alone.
    if (std::exchange(output.ended, true)) return;
    set_envelope(output.last, false);
    output.last.as_object().insert_or_assign("stopped_at_unix_ms", unix_millis_now());
    write_reporting(output.path, output.last);
}

void writer_body(Receiver<JsonValue> documents, const std::shared_ptr<ProfileOutputHandle::Output>& output) {
    while (true) {
        Received<JsonValue> received = documents.receive();
        if (!received) break;
        write_running(*output, std::move(*received));
    }
    write_final(*output);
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
    auto output = std::make_shared<Output>();
    output->path = path;
    output->last = std::move(document);
    // The callback holds a weak pointer, so it does not keep the output alive and does nothing
    // once the handle and its writer are gone.
    add_save_on_held_stop([kept = std::weak_ptr<Output>(output)] {
        if (std::shared_ptr<Output> open = kept.lock()) write_final(*open);
    });
    handle->output_ = output;
    handle->writer_ = ZEREL_TRY(NamedThread::spawn(
        "zerel-profile-output", [receiver = std::make_shared<Receiver<JsonValue>>(std::move(receiver)),
                                 output]() mutable { writer_body(std::move(*receiver), output); }));
    handle->sender = std::move(sender);
    handle->next_due = std::chrono::steady_clock::now();
    return handle;
}

ProfileOutputHandle::~ProfileOutputHandle() {
    // Closing the channel comes first: it ends the receive loop in writer_body, and join would
    // otherwise wait forever.
    sender.reset();
    if (writer_.joinable()) writer_.join();
}

}  // namespace zerel::editor
