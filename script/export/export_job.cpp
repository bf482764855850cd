// The export job: checks its inputs, builds the whole game in a staging
// folder beside the export folder, then moves it in with one rename.
#include <fmt/format.h>

#include <set>
#include <system_error>

#include "core/effects/effect_loading.h"
#include "core/fs/atomic_write.h"
#include "core/fs/contained_path.h"
#include "core/fs/file_lock.h"
#include "core/model/model_files.h"
#include "core/scene/project_paths.h"
#include "core/scene/scene_file.h"
#include "core/scene/unicode_text.h"
#include "script/engine_root.h"
#include "script/export/export.h"
#include "script/export/game_manifest.h"
#include "script/script_names.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Turns a project into a folder that runs without the engine installation. run_export reduces the
// project to a canonical root, a scene path relative to it and a script backend, and these three
// drive every later step. The scene yields a set of asset paths that are copied under `game` at
// the same relative paths; scripts, player, libraries, fonts and manifests follow. A failing step
// returns at once through ZEREL_TRY, and since move_into_place is the first step to touch the
// output folder, a failure before it leaves an earlier export as it was.
constexpr TempName kStagingName{.prefix = ".zerel-export-", .folders = true};
constexpr TempName kAsideName{.prefix = ".zerel-replaced-", .folders = true};

Error file_error(const std::error_code& error) { return Error(error.message()); }

// An unset path adds nothing. The set drops duplicates, so a texture shared by many materials is
// copied and counted once.
void add_texture(std::set<std::string>& paths, const std::optional<std::string>& path) {
    if (path) paths.insert(*path);
}

void add_material(std::set<std::string>& paths, const Material& material) {
    for (const auto* texture :
         {&material.base_color_texture, &material.normal_texture, &material.metallic_roughness_texture,
          &material.emissive_texture, &material.occlusion_texture})
        add_texture(paths, *texture);
    if (!material.layers) return;
    add_texture(paths, material.layers->splat_texture);
    for (const MaterialLayer& layer : material.layers->layers)
        for (const auto* texture : {&layer.base_color_texture, &layer.normal_texture,
                                    &layer.metallic_roughness_texture, &layer.height_texture})
            add_texture(paths, *texture);
}

// A model asset draws the textures and stand-in images it names itself; a
// mesh file of another kind names nothing more.
void add_model_references(const fs::path& root, const std::string& mesh, std::set<std::string>& paths) {
    // Failures are silent here because the mesh path is already in the set: copy_scene_and_assets
    // tests it again and reports a path that is outside the project or missing.
    if (!is_project_relative_path(mesh) || !check_inside_project(root, root / mesh).ok()) return;
    Result<ModelAsset> asset = load_model_asset(root / mesh);
    if (!asset.ok()) return;
    for (const MeshPart& part : asset.value().parts) {
        add_material(paths, part.material);
        for (const MeshLod& lod : part.lods) {
            if (!lod.standin) continue;
            // The albedo is a plain string, so empty stands for "none" and must be filtered here;
            // the normal map is optional and add_texture handles its absence.
            if (!lod.standin->albedo.empty()) paths.insert(lod.standin->albedo);
            add_texture(paths, lod.standin->normal);
        }
    }
}

