// The Assets tab: the folder tree with its menus, the grid of asset tiles
// with thumbnails, the asset context menu, the info line and the grid's
// background menu. Everything chosen is queued and applied after drawing.
#include <imgui.h>
#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>

#include "editor/app/editor_app.h"
#include "editor/command/command_hosts.h"
#include "editor/ui/asset_drag.h"
#include "editor/ui/dialog_pieces.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/menu_support.h"
#include "editor/ui/project/panel_actions.h"
#include "editor/ui/project/panel_rules.h"
#include "editor/ui/project/panel_style.h"
#include "editor/ui/project/project_panel.h"
#include "editor/ui/shell/shell_style.h"
#include "editor/ui/ui_state.h"
#include "editor/ui/ui_texture.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

using Actions = std::vector<ProjectPanelAction>;
using Kind = ProjectPanelAction::Kind;

// Indexed by the numeric value of `FolderKind` in `folder_row`, so the order of the texts has to
// follow that enum.
constexpr const char* kRoleDescriptions[] = {"Project root",
                                             "Scanned for assets",
                                             "Scenes (*.zerel)",
                                             "Gameplay scripts",
                                             "Generated output; the editor does not read it",
                                             "Not used by the editor"};
// Indexed by the number that is cast to `TextureSlot` in the "Assign to" menu; a reordered entry
// would put a texture in another slot than its label says.
constexpr const char* kSlotNames[] = {"Base color", "Normal", "Metallic / roughness", "Emissive",
                                      "Occlusion"};

// Folders for which this holds are left out of the tree, the counts of visible children and the
// "Move to" list unless `show_other_folders` is set; when shown, their rows are dimmed.
bool other_folder(const FolderNode& folder) {
    return folder.role == FolderKind::Builds || folder.role == FolderKind::Other;
}

// The context menu of a folder's row: a new folder inside it, renaming it, showing it in the file manager.
void folder_context_menu(const FolderNode& folder, const fs::path& project, Actions& actions) {
    // The popup belongs to the last item submitted, so the call has to follow the folder's row
    // directly. The constant popup id is told apart by the folder path its caller has pushed.
    if (!ImGui::BeginPopupContextItem("##folder_menu")) return;
    if (ImGui::MenuItem(display_text("New folder\u2026").c_str()))
        actions.push_back({Kind::NewFolder, folder.path});
    if (ImGui::MenuItem(display_text("Rename folder\u2026").c_str()))
        actions.push_back({Kind::RenameFolder, folder.path});
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("References in every scene follow; import bundles cannot be renamed");
    // Unlike the two entries above, which queue the path relative to the project, this one queues
    // the path joined to the project folder.
    if (ImGui::MenuItem("Reveal in file manager"))
        actions.push_back({Kind::Reveal, (project / folder.path).string()});
    ImGui::EndPopup();
}

// The project root row's context menu: a new folder directly in the project, showing the project folder.
void root_folder_context_menu(const fs::path& project, Actions& actions) {
    if (!ImGui::BeginPopupContextItem("##folder_menu")) return;
    // The empty path stands for the project root, the same meaning an empty `selected_folder` has.
    if (ImGui::MenuItem(display_text("New folder\u2026").c_str())) actions.push_back({Kind::NewFolder, ""});
    if (ImGui::MenuItem("Reveal in file manager")) actions.push_back({Kind::Reveal, project.string()});
    ImGui::EndPopup();
}

// The clickable row of one folder, with the tree's arrow when `flags` make it expandable; a click opens
// the folder in the grid. True when the folder is expanded.
bool folder_row(const FolderNode& folder, const std::string& label, ImGuiTreeNodeFlags flags,
                const fs::path& project, Actions& actions) {
    // Folders the editor does not read are set in dim italics.
    if (other_folder(folder)) {
        // Both pushes are undone right after the tree node, under the same condition, so the
        // tooltip and the context menu keep the normal face and colour.
        ImGui::PushFont(text_face(TextFace::Oblique));
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(101, 106, 119, 191));
    }
    // The id is the constant "##folder" and the label is only text. The label carries the asset
    // count, so building the id from it would make the node forget that it is open whenever the
    // count changes.
    const bool open = ImGui::TreeNodeEx("##folder", flags, "%s", label.c_str());
    if (other_folder(folder)) {
        ImGui::PopStyleColor();
        ImGui::PopFont();
    }
    // The remainder keeps the role's value inside the six descriptions. The hover test refers to
    // the tree node, the last item at this point.
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s",
                          display_text(fmt::format("{} \u00b7 {}", folder.path,
                                                   kRoleDescriptions[static_cast<size_t>(folder.role) % 6]))
                              .c_str());
    // A press on the arrow only folds or unfolds the node; without the second test it would also
    // switch the grid to that folder.
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left) && !ImGui::IsItemToggledOpen())
        actions.push_back({Kind::OpenFolder, folder.path});
    folder_context_menu(folder, project, actions);
    return open;
}

