// Picking files and folders through zenity: the chosen paths come back on
// standard output, separated by newlines.
#include "editor/app/zenity_dialogs.h"

#include <fmt/format.h>

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// zenity ends with 1 when the dialog is cancelled or closed.
constexpr int kCancelled = 1;
// 1 MiB of paths. Output that hits the cap is treated as a failure, since the last path could be
// cut short and name a different file.
constexpr size_t kOutputCap = 1 << 20;

}  // namespace

Result<std::vector<fs::path>> ZenityFileDialogs::pick(std::vector<std::string> args) {
    ProcessRequest request;
    request.program = "zenity";
    request.args = std::move(args);
    request.stdout_cap = kOutputCap;
    request.stderr_cap = 4096;
    Result<ProcessOutput> output = runner_->run(request);
    if (!output.ok()) return output.error().context("The file picker needs the zenity program");
    // Must come before the success check: cancelling is a non-zero exit too, and would otherwise
    // be shown to the user as an error.
    if (output->exit_code == kCancelled) return std::vector<fs::path>();
    if (!output->success() || output->stdout_capped) {
        // Only the first line of the error output goes into the message; without an LF, find gives
        // npos and substr takes the whole text.
        const std::string said = output->stderr_bytes.substr(0, output->stderr_bytes.find('\n'));
        return make_error("The file picker failed{}{}", said.empty() ? "" : ": ", said);
    }
    // A newline cannot come from the picker inside a path it lists, so it separates them.
    std::vector<fs::path> paths;
    const std::string& text = output->stdout_bytes;
    // For "/a\n/b\n" the starts are 0, 3 and 6: two paths are taken and 6 ends the loop. A last
    // path without LF is also taken, and empty lines are skipped.
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) paths.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return paths;
}

std::optional<fs::path> ZenityFileDialogs::pick_folder(const std::string& title, const fs::path& start) {
    std::vector<std::string> args{"--file-selection", "--directory", "--title=" + title};
    // Joining with "" adds a trailing slash, so the dialog opens inside `start` instead of
    // selecting it in its parent.
    if (!start.empty()) args.push_back("--filename=" + (start / "").string());
    Result<std::vector<fs::path>> picked = pick(std::move(args));
    // A cancelled dialog is a success with no paths, so it gives none without a report.
    if (!picked.ok() && report_failure) report_failure(picked.error().one_line());
    if (!picked.ok() || picked->empty()) return std::nullopt;
    return picked->front();
}

Result<std::vector<fs::path>> ZenityFileDialogs::pick_files(const std::string& title,
                                                            const FileFilter& filter) {
    std::string patterns;
    // Extensions come without a dot: "png" and "jpg" give "*.png *.jpg", which follows the
    // filter's name and a bar in the argument.
    for (const std::string& extension : filter.extensions)
        patterns += (patterns.empty() ? "*." : " *.") + extension;
    // The separator is set because zenity's default "|" may occur in a file name, and pick splits
    // at LF. A failure is returned to the caller here, not sent to report_failure.
    return pick({"--file-selection", "--multiple", "--separator=\n", "--title=" + title,
                 fmt::format("--file-filter={} | {}", filter.name, patterns)});
}

}  // namespace zerel::editor
