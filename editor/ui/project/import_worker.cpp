// The import worker and its reply's handling.
#include "editor/ui/project/import_worker.h"

#include <fmt/format.h>

#include <mutex>
#include <thread>

#include "assets/lib/import_asset.h"
#include "core/model/place_model.h"
#include "core/thread/channel.h"
#include "editor/app/editor_app.h"
#include "editor/app/import_bundle.h"
#include "editor/command/command_hosts.h"
#include "editor/command/query_builders.h"
#include "editor/command/scene_commit.h"
#include "editor/command/selection_actions.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// Runs imports on a detached thread and applies their results to the app when the command layer
// polls. A request passes through import_assets, the asset.import command and the installed host,
// which starts the thread and returns a task. The thread only reads files and sends one reply; app
// state is changed in poll, through apply_import_reply. That function reports each item, places
// models in the scene and produces the job's outcome.
constexpr ImportOptions kPanelImport{2048, true, true};

using Reply = std::vector<ImportItem>;

// The worker's end of an import, polled by the command layer once per frame.
class ImportTask final : public CommandTask {
public:
    ImportTask(EditorApp& app, Receiver<Reply> replies) : app_(app), replies_(std::move(replies)) {}

    std::optional<JobOutcome> poll() override {
        Received<Reply> reply = replies_.try_receive();
        // An empty channel means the import is still running. Any other receive error leaves items
        // unset, which is later reported as a stopped worker.
        if (!reply && reply.error() == ReceiveError::Empty) return std::nullopt;
        std::optional<Reply> items;
        if (reply) items = std::move(*reply);
        return apply_import_reply(app_, std::move(items));
    }

private:
    EditorApp& app_;
    Receiver<Reply> replies_;
};

class PanelImportHost final : public ImportHost {
public:
    explicit PanelImportHost(EditorApp& app) : app_(app) {}

    Result<std::unique_ptr<CommandTask>> start(std::vector<fs::path> sources,
                                               const fs::path& project_root) override {
        auto [sender, receiver] = make_unbounded_channel<Reply>();
        try {
            // The thread owns its sender and its own copies of the paths and never touches the
            // app, so nothing it uses depends on this call's lifetime.
            std::thread([sender = std::move(sender), sources = std::move(sources),
                         root = project_root]() mutable {
                (void)sender.send(import_sources(sources, root));
            }).detach();
        } catch (const std::system_error& error) {
            // Creating a std::thread throws when the system cannot start one; the exception
            // becomes an ordinary error result here.
            return Error(error.what()).context("Starting the import");
        }
        return std::unique_ptr<CommandTask>(std::make_unique<ImportTask>(app_, std::move(receiver)));
    }

private:
    EditorApp& app_;
};

// Places an imported model at the camera target as one undo step; the error
// text when it could not be added.
std::optional<std::string> place_imported_model(EditorApp& app, const ImportResult& result) {
    // An edit still in progress is committed first, so it does not become part of the placement's
    // undo step.
    commit_pending_edit(app);
    // The state before placement serves twice: to roll back on failure and as the base that
    // apply_scene receives.
    Scene base = app.scene;
    Result<std::vector<uint32_t>> roots = place_model_asset(*result.model, result.path, app.scene);
    Result<std::optional<uint32_t>> root =
        roots ? place_instantiated_model(app.scene, *roots, model_group_name(*result.model, result.path),
                                         {app.camera.target.x, app.camera.target.y, app.camera.target.z})
              : Result<std::optional<uint32_t>>(roots.error());
    if (!root) {
        // Placement works directly on app.scene and may fail after adding entities, so the whole
        // earlier scene is put back.
        app.scene = std::move(base);
        return root.error().one_line();
    }
    app.selection.clear();
    if (*root) app.selection.push_back(**root);
    // The new root is selected before this, since framing works on the selection.
    if (apply_scene(app, std::move(base))) frame_selected_entities(app);
    return std::nullopt;
}

}  // namespace

// Gives one item per source in the given order; a failed source keeps its error and does not stop
// the rest.
std::vector<ImportItem> import_sources(const std::vector<fs::path>& sources, const fs::path& project_root) {
    std::vector<ImportItem> items;
    for (const fs::path& source : sources)
        items.push_back({source, import_asset(source, project_root, kPanelImport)});
    return items;
}

JobOutcome import_job_result(const std::vector<ImportItem>& items) {
    std::string failures;
    std::vector<Result<ImportResult>> outcomes;
    for (const ImportItem& item : items) {
        if (!item.outcome) {
            if (!failures.empty()) failures += '\n';
            failures += item.outcome.error().one_line();
        }
        outcomes.push_back(item.outcome);
    }
    // One failure fails the whole job, with the messages joined by line breaks: if two of three
    // sources fail, the text has two lines and the success is not listed.
    if (!failures.empty()) return JobFailure{failures};
    JsonMap answer;
    answer.insert_or_assign("assets", JsonValue(import_warning_entries(outcomes)));
    return JsonValue(std::move(answer));
}

// Runs over all items even when the job as a whole failed, so the sources that succeeded are still
// announced and placed.
JobOutcome apply_import_reply(EditorApp& app, std::optional<std::vector<ImportItem>> items) {
    JobOutcome outcome = JobFailure{"Asset import worker stopped"};
    if (!items) {
        app.report_error("Asset import worker stopped");
    } else {
        outcome = import_job_result(*items);
        for (const ImportItem& item : *items) {
            if (!item.outcome) {
                app.report_error_owned(
                    fmt::format("Import {}: {}", item.source.string(), item.outcome.error().one_line()));
                continue;
            }
            app.push_notification("Imported " + item.outcome->path, false);
            for (const std::string& warning : item.outcome->warnings) app.push_notification(warning, false);
            // Each success overwrites the selection, so the last imported asset ends up selected.
            app.project_tree.selected_asset = item.outcome->path;
            // Play may have started while the import was running; the asset is then kept but not
            // added to the scene.
            if (!item.outcome->model || app.playing) continue;
            if (std::optional<std::string> error = place_imported_model(app, *item.outcome)) {
                // A refused placement fails the job with its reason.
                std::string text = "Asset imported; could not add it to this scene: " + *error;
                app.report_error(text);
                // Replaces an outcome that was successful until now; with several refusals the
                // last reason stands.
                outcome = JobFailure{std::move(text)};
            }
        }
    }
    // Cleared on every path, including a stopped worker.
    app.project_panel.thumbnails.clear();
    return outcome;
}

void import_assets(EditorApp& app, std::vector<fs::path> paths) {
    if (paths.empty()) return;
    if (app.playing)
        return app.set_status_message_with_kind(ToastKind::Information, "Stop Play to import assets");
    // Both the running import and the pending job are checked, so a second request is turned away
    // with a message instead of being queued.
    if (app.asset_import || app.pending_import_job)
        return app.set_status_message_with_kind(ToastKind::Information,
                                                "An import is already running; try again when it finishes");
    // The host has to be in place before the command below runs.
    install_import_host(app);
    JsonArray list;
    for (const fs::path& path : paths) list.push_back(path.string());
    JsonMap arguments;
    arguments.insert_or_assign("paths", JsonValue(std::move(list)));
    (void)run_edit_command(app, "asset.import", JsonValue(std::move(arguments)));
}

void install_import_host(EditorApp& app) {
    CommandHosts& hosts = command_hosts(app);
    // An existing host is kept, so repeated calls are harmless. The new one stores a reference to
    // the app, which must outlive it.
    if (!hosts.imports) hosts.imports = std::make_shared<PanelImportHost>(app);
}

}  // namespace zerel::editor