// One folder and, when it is expanded, its visible sub-folders.
void folder_tree_entry(EditorApp& app, const FolderNode& folder, Actions& actions) {
    const AssetBrowserState& browser = app.asset_browser;
    // Returning here drops the whole subtree, since sub-folders are reached only through the
    // recursion below.
    if (!browser.show_other_folders && other_folder(folder)) return;
    const std::string& selected = app.project_tree.selected_folder;
    AssetViewMemo& memo = view_memo(app.project_panel, app.project_tree.scan_generation);
    // The counts hold for one filter only, so another filter empties the map before any folder
    // looks itself up.
    if (memo.counts_filter != static_cast<uint8_t>(browser.asset_filter)) {
        memo.counts.clear();
        memo.counts_filter = static_cast<uint8_t>(browser.asset_filter);
    }
    // `try_emplace` inserts a 0 only when the path is missing and reports that in `fresh`, so a
    // folder's assets are counted on its first drawing and read from the map on later frames.
    auto [count, fresh] = memo.counts.try_emplace(folder.path, 0);
    if (fresh) count->second = count_assets_in_filter(folder, browser.asset_filter);
    std::string label = folder_label(folder.name, count->second);
    // Only sub-folders that will be shown count: a folder holding nothing but hidden ones is drawn
    // as a leaf, without an arrow that would open on nothing.
    bool has_children = false;
    for (const FolderNode& child : folder.folders)
        has_children |= browser.show_other_folders || !other_folder(child);
    ImGui::PushID(folder.path.c_str());
    ImGuiTreeNodeFlags flags = ImGuiTreeNodeFlags_OpenOnArrow | ImGuiTreeNodeFlags_SpanAvailWidth;
    // A leaf reports itself open but pushes nothing on the tree stack. The `TreePop` below
    // therefore depends on `has_children` too; changing one without the other unbalances the
    // stack.
    if (!has_children) flags |= ImGuiTreeNodeFlags_Leaf | ImGuiTreeNodeFlags_NoTreePushOnOpen;
    if (selected == folder.path) flags |= ImGuiTreeNodeFlags_Selected;
    // Unfolds the ancestors of the selected folder. The added slash demands a whole path
    // component: with "Assets/Wood" selected, "Assets" matches but "Assets/Wo" does not.
    // `ImGuiCond_Once` leaves a node whose open state is already stored alone, so the user can
    // fold it again.
    if (selected.starts_with(folder.path + "/")) ImGui::SetNextItemOpen(true, ImGuiCond_Once);
    const bool open = folder_row(folder, label, flags, app.project_root, actions);
    if (open && has_children) {
        for (const FolderNode& child : folder.folders) folder_tree_entry(app, child, actions);
        ImGui::TreePop();
    }
    ImGui::PopID();
}

