// The native file pickers of the desktop editor, shown by the zenity program
// (an argument vector, never a shell); a stand-in runner replaces it in tests.
#pragma once

#include <functional>
#include <memory>

#include "core/process/process.h"
#include "editor/app/host_interfaces.h"

namespace zerel::editor {

class ZenityFileDialogs final : public FileDialogs {
public:
    explicit ZenityFileDialogs(std::shared_ptr<ProcessRunner> runner) : runner_(std::move(runner)) {}

    std::optional<std::filesystem::path> pick_folder(const std::string& title,
                                                     const std::filesystem::path& start) override;
    Result<std::vector<std::filesystem::path>> pick_files(const std::string& title,
                                                          const FileFilter& filter) override;

    // Told why a folder picker could not be shown (its answer is then none).
    std::function<void(std::string)> report_failure;

private:
    // The chosen paths, one a line; empty when the user cancelled.
    Result<std::vector<std::filesystem::path>> pick(std::vector<std::string> args);

    std::shared_ptr<ProcessRunner> runner_;
};

}  // namespace zerel::editor