// Removes a folder tree without following links (links are removed as links).
void remove_tree(const fs::path& path) {
    // Best effort: when this runs the new export is already in place, so a left-over folder must
    // not turn success into failure.
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// An earlier export: a readable game manifest and a `game` folder, both
// directly inside the folder.
bool is_earlier_export(const fs::path& folder) {
    // The load can fail, succeed with no manifest, or succeed with one; just the last case marks
    // an earlier export.
    Result<std::optional<ExportedGame>> manifest = read_game_manifest_in(folder);
    std::error_code error;
    return manifest.ok() && manifest.value() &&
           fs::symlink_status(folder / "game", error).type() == fs::file_type::directory;
}

// Accepts a path that does not exist, an empty folder or an earlier export, because whatever is
// accepted here is later moved aside and deleted. The type is read without following links, so a
// link is refused whatever it points to.
Status check_export_folder(const fs::path& output) {
    std::error_code error;
    fs::file_status status = fs::symlink_status(output, error);
    if (status.type() == fs::file_type::not_found) return {};
    if (status.type() == fs::file_type::directory) {
        bool empty = fs::is_empty(output, error);
        if (error) return file_error(error);
        if (empty || is_earlier_export(output)) return {};
    }
    return make_error("{} is not empty and is not an earlier export; choose another folder", output.string());
}

// Moves the staged game in: an earlier export is renamed aside first and
// put back when the move fails.
Status move_into_place(const fs::path& staging, const fs::path& output, const RenameFile& rename) {
    std::error_code error;
    std::optional<fs::path> aside;
    // Held while it is aside, so that the sweep of another export's left-overs leaves it alone.
    std::optional<FileLock> held;
    // Even an empty output folder goes through this branch, so the final rename always finds the
    // name free.
    if (fs::symlink_status(output, error).type() != fs::file_type::not_found) {
        // Creating a temporary folder picks an unused name; the empty folder is then removed so
        // that the old export can take that name.
        fs::path name = ZEREL_TRY(TempDir::create(output.parent_path(), kAsideName)).keep();
        fs::remove(name, error);
        // Taken before the rename, so there is no moment when the folder lies aside without being
        // held.
        held = FileLock::hold_folder(output);
        ZEREL_TRY_CONTEXT("Replacing " + output.string(), rename(output, name));
        // Set after the rename has succeeded, so the put-back and the removal below act on a
        // folder that was really moved.
        aside = name;
    }
    Status moved = rename(staging, output);
    if (!moved.ok()) {
        // The result of putting the old export back is dropped so that the caller sees why the
        // move itself failed.
        if (aside) (void)rename(*aside, output);
        return moved;
    }
    if (aside) remove_tree(*aside);
    return {};
}

}  // namespace

// Cuts the name at spaces, dots and hyphens, cleans each piece and puts the separators back. For
// "My Game" the first piece ends at 2, the space is copied, the second piece ends at 7, and start
// becomes 8, which ends the loop.
std::string sanitize_game_name(std::string_view name) {
    std::string out;
    size_t start = 0;
    // With `<=`, a name that ends in a separator gets one last empty piece; substr accepts a start
    // equal to the size.
    while (start <= name.size()) {
        size_t end = name.find_first_of(" .-", start);
        if (end == std::string_view::npos) end = name.size();
        out += replace_non_alphanumeric(name.substr(start, end - start), '_', '_');
        if (end < name.size()) out += name[end];
        start = end + 1;
    }
    // Hyphens stay but outer spaces and dots go: a leading dot hides a file on Linux, and Windows
    // drops trailing dots and spaces. A name made up of nothing else becomes empty, which
    // run_export rejects.
    size_t first = out.find_first_not_of(" .");
    if (first == std::string::npos) return {};
    size_t last = out.find_last_not_of(" .");
    return out.substr(first, last - first + 1);
}

// An unreadable manifest and an absent one both fall back to the inferred name. run_export is
// stricter: it loads the manifest itself first and stops on an error.
std::string project_name(const fs::path& project) {
    Result<std::optional<ProjectManifest>> manifest = load_project_manifest(project);
    if (manifest.ok() && manifest.value()) return manifest.value()->name;
    return infer_project_manifest(project).name;
}

// Lies inside the project, which run_export permits: it refuses an output that contains the
// project, not the reverse.
fs::path default_export_folder(const fs::path& project, std::string_view game_name,
                               const ExportTarget& target) {
    return project / "Builds" / fmt::format("{}-{}", sanitize_game_name(game_name), target.id);
}

ExportOptions default_export_options(const fs::path& project, const ExportTarget& target) {
    ExportOptions options;
    options.project = project;
    options.output = default_export_folder(project, project_name(project), target);
    options.target = target;
    return options;
}

