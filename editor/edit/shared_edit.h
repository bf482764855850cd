// The shared view of a multi-selection: one entity whose differing fields are
// masked, edited by the inspector's widgets, whose changes are written into
// every selected entity as one all-or-nothing edit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/json/json_value.h"
#include "core/math/vec.h"
#include "core/records/object.h"
#include "editor/edit/field_paths.h"
#include "editor/edit/json_diff.h"

namespace zerel {

struct Scene;

struct SharedEdit {
    std::vector<uint32_t> ids;     // selection order; the last is the primary
    Object shared;                 // the entity the widgets edit; no instances
    std::vector<Object> snapshot;  // the selected objects as last seen, no instances
    JsonValue json;                // `shared` as of the end of the last frame
    PathSet differs;               // paths where the selected entities differ
    PathSet absent;                // paths present or non-null on some only
    size_t generated_count = 0;
    bool any_empty = false;
};

// A relative transform for every selected entity: moved, turned (degrees)
// and scaled by factors.
struct TransformDelta {
    Vec3 translate{0.0f, 0.0f, 0.0f};
    Vec3 rotate{0.0f, 0.0f, 0.0f};
    Vec3 scale_factor{1.0f, 1.0f, 1.0f};
};

// `indices` are positions in the scene's object list, in selection order, two
// or more. Instance lists are set aside and put back, never copied.
SharedEdit build_shared_edit(Scene& scene, std::span<const size_t> indices);
// True while the selected objects are exactly as the view's snapshot holds
// them (instances aside). The objects' instance lists are set aside and put
// back while comparing.
bool shared_edit_matches(const SharedEdit& view, Scene& scene, std::span<const size_t> indices);
// The frame's changes: the differences of the edited shared entity from
// `json`, then each recorded path not among them with its value now.
std::vector<FieldChange> shared_edit_changes(const SharedEdit& view,
                                             std::span<const std::string> edited_paths);

struct SharedApplyOutcome {
    bool keep_view = true;
    // "Shared edit rejected: ..." when the changes were refused; nothing was
    // written then (the transform delta still was).
    std::optional<std::string> rejection;
};

// Writes the changes into every selected entity, all or nothing, then the
// transform delta; refreshes the view's sets, json and snapshot.
SharedApplyOutcome apply_shared_changes(Scene& scene, SharedEdit& view, std::span<const FieldChange> changes,
                                        std::optional<TransformDelta> delta);

}  // namespace zerel
