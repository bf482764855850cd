// Gameplay code built for the export target: the Rust library, the C#
// assemblies and the private .NET runtime they run on.
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "core/fs/atomic_write.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/json/json_value.h"
#include "core/scene/unicode_text.h"
#include "script/export/export.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Used three times in bundle_dotnet_runtime, which must agree: in the generated project, as the
// key in the restore result and as the folder name inside the runtime pack.
constexpr char kTargetFramework[] = "net10.0";
// Upper bound of 67108864 bytes for reading the restore result into memory.
constexpr size_t kAssetsJsonLimit = 64 * 1024 * 1024;

bool passes_target_option(const ExportTarget& target) {
    // False only for a host target that is not Windows. cargo_build_command and cargo_release_dir
    // both ask this, because cargo puts its output below a folder named after the triple only when
    // --target is given; if they disagreed, the built library would be looked for in the wrong
    // place.
    return !is_host_target(target) || is_windows_target(target);
}

std::string triple_variable(const ExportTarget& target) {
    std::string text(target.triple);
    // Cargo's variable names take the triple in capitals with underscores:
    // "x86_64-pc-windows-msvc" becomes "X86_64_PC_WINDOWS_MSVC". The cast keeps toupper within its
    // allowed range.
    for (char& c : text) c = c == '-' ? '_' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// A fresh private folder in the system's temporary folder, removed with its
// content when the step ends.
Result<TempDir> temp_folder() {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) return Error(error.message());
    return TempDir::create(base, {"zerel-export-"});
}

std::string megabytes(uint64_t bytes) {
    // Decimal megabytes rounded to a whole number: 71600000 bytes give "72".
    return fmt::format("{:.0f}", static_cast<double>(bytes) / 1'000'000.0);
}

bool is_regular(const fs::path& path) {
    std::error_code error;
    // The error code overload turns a failed lookup into false instead of an exception.
    return fs::is_regular_file(path, error);
}

}  // namespace

std::string_view script_engine_name(ScriptBackend backend) {
    return backend == ScriptBackend::Rust ? "rust" : "csharp";
}

ToolCommand cargo_build_command(const ExportTarget& target) {
    ToolCommand command{"cargo", {"build"}};
    command.timeout = kCargoBuildTimeout;
    // Links the C runtime into the library, so the exported game does not need the Visual C++
    // runtime installed. The variable is specific to the triple, so it does not affect code built
    // for another one.
    if (is_windows_target(target))
        command.env.emplace_back(fmt::format("CARGO_TARGET_{}_RUSTFLAGS", triple_variable(target)),
                                 "-C target-feature=+crt-static");
    if (passes_target_option(target)) {
        command.args.emplace_back("--target");
        command.args.emplace_back(target.triple);
    }
    return command;
}

fs::path cargo_release_dir(const fs::path& target_dir, const ExportTarget& target) {
    return passes_target_option(target) ? target_dir / target.triple / "release" : target_dir / "release";
}

std::string cross_build_hint(const ExportTarget& target) {
    if (is_host_target(target)) return fmt::format("Building for {} failed", target.label);
    std::string text = fmt::format("Building for {} failed. Cross builds need `rustup target add {}`",
                                   target.label, target.triple);
    if (!is_windows_target(target))
        text += fmt::format(" and a linker for it (CARGO_TARGET_{}_LINKER)", triple_variable(target));
    return text + ". Alternatively export on that platform, or pass a player built for it.";
}

Status build_rust_gameplay_for_export(const fs::path& project, const ExportTarget& target,
                                      const fs::path& game_folder, const ExportProgressFn& progress) {
    progress("Building Rust gameplay (cargo)…");
    fs::path target_dir = project / ".zerel/rust/target";
    ToolCommand command = cargo_build_command(target);
    command.working_dir = project / "RustScripts";
    // Appended behind "build" and a possible --target. With --locked cargo fails rather than
    // change Cargo.lock, so an export uses the dependency versions the project has recorded.
    for (std::string arg :
         {std::string("--release"), std::string("--locked"), std::string("--manifest-path"),
          (project / "RustScripts/Cargo.toml").string(), std::string("--target-dir"), target_dir.string()})
        command.args.push_back(std::move(arg));
    std::string library = is_windows_target(target) ? "zerel_gameplay.dll" : "libzerel_gameplay.so";
    fs::path built_file = cargo_release_dir(target_dir, target) / library;
    // A library left by an earlier build is not shipped: cargo makes it again when the crate still builds it.
    std::error_code ignored;
    // The error is ignored because on a first build there is nothing to remove.
    fs::remove(built_file, ignored);
    Status built = run_tool(command, "Rust gameplay build");
    if (!built.ok()) return Error(built.error()).context(cross_build_hint(target));
    // Cargo can succeed without producing this file, when the crate has another library name or
    // crate type; the message names the settings that lead to it.
    if (!is_regular(built_file))
        return Error(R"(RustScripts must define [lib] name = "zerel_gameplay" and crate-type = ["cdylib"])");
    return zerel::copy_file(built_file, game_folder / ".zerel/rust" / library);
}