// The whole tree: the project root row, then every folder below it.
void asset_folder_tree(EditorApp& app, Actions& actions) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2.0f));
    const FolderNode& root = app.project_tree.folder_tree;
    std::string name = app.project_root.filename().string();
    // `filename()` is empty for a path that ends in a separator, such as "/work/game/", and the
    // row still needs a name.
    if (name.empty()) name = "Project";
    const size_t count = project_asset_count(app);
    ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(255, 255, 255, 255));
    // An empty `selected_folder` marks this row as the selected one, and clicking it queues the
    // same empty path.
    if (ImGui::Selectable(display_text(fmt::format("\U0001F4C1 {}  {}", name, count)).c_str(),
                          app.project_tree.selected_folder.empty()))
        actions.push_back({Kind::OpenFolder, ""});
    ImGui::PopStyleColor();
    if (ImGui::IsItemHovered()) {
        std::string folders;
        // The separator goes before each name but the first: two folders A and B give "A, B".
        for (const std::string& folder : app.manifest.asset_folders)
            folders += (folders.empty() ? "" : ", ") + folder;
        ImGui::SetTooltip("Every asset in the folders the editor reads: %s, Scenes, Scripts, RustScripts",
                          folders.c_str());
    }
    // Has to stay ahead of the folder rows, because the popup attaches to the last item, which is
    // still the root's selectable.
    root_folder_context_menu(app.project_root, actions);
    size_t hidden = 0;
    for (const FolderNode& child : root.folders) {
        // Counts the top-level folders that are left out, for the note below; hidden folders
        // deeper in the tree are not included. The count is taken in either mode but used only
        // while such folders are hidden.
        hidden += other_folder(child);
        folder_tree_entry(app, child, actions);
    }
    if (!app.asset_browser.show_other_folders)
        if (std::optional<std::string> note = hidden_folders_note(hidden)) {
            ImGui::Dummy(ImVec2(0, 6.0f));
            const SmallText small(10.0f);
            ImGui::TextColored(kMutedColour, "%s", note->c_str());
            note_item(*note);
        }
    ImGui::PopStyleVar();
}

// The folders "Move to" offers, depth first.
void move_destinations(const FolderNode& folder, bool others, std::vector<std::string>& destinations) {
    for (const FolderNode& child : folder.folders) {
        // Skipping a folder also skips everything below it. The root is not in the list, since
        // only children are added.
        if (!others && other_folder(child)) continue;
        destinations.push_back(child.path);
        move_destinations(child, others, destinations);
    }
}