// Gathers all paths before copying, so each asset is copied once and in sorted order. The result
// counts referenced assets; the scene file is copied separately and adds nothing to it.
Result<uint64_t> copy_scene_and_assets(const fs::path& root, const Scene& scene, std::string_view scene_path,
                                       const fs::path& game_folder) {
    LoadedSceneEffects effects = ZEREL_TRY(load_effect_asset(root, scene));
    std::set<std::string> paths(effects.dependencies.begin(), effects.dependencies.end());
    for (const Object& object : scene.objects) {
        add_material(paths, object.material);
        if (object.mesh) {
            paths.insert(object.mesh->path);
            add_model_references(root, object.mesh->path, paths);
        }
        if (object.audio) add_texture(paths, object.audio->clip);
    }
    add_texture(paths, scene.atmosphere.sky.hdri);
    add_texture(paths, scene.atmosphere.sky.backdrop);
    ZEREL_TRY(zerel::copy_file(root / scene_path, game_folder / scene_path));
    for (const std::string& path : paths) {
        // Must come before the join: with an absolute path, `root / path` would discard the root
        // altogether.
        if (!is_project_relative_path(path))
            return make_error("Scene references an asset outside the project: {}", path);
        // A link that leads out of the project is not followed.
        if (!check_inside_project(root, root / path).ok())
            return make_error("Scene references an asset outside the project: {}", path);
        std::error_code error;
        if (!fs::is_regular_file(root / path, error))
            return make_error("Scene references a missing asset: {}", path);
        ZEREL_TRY(zerel::copy_file(root / path, game_folder / path));
    }
    return static_cast<uint64_t>(paths.size());
}

Result<bool> copy_project_fonts(const fs::path& root, const fs::path& game_folder) {
    std::error_code error;
    if (!fs::is_directory(root / "Fonts", error)) return false;
    // copy_folder checks the links it finds inside a folder, not the folder it is given, so a
    // linked `Fonts` has to be checked here.
    ZEREL_TRY(check_inside_project(root, root / "Fonts"));
    ZEREL_TRY(copy_folder(
        root / "Fonts", game_folder / "Fonts", [](std::string_view) { return true; }, root));
    return true;
}

