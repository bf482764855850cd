// What menus and scripted input share: placing a menu below its button, closing a whole menu chain
// from a row inside it, and reporting where labelled controls were drawn.
#pragma once

#include <string_view>

namespace zerel::editor {

// Closes the open menu and every menu that leads to it.
void close_whole_menu();
// Begins the popup `id` when it is open, placed below the item just drawn (the button that opens it),
// so that it never covers that button; the caller ends it with ImGui::EndPopup().
bool begin_popup_below_item(const char* id);

// Where a labelled control was drawn: a scripted-input driver (the UI test
// harness) may listen to find the controls it clicks by name.
using ItemNoter = void (*)(std::string_view label);
void set_item_noter(ItemNoter noter);
// Reports the last item under `label` to the listener, if one is set.
void note_item(std::string_view label);

}  // namespace zerel::editor