// Runs on each frame the menu is open, inside the popup that `draw_asset_tile` begins and ends.
// The entries queue actions; only the import window is opened directly.
void asset_context_menu(EditorApp& app, EditorUi& ui, const std::string& path, AssetKind kind,
                        Actions& actions) {
    // The asset whose menu is open is the selected one, as after a left click.
    actions.push_back({Kind::SelectAsset, path});
    const bool editable = !app.playing, assignable = editable && !app.selection.empty();
    // Adds one entry and queues its action on the frame it is clicked. The payload is taken by
    // value and moved, so the queue owns its text after the menu is gone.
    auto item = [&](const char* label, bool enabled, Kind action_kind, std::string payload) {
        if (ImGui::MenuItem(display_text(label).c_str(), nullptr, false, enabled))
            actions.push_back({action_kind, std::move(payload)});
    };
    // The kind decides only the first entries; `Other` has none of its own and starts with the
    // shared ones below the switch.
    switch (kind) {
        case AssetKind::Effect:
        case AssetKind::Scene:
        case AssetKind::Script:
            item("Open", editable, Kind::Open, path);
            break;
        case AssetKind::ModelAsset:
        case AssetKind::Prefab:
            item("Add to scene", editable, Kind::AddToScene, path);
            break;
        case AssetKind::SourceModel:
            // The source model is passed as a path joined to the project folder, while the other
            // kinds pass the path relative to it.
            item("Import and add to scene", editable, Kind::Import, (app.project_root / path).string());
            break;
        case AssetKind::Image:
            // A disabled menu returns false, so the slots are reachable only with an entity
            // selected and the game not playing. `EndMenu` belongs inside the branch, as it may be
            // called only after true.
            if (ImGui::BeginMenu("Assign to", assignable)) {
                // One number serves as index and value: slot 1 shows "Normal" and queues
                // `TextureSlot` 1. The bound of 5 is the length of `kSlotNames`.
                for (uint8_t slot = 0; slot < 5; ++slot)
                    if (ImGui::MenuItem(kSlotNames[slot]))
                        actions.push_back({Kind::AssignTexture, path, {}, static_cast<TextureSlot>(slot)});
                ImGui::EndMenu();
            }
            // A disabled item does not count as hovered by default; the flag lets the tooltip
            // explain why the menu cannot be opened.
            if (!assignable && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("Select an entity first");
            break;
        case AssetKind::Audio:
            item("Assign to selected entity", assignable, Kind::AssignAudioClip, path);
            if (!assignable && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                ImGui::SetTooltip("Select an entity first");
            break;
        case AssetKind::Other:
            break;
    }
    if (ImGui::MenuItem(display_text("Import\u2026").c_str(), nullptr, false, editable))
        open_import_window(ui);
    item("Reveal in file manager", true, Kind::Reveal, (app.project_root / path).string());
    ImGui::Separator();
    item("Rename\u2026", editable, Kind::RenameFile, path);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("References in every scene follow");
    if (begin_submenu("Move to", editable)) {
        // Built only while the submenu is open. The index returned by the list refers to this
        // local vector, so the chosen path is copied into the action before the vector ends.
        std::vector<std::string> destinations;
        move_destinations(app.project_tree.folder_tree, app.asset_browser.show_other_folders, destinations);
        if (std::optional<size_t> chosen = scroll_list("##move_to", destinations)) {
            actions.push_back({Kind::Move, path, destinations[*chosen]});
            close_whole_menu();
        }
        ImGui::EndMenu();
    }
    item("Delete\u2026", editable, Kind::Delete, path);
}

// One invisible button carries all the interaction, and the picture, border and name are painted
// over it through the draw list. Draw list calls submit no items, so the hover, click, drag and
// popup tests further down still refer to that button.
void draw_asset_tile(EditorApp& app, EditorUi& ui, const std::string& path, Actions& actions) {
    const float t = app.project_panel.tile_size;
    const AssetKind kind = asset_kind_of(path);
    ImGui::PushID(path.c_str());
    // The button is `t` wide with an 18 high strip for the name below the square; the row height
    // given to the clipper in `assets_tab` has to match. It takes the right button as well, for
    // the context menu.
    ImGui::InvisibleButton("##tile", ImVec2(t, t + 18.0f),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    note_item(path);
    const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
    const bool selected = app.project_tree.selected_asset == path;
    const KindInfo& info = kind_info(kind);
    // Only the painting is skipped for a tile out of view, and with it the thumbnail request, so
    // thumbnails are asked for as tiles come into sight.
    if (ImGui::IsItemVisible()) {
        ImDrawList* draw = ImGui::GetWindowDrawList();
        // Selection goes before hovering, so a selected tile keeps its fill under the pointer.
        const ImU32 fill = selected                 ? IM_COL32(67, 53, 100, 255)
                           : ImGui::IsItemHovered() ? IM_COL32(40, 40, 54, 255)
                                                    : IM_COL32(30, 32, 42, 255);
        draw->AddRectFilled(min, max, fill, 4.0f);
        if (selected)
            draw->AddRect(ImVec2(min.x + 0.5f, min.y + 0.5f), ImVec2(max.x - 0.5f, max.y - 0.5f),
                          IM_COL32(166, 139, 250, 255), 4.0f);
        const ImVec2 square(min.x + 4.0f, min.y + 4.0f);
        // Leaves a margin of 4 on each side: a tile of 96 has a picture square of 88.
        const float side = t - 8.0f;
        const ImVec2 centre(square.x + side / 2, square.y + side / 2);
        bool pictured = false;
        if (kind == AssetKind::Image) {
            ThumbnailCache& cache = app.project_panel.thumbnails;
            const ThumbnailEntry* entry = cache.find(path);
            // With no entry yet, a thumbnail is requested and this frame falls back to the glyph.
            // An entry that is not ready, or has no texture, also falls back to it but makes no
            // further request.
            if (!entry) {
                // The callback captures its own shared pointer, so the host stays alive for as
                // long as the cache holds the callback. It also tolerates there being no host.
                std::shared_ptr<UiHost> host = app.ui;
                const auto repaint = [host] {
                    if (host) host->request_repaint();
                };
                cache.request(path, app.project_root / path, repaint,
                              kept_thumbnails_folder(app.project_root));
            } else if (const auto* ready = std::get_if<ThumbnailReady>(entry); ready && ready->texture) {
                // `fit` is the drawn width and height for the square; half of each on either side
                // of the centre keeps a picture that is not square in the middle.
                std::array<float, 2> fit = preview_fit(ready->texture_size[0], ready->texture_size[1], side);
                add_ui_texture_image(*draw, ready->texture,
                                     ImVec2(centre.x - fit[0] / 2, centre.y - fit[1] / 2),
                                     ImVec2(centre.x + fit[0] / 2, centre.y + fit[1] / 2));
                pictured = true;
            }
        }
        if (!pictured) {
            const std::string glyph = display_text(info.icon);
            const float glyph_size = 0.42f * t;
            // Measured at the size it is drawn with, since half the measured width and height are
            // what centre the glyph.
            ImVec2 size = ImGui::GetFont()->CalcTextSizeA(glyph_size, FLT_MAX, 0.0f, glyph.c_str());
            draw->AddText(ImGui::GetFont(), glyph_size, ImVec2(centre.x - size.x / 2, centre.y - size.y / 2),
                          IM_COL32(info.glyph_colour[0], info.glyph_colour[1], info.glyph_colour[2], 255),
                          glyph.c_str());
        }
        std::string name(last_component(path));
        ImFont* font = ImGui::GetFont();
        const float limit = t - 6.0f;
        if (font->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, name.c_str()).x > limit) {
            // The ellipsis is measured together with the name, so the result fits with it
            // included. In a tile too narrow even for that, the loop ends on the empty name and
            // the ellipsis alone is drawn.
            while (!name.empty() &&
                   font->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, (name + "\u2026").c_str()).x > limit) {
                // Names are UTF-8, so one removed byte may be only part of a character. Trailing
                // continuation bytes (10xxxxxx) and then a lead byte (11xxxxxx) go too: for a
                // final "é", C3 A9, the first step takes A9 and the last takes C3. The name
                // therefore never ends inside a character when it is measured or drawn.
                name.pop_back();
                while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80)
                    name.pop_back();
                if (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0xC0)
                    name.pop_back();
            }
            name += "\u2026";
        }
        // Measured again because the name may have been shortened; the width centres it between
        // the tile's edges, 2 below the square.
        const float width = font->CalcTextSizeA(11.0f, FLT_MAX, 0.0f, name.c_str()).x;
        draw->AddText(font, 11.0f, ImVec2((min.x + max.x - width) / 2, min.y + t + 2.0f),
                      IM_COL32(210, 214, 226, 255), name.c_str());
    }
    // The panel paints the preview that follows the pointer (`asset_drag_preview`).
    if (ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceNoPreviewTooltip)) {
        set_asset_drag_payload(path, kind);
        ImGui::EndDragDropSource();
    }
    // "%s" needs a terminated string; the temporary copy of the label lives until the call
    // returns.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s\n%s", path.c_str(), std::string(info.label).c_str());
    if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) {
        // The path is queued, but the flag below is set at once. Neither changes the list of paths
        // being drawn.
        actions.push_back({Kind::SelectAsset, path});
        app.project_tree.asset_selection_active = true;
    }
    // The second press of a double click also passes the click test above, so the selection is
    // queued before the opening.
    if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
        actions.push_back({Kind::Open, path});
    if (ImGui::BeginPopupContextItem("##asset_menu")) {
        asset_context_menu(app, ui, path, kind, actions);
        ImGui::EndPopup();
    }
    ImGui::PopID();
}

