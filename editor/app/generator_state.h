// The generator editing state the application holds: parameter patches
// waiting for a preview, the running preview and jobs with their result
// channels, the generator threads (capped, queued, joined at exit), the
// actions the generator UI records, and viewport point editing.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json_value.h"
#include "core/result.h"
#include "core/scene/scene.h"
#include "core/thread/channel.h"
#include "core/thread/named_thread.h"
#include "procgen/ops/op_request.h"

namespace zerel {

// One generator edit: a merge patch of one entity's generator record.
struct GeneratorPatch {
    uint32_t id = 0;
    JsonValue patch;

    bool operator==(const GeneratorPatch&) const = default;
};

// What one generator UI frame asks for; a later click replaces an earlier one.
struct GeneratorAction {
    struct Patch {
        std::vector<GeneratorPatch> entries;
    };
    struct Batch {
        JsonArray operations;
    };
    struct Select {
        uint32_t id = 0;
    };
    struct ToggleEditPoints {
        uint32_t id = 0;
    };
    std::variant<Patch, Batch, Select, ToggleEditPoints> kind;
};

// The only message of a preview: the evaluated scene or the error text.
using PreviewResult = std::variant<Scene, std::string>;

struct JobScene {
    Scene scene;
    JsonArray results;  // one per operation
};
// The only message of a job: the evaluated scene with its results, or the error text.
using JobResult = std::variant<JobScene, std::string>;

struct GeneratorPreview {
    Receiver<PreviewResult> receiver;
    std::shared_ptr<const Scene> base;
    std::vector<GeneratorPatch> patches;  // what it evaluates, for the editors to show meanwhile
};

struct GeneratorJob {
    Receiver<JobResult> receiver;
    std::shared_ptr<const Scene> base;
    uint64_t id = 0;
};

// Viewport editing of a generator node's points.
struct EditPoints {
    bool on = false;
    uint32_t id = 0;
};

// The generator point picked in the viewport: its index in the node's point list.
struct SelectedEditPoint {
    uint32_t id = 0;
    size_t index = 0;
    bool operator==(const SelectedEditPoint&) const = default;
};

// The project generator list being loaded off the UI thread: the op names
// it registered, or the error text.
struct GeneratorListLoad {
    Receiver<Result<std::vector<std::string>>> receiver;
    bool regenerate = false;            // rerun out-of-date nodes when it ends
    std::optional<uint64_t> build_job;  // gets "generator_error" on failure
};

using GeneratorThreadSpawn = std::function<Result<NamedThread>(std::string name, std::function<void()> body)>;

// Job threads that run at once; further jobs wait in start order.
inline constexpr size_t kMaxGeneratorJobThreads = 4;

// The generator threads: running ones with their end marks, and jobs that
// wait for a free slot. Dropping it waits for every running thread.
class GeneratorThreads {
public:
    GeneratorThreads() = default;
    GeneratorThreads(const GeneratorThreads&) = delete;
    GeneratorThreads& operator=(const GeneratorThreads&) = delete;
    ~GeneratorThreads() { join_all(); }

    // Starts `body` now (a preview) or once a job slot is free (a job). A
    // thread that cannot start drops its body, and so its result channel.
    void start(std::string name, std::function<void()> body, bool job);
    // Joins ended threads and starts waiting jobs while slots are free.
    void pump();
    void join_all();
    size_t running_jobs() const;
    size_t queued_jobs() const { return queued_.size(); }

    // How threads are started; tests replace it to lose a thread.
    GeneratorThreadSpawn spawn = [](std::string name, std::function<void()> body) {
        return NamedThread::spawn(std::move(name), std::move(body));
    };

private:
    struct Running {
        NamedThread thread;
        std::shared_ptr<std::atomic<bool>> ended;
        bool job = false;
    };
    struct Waiting {
        std::string name;
        std::function<void()> body;
    };
    void launch(std::string name, std::function<void()> body, bool job);

    std::vector<Running> running_;
    std::deque<Waiting> queued_;
};

// Merges `patch` into `target`: objects member by member, recursively; any
// other patch value (null included) replaces the target.
void merge_json(JsonValue& target, const JsonValue& patch);

// The distinct mesh paths of the objects, sorted byte-wise.
std::vector<std::string> mesh_path_set(const std::vector<Object>& objects);

// Whether any entity has a generator node, a generated tag or a baked record.
bool scene_has_generator_data(const Scene& scene);

}  // namespace zerel
