// The C# and Rust gameplay builds: running the tools, collecting their
// output, installing the Rust library and recording what was installed.
#include "script/script_build.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/os_error.h"
#include "core/trust/trust_record.h"
#include "core/utf8.h"
#include "script/engine_root.h"

namespace zerel {

namespace {

namespace fs = std::filesystem;

// Captured output is kept whole in practice; these caps only bound a runaway tool.
constexpr size_t kToolOutputCap = 64 * 1024 * 1024;

// The tool's run; a tool that cannot be started gives `start_message` with
// the system's reason as its cause.
Result<ProcessOutput> run_tool(ProcessRunner& runner, std::string program, std::vector<std::string> args,
                               const char* start_message, const BuildCancel& cancel) {
    ProcessRequest request;
    request.program = std::move(program);
    request.args = std::move(args);
    request.stdout_cap = kToolOutputCap;
    request.stderr_cap = kToolOutputCap;
    // The tool's own children (rustc, the compiler server) go with it.
    request.timeout = kScriptToolTimeout;
    // Killing the process group matters on cancel and timeout: stopping only the direct child
    // would leave its children running.
    request.kill_process_group = true;
    request.cancel = cancel;
    auto output = runner.run(request);
    if (!output.ok()) {
        const Error& error = output.error();
        // The last cause is taken as the system's reason. An error without causes supplies its own
        // message, so back() is never reached on an empty list.
        const std::string& reason = error.causes().empty() ? error.message() : error.causes().back();
        return Error(reason).context(start_message);
    }
    // Cancellation is tested before the time limit, so a run flagged as both is reported as
    // cancelled. A tool that ran but failed is returned as a normal output; the callers test
    // success() because their messages need the captured text.
    if (output->cancelled) return make_error("The {} build was cancelled", request.program);
    if (output->timed_out)
        return make_error("{} did not finish within {} minutes and was stopped", request.program,
                          kScriptToolTimeout.count());
    return output;
}

// All of standard output comes before all of standard error, so the text does not show how the two
// were interleaved while the tool ran.
std::string captured_text(const ProcessOutput& output) {
    return decode_utf8_lossy(output.stdout_bytes) + decode_utf8_lossy(output.stderr_bytes);
}

// Callers use this once the file stands at its final path; for the Rust library that is after the
// rename.
Status record_trusted(const fs::path& installed) {
    return trust_library(installed).context(
        fmt::format("Recording {} as built by this user", installed.string()));
}

// Copies `built` into a new ".zerel-rust-build-" file beside `target` in
// pieces of 8 KiB, then renames it over `target`; the temporary file never
// outlives a failure.
Status install_library(const fs::path& built, const fs::path& target) {
    // The temporary file is made in the target's own folder so that the final rename stays within
    // one file system. That folder must already exist.
    TempFile copy = ZEREL_TRY(TempFile::create(target.parent_path(), {".zerel-rust-build-"}));
    const ReadableFile file =
        ZEREL_TRY_CONTEXT(fmt::format("Opening {}", built.string()), open_regular_file(built));
    const int source = file.fd();
    char piece[8192];
    while (true) {
        // A read may return less than a full piece, so only n bytes are passed on. A file of 20000
        // bytes typically arrives as 8192, 8192 and 3616 bytes, then 0 for the end. A read
        // interrupted by a signal is repeated.
        const ssize_t n = ::read(source, piece, sizeof piece);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return last_os_error().context(fmt::format("Reading {}", built.string()));
        if (n == 0) break;
        ZEREL_TRY_CONTEXT(fmt::format("Writing {}", copy.path().string()),
                          copy.write_all(std::string_view(piece, static_cast<size_t>(n))));
    }
    // The rename comes only after the whole source has been copied, so a failed read or write
    // leaves any library already at the target as it was.
    return copy.persist(target).context(fmt::format("Replacing {}", target.string()));
}

}  // namespace

Result<ScriptBuildOutput> build_csharp_gameplay(const fs::path& engine_root, const fs::path& project_root,
                                                ProcessRunner& runner, BuildCancel cancel) {
    const fs::path managed = project_root / ".zerel" / "managed";
    const fs::path scripts = project_root / ".zerel" / "scripts";
    // The build writes below .zerel; none of it may lead out of the project.
    ZEREL_TRY(create_project_folder(project_root, project_root / ".zerel"));
    // Both folders are checked before the first tool starts, because dotnet writes to them
    // directly through -o.
    for (const fs::path& output : {managed, scripts}) ZEREL_TRY(check_inside_project(project_root, output));

    auto loaded = ZEREL_TRY(load_project_manifest(project_root));
    // A manifest that fails to load has already ended the build above. Only a load that succeeds
    // without giving a manifest falls back to the inferred one.
    const ProjectManifest manifest = loaded ? std::move(*loaded) : infer_project_manifest(project_root);
    const auto game_project = manifest.csharp_project_path(project_root);
    if (!game_project)
        return Error("This project has no C# project file; set csharp_project in zerel-project.json");

    // Collects the output of both runs, so a failure in the game project also shows what the
    // bridge build printed.
    std::string text;
    for (const auto& [project, folder] :
         {std::pair{engine_root / kManagedBridgeProject, managed}, std::pair{*game_project, scripts}}) {
        ProcessOutput run = ZEREL_TRY(run_tool(
            runner, "dotnet", {"build", project.string(), "-c", "Release", "--nologo", "-o", folder.string()},
            "Could not start dotnet. Install the .NET 10 SDK and put dotnet on PATH", cancel));
        text += captured_text(run);
        // The text is appended before this test so that the message holds the failing run's own
        // output. A failed bridge build ends here and the game project is not built.
        if (!run.success()) return Error("C# build failed:\n" + text);
    }

    // These paths are worked out from the folders and the manifest, not read from dotnet's output.
    ScriptBuildOutput build{.bridge_assembly = managed / "ZEREL.Managed.dll",
                            .library = manifest.scripts_assembly_path(project_root),
                            .output = std::move(text),
                            .backend = ScriptBackend::Csharp};
    for (const fs::path& assembly : {build.bridge_assembly, build.library}) {
        std::error_code ec;
        // With an error code, is_regular_file answers false instead of throwing. An assembly not
        // found at its expected path gets no trust record.
        if (fs::is_regular_file(assembly, ec)) ZEREL_TRY(record_trusted(assembly));
    }
    return build;
}

Result<ScriptBuildOutput> build_csharp_gameplay(const fs::path& engine_root, const fs::path& project_root,
                                                BuildCancel cancel) {
    // The runner can live on this frame because the build runs to its end before returning.
    SystemProcessRunner runner;
    return build_csharp_gameplay(engine_root, project_root, runner, std::move(cancel));
}

Result<ScriptBuildOutput> build_rust_gameplay(const fs::path& project_root, ProcessRunner& runner,
                                              BuildCancel cancel) {
    // This one path fixes the others: its folder holds cargo's target folder, and its file name is
    // the one looked for in target/release.
    const fs::path library = native_gameplay_library_path(project_root);
    const fs::path rust = library.parent_path();
    const fs::path target = rust / "target";
    // Cargo writes below the target folder; it may not lead out of the project.
    ZEREL_TRY(check_inside_project(project_root, target));
    const fs::path manifest = project_root / "RustScripts" / "Cargo.toml";
    std::error_code ec;
    // Tested before the folder below is created, so a project without Rust scripts is turned away
    // without gaining one.
    if (!fs::is_regular_file(manifest, ec))
        return Error(
            "Missing RustScripts/Cargo.toml. Create a Rust game project or copy the sandbox RustScripts "
            "example.");
    // install_library needs this folder in place, since it creates its temporary file there.
    ZEREL_TRY(create_project_folder(project_root, rust));

    // With --locked, cargo fails when Cargo.lock is missing or would have to change, instead of
    // updating it.
    ProcessOutput run = ZEREL_TRY(run_tool(
        runner, "cargo",
        {"build", "--release", "--locked", "--manifest-path", manifest.string(), "--target-dir",
         target.string()},
        "Could not start Cargo. Install the project's Rust toolchain and put cargo on PATH", cancel));
    std::string text = captured_text(run);
    if (!run.success()) return Error("Rust script build failed:\n" + text);

    const fs::path built = target / "release" / library.filename();
    // Cargo names the library after the [lib] name, so a successful build with no file here points
    // to a different name or crate type.
    if (!fs::is_regular_file(built, ec))
        return Error(R"(RustScripts must define [lib] name = "zerel_gameplay" and crate-type = ["cdylib"])");
    ZEREL_TRY(install_library(built, library));
    // Recorded after the install, for the installed path and not the copy under target. If
    // recording fails, the new library is already in place although the build returns an error.
    ZEREL_TRY(record_trusted(library));
    return ScriptBuildOutput{
        .bridge_assembly = {}, .library = library, .output = std::move(text), .backend = ScriptBackend::Rust};
}

Result<ScriptBuildOutput> build_rust_gameplay(const fs::path& project_root, BuildCancel cancel) {
    SystemProcessRunner runner;
    return build_rust_gameplay(project_root, runner, std::move(cancel));
}

}  // namespace zerel
