// Texts and checks of the project panel.
#include "editor/ui/project/panel_rules.h"

#include <fmt/format.h>

#include <charconv>
#include <limits>

#include "editor/app/project_folder.h"
#include "procgen/project/project_scaffolding.h"
#include "script/new_script.h"

namespace zerel::editor {

namespace {

// Turns names, paths, counts and dialog fields into the labels, command arguments and yes-or-no
// answers that the panel draws or sends. The functions keep no state between calls; besides their
// arguments they read this constant table. File name handling builds on last_component,
// extension_text and file_stem_text, and the field checks build on trim_spaces, so blank input is
// judged alike across the dialogs. Functions that return a view of their argument point into the
// caller's text, which must outlive the result.
constexpr std::array<KindInfo, 9> kKinds{{
    {"\U0001F5BC",
     "Texture",
     "drag onto a texture slot or an entity in the viewport; right-click \u27A1 Assign to",
     {134, 141, 159}},
    {"\U0001F4E6", "Model", "double-click or drag into the viewport to add", {166, 139, 250}},
    {"\U0001F4E5",
     "Source model (import to use)",
     "double-click or drag into the viewport to import and add",
     {230, 180, 110}},
    {"\U0001F3B5", "Audio clip", "drag onto an entity or its sound emitter", {113, 218, 171}},
    {"\u2728", "Particle effect", "double-click to edit / preview", {250, 160, 200}},
    {"\U0001F4D1",
     "Prefab (copy of saved entities)",
     "double-click or drag into the viewport to place a copy",
     {134, 141, 159}},
    {"\U0001F3AC", "Scene", "", {134, 141, 159}},
    {"\U0001F4DC", "Script", "", {134, 141, 159}},
    {"\U0001F4C4", "File", "", {134, 141, 159}},
}};

}  // namespace

// The table is indexed by the enum's value, so its rows must follow the order of AssetKind. The
// modulo keeps an out-of-range value inside the table.
const KindInfo& kind_info(AssetKind kind) { return kKinds[static_cast<size_t>(kind) % kKinds.size()]; }

std::string_view last_component(std::string_view path) {
    size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::optional<std::string_view> extension_text(std::string_view name) {
    size_t dot = name.rfind('.');
    // "a.tar.gz" gives "gz" and "notes." gives an empty text, which differs from none. The last
    // dot of ".." is at position 1, so it needs its own test.
    if (dot == std::string_view::npos || dot == 0 || name == "..") return std::nullopt;
    return name.substr(dot + 1);
}

std::string file_stem_text(std::string_view name) {
    size_t dot = name.rfind('.');
    // The conditions match extension_text, so a name keeps its full text here exactly when it has
    // no extension there; "a.tar.gz" gives "a.tar".
    if (dot == std::string_view::npos || dot == 0 || name == "..") return std::string(name);
    return std::string(name.substr(0, dot));
}

std::string folder_label(std::string_view name, uint64_t count) {
    return count == 0 ? fmt::format("{}  ", name) : fmt::format("{}  {}", name, count);
}

std::optional<std::string> hidden_folders_note(size_t count) {
    if (count == 0) return std::nullopt;
    return fmt::format("{} other folder{} hidden", count, count == 1 ? "" : "s");
}

NameDialogText rename_file_text(std::string_view path) {
    // The hint shows the whole path, while the field starts with the stem alone because the
    // extension is kept: "Assets/rock.glb" offers "rock".
    return {"Rename",
            fmt::format("{}: new name (the extension is kept); references in every scene follow", path),
            file_stem_text(last_component(path))};
}

NameDialogText rename_folder_text(std::string_view folder) {
    return {"Rename folder", fmt::format("{}: new name; references in every scene follow", folder),
            std::string(last_component(folder))};
}

NameDialogText new_folder_text(std::string_view parent) {
    return {"New folder", fmt::format("Inside {}", parent.empty() ? "the project root" : parent),
            "New folder"};
}

std::string move_target(std::string_view from, std::string_view to_folder) {
    return fmt::format("{}/{}", to_folder, last_component(from));
}

// Walks past the project's path components in the target and joins what remains. With project
// "/p/game" and target "/p/game/Assets/a.png", three components are passed and "Assets/a.png" is
// left. The project folder itself gives an empty text.
std::string reveal_argument(const std::filesystem::path& project, const std::filesystem::path& target) {
    std::string text;
    if (path_starts_with(target, project)) {
        std::filesystem::path relative;
        auto it = target.begin();
        // A project path with a trailing separator ends in an empty component. Counting it would
        // pass one component too many and lose "Assets" in the example above.
        for (auto p = project.begin(); p != project.end() && it != target.end(); ++p)
            if (!p->empty()) ++it;
        for (; it != target.end(); ++it)
            if (!it->empty() && *it != ".") relative /= *it;
        text = relative.generic_string();
    } else {
        text = target.string();
    }
    // The branch for targets outside the project uses the native text, which has backslashes on
    // Windows.
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

std::string info_line(const std::optional<std::string>& selected, std::optional<std::array<uint64_t, 2>> size,
                      size_t shown) {
    if (!selected)
        return fmt::format(
            "{} shown \u00b7 drag assets into the viewport or onto inspector slots \u00b7 right-click "
            "for actions",
            shown);
    const KindInfo& info = kind_info(asset_kind_of(*selected));
    // The size carries its own leading separator, so an asset without known dimensions leaves no
    // gap; 512 by 256 adds " · 512×256" after the label.
    std::string size_part = size ? fmt::format(" \u00b7 {}\u00d7{}", (*size)[0], (*size)[1]) : std::string();
    return fmt::format("{} {} \u00b7 {}{} \u00b7 {}", info.icon, *selected, info.label, size_part, info.hint);
}

HighlightLanguage highlight_language_of(const std::filesystem::path& path) {
    std::optional<std::string_view> extension = extension_text(path.filename().native());
    if (extension == "cs") return HighlightLanguage::CSharp;
    if (extension == "rs") return HighlightLanguage::Rust;
    return HighlightLanguage::Plain;
}

std::string gutter_text(std::string_view text) {
    size_t lines = 1;
    // Each line feed adds one, so a text ending in a line feed gets a number for the empty last
    // line: "a\nb\n" counts 3, and an empty text counts 1.
    for (char c : text) lines += c == '\n';
    std::string out;
    // Four bytes a line hold three digits and the line feed; with longer numbers the string simply
    // grows.
    out.reserve(lines * 4);
    for (size_t i = 1; i <= lines; ++i) {
        if (i > 1) out += '\n';
        out += std::to_string(i);
    }
    return out;
}

std::vector<uint64_t> message_lines(std::span<const BuildMessage> messages,
                                    const std::filesystem::path& script) {
    std::vector<uint64_t> lines;
    for (const BuildMessage& message : messages)
        if (same_path(message.path.empty() ? std::filesystem::path(message.file) : message.path, script))
            lines.push_back(message.line);
    return lines;
}

std::pair<std::string, bool> build_messages_label(std::span<const BuildMessage> messages) {
    size_t errors = 0;
    for (const BuildMessage& message : messages) errors += message.error;
    // Whatever is not an error counts as a warning, so the two numbers add up to the number of
    // messages.
    return {fmt::format("\u26A0 {} errors \u00b7 {} warnings", errors, messages.size() - errors), errors > 0};
}

std::string_view trim_spaces(std::string_view text) {
    const char* kSpace = " \t\r\n\f\v";
    size_t first = text.find_first_not_of(kSpace);
    // Text made of white space alone has no first character to keep. Returning here also keeps the
    // arithmetic below away from npos.
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::optional<uint64_t> parse_goto_line(std::string_view text) {
    text = trim_spaces(text);
    // One plus sign is removed, so " +42 " gives 42. A lone "+" becomes empty and gives none, and
    // "++5" fails the digit test.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The digits are already checked, so this catches a number too large for 64 bits, such as
    // 18446744073709551616, which gives none instead of a wrapped value.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string script_path_label(std::string_view path, bool modified, uint64_t line) {
    return fmt::format("{}{}  \u00b7  line {}", path, modified ? " \u2022" : "", line);
}

size_t line_start_offset(std::string_view text, uint64_t line) {
    if (line < 2) return 0;
    uint64_t feeds = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && ++feeds == line - 1) return i + 1;
    return text.size();
}

std::optional<ScriptBackend> script_group_of(std::string_view file_name) {
    std::optional<std::string_view> extension = extension_text(file_name);
    if (extension == "cs") return ScriptBackend::Csharp;
    if (extension == "rs") return ScriptBackend::Rust;
    return std::nullopt;
}

ScriptBackend resolve_script_language(std::optional<ScriptBackend> chosen, ScriptBackend active,
                                      std::span<const ScriptBackend> languages) {
    // An explicit choice wins even when it is not among `languages`. Next comes the active backend
    // if it is listed, then the first listed one, and C# for an empty list.
    if (chosen) return *chosen;
    for (ScriptBackend language : languages)
        if (language == active) return active;
    return languages.empty() ? ScriptBackend::Csharp : languages.front();
}

// The name is trimmed before the check, so " Player " is judged as "Player".
bool script_name_ok(std::string_view text) { return is_valid_script_name(trim_spaces(text)); }

bool generator_name_ok(std::string_view text) { return is_valid_generator_name(trim_spaces(text)); }

// The extension is dropped as well: "level.scene" gives "level copy".
std::string duplicate_scene_text(std::string_view file_name) { return file_stem_text(file_name) + " copy"; }

std::string_view document_action_reason(DocumentAction::Kind kind) {
    switch (kind) {
        case DocumentAction::Kind::Quit:
            return "closing";
        case DocumentAction::Kind::OpenProject:
            return "opening another project";
        case DocumentAction::Kind::OpenScene:
            return "opening another scene";
        case DocumentAction::Kind::NewScene:
            return "creating a new scene";
    }
    // Reached by a value outside the listed kinds, so the prompt still has a reason to show.
    return "closing";
}

std::string unsaved_sentence(std::optional<std::string_view> scene, std::optional<std::string_view> script,
                             std::string_view reason) {
    std::string parts;
    if (scene) parts = fmt::format("scene {}", *scene);
    // The joining words depend on whether a scene came first. Both give "scene Main and the script
    // Player.cs"; a script alone gives "script Player.cs".
    if (script) parts += fmt::format("{}script {}", parts.empty() ? "" : " and the ", *script);
    return fmt::format("Save changes to the {} before {}?", parts, reason);
}

std::string unsaved_script_sentence(std::string_view current, const std::filesystem::path& target) {
    return fmt::format("Save changes to {} before opening {}?", current, target.filename().string());
}

SceneDialogView scene_dialog_view(bool save_as, std::string_view name, bool exists) {
    SceneDialogView view;
    const bool named = !trim_spaces(name).empty();
    view.show_file_line = named;
    if (named && exists)
        view.warning =
            save_as ? "This file exists. Saving replaces it." : "This file exists; choose another name.";
    view.confirm_label = !save_as ? "Create" : exists ? "Replace" : "Save";
    // An existing file blocks a new scene but not a save-as, where the button reads "Replace"
    // instead.
    view.confirm_enabled = named && (save_as || !exists);
    // Enter is stricter than the button: with an existing file it does nothing, so replacing a
    // scene takes a deliberate click.
    view.enter_confirms = named && !exists;
    return view;
}

// "Level_01.scene" becomes "Level 01"; just the last extension is removed.
std::string scene_name_from_file(const std::filesystem::path& file) {
    std::string stem = file.stem().string();
    for (char& c : stem)
        if (c == '_') c = ' ';
    return stem;
}

std::filesystem::path new_project_target(std::string_view location, std::string_view name) {
    // Both fields are trimmed, so the folder shown in the window has no stray spaces: " /work "
    // and " Game " give "/work/Game".
    return std::filesystem::path(std::string(trim_spaces(location))) / std::string(trim_spaces(name));
}

bool new_project_ready(std::string_view location, std::string_view name, bool playing) {
    return !trim_spaces(location).empty() && !trim_spaces(name).empty() && !playing;
}

}  // namespace zerel::editor
