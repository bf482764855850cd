// The player program of an export, the shared libraries it loads, and the
// NVIDIA DLSS runtime copied beside it.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/fs/atomic_write.h"
#include "script/export/export.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Finds the player executable for a target and places the files it needs beside it.
// check_player_available runs before any build and looks in the same places as
// find_player_program, which makes the actual choice once the gameplay is built. The bundling
// functions then copy libraries, fonts and the Ray Reconstruction runtime into the folder they are
// given. They share one rule: a source that is not found is tolerated, with a progress message for
// fonts and the runtime, while a copy that fails is an error that ends the export.
constexpr char kDlssReadme[] =
    "NVIDIA DLSS Ray Reconstruction runtime, redistributed under the NVIDIA RTX SDKs license in "
    "LICENSE.txt.\n"
    "It is loaded only on supported NVIDIA RTX GPUs using Vulkan; elsewhere the portable denoiser is used.\n"
    "Deleting this folder disables Ray Reconstruction without affecting anything else.\n";
// The final dot restricts the match to names that carry a version suffix.
constexpr std::string_view kLinuxDlssPrefix = "libnvidia-ngx-dlssd.so.";

// Libraries every Linux PC that runs the player has: the C runtime, the
// dynamic loader and the C++ runtime of the base system.
constexpr std::string_view kBaseSystemLibraries[] = {
    "linux-vdso.so", "ld-linux", "libc.so",   "libm.so",      "libdl.so",   "libpthread.so",
    "librt.so",      "libgcc_s", "libstdc++", "libresolv.so", "libutil.so",
};

// Follows links, so a link to a regular file passes. Any error, such as a missing folder on the
// way, reads as false.
bool is_plain_file(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

}  // namespace

// The editor's own executable serves as the player; run_export gives it the game's name when
// copying it.
std::string engine_player_file_name(const ExportTarget& target) {
    return is_windows_target(target) ? "zerel-editor.exe" : "zerel-editor";
}

fs::path prebuilt_player_path(const fs::path& engine_root, const ExportTarget& target) {
    return engine_root / ".zerel" / "players" / std::string(target.id) / engine_player_file_name(target);
}

// For the host target the caller names the player and the engine folder is not consulted. The path
// is returned unchecked in both cases.
fs::path installed_player_path(const ExportOptions& options, const fs::path& engine_root) {
    if (is_host_target(options.target)) return options.host_player;
    return engine_root / "players" / std::string(options.target.id) / engine_player_file_name(options.target);
}

// Returns a fragment with its own leading space, so it can be dropped from a sentence without a
// trace when the file time lies in the future. Hours are cut, not rounded: 90 minutes gives "
// (built 1 h ago)".
std::string player_age_text(fs::file_time_type written, fs::file_time_type now) {
    if (written > now) return {};
    const auto hours = std::chrono::duration_cast<std::chrono::hours>(now - written).count();
    return fmt::format(" (built {} h ago)", hours);
}

// A cheap early answer. An explicit player or the host target passes without a look at the disk,
// and find_player_program tests those files later; for other targets a file must already exist in
// one of the two folders.
Status check_player_available(const ExportOptions& options, const fs::path& engine_root) {
    if (options.player || is_host_target(options.target) ||
        is_plain_file(prebuilt_player_path(engine_root, options.target)))
        return {};
    const fs::path installed = installed_player_path(options, engine_root);
    if (is_plain_file(installed)) return {};
    return make_error(
        "This ZEREL installation has no {} player ({}). Export from a source checkout or pass a player built "
        "for that target.",
        options.target.label, installed.string());
}

// The order is explicit player, prebuilt player, installed player. An explicit player that does
// not exist is an error rather than a reason to try the next, so the user never gets a different
// player than the one asked for.
Result<fs::path> find_player_program(const ExportOptions& options, const fs::path& engine_root,
                                     const ExportProgressFn& progress) {
    if (options.player) {
        if (is_plain_file(*options.player)) return *options.player;
        return make_error("Player {} not found", options.player->string());
    }
    // A prebuilt player is not used for the host target, even if the file exists; that target goes
    // on to the host player.
    if (const fs::path prebuilt = prebuilt_player_path(engine_root, options.target);
        !is_host_target(options.target) && is_plain_file(prebuilt)) {
        std::error_code error;
        const fs::file_time_type written = fs::last_write_time(prebuilt, error);
        if (error) return Error(error.message());
        progress(fmt::format("Using the {} player from tools/build-players{}; rerun it after engine changes",
                             options.target.label,
                             player_age_text(written, fs::file_time_type::clock::now())));
        return prebuilt;
    }
    // Tested again although check_player_available ran earlier: that check let the host player
    // through unseen, and files can change during a long build.
    const fs::path installed = installed_player_path(options, engine_root);
    if (!is_plain_file(installed))
        return make_error(
            "This ZEREL installation has no {} player ({}). Export from a source checkout or pass a player "
            "built for that target.",
            options.target.label, installed.string());
    return installed;
}

