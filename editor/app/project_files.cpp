// Project file listing and atomic JSON writes.
#include "editor/app/project_files.h"

#include <array>
#include <string_view>
#include <system_error>

#include "core/fs/atomic_write.h"
#include "core/json/json_writer.h"
#include "core/utf8.h"

namespace zerel::editor {

namespace fs = std::filesystem;

namespace {

// Lists a project's files by recursive descent and writes JSON values to disk through the atomic
// writer. list_project_files passes one shared vector down the recursion, so its limit covers the
// whole listing, and the first error ends the descent. These names and dotted ones are left out
// for files and folders alike.
constexpr std::array<std::string_view, 4> kSkippedNames{"bin", "obj", "target", "node_modules"};

bool skipped_name(std::string_view name) {
    if (name.starts_with('.')) return true;
    for (std::string_view skipped : kSkippedNames)
        if (name == skipped) return true;
    return false;
}

Error filesystem_error(const std::error_code& error) { return Error(error.message()); }

// 100000 as "100,000".
std::string with_thousands(size_t number) {
    const std::string digits = std::to_string(number);
    std::string text;
    for (size_t i = 0; i < digits.size(); ++i) {
        // A comma goes wherever the digits left are a multiple of three: for 1234567 that is
        // before index 1 (6 left) and index 4 (3 left), giving "1,234,567".
        if (i > 0 && (digits.size() - i) % 3 == 0) text += ',';
        text += digits[i];
    }
    return text;
}

}  // namespace

Status list_project_files(const fs::path& root, const fs::path& folder, size_t depth,
                          std::vector<std::string>& files, size_t limit) {
    // A folder that is too deep counts as success, so its files are missing without an error.
    if (depth > kProjectListingDepth) return {};
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) return filesystem_error(error);
    for (; it != fs::directory_iterator(); it.increment(error)) {
        if (error) return filesystem_error(error);
        const fs::directory_entry& entry = *it;
        std::string name = decode_utf8_lossy(entry.path().filename().native());
        if (skipped_name(name)) continue;
        fs::file_status status = entry.symlink_status(error);
        if (error) return filesystem_error(error);
        // symlink_status does not follow links, and dropping them here keeps a link cycle from
        // recursing.
        if (fs::is_symlink(status)) continue;
        if (fs::is_directory(status)) {
            ZEREL_TRY(list_project_files(root, entry.path(), depth + 1, files, limit));
            continue;
        }
        // Checked per file, so one large folder cannot overshoot the limit.
        if (files.size() >= limit)
            return Error(fmt::format("Project file listing exceeds {} entries", with_thousands(limit)));
        std::string relative;
        for (const fs::path& part : entry.path().lexically_relative(root)) {
            if (!relative.empty()) relative += '/';
            relative += decode_utf8_lossy(part.native());
        }
        files.push_back(std::move(relative));
    }
    // A failed increment makes the iterator equal to the end, so the loop stops and the error is
    // seen here.
    if (error) return filesystem_error(error);
    return {};
}

Status write_file_atomically(const fs::path& target, const JsonValue& value) {
    return zerel::write_file_atomically(target, json_to_compact_text(value), kSharedTempName);
}

}  // namespace zerel::editor
