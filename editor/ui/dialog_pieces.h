// Small pieces of the editor's dialogs and panels that other windows run:
// the scene file-name rows, the frame-rate strip, the name-entry and revert
// dialog bodies, the layer-mask row, the action opening "Import assets" and
// the busy spinner.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zerel::editor {

struct EditorUi;

// The display names of the scene templates 0, 1 and 2.
const char* scene_template_name(uint8_t choice);

// "Name" and, unless saving as, "Template", as rows of a two-column table.
void scene_name_rows(bool save_as, std::string& name, uint8_t& template_choice, bool& focus_request);

// A frame rate as shown: no decimal places.
std::string format_frame_rate(float rate);
void frame_rate_strip(float render_rate, float render_frame_ms, float ui_rate);

// Body of a modal name-entry dialog; Enter typed in the field confirms.
void name_entry_dialog_body(const std::string& title, const std::string& message, std::string& name,
                            bool& focus_request, bool& confirm, bool& cancel);

// "Reload <file name>: from disk? Unsaved changes and the undo history are lost."
std::string revert_question(const std::filesystem::path& scene_path);
// Body of the revert dialog; `choice` becomes 1 (revert) or 0 (cancel).
void revert_scene_dialog_body(const std::filesystem::path& scene_path, std::optional<uint8_t>& choice);

// Sets the window open (not a toggle).
void open_import_window(EditorUi& ui);
// A turning mark beside the label of work that is running.
void busy_spinner();

// The label and boxes "1" to "8" (box "1" is bit 0); all indeterminate when
// `mixed`. True when the user changed the mask in this pass.
bool inspector_labeled_row(const std::string& label, uint8_t& mask, bool mixed);

}  // namespace zerel::editor