// Reads ldd's text line by line. From "libfoo.so.1 => /usr/lib/libfoo.so.1 (0x7f00)" the part
// between the arrow and " (" is taken, here "/usr/lib/libfoo.so.1".
std::vector<fs::path> libraries_to_bundle(std::string_view ldd_output) {
    std::vector<fs::path> libraries;
    size_t start = 0;
    while (start < ldd_output.size()) {
        size_t end = ldd_output.find('\n', start);
        if (end == std::string_view::npos) end = ldd_output.size();
        std::string_view line = ldd_output.substr(start, end - start);
        // Moved on before the tests below, since each `continue` would otherwise read the same
        // line forever.
        start = end + 1;
        size_t arrow = line.find("=> ");
        // The kernel's virtual library and the dynamic loader are usually listed without an arrow
        // and drop out here.
        if (arrow == std::string_view::npos) continue;
        std::string_view rest = line.substr(arrow + 3);
        std::string_view path = rest.substr(0, rest.find(" ("));
        // For "libfoo.so => not found" there is no " (", so the whole rest is taken and then
        // skipped because it is not an absolute path.
        if (path.empty() || path.front() != '/') continue;
        std::string_view name = fs::path(path).filename().native();
        bool base = std::any_of(std::begin(kBaseSystemLibraries), std::end(kBaseSystemLibraries),
                                [&](std::string_view prefix) { return name.starts_with(prefix); });
        if (!base) libraries.emplace_back(path);
    }
    return libraries;
}

Status bundle_player_libraries(const fs::path& player, const fs::path& folder,
                               const ExportProgressFn& progress) {
    ProcessRequest request{"ldd", {player.string()}};
    request.timeout = kLddTimeout;
    Result<ProcessOutput> output = run_process(request);
    // Without ldd, or for a player of another platform, nothing is bundled.
    if (!output.ok() || !output.value().success()) return {};
    std::vector<fs::path> libraries = libraries_to_bundle(output.value().stdout_bytes);
    // The file keeps the name ldd reported, which is the one the loader asks for. If that is a
    // link, copy_file reads through it, so the bundle gets the real content under that name.
    for (const fs::path& library : libraries)
        ZEREL_TRY(zerel::copy_file(library, folder / library.filename()));
    if (!libraries.empty())
        progress(fmt::format("Bundled {} shared libraries of the player", libraries.size()));
    return {};
}

// A missing font costs the game that font but not the export, so the loop reports it and goes on
// to the next.
Status bundle_player_fonts(const fs::path& font_folder, const fs::path& folder,
                           const ExportProgressFn& progress) {
    for (const char* name : kPlayerFontFiles) {
        const fs::path font = font_folder / name;
        if (!is_plain_file(font)) {
            progress(fmt::format("Font {} not found; the game draws its text with the built-in font",
                                 font.string()));
            continue;
        }
        ZEREL_TRY(zerel::copy_file(font, folder / kBundledFontFolder / name));
    }
    return {};
}

// Returns nothing when the folder cannot be opened. Among several matches the path that sorts last
// as text wins, so the result does not depend on the order in which the folder is listed.
std::optional<fs::path> find_linux_dlss_runtime(const fs::path& folder) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::nullopt;
    std::optional<fs::path> best;
    for (fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) break;
        if (!entries->path().filename().native().starts_with(kLinuxDlssPrefix)) continue;
        if (!best || *best < entries->path()) best = entries->path();
    }
    return best;
}

Status bundle_dlss_runtime(const fs::path& engine_root, const ExportTarget& target,
                           const fs::path& destination, const ExportProgressFn& progress) {
    std::string runtime_name = is_windows_target(target) ? "nvngx_dlssd.dll" : "libnvidia-ngx-dlssd.so";
    std::error_code error;
    std::optional<fs::path> sdk;
    // The first hit wins: the two environment variables, then the two folders under the engine
    // root. A variable's value is taken without a test, so a wrong one does not fall through to
    // the folders but ends as "runtime not found" below.
    if (auto value = env_value("ZEREL_DLSS_SDK"))
        sdk = fs::path(*value);
    else if (auto old_value = env_value("PRAIL_DLSS_SDK"))
        sdk = fs::path(*old_value);
    else if (fs::is_directory(engine_root / ".zerel/nvidia-dlss", error))
        sdk = engine_root / ".zerel/nvidia-dlss";
    else if (fs::is_directory(engine_root / ".prail/nvidia-dlss", error))
        sdk = engine_root / ".prail/nvidia-dlss";
    std::optional<fs::path> runtime;
    fs::path licence;
    // The copy in the engine folder goes before any SDK, but just for the host target; other
    // targets need the SDK, which has a folder per platform.
    if (is_host_target(target) && is_plain_file(engine_root / "nvidia-dlss" / runtime_name)) {
        runtime = engine_root / "nvidia-dlss" / runtime_name;
        licence = engine_root / "nvidia-dlss" / "LICENSE.txt";
    } else if (sdk) {
        fs::path folder = *sdk / "lib" / target.dlss_folder / "rel";
        licence = *sdk / "LICENSE.txt";
        if (is_windows_target(target)) {
            if (is_plain_file(folder / "nvngx_dlssd.dll")) runtime = folder / "nvngx_dlssd.dll";
        } else {
            runtime = find_linux_dlss_runtime(folder);
        }
    }
    // Not an error, because the game can run with its portable denoiser.
    if (!runtime) {
        progress(
            "NVIDIA Ray Reconstruction runtime not found (set ZEREL_DLSS_SDK to the NVIDIA DLSS SDK folder "
            "to "
            "bundle it); the game uses the portable "
            "denoiser");
        return {};
    }
    // Copied under the plain name, so the version suffix of a Linux SDK file is gone and the
    // result is named alike whichever source it came from.
    ZEREL_TRY(zerel::copy_file(*runtime, destination / runtime_name));
    if (is_plain_file(licence)) ZEREL_TRY(zerel::copy_file(licence, destination / "LICENSE.txt"));
    ZEREL_TRY(write_file_atomically(destination / "README.txt", kDlssReadme, kSharedTempName));
    progress("Bundled NVIDIA Ray Reconstruction runtime");
    return {};
}

}  // namespace zerel
