// The editor actions shared by the Edit menu, the hierarchy's context menu,
// the shortcuts and the palette: select all, lock, select similar, copy,
// paste, prefab placement and saving, grouping roots by prefix, and the Create
// menu's two operations. Each scene change runs a named command.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/math/vec.h"

namespace zerel {
struct Object;
}

namespace zerel::editor {

class EditorApp;

void set_selection(EditorApp& app);
void toggle_lock_selection(EditorApp& app);
void select_similar(EditorApp& app);
// The copied entity-set text, or nothing.
std::optional<std::string> copy_selection(EditorApp& app);
// `text` is what the user pasted from the system clipboard; menus pass none.
void paste_clipboard(EditorApp& app, std::optional<std::string_view> text);
void instantiate_prefab_at(EditorApp& app, std::string_view path, std::optional<Vec3> point);
// Places a model asset at the point (else the camera target, then framed).
void instantiate_model_at(EditorApp& app, std::string_view path, std::optional<Vec3> point);
// "Player spawn", the entity's name, or "Entity <id>".
std::string entity_display_name(std::span<const Object> objects, uint32_t id);

// The prefab folder of the save dialog: the first asset folder without its
// outer slashes ("Assets" when none), then "/Prefabs".
std::string prefab_folder_text(std::span<const std::string> asset_folders);
// Opens the "Save selection as prefab" dialog; the hierarchy's variant has
// the shorter hint.
void open_save_prefab_dialog(EditorApp& app, bool from_hierarchy = false);
void group_roots_by_prefix(EditorApp& app);

enum class CreateKind : uint8_t {
    Cube,
    Sphere,
    Empty,
    PointLight,
    SpotLight,
    RectLight,
    DiscLight,
    AudioEmitter,
    Effect
};

// The hovered surface point when "At the viewport cursor" is on and one
// exists, else the camera target.
Vec3 placement_point(const EditorApp& app);
void create_entity_of_kind(EditorApp& app, CreateKind kind);
// The project's model assets the Create menu lists.
std::vector<std::string> create_menu_models(const EditorApp& app);

}  // namespace zerel::editor