// Attaches to the invisible button filling the grid's free space, so it must be called directly
// after that button.
void background_menu(EditorApp& app, EditorUi& ui, Actions& actions) {
    if (!ImGui::BeginPopupContextItem("##assets_background")) return;
    const std::string& folder = app.project_tree.selected_folder;
    if (ImGui::MenuItem(display_text("Import\u2026").c_str(), nullptr, false, !app.playing))
        open_import_window(ui);
    if (ImGui::MenuItem(display_text("New folder\u2026").c_str(), nullptr, false, !app.playing))
        actions.push_back({Kind::NewFolder, folder});
    if (ImGui::MenuItem("Reveal folder in file manager"))
        actions.push_back(
            {Kind::Reveal, (folder.empty() ? app.project_root : app.project_root / folder).string()});
    if (ImGui::MenuItem("Refresh")) {
        // Done at once, not queued. That is possible because the menu comes after the tiles: the
        // paths `assets_tab` holds by reference are not read again in that frame. Moving the menu
        // ahead of the grid would break this.
        app.project_panel.thumbnails.clear();
        scan_project_tree(app);
    }
    ImGui::EndPopup();
}

// The grid's paths, computed again only when the scan or the filter changed.
const std::vector<std::string>& shown_paths(EditorApp& app) {
    // The memo is obtained with the current scan generation; beyond that, the list depends on the
    // folder, the search text, the filter and the switch for other folders. An input added to the
    // filtering has to be added to this comparison too, or the grid keeps showing the old list.
    AssetViewMemo& memo = view_memo(app.project_panel, app.project_tree.scan_generation);
    const AssetBrowserState& browser = app.asset_browser;
    if (!memo.shown_valid || memo.folder != app.project_tree.selected_folder ||
        memo.search != browser.search_text || memo.filter != static_cast<uint8_t>(browser.asset_filter) ||
        memo.others != browser.show_other_folders) {
        memo.folder = app.project_tree.selected_folder;
        memo.search = browser.search_text;
        memo.filter = static_cast<uint8_t>(browser.asset_filter);
        memo.others = browser.show_other_folders;
        memo.shown.clear();
        // A selected folder that is no longer in the tree leaves the list empty. That result is
        // marked valid as well, so the search is not repeated each frame.
        if (const FolderNode* folder = find_asset_folder(app.project_tree.folder_tree, memo.folder))
            memo.shown = filter_asset_tree(*folder, browser.asset_filter, browser.search_text,
                                           browser.show_other_folders);
        memo.shown_valid = true;
    }
    return memo.shown;
}

}  // namespace

