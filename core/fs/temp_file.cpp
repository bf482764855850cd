// Exclusive creation of temporary files and folders, and their clean-up.
#include "core/fs/temp_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <mutex>
#include <random>
#include <set>

#include "core/os_error.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Makes files and folders under random names that were free, and clears away those whose writers
// died. A create call first sweeps its folder for old left-overs of the same kind, then draws
// names until exclusive creation succeeds, then locks the new entry. The sweep asks for that same
// lock, so an entry in use is passed over. TempFile and TempDir own both path and descriptor: an
// empty path means there is nothing left to remove, which is how persist and keep let an entry
// outlive its object.
constexpr std::string_view kTempAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

}  // namespace

// Six draws from 62 characters give 62^6, about 56.8 billion names. A repeat is still possible and
// harmless, since create_unique draws again when the name is taken. One engine per thread needs no
// lock.
std::string draw_temp_characters() {
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, kTempAlphabet.size() - 1);
    std::string text(6, ' ');
    for (char& c : text) c = kTempAlphabet[pick(engine)];
    return text;
}

Status rename_file(const fs::path& from, const fs::path& to) {
    // An existing file at the target is replaced in one step; a target on another file system
    // fails with EXDEV.
    if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
    return {};
}

namespace {

// Taken right after creation and held until the descriptor closes (the
// kernel drops it when the process dies). A file system without locks
// leaves the age rule alone to protect the entry.
void hold_lock(int fd) { (void)::flock(fd, LOCK_EX | LOCK_NB); }

// 0 or the errno of the move.
int move_no_replace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    // A file system without the flag: test, then rename.
    std::error_code error;
    // Only a clear "not found" lets the rename go on. A dangling link counts as taken, and so does
    // a status that could not be read.
    if (fs::symlink_status(to, error).type() != fs::file_type::not_found) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

bool matches_temp_name(std::string_view file_name, TempName name) {
    // The exact length comes first, so prefix and suffix cannot overlap and the six characters
    // between them exist. With prefix "a-" and suffix ".tmp" the length must be 12: "a-Xy09Zk.tmp"
    // matches, "a-Xy_9Zk.tmp" does not.
    if (file_name.size() != name.prefix.size() + 6 + name.suffix.size()) return false;
    if (!file_name.starts_with(name.prefix) || !file_name.ends_with(name.suffix)) return false;
    const std::string_view drawn = file_name.substr(name.prefix.size(), 6);
    return drawn.find_first_not_of(kTempAlphabet) == std::string_view::npos;
}

// Whether nobody holds the entry and it has rested long enough; if so, and
// `remove`, it is removed while its lock is held.
bool take_stale(const fs::path& path, bool folder, bool remove) {
    struct stat link_info {};
    if (::lstat(path.c_str(), &link_info) != 0) return false;
    if (!(folder ? S_ISDIR(link_info.st_mode) : S_ISREG(link_info.st_mode))) return false;
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | (folder ? O_DIRECTORY : 0));
    if (fd < 0) return false;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // A living writer keeps its lock until it closes the descriptor, so a refusal here means the
    // entry is left alone.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return false;
    struct stat info {};
    // The name may have come to mean another entry between lstat and open; device and inode must
    // agree, or the age and lock would be those of something else.
    if (::fstat(fd, &info) != 0 || info.st_ino != link_info.st_ino || info.st_dev != link_info.st_dev ||
        (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)))
        return false;
    // A modification time in the future gives a negative age, which counts as fresh.
    const auto age = std::chrono::seconds(std::time(nullptr) - info.st_mtime);
    if (age < kStaleTempAge) return false;
    if (!remove) return true;
    std::error_code error;
    if (folder) {
        // The lock is still held here: closer drops it on return, after the removal. An entry that
        // could not be removed is not reported as taken.
        fs::remove_all(path, error);
        return !error;
    }
    return ::unlink(path.c_str()) == 0;
}

std::vector<fs::path> stale_temporaries(const fs::path& folder, TempName name, bool remove) {
    std::vector<fs::path> found;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return found;
    for (const fs::directory_entry& entry : entries) {
        if (!matches_temp_name(entry.path().filename().native(), name)) continue;
        if (take_stale(entry.path(), name.folders, remove)) found.push_back(entry.path());
    }
    // Directory order is unspecified; sorting makes the result repeatable.
    std::sort(found.begin(), found.end());
    return found;
}

// What killed writers left in `folder` of the kind about to be made there: swept before the first
// temporary of the kind in the folder in this process, so that every kind of temporary is swept by
// the one rule wherever its writer ended.
void sweep_once(const fs::path& folder, TempName name) {
    static std::mutex mutex;
    static std::set<std::string> swept;  // guarded by mutex
    // The flag is part of the key because files and folders with the same prefix and suffix are
    // swept separately.
    std::string key = fmt::format("{}\n{}\n{}\n{}", folder.native(), name.prefix, name.suffix, name.folders);
    {
        std::lock_guard lock(mutex);
        // The key is recorded before the sweep and the mutex is released, so a slow sweep does not
        // hold up other threads; one that finds the key goes straight on to create its entry.
        if (!swept.insert(std::move(key)).second) return;
    }
    stale_temporaries(folder, name, true);
}

