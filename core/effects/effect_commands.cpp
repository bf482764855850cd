// Gameplay command buffers on the effect runtime: checked whole, then applied
// record by record to a copy that replaces the runtime only when every record
// succeeded, so a failing buffer leaves no trace.
#include <algorithm>

#include "core/effects/effect_attachment.h"
#include "core/effects/effect_runtime.h"
#include "core/scene/scene.h"

namespace zerel {

namespace {

// The source is tested too because a placed instance may carry the same key. The pointer leads
// into the vector, so it must not be used after the list grows or shrinks.
EffectInstance* first_gameplay_instance(std::vector<EffectInstance>& instances, uint32_t key) {
    for (EffectInstance& instance : instances)
        if (instance.source == EffectSource::Gameplay && instance.key == key) return &instance;
    return nullptr;
}

void remove_gameplay_instances(std::vector<EffectInstance>& instances, auto&& matches) {
    std::erase_if(instances,
                  [&](const EffectInstance& i) { return i.source == EffectSource::Gameplay && matches(i); });
}

}  // namespace

Status EffectRuntime::apply_commands(std::span<const EffectCommand> commands, const Scene& scene) {
    if (commands.size() > kMaxEffectCommands) return Error("Invalid effect command buffer");
    // An empty buffer returns before the copy and takes no sequence number.
    if (commands.empty()) return {};
    if (!std::all_of(commands.begin(), commands.end(), [](const EffectCommand& c) { return c.is_valid(); }))
        return Error("Invalid effect command buffer");
    // Instances share their emitters and templates, so the copy costs the
    // instance list and the template map, not the particle parameters.
    EffectRuntime work = *this;
    // Records apply in order and each sees the result of those before it: Kill 7 then Spawn 7
    // replaces the instance, while Spawn 7 then Kill 7 leaves none. An error returns from this
    // line, before the assignment below, and the copy is dropped.
    for (const EffectCommand& command : commands) ZEREL_TRY(work.apply_command(command, scene.objects));
    *this = std::move(work);
    return {};
}

Status EffectRuntime::apply_command(const EffectCommand& command, std::span<const Object> objects) {
    // Each record takes its own number, even one that then finds no instance. A spawn stamps its
    // instance with that number, so this has to come first.
    ZEREL_TRY(next_sequence());
    switch (static_cast<EffectCommandKind>(command.kind)) {
        case EffectCommandKind::Spawn:
            ZEREL_TRY(spawn(command, objects, EffectSource::Gameplay));  // a skipped spawn is no error
            return {};
        case EffectCommandKind::Relocate: {
            EffectInstance* instance = first_gameplay_instance(instances_, command.key);
            // An unknown key is ignored, and since this comes before the entity lookup, a missing
            // entity goes unreported in that case.
            if (!instance) return {};
            Mat4 attachment;
            if (command.entity != 0) {
                auto entity = std::find_if(objects.begin(), objects.end(),
                                           [&](const Object& o) { return o.id == command.entity; });
                // Leaving here happens before a field of the instance is written.
                if (entity == objects.end()) return Error("Effect attachment entity missing");
                // The scale rule comes from the template the instance was spawned with, as the
                // command carries none.
                attachment = attachment_matrix(*entity, instance->effect_template->attachment_scale);
            }
            instance->attached_to = command.entity;
            instance->position = {command.position[0], command.position[1], command.position[2]};
            instance->rotation = {command.rotation[0], command.rotation[1], command.rotation[2]};
            instance->scale = {command.scale[0], command.scale[1], command.scale[2]};
            // This must follow the assignments above, because instance_local_matrix reads the new
            // position, rotation and scale. For an unattached instance advance() does not
            // recompute the matrix, so this value stays until the next Relocate.
            instance->world = attachment * instance_local_matrix(*instance);
            return {};
        }
        case EffectCommandKind::Stop: {
            EffectInstance* instance = first_gameplay_instance(instances_, command.key);
            // A repeated Stop keeps the first stop time, so it cannot prolong the fade. The
            // instance stays in the list, and its key stays taken, until advance() finds nothing
            // left to show.
            if (instance && !instance->finishing_since) instance->finishing_since = time_;
            return {};
        }
        case EffectCommandKind::Kill:
            // Removal is immediate, with no fade, and frees the key, emitter slots and particle
            // ranges for the next record.
            remove_gameplay_instances(instances_,
                                      [&](const EffectInstance& i) { return i.key == command.key; });
            return {};
        case EffectCommandKind::Clear: {
            // A full clear() would also remove placed instances, so it is used only when none
            // exist. Otherwise just the gameplay instances go, and the sequence and runtime
            // generation carry on.
            const bool placed_running =
                std::any_of(instances_.begin(), instances_.end(),
                            [](const EffectInstance& i) { return i.source == EffectSource::Placed; });
            if (placed_running) {
                remove_gameplay_instances(instances_, [](const EffectInstance&) { return true; });
            } else {
                // clear() sets the clock to zero. It also resets the sequence, so the next record
                // in the same buffer gets number 1.
                const double kept_time = time_;  // a commanded clear keeps the clock
                clear();
                time_ = kept_time;
            }
            return {};
        }
    }
    return Error("Invalid effect command buffer");  // unreachable: records were checked
}

}  // namespace zerel