// Counts with no filter and no search text, and without the other folders, so the number beside
// the project name stays the same while the user narrows the grid.
size_t project_asset_count(EditorApp& app) {
    AssetViewMemo& memo = view_memo(app.project_panel, app.project_tree.scan_generation);
    if (!memo.asset_count)
        memo.asset_count =
            filter_asset_tree(app.project_tree.folder_tree, AssetFilter::All, "", false).size();
    return *memo.asset_count;
}

// Draws everything first and collects what the user chose in `actions`, which is applied once the
// table is closed. Folder nodes and paths are held by reference during the drawing, so an action
// that rescans the tree must not run before then.
void assets_tab(EditorApp& app, EditorUi& ui) {
    Actions actions;
    // Not used after the actions are applied: they may rescan the tree.
    const std::vector<std::string>& shown = shown_paths(app);
    // `EndTable` may be called only when this returns true, so the early return skips it; nothing
    // has been queued by then.
    if (!ImGui::BeginTable("##assets_layout", 2, ImGuiTableFlags_Resizable | ImGuiTableFlags_BordersInnerV,
                           ImGui::GetContentRegionAvail()))
        return;
    ImGui::TableSetupColumn("folders", ImGuiTableColumnFlags_WidthFixed, 200.0f);
    ImGui::TableSetupColumn("grid", ImGuiTableColumnFlags_WidthStretch);
    // The user resizes the folder panel within 130..=360 points.
    float& folders_width = ImGui::GetCurrentTable()->Columns[0].WidthRequest;
    if (folders_width > 0.0f) folders_width = std::clamp(folders_width, 130.0f, 360.0f);
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ImGui::BeginChild("##folder_tree", ImVec2(0, 0), false);
    asset_folder_tree(app, actions);
    ImGui::EndChild();
    note_item("asset folders");
    ImGui::TableNextColumn();
    // The dimensions come from a thumbnail that is already finished; for an asset without one,
    // `size` stays empty. `peek` is used because the info line only reads the entry.
    std::optional<std::array<uint64_t, 2>> size;
    if (app.project_tree.selected_asset)
        if (const ThumbnailEntry* entry = app.project_panel.thumbnails.peek(*app.project_tree.selected_asset))
            if (const auto* ready = std::get_if<ThumbnailReady>(entry)) size = ready->source_size;
    // Prepared ahead of the grid, since the height of this text decides how much room the grid
    // gets.
    const std::string info = display_text(info_line(app.project_tree.selected_asset, size, shown.size()));
    // The info line wraps in a narrow dock instead of being cut; the grid leaves it the lines it takes.
    const float info_wrap = ImGui::GetContentRegionAvail().x;
    float info_height = 20.0f;
    {
        const SmallText small;
        // Measured with the same small text and wrap width it is later drawn with; if the two
        // differed, the reserved height would not fit the text. A single short line still reserves
        // at least 20.
        info_height = std::max(info_height, ImGui::CalcTextSize(info.c_str(), nullptr, false, info_wrap).y +
                                                ImGui::GetStyle().ItemSpacing.y);
    }
    // A negative height means all the remaining space but that much, which keeps the info line
    // visible below the scrolling grid.
    ImGui::BeginChild("##asset_grid", ImVec2(0, -info_height), false);
    const ImVec2 grid_min = ImGui::GetWindowPos(), grid_size = ImGui::GetWindowSize();
    // Window position and size are in screen coordinates, so the rectangle covers the visible grid
    // area whatever its scroll position.
    ui.asset_panel_rect =
        ScreenRect{grid_min.x, grid_min.y, grid_min.x + grid_size.x, grid_min.y + grid_size.y};
    if (shown.empty()) {
        ImGui::TextColored(kMutedColour, "%s",
                           app.asset_browser.search_text.empty() ? "No assets in this folder" : "No matches");
        note_item("empty grid");
    }
    // The spacing of 4 is repeated as a number in the column count and the row height below; all
    // three have to change together.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4.0f, 4.0f));
    // Rows of tiles; only the rows on screen are laid out.
    const float tile = app.project_panel.tile_size;
    // The last tile of a row has no gap after it, so one gap is added to the width first: 420 wide
    // with tiles of 96 gives 424 / 100, so 4 tiles. The minimum of 1 keeps a narrow dock from
    // dividing by zero in the next line.
    const size_t per_row =
        std::max<size_t>(1, static_cast<size_t>((ImGui::GetContentRegionAvail().x + 4.0f) / (tile + 4.0f)));
    // Rounds up so a partly filled row counts: 9 assets at 4 per row give 12 / 4 = 3 rows, and no
    // assets give 0.
    const size_t rows = (shown.size() + per_row - 1) / per_row;
    ImGuiListClipper clipper;
    // The clipper places rows by this height without measuring each one: the tile, its name strip
    // of 18 and the gap of 4.
    clipper.Begin(static_cast<int>(rows), tile + 18.0f + 4.0f);
    while (clipper.Step())
        for (int row = clipper.DisplayStart; row < clipper.DisplayEnd; ++row)
            for (size_t i = row * per_row; i < std::min(shown.size(), (row + 1) * per_row); ++i) {
                // Each tile but the first of its row continues the line, so the grid wraps exactly
                // at `per_row`.
                if (i > row * per_row) ImGui::SameLine();
                draw_asset_tile(app, ui, shown[i], actions);
            }
    ImGui::PopStyleVar();
    ImVec2 rest = ImGui::GetContentRegionAvail();
    // Gives the space below the tiles an item to right-click. The toolkit does not accept an
    // invisible button of zero size, so each side is at least 1 even when the tiles fill the grid.
    ImGui::InvisibleButton("##grid_space", ImVec2(std::max(rest.x, 1.0f), std::max(rest.y, 1.0f)),
                           ImGuiButtonFlags_MouseButtonRight);
    background_menu(app, ui, actions);
    ImGui::EndChild();
    {
        const SmallText small;
        ImGui::PushStyleColor(ImGuiCol_Text, kMutedColour);
        // The wrap position is counted from the window's left edge, not from the cursor, so the
        // cursor's x is added to the measured width.
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + info_wrap);
        ImGui::TextUnformatted(info.c_str());
        ImGui::PopTextWrapPos();
        ImGui::PopStyleColor();
        note_item("assets info line");
    }
    ImGui::EndTable();
    // Copied before the queue is applied and once more after it, because the actions can change
    // which asset is selected.
    ui.selected_asset = app.project_tree.selected_asset;
    apply_project_panel_actions(app, actions);
    ui.selected_asset = app.project_tree.selected_asset;
}

}  // namespace zerel::editor
