// Temporary files and folders created exclusively in a chosen folder under
// prefix + 6 random [A-Za-z0-9] + suffix; removed when dropped unless kept.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zerel {

// The shape of a temporary name: prefix, six random characters, suffix.
struct TempName {
    std::string_view prefix;
    std::string_view suffix = {};
    // Permission bits a new file is created with (before the umask).
    unsigned file_mode = 0666;
};

// Names used by the atomic writers of each file kind.
inline constexpr TempName kSceneTempName{".zerel-save-"};
inline constexpr TempName kModelAssetTempName{".zerel-asset-"};
inline constexpr TempName kEffectTempName{".zerel-effect-", ".zerelfx"};
// Files that other processes read (profile output, session files, project text files).
inline constexpr TempName kSharedTempName{".tmp"};
// Project generator requests: readable by this user only.
inline constexpr TempName kGeneratorRequestTempName{"zerel-generate-", ".json", 0600};

// Clashing names tolerated before giving up with "too many temporary files exist".
inline constexpr int kTempNameAttempts = 65536;

// Draws the six random characters of one attempt; replaceable in tests.
using TempNameDraw = std::function<std::string()>;
std::string draw_temp_characters();

// Renames `from` over `to`, replacing an existing file; replaceable in tests.
using RenameFile = std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)>;
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

class TempFile {
public:
    // Creates the file in `folder` ("" means the current folder). A failure
    // other than a clash is the system error followed by " at path " and the
    // quoted full path that was tried.
    static Result<TempFile> create(const std::filesystem::path& folder, TempName name,
                                   const TempNameDraw& draw = draw_temp_characters);

    TempFile(TempFile&& other) noexcept;
    TempFile& operator=(TempFile&& other) noexcept;
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    ~TempFile();

    // Absolute path of the file.
    const std::filesystem::path& path() const { return path_; }
    int fd() const { return fd_; }

    Status write_all(std::string_view bytes);
    // Forces the written bytes to the storage device.
    Status sync();
    // Renames the file over `target`; on success it is no longer temporary.
    // On failure the file stays temporary and is removed when dropped.
    Status persist(const std::filesystem::path& target, const RenameFile& rename = rename_file);
    // Closes the file and leaves it in place under its name.
    std::filesystem::path keep() &&;

private:
    TempFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
    void release();

    std::filesystem::path path_;
    int fd_ = -1;
};

// A folder created the same way; removed with its contents when dropped unkept.
class TempDir {
public:
    static Result<TempDir> create(const std::filesystem::path& folder, TempName name,
                                  const TempNameDraw& draw = draw_temp_characters);

    TempDir(TempDir&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path keep() && { return std::exchange(path_, {}); }

private:
    explicit TempDir(std::filesystem::path path) : path_(std::move(path)) {}

    std::filesystem::path path_;
};

}  // namespace zerel
