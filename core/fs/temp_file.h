// Temporary files and folders created exclusively in a chosen folder under
// prefix + 6 random [A-Za-z0-9] + suffix; removed when dropped unless kept.
// Each holds a lock while it lives, so that what a killed process left
// behind can be told from what another process is still writing.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace zerel {

// The shape of a temporary name: prefix, six random characters, suffix.
struct TempName {
    std::string_view prefix;
    std::string_view suffix = {};
    // Permission bits a new file is created with (before the umask).
    unsigned file_mode = 0666;
    // Entries of this name are TempDir folders; otherwise TempFile files. The stale clean-up
    // removes only the kind its writers create.
    bool folders = false;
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

// Moves `from` to `to` unless something is already there (then "File exists").
Status move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Moves `from` to a new name in `folder`, drawn as TempFile::create draws
// them, never replacing an entry; returns the new path.
Result<std::filesystem::path> move_to_new_name(const std::filesystem::path& from,
                                               const std::filesystem::path& folder, TempName name,
                                               const TempNameDraw& draw = draw_temp_characters);

// Left-over temporary entries: a temporary file or folder that no living
// TempFile or TempDir holds is left alone while younger than this, since its
// creator may be about to take its lock.
inline constexpr std::chrono::minutes kStaleTempAge{10};

// The entries of `folder` named as `name` describes that interrupted work left
// behind: of the kind `name` says (regular files, or folders; never a link),
// held by no TempFile or TempDir and unchanged for kStaleTempAge. Entries that
// cannot be examined are skipped.
std::vector<std::filesystem::path> find_stale_temporaries(const std::filesystem::path& folder, TempName name);
// Removes them; returns what was removed.
std::vector<std::filesystem::path> remove_stale_temporaries(const std::filesystem::path& folder,
                                                            TempName name);

// Renames `from` over `to`, replacing an existing file; replaceable in tests.
using RenameFile = std::function<Status(const std::filesystem::path& from, const std::filesystem::path& to)>;
Status rename_file(const std::filesystem::path& from, const std::filesystem::path& to);

class TempFile {
public:
    // Creates the file in `folder` ("" means the current folder), after removing the stale
    // temporary files of the same name there the first time this process makes one. A failure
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

// A folder created the same way (stale folders of the same name swept first); removed with its
// contents when dropped unkept.
class TempDir {
public:
    static Result<TempDir> create(const std::filesystem::path& folder, TempName name,
                                  const TempNameDraw& draw = draw_temp_characters);

    TempDir(TempDir&& other) noexcept
        : path_(std::exchange(other.path_, {})), lock_fd_(std::exchange(other.lock_fd_, -1)) {}
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path keep() &&;

private:
    TempDir(std::filesystem::path path, int lock_fd) : path_(std::move(path)), lock_fd_(lock_fd) {}

    std::filesystem::path path_;
    int lock_fd_ = -1;  // the folder itself, opened to hold its lock
};

}  // namespace zerel
