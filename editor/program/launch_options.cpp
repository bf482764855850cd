// Reading the command line of zerel_editor and resolving the project folder.
#include "editor/program/launch_options.h"

#include <charconv>
#include <functional>
#include <limits>
#include <string_view>
#include <system_error>

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// Decimal digits with an optional leading "+"; none when it does not fit.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
    // std::from_chars takes no leading "+", so one is cut off here. Only one: "++5" leaves "+5",
    // which the digit check refuses.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (c < '0' || c > '9') return std::nullopt;
    T value{};
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only digits reach this point, so what fails here is a number too large for T: "4294967296"
    // is one past the uint32_t range and gives none.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

// Both bounds are inclusive. Malformed text and a number outside the range both give none, so a
// caller can't tell them apart and reports one message for both.
std::optional<uint32_t> parse_in_range(std::string_view text, uint32_t low, uint32_t high) {
    std::optional<uint32_t> value = parse_number<uint32_t>(text);
    if (!value || *value < low || *value > high) return std::nullopt;
    return value;
}

struct Size {
    uint32_t width;
    uint32_t height;
};

// Splits at the first lowercase "x" and holds each side to its own range. "1920x1080x2" leaves
// "1080x2" as the height, which is not a number, so the whole size is refused; "320x240" is the
// smallest accepted.
std::optional<Size> parse_size(std::string_view text) {
    size_t x = text.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    std::optional<uint32_t> width = parse_in_range(text.substr(0, x), 320, 8192);
    std::optional<uint32_t> height = parse_in_range(text.substr(x + 1), 240, 8192);
    if (!width || !height) return std::nullopt;
    return Size{*width, *height};
}

// One option: its name, whether games accept it, and how it reads its value
// (absent for flags). A reader returns false for an invalid value.
struct OptionRule {
    std::string_view name;
    bool in_games;
    // Null for flags, which take no value and so can't fail. A rule that reads a value needs it,
    // because it becomes the text of the returned error.
    const char* message;  // for a missing or invalid value
    // A rule fills either this or `set_flag`. parse_launch_options tests `set_flag` first and
    // calls `read_value` without a check when that is empty, so a rule with neither would throw.
    std::function<bool(LaunchOptions&, std::string_view)> read_value;
    std::function<void(LaunchOptions&)> set_flag;
};

const std::vector<OptionRule>& option_rules() {
    // Built on the first call and not changed afterwards, so the pointers find_rule returns into
    // it stay valid.
    static const std::vector<OptionRule> rules = {
        {"--project", false, "--project requires a directory",
         [](LaunchOptions& o, std::string_view v) {
             o.project = fs::path(v);
             // Makes resolve_project_folder take this folder as it is, without the last project or
             // the sandbox fallback.
             o.project_explicit = true;
             return true;
         }},
        {"--scene", false, "--scene requires a scene path relative to the project, or an absolute path",
         [](LaunchOptions& o, std::string_view v) {
             o.scene = std::string(v);
             return true;
         }},
        {"--scripts", false, "--scripts requires rust or csharp",
         [](LaunchOptions& o, std::string_view v) {
             if (v == "csharp")
                 o.script_backend = ScriptBackend::Csharp;
             else if (v == "rust")
                 o.script_backend = ScriptBackend::Rust;
             else
                 return false;
             return true;
         }},
        {"--workers", true, "--workers requires a number (1..64; others are limited to that range)",
         // Stored as given: the pool limits it to 1..64 where it is built.
         [](LaunchOptions& o, std::string_view v) {
             // "0" and "1000" both pass here; only text that is not a number, or does not fit
             // size_t, is refused.
             o.workers = parse_number<size_t>(v);
             return o.workers.has_value();
         }},
        {"--player", false, nullptr, nullptr, [](LaunchOptions& o) { o.player = true; }},
        {"--no-vsync", true, nullptr, nullptr, [](LaunchOptions& o) { o.vsync = false; }},
        {"--vsync", true, nullptr, nullptr, [](LaunchOptions& o) { o.vsync = true; }},
        {"--frame-latency", true, "--frame-latency requires 1, 2 or 3",
         [](LaunchOptions& o, std::string_view v) {
             std::optional<uint32_t> latency = parse_in_range(v, 1, 3);
             if (latency) o.frame_latency = *latency;
             return latency.has_value();
         }},
        {"--profile-output", true, "--profile-output requires a JSON file path",
         [](LaunchOptions& o, std::string_view v) {
             o.profile_output = fs::path(v);
             return true;
         }},
        {"--no-mcp", false, nullptr, nullptr, [](LaunchOptions& o) { o.mcp_enabled = false; }},
        {"--headless", false, nullptr, nullptr, [](LaunchOptions& o) { o.headless = true; }},
        {"--size", false, "--size requires <width>x<height> in points, for example 1920x1080",
         [](LaunchOptions& o, std::string_view v) {
             std::optional<Size> size = parse_size(v);
             // Width and height are written together or not at all.
             if (size) {
                 o.width = size->width;
                 o.height = size->height;
             }
             return size.has_value();
         }},
        {"--max-fps", false, "--max-fps requires 1..1000",
         [](LaunchOptions& o, std::string_view v) {
             std::optional<uint32_t> fps = parse_in_range(v, 1, 1000);
             if (fps) o.max_fps = *fps;
             return fps.has_value();
         }},
        {"--mcp-stdio", false, nullptr, nullptr, [](LaunchOptions& o) { o.mcp_stdio = true; }},
        {"--session", false, "--session requires an editor process ID",
         [](LaunchOptions& o, std::string_view v) {
             // The upper bound is the type's own limit, so beyond malformed or oversized text this
             // refuses only 0.
             std::optional<uint32_t> pid = parse_in_range(v, 1, std::numeric_limits<uint32_t>::max());
             if (pid) o.session = *pid;
             return pid.has_value();
         }},
        {"--registry", false, "--registry requires a directory",
         [](LaunchOptions& o, std::string_view v) {
             o.registry = fs::path(v);
             return true;
         }},
        {"--profile", false, "--profile requires a JSON file written by --profile-output",
         [](LaunchOptions& o, std::string_view v) {
             o.profile = fs::path(v);
             return true;
         }},
        {"--snapshot", false, nullptr, nullptr, [](LaunchOptions& o) { o.snapshot = true; }},
    };
    return rules;
}

