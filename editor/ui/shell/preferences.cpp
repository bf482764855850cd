// The Preferences window. Render settings are requests the viewport hands to
// the frame-preparation worker; only the MCP switch runs a command.
#include "editor/ui/shell/preferences.h"
#include "editor/ui/window_titles.h"

#include <fmt/format.h>
#include <imgui.h>
#include <unistd.h>

#include "editor/app/editor_app.h"
#include "editor/command/command_table.h"
#include "editor/ui/glyphs.h"
#include "editor/ui/row_flow.h"
#include "editor/ui/section_heading.h"
#include "editor/ui/shell/shell_style.h"
#include "editor/ui/ui_state.h"
#include "editor/ui/window_places.h"

namespace zerel::editor {

namespace {

// Dear ImGui writes the new state straight into value, so callers pass either the setting itself
// or a copy they store later. The tooltip is attached after EndDisabled, outside the disabled
// scope, and a disabled box reports no change.
bool checkbox(const char* label, bool& value, bool enabled, std::string_view hint) {
    ImGui::BeginDisabled(!enabled);
    bool changed = ImGui::Checkbox(label, &value);
    note_item(label);
    ImGui::EndDisabled();
    item_tooltip(hint);
    return changed && enabled;
}

size_t editor_tool_count() {
    // The commands are counted anew on each call, so the number shown follows the command table;
    // those marked DesktopOnly are left out.
    size_t count = 0;
    for (const EditorCommand* command : all_commands())
        if (command->surface.kind != CommandSurface::Kind::DesktopOnly) ++count;
    return count;
}

}  // namespace

void settings_window(EditorApp& app, EditorUi& ui) {
    // Without a worker the report keeps its default values, and the rows below are drawn from
    // those.
    WorkerStatusReport status;
    if (app.pipeline.worker) status = app.pipeline.worker->status();

    // Sliders leave room for their labels in the window's default width.
    ImGui::PushItemWidth(ImGui::GetFontSize() * 12.0f);
    section_heading("DISPLAY");
    // VSync lives outside RenderSettings, so the comparison further down does not see it; a change
    // is stored here and asks for a repaint if a callback is set.
    bool vsync = app.vsync_requested;
    if (checkbox(
            "VSync", vsync, true,
            "Synchronize presentation with the display refresh. Off can raise the UI frame rate; the driver "
            "or compositor may still limit it.")) {
        app.vsync_requested = vsync;
        if (app.repaint) app.repaint();
    }
    ImGui::Separator();

    section_heading("VIEWPORT RENDERING");
    // The controls of this section edit app.render_settings in place. This copy is what shows
    // afterwards whether something changed, so it must be taken before the first of them.
    const RenderSettings before = app.render_settings;
    RenderSettings& settings = app.render_settings;
    ImGui::SliderFloat("Viewport resolution", &settings.render_scale, 0.25f, 1.0f, "%.2f",
                       ImGuiSliderFlags_AlwaysClamp);
    item_tooltip(
        "Fraction of the viewport's pixel size that is rendered, then scaled up. Spatial scaling only; this "
        "is "
        "not DLSS or temporal reconstruction.");
    // The slider works on an int while the field is unsigned. The value is written back on a
    // change alone, and clamping to 1–64 also covers typed numbers, so the cast never meets a
    // negative one.
    int samples = static_cast<int>(settings.samples_per_frame);
    if (ImGui::SliderInt("Path samples per frame", &samples, 1, 64, "%d", ImGuiSliderFlags_AlwaysClamp))
        settings.samples_per_frame = static_cast<uint32_t>(samples);
    item_tooltip(
        "Path-traced samples per pixel each frame. Higher values reduce noise and use more GPU time; lower "
        "values keep movement responsive.");
    checkbox(
        "NVIDIA DLSS Ray Reconstruction", settings.nvidia_denoise, status.nvidia_rr_available,
        "NVIDIA reconstruction at the viewport resolution. Frame generation and super-resolution upscaling "
        "are separate features.");
    checkbox("Portable denoise", settings.denoise, !settings.nvidia_denoise,
             "Engine denoiser used when DLSS Ray Reconstruction is off.");
    // The two denoise boxes form a chain: this one needs the portable denoiser on and the NVIDIA
    // one off. Disabling a box leaves its stored value alone, so the earlier choice returns when
    // the condition clears.
    checkbox("Reuse samples during camera motion", settings.temporal_denoise,
             !settings.nvidia_denoise && settings.denoise,
             "Accumulate across frames while the camera moves: smoother, with some ghosting.");
    // The joined hint is a temporary string; it outlives the call, which is as long as the
    // string_view parameter needs it.
    checkbox("Use hardware ray tracing", settings.hardware_rt, status.hardware_rt_available,
             "Hardware RT: " + status.hardware_rt_status);
    checkbox(
        "Mesh levels of detail", settings.mesh_lod, true,
        "Trace and draw distant meshes with coarser generated levels (zerel-cli lods). Every ray type and "
        "raster use the same level per object.");
    ImGui::BeginDisabled(!settings.mesh_lod);
    // The range spans a factor of 160, so the slider is logarithmic; a linear one would squeeze
    // the values below 1 into about a sixteenth of its length.
    ImGui::SliderFloat("LOD pixel error", &settings.lod_pixel_error, 0.1f, 16.0f, "%.2f",
                       ImGuiSliderFlags_Logarithmic | ImGuiSliderFlags_AlwaysClamp);
    ImGui::EndDisabled();
    item_tooltip(
        "Largest projected geometric error of a level, in pixels. Higher values switch to coarser levels "
        "closer "
        "to the camera.");
    checkbox("Tint objects by level", settings.lod_tint, settings.mesh_lod,
             "Debug view: level 0 white, then green, yellow, orange, red, magenta, blue.");
    // One comparison covers the whole section, so several changes send a single notification. A
    // new setting is noticed here only if the equality of RenderSettings includes it.
    if (!(settings == before)) app.send_view_settings_changed();
    ImGui::Separator();

    section_heading("CPU");
    const std::string workers = counted(status.workers, "CPU worker");
    ImGui::TextUnformatted(workers.c_str());
    note_item(workers);
    item_tooltip("Work-stealing job workers for simulation and render preparation.");
    ImGui::TextColored(ImColor(kShellGrey), "Set with --workers N at launch.");
    ImGui::Separator();

    section_heading("MCP EDITOR ACCESS");
    bool session = app.mcp_session != nullptr;
    // The box works on a copy of the session state, which is read again at each drawing. The
    // command makes the real change, so if no session results, the tick is gone at the next
    // drawing.
    bool ticked = session;
    bool switched = ImGui::Checkbox("Enable local MCP editor access", &ticked);
    note_item("Enable local MCP editor access");
    if (switched && ticked != session)
        run_shell_command(app, "mcp.access", json_object({{"enabled", ticked}}));
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextUnformatted(
        "MCP clients can inspect and edit this scene, control play/rendering, manage project files, build "
        "scripts "
        "and capture the viewport. Edits use validation and undo.");
    ImGui::PopTextWrapPos();
    // The session is named by this process's id, and the line appears only while a session exists.
    if (session)
        ImGui::TextUnformatted(
            display_text(fmt::format("Session {} · {} editor tools · recent calls appear in Console",
                                     static_cast<long>(getpid()), editor_tool_count()))
                .c_str());
    ImGui::Separator();

    ImGui::TextColored(ImColor(kShellGrey), "Adapter, particles, frame scheduling and timing:");
    const std::string profiler = display_text("Open profiler · F8");
    same_line_if_fits(profiler.c_str());
    // The button just raises a flag; show_profiler draws the window while it is set.
    if (ImGui::Button(profiler.c_str())) ui.profiler_open = true;
    note_item("Open profiler");
    // Balances the PushItemWidth at the top, so an early return added in between would have to pop
    // it as well.
    ImGui::PopItemWidth();
}

void show_preferences(EditorApp& app, EditorUi& ui) {
    if (!app.preferences_open) return;
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    const ImGuiCond place = default_place_condition(kPreferencesTitle);
    // The pivot of 0.5 centres the window on the given x: in a work area 1920 wide starting at 0,
    // a 440 wide window begins at 740.
    ImGui::SetNextWindowPos(
        ImVec2(viewport->WorkPos.x + viewport->WorkSize.x / 2.0f, viewport->WorkPos.y + 90.0f), place,
        ImVec2(0.5f, 0.0f));
    // A height of 0 lets Dear ImGui fit the window to its content.
    ImGui::SetNextWindowSize(ImVec2(440.0f, 0.0f), place);
    bool open = true;
    // Begin returns false for a collapsed window, yet End must still follow it.
    if (ImGui::Begin(kPreferencesTitle, &open)) settings_window(app, ui);
    ImGui::End();
    // The close button clears open. This store also overwrites a change made to the flag while the
    // content was drawn.
    app.preferences_open = open;
}

}  // namespace zerel::editor
