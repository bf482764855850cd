// What menus and scripted input share: closing a whole menu chain from a row
// inside it, and reporting where labelled controls were drawn.
#pragma once

#include <string_view>

namespace zerel::editor {

// Closes the open menu and every menu that leads to it.
void close_whole_menu();

// Where a labelled control was drawn: a scripted-input driver (the UI test
// harness) may listen to find the controls it clicks by name.
using ItemNoter = void (*)(std::string_view label);
void set_item_noter(ItemNoter noter);
// Reports the last item under `label` to the listener, if one is set.
void note_item(std::string_view label);

}  // namespace zerel::editor