// The whole argument must equal the name: "--workers=4" matches no rule and ends up as an unknown
// option.
const OptionRule* find_rule(std::string_view name) {
    for (const OptionRule& rule : option_rules())
        if (rule.name == name) return &rule;
    return nullptr;
}

}  // namespace

// `options` arrives holding the defaults and each argument overwrites its field, so the last one
// wins: `--no-vsync --vsync` leaves vsync on. Help or an unknown option ends the reading at once,
// and what was read before it is dropped.
Result<LaunchParse> parse_launch_options(const std::vector<std::string>& args, LaunchOptions options,
                                         bool player_mode) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") return LaunchParse(ShowUsage{});
        const OptionRule* rule = find_rule(arg);
        // An editor-only option given to a game is answered just like one that does not exist.
        if (!rule || (player_mode && !rule->in_games)) {
            if (player_mode)
                return LaunchParse(UnknownOption{"Unknown option: " + arg +
                                                 ". Games accept -h, --help, --workers <1..64>, --no-vsync, "
                                                 "--vsync, --frame-latency <1..3> "
                                                 "and --profile-output <file.json>.\n"});
            return LaunchParse(UnknownOption{"Unknown option: " + arg + "\n"});
        }
        if (rule->set_flag) {
            rule->set_flag(options);
            continue;
        }
        // A value is the next argument whatever it looks like.
        if (i + 1 >= args.size() || !rule->read_value(options, args[i + 1])) return Error(rule->message);
        // Steps over the value so that it is not read as an option itself: in `--scene --help`,
        // "--help" is the scene.
        ++i;
    }
    return LaunchParse(std::move(options));
}

fs::path default_project_folder() {
    std::error_code error;
    // The error_code overloads keep a missing or unreadable working folder from throwing; "." then
    // stands in for it.
    fs::path working = fs::current_path(error);
    if (error) working = ".";
    fs::path sandbox = working / "examples" / "sandbox";
    if (fs::is_directory(sandbox, error)) return sandbox;
    return working;
}

fs::path resolve_project_folder(const LaunchOptions& options, const std::optional<fs::path>& last_project,
                                const fs::path& default_folder, const fs::path& engine_root) {
    auto has_scenes = [](const fs::path& folder) {
        std::error_code error;
        return fs::is_directory(folder / "Scenes", error);
    };
    fs::path chosen;
    if (options.project_explicit) {
        chosen = options.project;
    } else {
        chosen = last_project ? *last_project : default_folder;
        fs::path engine_sandbox = engine_root / "examples" / "sandbox";
        // Both tests are needed: without "Scenes" in the engine's sandbox too, the first candidate
        // is kept. A last project lacking "Scenes" goes straight to the sandbox; `default_folder`
        // is not tried after it.
        if (!has_scenes(chosen) && has_scenes(engine_sandbox)) chosen = engine_sandbox;
    }
    std::error_code error;
    // fs::canonical fails for a path that does not exist. The chosen path is then returned
    // unchanged, so a mistyped `--project` is not reported here.
    fs::path canonical = fs::canonical(chosen, error);
    return error ? chosen : canonical;
}

}  // namespace zerel::editor
