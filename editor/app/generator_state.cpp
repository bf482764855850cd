// The generator threads' bookkeeping and the small helpers of generator
// editing: patch merging, mesh path sets and the project generator test.
#include "editor/app/generator_state.h"

#include <algorithm>

namespace zerel {

void GeneratorThreads::start(std::string name, std::function<void()> body, bool job) {
    pump();
    if (job && running_jobs() >= kMaxGeneratorJobThreads) {
        queued_.push_back({std::move(name), std::move(body)});
        return;
    }
    launch(std::move(name), std::move(body), job);
}

void GeneratorThreads::launch(std::string name, std::function<void()> body, bool job) {
    auto ended = std::make_shared<std::atomic<bool>>(false);
    // The mark is set when the body returns, so pump() joins only ended threads.
    auto marked = [body = std::move(body), ended]() mutable {
        body();
        body = nullptr;  // release the sender and the snapshot before the mark
        ended->store(true, std::memory_order_release);
    };
    Result<NamedThread> thread = spawn(std::move(name), std::move(marked));
    if (!thread) return;  // not reported: the channel has lost its sender
    running_.push_back({std::move(thread).value(), std::move(ended), job});
}

void GeneratorThreads::pump() {
    for (size_t i = 0; i < running_.size();) {
        if (running_[i].ended->load(std::memory_order_acquire)) {
            if (running_[i].thread.joinable()) running_[i].thread.join();
            running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    while (!queued_.empty() && running_jobs() < kMaxGeneratorJobThreads) {
        Waiting next = std::move(queued_.front());
        queued_.pop_front();
        launch(std::move(next.name), std::move(next.body), true);
    }
}

void GeneratorThreads::join_all() {
    queued_.clear();  // their channels lose the sender; nobody waits for them
    for (Running& entry : running_) {
        if (entry.thread.joinable()) entry.thread.join();
    }
    running_.clear();
}

size_t GeneratorThreads::running_jobs() const {
    return static_cast<size_t>(std::count_if(running_.begin(), running_.end(), [](const Running& entry) {
        return entry.job && !entry.ended->load(std::memory_order_acquire);
    }));
}

void merge_json(JsonValue& target, const JsonValue& patch) {
    if (target.kind() != JsonValue::Kind::kObject || patch.kind() != JsonValue::Kind::kObject) {
        target = patch;
        return;
    }
    JsonMap& members = target.as_object();
    for (const JsonMember& member : patch.as_object()) {
        if (JsonValue* existing = members.find(member.key)) {
            merge_json(*existing, member.value);
        } else {
            members.insert_or_assign(member.key, member.value);
        }
    }
}

std::vector<std::string> mesh_path_set(const std::vector<Object>& objects) {
    std::vector<std::string> paths;
    for (const Object& object : objects) {
        if (object.mesh) paths.push_back(object.mesh->path);
    }
    std::sort(paths.begin(), paths.end());
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    return paths;
}

bool scene_has_generator_data(const Scene& scene) {
    return std::any_of(scene.objects.begin(), scene.objects.end(), [](const Object& object) {
        return object.generator || object.generated || object.baked;
    });
}

}  // namespace zerel
