// The entity kinds 0 to 8 that the Create menu, the object commands and the agent catalog share: the
// name people read and the spelling of the commands' "kind" argument.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace zerel::editor {

struct EntityKindName {
    std::string_view name;  // "Point light"
    std::string_view kind;  // "point_light"
};

inline constexpr std::array<EntityKindName, 9> kEntityKindNames = {{
    {"Cube", "cube"},
    {"Sphere", "sphere"},
    {"Empty", "empty"},
    {"Point light", "point_light"},
    {"Spot light", "spot_light"},
    {"Rect light", "rect_light"},
    {"Disc light", "disc_light"},
    {"Audio emitter", "audio_emitter"},
    {"Effect", "effect"},
}};

// The name of kind 0 to 8; empty past the end.
constexpr std::string_view entity_kind_name(uint8_t kind) {
    return kind < kEntityKindNames.size() ? kEntityKindNames[kind].name : std::string_view();
}

}  // namespace zerel::editor
