// Reloading the project generators' list and resetting their editing state.
#include "editor/app/generator_loading.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/trust/trust_record.h"
#include "editor/app/editor_app.h"
#include "editor/app/executable_path.h"
#include "procgen/project/project_generators.h"
#include "script/engine_root.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Looks at the scene's objects rather than the sources, so a scene that still holds a project
// generator entity gets the library's list loaded even when the scan finds no declaration.
bool scene_uses_project_generators(const Scene& scene) {
    return std::any_of(scene.objects.begin(), scene.objects.end(), is_project_generator_entity);
}

}  // namespace

std::string fail_generator_loading(EditorApp& app, const std::string& error,
                                   std::optional<uint64_t> build_job) {
    // Emptying comes first, so a failed load leaves no generators of an earlier library
    // registered.
    set_project_generators({});
    std::string text = "Loading project generators: " + error;
    app.set_status_message(text);
    app.push_notification(text, true);
    if (build_job) app.set_job_field(*build_job, "generator_error", JsonValue(text));
    return text;
}

std::optional<std::string> regenerate_generators(EditorApp& app, bool regenerate,
                                                 std::optional<uint64_t> build_job) {
    // Runs ahead of the early returns, so the declared generators follow the sources even when no
    // library is built.
    app.declared_project_generators = scan_project_generator_sources(app.project_root);
    const fs::path library = native_gameplay_library_path(app.project_root);
    std::error_code error;
    // With the error_code overload, a path that cannot be examined counts as not built instead of
    // throwing.
    const bool built = fs::is_regular_file(library, error);
    // Dropped before the early return too, so an older load cannot deliver its list after the
    // registry was emptied below.
    app.generator_list_load.reset();  // a newer load replaces an older one
    if (!built || (app.declared_project_generators.empty() && !scene_uses_project_generators(app.scene))) {
        set_project_generators({});
        return std::nullopt;
    }
    Result<fs::path> program =
        app.generator_program ? Result<fs::path>(*app.generator_program) : editor_executable_path();
    if (!program) return fail_generator_loading(app, program.error().one_line(), build_job);

    auto [sender, receiver] = make_unbounded_channel<Result<std::vector<std::string>>>();
    // The thread works on its own copies and never touches `app`; its result travels only through
    // the channel. Passing false for `job` starts it at once, even when all four job slots are
    // taken.
    app.generator_threads.start(
        "zerel-generator-list",
        [sender = std::move(sender), program = *program, library]() mutable {
            // The list and every later run load the private copy whose bytes were checked.
            Result<fs::path> copy = private_trusted_copy(library, library_build_command(library));
            // From here a failure reaches the receiver, not the caller. The send result is ignored
            // because a newer load may have dropped the receiver.
            if (!copy.ok()) {
                (void)sender.send(copy.error());
                return;
            }
            (void)sender.send(load_project_generators(GeneratorRunner::make(program, {"--generate"}, *copy)));
        },
        false);
    // Returning nullopt means only that nothing failed before the start, not that the list is in.
    app.generator_list_load = GeneratorListLoad{std::move(receiver), regenerate, build_job};
    return std::nullopt;
}

// Patches, preview and selection refer to entities by id, which could match unrelated objects in
// another scene. A running list load is left alone.
void reset_generator_editing(EditorApp& app) {
    app.pending_generator_patches.reset();
    app.generator_preview.reset();
    app.slow_generator.reset();
    app.edit_points = EditPoints{};
    app.selected_edit_point.reset();
    app.regeneration_checked_scene.reset();
}

}  // namespace zerel
