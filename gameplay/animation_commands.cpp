// Checking and applying a batch of animation commands.
#include "gameplay/animation_commands.h"

#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/fs/contained_path.h"
#include "core/model/model_files.h"
#include "core/scene/object_lookup.h"
#include "core/scene/scene.h"
#include "gameplay/entity_checks.h"

namespace zerel {
namespace {

namespace fs = std::filesystem;

// The number of clips of each model the batch names, or none for a model
// without a rig; each model file is read once per batch.
class ClipCounts {
public:
    explicit ClipCounts(const fs::path& project_root) : project_root_(project_root) {}

    Result<std::optional<size_t>> of(const std::string& mesh_path) {
        if (auto known = counts_.find(mesh_path); known != counts_.end()) return known->second;
        if (!root_) root_ = ZEREL_TRY(canonical_path(project_root_));
        // A link inside the project must not lead the read outside it.
        const fs::path path = *root_ / mesh_path;
        if (ZEREL_TRY(check_contained(*root_, path)) != Containment::Inside)
            return Error("Model path resolves outside the project");
        const ModelAsset model = ZEREL_TRY(load_model_asset(path));
        std::optional<size_t> clips;
        if (model.rig) clips = model.rig->clips.size();
        counts_.emplace(mesh_path, clips);
        return clips;
    }

private:
    const fs::path& project_root_;
    std::optional<fs::path> root_;
    std::unordered_map<std::string, std::optional<size_t>> counts_;
};

}  // namespace

Status apply_animation_commands(std::span<const AnimationCommand> commands, Scene& scene,
                                const fs::path& project_root) {
    struct Update {
        Object* object;
        AnimationState state;
    };
    std::vector<Update> updates;
    ClipCounts clip_counts(project_root);
    for (const AnimationCommand& command : commands) {
        ZEREL_TRY(check_animation_command(command));
        Object* object = find_object(scene.objects, command.entity);
        if (!object) return Error("Animation targets an unknown entity");
        if (!object->mesh) return Error("Animation requires a mesh entity");
        const std::optional<size_t> clips = ZEREL_TRY(clip_counts.of(object->mesh->path));
        if (!clips) return Error("Model has no animation rig");
        if (command.clip >= *clips) return Error("Unknown animation clip");
        updates.push_back({object, AnimationState{command.clip, command.time, command.speed,
                                                  (command.flags & 1u) != 0, (command.flags & 2u) != 0}});
    }
    for (const Update& update : updates) update.object->animation = update.state;
    return {};
}

}  // namespace zerel