Status build_csharp_gameplay_for_export(const fs::path& engine_root, const fs::path& project,
                                        const fs::path& game_folder, const ExportProgressFn& progress) {
    fs::path managed = game_folder / ".zerel/managed";
    progress("Building C# gameplay (dotnet)…");
    // The bridge is built first, straight into the game folder, because the gameplay project below
    // receives that folder as ZERELManagedDirectory.
    ToolCommand bridge{"dotnet",
                       {"build", (engine_root / "managed/ZEREL.Managed/ZEREL.Managed.csproj").string(), "-c",
                        "Release", "--nologo", "-p:InvariantGlobalization=true", "-o", managed.string()},
                       engine_root};
    bridge.timeout = kDotnetTimeout;
    ZEREL_TRY(run_tool(bridge, "ZEREL.Managed build"));
    // Publishing goes to a temporary folder so that the result can be filtered on its way into the
    // game. It has to stay in scope until copy_folder has finished.
    TempDir publish = ZEREL_TRY(temp_folder());
    // Stricter than project_script_backend: a manifest that fails to load ends the export here,
    // and only a missing one is inferred.
    std::optional<ProjectManifest> loaded = ZEREL_TRY(load_project_manifest(project));
    ProjectManifest manifest = loaded ? std::move(*loaded) : infer_project_manifest(project);
    std::optional<fs::path> csproj = manifest.csharp_project_path(project);
    if (!csproj)
        return Error("This project has no C# project file; set csharp_project in zerel-project.json");
    ToolCommand command{
        "dotnet",
        {"publish", csproj->string(), "-c", "Release", "--nologo",
         fmt::format("-p:ZERELManagedDirectory={}", managed.string()), "-o", publish.path().string()},
        engine_root};
    command.timeout = kDotnetTimeout;
    ZEREL_TRY(run_tool(command, "C# gameplay build"));
    // Files such as "ZEREL.Managed.dll" are left out, since the bridge build has already put them
    // in .zerel/managed. The final dot in the prefix keeps a file like "ZEREL.ManagedExtras.dll".
    return copy_folder(publish.path(), game_folder / ".zerel/scripts",
                       [](std::string_view name) { return !name.starts_with("ZEREL.Managed."); });
}

std::optional<std::string> version_from_range(std::string_view text) {
    while (!text.empty() && (text.front() == '[' || text.front() == ']')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '[' || text.back() == ']')) text.remove_suffix(1);
    // "[10.0.1, 10.0.1]" has lost its outer brackets by now, and the part before the comma is
    // "10.0.1". Text without a comma is kept whole, and nothing but brackets and blanks gives
    // none.
    text = text.substr(0, text.find(','));
    text = trim_unicode_whitespace(text);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

namespace {

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
    // Sizes are compared first because the three-iterator std::equal would otherwise read past a
    // shorter b.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

const JsonValue* member(const JsonValue& value, std::string_view key) {
    // Null for anything but an object, so lookups can be chained without as_object being called on
    // another kind.
    if (value.kind() != JsonValue::Kind::kObject) return nullptr;
    return value.as_object().find(key);
}

}  // namespace

