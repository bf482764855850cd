// Asset import from the editor: the one entry point (refusals during play and
// while an import runs), the worker thread that imports every file and sends
// one reply, and the handling of that reply on the UI thread (Console lines,
// the selected asset, each model placed at the camera target as its own undo
// step, the job's result).
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "assets/lib/import_context.h"
#include "core/result.h"
#include "editor/app/job_log.h"

namespace zerel::editor {

class EditorApp;

struct ImportItem {
    std::filesystem::path source;
    Result<ImportResult> outcome;
};

// Imports each source in order with the panel's options; a failing file does
// not stop the others.
std::vector<ImportItem> import_sources(const std::vector<std::filesystem::path>& sources,
                                       const std::filesystem::path& project_root);

// The job's result: the failed items' texts joined by line breaks, or
// {"assets": [{"path", "warnings"}]}.
JobOutcome import_job_result(const std::vector<ImportItem>& items);

// Applies a reply on the UI thread and gives the job's result; "Asset import
// worker stopped" when the worker ended without one.
JobOutcome apply_import_reply(EditorApp& app, std::optional<std::vector<ImportItem>> items);

// The editor's import entry: refuses during play and while an import runs,
// else runs "asset.import".
void import_assets(EditorApp& app, std::vector<std::filesystem::path> paths);

// Gives the command layer the panel's importer when it has none.
void install_import_host(EditorApp& app);

}  // namespace zerel::editor