Result<fs::path> absolute_folder(const fs::path& folder) {
    std::error_code error;
    // An absolute path keeps pointing at the same entry if the working directory changes before
    // the destructor removes it.
    fs::path absolute = fs::absolute(folder.empty() ? fs::path(".") : folder, error);
    if (error) return os_error(error.value());
    return absolute;
}

// Tries names until `create` succeeds on one; `create` returns 0 or an errno.
template <typename Create>
Result<fs::path> create_unique(const fs::path& folder, TempName name, const TempNameDraw& draw,
                               Create create) {
    fs::path base = ZEREL_TRY(absolute_folder(folder));
    for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
        fs::path candidate = base / fmt::format("{}{}{}", name.prefix, draw(), name.suffix);
        int error = create(candidate);
        if (error == 0) return candidate;
        // Only a taken name is worth another draw; other errors, such as a missing folder, would
        // come back for each name.
        if (error == EEXIST) continue;
        return make_error("{} at path \"{}\"", os_error(error).message(), candidate.string());
    }
    return Error("too many temporary files exist");
}

}  // namespace

Status move_without_replacing(const fs::path& from, const fs::path& to) {
    const int error = move_no_replace(from, to);
    if (error != 0) return os_error(error);
    return {};
}

Result<fs::path> move_to_new_name(const fs::path& from, const fs::path& folder, TempName name,
                                  const TempNameDraw& draw) {
    return create_unique(folder, name, draw,
                         [&](const fs::path& candidate) { return move_no_replace(from, candidate); });
}

std::vector<fs::path> find_stale_temporaries(const fs::path& folder, TempName name) {
    return stale_temporaries(folder, name, false);
}

std::vector<fs::path> remove_stale_temporaries(const fs::path& folder, TempName name) {
    return stale_temporaries(folder, name, true);
}

Result<TempFile> TempFile::create(const fs::path& folder, TempName name, const TempNameDraw& draw) {
    name.folders = false;  // the kind its left-overs are swept as
    // A failure to resolve the folder is passed over here, because create_unique resolves it again
    // and reports the error.
    if (Result<fs::path> base = absolute_folder(folder); base.ok()) sweep_once(*base, name);
    int fd = -1;
    fs::path path = ZEREL_TRY(create_unique(folder, name, draw, [&](const fs::path& candidate) {
        // O_EXCL makes the test for the name and the creation one step, and refuses a link under
        // that name too. The mode is narrowed by the process's umask.
        fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, name.file_mode);
        return fd < 0 ? errno : 0;
    }));
    // Until this lock is taken, a sweep in another process is held off by the file's fresh
    // modification time.
    hold_lock(fd);
    return TempFile(std::move(path), fd);
}

// A moved-from path has an unspecified value, so it is emptied explicitly; otherwise the old
// object could unlink the file it gave away.
TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::exchange(other.path_, {})), fd_(std::exchange(other.fd_, -1)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::exchange(other.path_, {});
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

TempFile::~TempFile() { release(); }

void TempFile::release() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

Status TempFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return last_os_error();
        }
        // A write may take only part: if 4 of 10 bytes go out, the next turn offers the remaining
        // 6.
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

Status TempFile::sync() {
    if (::fsync(fd_) != 0) return last_os_error();
    return {};
}

Status TempFile::persist(const fs::path& target, const RenameFile& rename) {
    // If the rename fails, path and descriptor stay as they were and the destructor removes the
    // temporary. After success the path must be cleared, since the name is no longer this
    // object's. Nothing is flushed here; call sync first where the contents must be on disk before
    // the name.
    ZEREL_TRY(rename(path_, target));
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    return {};
}

fs::path TempFile::keep() && {
    // Closing gives up the lock, so a file kept under its temporary name can be swept once it is
    // old enough.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return std::exchange(path_, {});
}

Result<TempDir> TempDir::create(const fs::path& folder, TempName name, const TempNameDraw& draw) {
    name.folders = true;  // the kind its left-overs are swept as
    if (Result<fs::path> base = absolute_folder(folder); base.ok()) sweep_once(*base, name);
    fs::path path = ZEREL_TRY(create_unique(folder, name, draw, [](const fs::path& candidate) {
        return ::mkdir(candidate.c_str(), 0777) == 0 ? 0 : errno;
    }));
    const int lock_fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is still returned, with -1 and no lock.
    if (lock_fd >= 0) hold_lock(lock_fd);
    return TempDir(std::move(path), lock_fd);
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        // Takes over the old folder and removes it at the end of this block.
        TempDir dropped(std::move(*this));
        path_ = std::exchange(other.path_, {});
        lock_fd_ = std::exchange(other.lock_fd_, -1);
    }
    return *this;
}

TempDir::~TempDir() {
    if (!path_.empty()) {
        std::error_code ignored;
        // Removed before the lock is closed, so that a sweep does not work on the same tree
        // meanwhile. Errors are dropped; what remains is left to a later sweep.
        fs::remove_all(path_, ignored);
    }
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

fs::path TempDir::keep() && {
    if (lock_fd_ >= 0) ::close(lock_fd_);
    lock_fd_ = -1;
    return std::exchange(path_, {});
}

}  // namespace zerel