// Lets the SDK pick and download the runtime by restoring a throwaway project, reads the resolved
// version from the restore result, finds the pack in the package folders and lays its files out as
// a private .NET installation.
Status bundle_dotnet_runtime(const fs::path& engine_root, const ExportTarget& target,
                             const fs::path& dotnet_folder, const ExportProgressFn& progress) {
    progress(fmt::format("Fetching the .NET runtime for {}…", target.dotnet_rid));
    TempDir restore = ZEREL_TRY(temp_folder());
    fs::path csproj = restore.path() / "RuntimePack.csproj";
    // A self-contained project with a runtime identifier makes restore fetch the whole runtime
    // pack for that platform, also when it differs from the host.
    std::string text = fmt::format(
        "<Project Sdk=\"Microsoft.NET.Sdk\"><PropertyGroup><TargetFramework>{}</TargetFramework>"
        "<RuntimeIdentifier>{}</RuntimeIdentifier><SelfContained>true</SelfContained></PropertyGroup></"
        "Project>",
        kTargetFramework, target.dotnet_rid);
    ZEREL_TRY(write_file_atomically(csproj, text, kSharedTempName));
    ToolCommand command{"dotnet", {"restore", csproj.string(), "--nologo"}, engine_root};
    command.timeout = kDotnetTimeout;
    ZEREL_TRY(run_tool(command, ".NET runtime restore"));
    std::string bytes =
        ZEREL_TRY(read_file_limited(restore.path() / "obj/project.assets.json", kAssetsJsonLimit));
    JsonValue assets = ZEREL_TRY(parse_json_bytes(bytes));
    std::string pack_id = fmt::format("Microsoft.NETCore.App.Runtime.{}", target.dotnet_rid);
    std::optional<std::string> version;
    // Walks project, frameworks, the target framework and downloadDependencies. A missing step
    // leaves the later pointers null and the version unset, which ends in the error below.
    const JsonValue* project = member(assets, "project");
    const JsonValue* frameworks = project ? member(*project, "frameworks") : nullptr;
    const JsonValue* framework = frameworks ? member(*frameworks, kTargetFramework) : nullptr;
    const JsonValue* downloads = framework ? member(*framework, "downloadDependencies") : nullptr;
    if (downloads && downloads->kind() == JsonValue::Kind::kArray) {
        for (const JsonValue& entry : downloads->as_array()) {
            const JsonValue* name = member(entry, "name");
            if (!name || name->kind() != JsonValue::Kind::kString ||
                !equals_ignoring_ascii_case(name->as_string(), pack_id))
                continue;
            const JsonValue* range = member(entry, "version");
            if (range && range->kind() == JsonValue::Kind::kString)
                version = version_from_range(range->as_string());
            // Only the first entry with the pack's name counts, even if its version cannot be
            // read.
            break;
        }
    }
    if (!version) return Error("The .NET SDK did not resolve a runtime pack");
    std::string lower_id = pack_id;
    // NuGet stores packages in lower-case folders, which matters on a case-sensitive file system:
    // "microsoft.netcore.app.runtime.linux-x64".
    for (char& c : lower_id) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::optional<fs::path> pack;
    if (const JsonValue* folders = member(assets, "packageFolders")) {
        std::vector<std::string> keys;
        if (folders->kind() == JsonValue::Kind::kObject)
            for (const auto& entry : folders->as_object()) keys.push_back(entry.key);
        // With several package folders holding the pack, sorting makes the choice independent of
        // their order in the file; the first match wins.
        std::sort(keys.begin(), keys.end());
        for (const std::string& key : keys) {
            std::error_code error;
            if (fs::is_directory(fs::path(key) / lower_id / *version, error)) {
                pack = fs::path(key) / lower_id / *version;
                break;
            }
        }
    }
    if (!pack) return make_error("{} {} is missing from the NuGet cache", pack_id, *version);
    fs::path runtime = *pack / "runtimes" / target.dotnet_rid;
    // A .NET installation keeps the framework in shared/Microsoft.NETCore.App/<version> and the
    // host resolver in host/fxr/<version>; the host finds them by these paths, so both use the
    // same version text.
    fs::path shared = dotnet_folder / "shared/Microsoft.NETCore.App" / *version;
    std::string hostfxr = is_windows_target(target) ? "hostfxr.dll" : "libhostfxr.so";
    ZEREL_TRY(copy_folder(runtime / "lib" / kTargetFramework, shared, [](std::string_view) { return true; }));
    // The native libraries join the managed assemblies in one folder, except hostfxr, which the
    // next step puts in its own place.
    ZEREL_TRY(
        copy_folder(runtime / "native", shared, [&](std::string_view name) { return name != hostfxr; }));
    ZEREL_TRY(
        zerel::copy_file(runtime / "native" / hostfxr, dotnet_folder / "host/fxr" / *version / hostfxr));
    // A licence file the pack lacks is skipped, but failing to copy one that exists fails the
    // step.
    for (const char* licence : {"LICENSE.TXT", "THIRD-PARTY-NOTICES.TXT"})
        if (is_regular(*pack / licence))
            ZEREL_TRY(zerel::copy_file(*pack / licence, dotnet_folder / licence));
    progress(fmt::format("Bundled .NET {} ({} MB)", *version, megabytes(folder_size(dotnet_folder))));
    return {};
}

}  // namespace zerel