Result<fs::path> run_export(const ExportOptions& options, const ExportProgressFn& progress,
                            const RenameFile& rename) {
    std::error_code error;
    fs::path root = fs::canonical(options.project, error);
    if (error) return file_error(error).context("Project " + options.project.string());
    std::optional<ProjectManifest> loaded = ZEREL_TRY(load_project_manifest(root));
    ProjectManifest manifest = loaded ? std::move(*loaded) : infer_project_manifest(root);

    // An absolute scene option replaces the root in this join, and a relative one may climb out
    // with "..", hence the containment test on the resolved path.
    fs::path joined = root / (options.scene ? *options.scene : fs::path(manifest.start_scene));
    fs::path scene_file = fs::canonical(joined, error);
    if (error) return file_error(error).context("Scene " + joined.string());
    // An empty start scene resolves to the root itself, which counts as inside, so equality is
    // excluded separately.
    if (!is_within(root, scene_file) || scene_file == root)
        return Error("The start scene must be inside the project");
    std::string scene_path = fs::relative(scene_file, root, error).generic_string();
    if (error || !is_project_relative_path(scene_path))
        return Error("The start scene must be inside the project");
    Scene scene = ZEREL_TRY(load_named_scene_file(scene_file));

    // Two forms are kept from here on: the name as given for messages and manifests, and the
    // cleaned one for the player's file name.
    std::string game_name = options.name ? *options.name : project_name(root);
    std::string game_file_name = sanitize_game_name(game_name);
    if (game_file_name.empty()) return Error("The game name needs at least one letter or digit");
    std::optional<ScriptBackend> backend = options.scripts ? options.scripts : project_script_backend(root);
    fs::path engine_root = find_engine_root();
    progress(fmt::format("Exporting {} for {} from {}", game_name, options.target.label, root.string()));
    // Play refuses such a scene without a gameplay library: the game would never start.
    if (!backend && needs_gameplay_code(scene))
        return make_error(
            "{} has a player spawn or scripted objects, which need gameplay scripts, and the project has "
            "none: the exported game could not play",
            scene_path);

    if (options.output.empty()) return Error("The export folder must not be empty");
    fs::path output = fs::absolute(options.output, error).lexically_normal();
    if (error) return file_error(error);
    // Normalizing "/out/game/" keeps the final slash, which leaves the filename empty. Without
    // this step the parent would be "/out/game" itself and the staging folder would be made inside
    // the export folder.
    if (output.filename().empty()) output = output.parent_path();
    // Compared in canonical form, so a link to an ancestor is caught too.
    fs::path canonical_output = fs::weakly_canonical(output, error);
    if (error) return file_error(error);
    // The file system root is its own parent, so it has no place beside it for staging.
    if (!output.has_parent_path() || output.parent_path() == output)
        return Error("The export folder needs a parent folder");
    // Replacing an export moves the whole output folder aside and deletes it, which would take a
    // project inside it along.
    if (is_within(canonical_output, root)) return Error("The export folder must not contain the project");
    fs::path parent = output.parent_path();
    fs::create_directories(parent, error);
    if (error) return file_error(error);
    ZEREL_TRY(check_export_folder(output));
    // Known before any build: no long build runs for an export that cannot finish.
    ZEREL_TRY(check_player_available(options, engine_root));

    // What killed exports left here goes (making the staging folder sweeps stale ones of its kind).
    remove_stale_temporaries(parent, kAsideName);
    // Made in the output's parent because a rename cannot cross file systems.
    TempDir staging = ZEREL_TRY(TempDir::create(parent, kStagingName));
    fs::path game_folder = staging.path() / "game";
    uint64_t count = ZEREL_TRY(copy_scene_and_assets(root, scene, scene_path, game_folder));
    progress(fmt::format("Copied {} and {} referenced assets", scene_path, count));
    if (ZEREL_TRY(copy_project_fonts(root, game_folder))) progress("Copied Fonts/ for authored game UI");

    // Rust gameplay is built into `game`. C# gameplay goes there too, but also needs the .NET
    // runtime, which is put beside `game`.
    if (!backend) {
        progress("No gameplay scripts found; exporting the scene only");
    } else if (*backend == ScriptBackend::Rust) {
        ZEREL_TRY(build_rust_gameplay_for_export(root, options.target, game_folder, progress));
    } else {
        ZEREL_TRY(build_csharp_gameplay_for_export(engine_root, root, game_folder, progress));
        ZEREL_TRY(bundle_dotnet_runtime(engine_root, options.target, staging.path() / "dotnet", progress));
    }

    fs::path player = ZEREL_TRY(find_player_program(options, engine_root, progress));
    std::string player_name = player_file_name(options.target, game_file_name);
    ZEREL_TRY_CONTEXT("Copying player " + player.string(),
                      zerel::copy_file(player, staging.path() / player_name));
    // The libraries are found with ldd, which cannot read a Windows player.
    if (!is_windows_target(options.target))
        ZEREL_TRY(bundle_player_libraries(player, staging.path(), progress));
    ZEREL_TRY(bundle_player_fonts(kSystemFontFolder, staging.path(), progress));
    if (options.dlss)
        ZEREL_TRY(bundle_dlss_runtime(engine_root, options.target, staging.path() / "nvidia-dlss", progress));

    // Together with the `game` folder, this manifest is what lets is_earlier_export recognize the
    // folder when the next export replaces it.
    GameManifest game{game_name, scene_path,
                      backend ? std::optional<std::string>(script_engine_name(*backend)) : std::nullopt,
                      kEngineVersion};
    ZEREL_TRY(write_file_atomically(staging.path() / kGameManifestName, write_game_manifest_json(game),
                                    kSharedTempName));
    // Starts from the project's own manifest so that its other settings travel along; the name and
    // start scene are overridden because the options may have chosen different ones.
    ProjectManifest game_manifest = manifest;
    game_manifest.name = game_name;
    game_manifest.start_scene = scene_path;
    ZEREL_TRY(save_project_manifest(game_manifest, game_folder));

    // After this the staging path no longer exists, so the guard is told to let go of it.
    ZEREL_TRY(move_into_place(staging.path(), output, rename));
    (void)std::move(staging).keep();
    // Decimal megabytes without a fraction: 250,400,000 bytes prints as "250 MB".
    progress(fmt::format("Exported {} ({:.0f} MB). Copy the whole folder to the target PC and run {}.",
                         output.string(), static_cast<double>(folder_size(output)) / 1'000'000.0,
                         player_name));
    return output / player_name;
}

}  // namespace zerel
