// The records of the hierarchy and the selection actions: the queued
// hierarchy action, the inline rename, the drop position and the name dialog.
// No toolkit types here: the application state holds them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json/json_value.h"
#include "editor/edit/viewport_markers.h"

namespace zerel::editor {

class EditorApp;

struct HierarchyRename {
    std::string text;
    uint32_t entity = 0;
    bool focus_pending = true;  // the field takes the keyboard focus when next drawn
    bool operator==(const HierarchyRename&) const = default;
};

enum class DropPosition : uint8_t { Before = 0, Into = 1, After = 2, Root = 255 };

// One action queued by the hierarchy, its rows and menus during a frame.
namespace hierarchy_action {
struct Select {
    uint32_t id = 0;
};
struct ToggleExpanded {
    uint32_t id = 0;
};
struct ToggleVisible {
    uint32_t id = 0;
};
struct BeginRename {
    uint32_t id = 0;
};
struct CommitRename {
    uint32_t id = 0;
    std::string name;
};
struct Duplicate {};
struct Delete {};
struct Focus {};
struct Group {};
struct Unparent {};
struct Move {
    uint32_t target = 0;
    DropPosition position = DropPosition::Into;
    std::vector<uint32_t> ids;
};
struct Copy {};
struct Paste {};
struct ToggleLock {};
struct SelectSimilar {};
struct SavePrefab {};
}  // namespace hierarchy_action

using HierarchyAction =
    std::variant<hierarchy_action::Select, hierarchy_action::ToggleExpanded, hierarchy_action::ToggleVisible,
                 hierarchy_action::BeginRename, hierarchy_action::CommitRename, hierarchy_action::Duplicate,
                 hierarchy_action::Delete, hierarchy_action::Focus, hierarchy_action::Group,
                 hierarchy_action::Unparent, hierarchy_action::Move, hierarchy_action::Copy,
                 hierarchy_action::Paste, hierarchy_action::ToggleLock, hierarchy_action::SelectSimilar,
                 hierarchy_action::SavePrefab>;

// The modifier keys an applied action reads; `command` is Ctrl outside macOS.
struct ActionModifiers {
    bool shift = false;
    bool command = false;
};

enum class FileDialogKind : uint8_t { SavePrefab, RenameAsset, NewFolder, DuplicateScene, RenameScene };

// The one pending name dialog; `path` is the renamed file or folder, the new
// folder's parent or the scene, by kind.
struct FileDialog {
    FileDialogKind kind = FileDialogKind::SavePrefab;
    std::string path;
    std::string hint;
    std::string text;
    std::string title;
    bool focus_pending = true;
};

// Runs a command by name and gives its answer, or nothing when it failed
// (the failure is already reported).
using CommandDispatcher = std::function<std::optional<JsonValue>(EditorApp&, std::string_view, JsonValue)>;

}  // namespace zerel::editor
