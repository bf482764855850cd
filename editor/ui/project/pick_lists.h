// Small list widgets other panels draw inside their menus and pickers: a
// texture path per button for a material slot, entities to add to a list,
// and one entity to choose.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace zerel::editor {

struct PickEntry {
    std::string name;
    uint32_t id = 0;
    bool marked = false;

    bool operator==(const PickEntry&) const = default;
};

// A click puts the path into the chosen slot's field (of the five texture
// fields, in slot order), sets `changed` and closes the menu.
void texture_path_list(std::span<const std::string> paths, uint8_t slot,
                       const std::array<std::optional<std::string>*, 5>& fields, bool& changed);
// Entries not yet chosen, "<name> · <id>"; a click appends the id.
void entity_add_list(std::span<const PickEntry> entries, std::vector<uint32_t>& chosen);
// "⚙ " before marked entries (left out for the role "source"); a click on
// another row makes it the choice. True when the choice changed.
bool entity_choice_list(std::span<const PickEntry> entries, std::string_view role,
                        std::optional<uint32_t>& choice);

}  // namespace zerel::editor
