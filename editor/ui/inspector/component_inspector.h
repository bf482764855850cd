// The component inspector: everything shown about one selected entity or the
// shared view of several, from the name row to the "+ Add component" menu.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/records/object.h"
#include "core/scene/project_manifest.h"
#include "editor/app/generator_state.h"
#include "editor/edit/field_paths.h"
#include "editor/ui/inspector/inspector_frame.h"

namespace zerel::editor {

// selection_kind: several entities, several with the player spawn, one entity.
inline constexpr uint8_t kSeveralEntities = 0;
inline constexpr uint8_t kSeveralWithSpawn = 1;
inline constexpr uint8_t kOneEntity = 2;

struct ComponentInspectorContext {
    const GeneratorContext* generator = nullptr;
    std::vector<uint32_t> selection_ids;
    uint64_t selection_count = 1;
    uint64_t generated_outputs = 0;
    bool contains_empty = false;
    uint8_t selection_kind = kOneEntity;
    std::vector<std::string> images;
    std::vector<EffectTemplate> effect_templates;
    std::vector<std::string> clip_names;
    std::vector<std::string> script_names;
    ScriptBackend script_backend = ScriptBackend::Csharp;
    std::optional<std::string> lod_summary;
    FieldEditRecorder recorder;
};

struct ComponentInspectorResult {
    bool changed = false;
    bool textures_changed = false;
    std::optional<GeneratorAction> generator_request;
};

ComponentInspectorResult inspector_components_ui(Object& object, ComponentInspectorContext& context,
                                                 SharedTransformEdit* shared_transform);

}  // namespace zerel::editor
