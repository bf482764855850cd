// The profile output: a JSON file kept up to date with the editor's status
// for other processes, written by the thread "zerel-profile-output".
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/json/json_value.h"
#include "core/result.h"
#include "core/thread/channel.h"
#include "core/thread/named_thread.h"

namespace zerel::editor {

inline constexpr std::chrono::milliseconds kProfileOutputPeriod{500};
// The largest file readers of the profile output accept; the writer drops
// the oldest frame timelines until a document fits.
inline constexpr size_t kProfileOutputLimit = 4'194'304;

// The compact text of a document to write, after dropping the oldest frame
// timelines of its profile until it fits kProfileOutputLimit.
std::string fitted_profile_output_text(JsonValue& document);

// Wall-clock milliseconds since 1970-01-01 UTC; 0 for an earlier clock.
uint64_t unix_millis(std::chrono::system_clock::time_point time);

class ProfileOutputHandle {
public:
    // Writes the starting document to `path` at once, then starts the writer.
    static Result<std::unique_ptr<ProfileOutputHandle>> start(const std::filesystem::path& path);

    ProfileOutputHandle() = default;
    ProfileOutputHandle(const ProfileOutputHandle&) = delete;
    ProfileOutputHandle& operator=(const ProfileOutputHandle&) = delete;
    // Closes the queue and waits until the final document is written.
    ~ProfileOutputHandle();

    // When `next_due` has passed: moves it 500 ms on and offers a document
    // built by `build` without waiting (dropped when one is still queued).
    // True when a document was built.
    template <typename Build>
    bool offer_when_due(std::chrono::steady_clock::time_point now, Build&& build) {
        if (now < next_due) return false;
        next_due = now + kProfileOutputPeriod;
        if (sender) sender->try_send(build());
        return true;
    }

    std::optional<Sender<JsonValue>> sender;
    std::chrono::steady_clock::time_point next_due;

    // The file and its last document, shared with the writer and with a stop that cannot wait for
    // this handle's end (its run held in the driver past the stop's bound), which writes the final
    // document itself.
    struct Output;

private:
    std::shared_ptr<Output> output_;
    NamedThread writer_;
};

}  // namespace zerel::editor
