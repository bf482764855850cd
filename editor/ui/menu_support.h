// What menus and scripted input share: placing a menu below its button, closing a whole menu chain
// from a row inside it, the scrolled row lists inside menus, and reporting where labelled controls
// were drawn.
#pragma once

#include <imgui.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zerel::editor {

// Closes the open menu and every menu that leads to it.
void close_whole_menu();
// Begins the popup `id` when it is open, placed below the item just drawn (the button that opens it),
// so that it never covers that button; the caller ends it with ImGui::EndPopup().
bool begin_popup_below_item(const char* id);

// The size of a menu's scrolled list of `labels` rows: as wide as its widest row with room for a
// scroll bar, and at most 320 points high. A menu sizes itself to its content, so a list that took the
// menu's available width would open only a few points wide.
ImVec2 scroll_list_size(const std::vector<std::string>& labels);
// A menu's scrolled list with one row per label (each noted under its label); `tooltips`, when not
// empty, holds one hover text per row. Returns the index of the clicked row.
std::optional<size_t> scroll_list(const char* id, const std::vector<std::string>& labels,
                                  const std::vector<std::string>& tooltips = {});

// Where a labelled control was drawn: a scripted-input driver (the UI test
// harness) may listen to find the controls it clicks by name.
using ItemNoter = void (*)(std::string_view label);
void set_item_noter(ItemNoter noter);
// Reports the last item under `label` to the listener, if one is set.
void note_item(std::string_view label);

}  // namespace zerel::editor
