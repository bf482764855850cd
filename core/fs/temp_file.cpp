// Exclusive creation of temporary files and folders, and their clean-up.
#include "core/fs/temp_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "core/os_error.h"

namespace zerel {

namespace fs = std::filesystem;

std::string draw_temp_characters() {
    static constexpr std::string_view kAlphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    thread_local std::mt19937_64 engine{std::random_device{}()};
    std::uniform_int_distribution<size_t> pick(0, kAlphabet.size() - 1);
    std::string text(6, ' ');
    for (char& c : text) c = kAlphabet[pick(engine)];
    return text;
}

Status rename_file(const fs::path& from, const fs::path& to) {
    if (::rename(from.c_str(), to.c_str()) != 0) return last_os_error();
    return {};
}

namespace {

Result<fs::path> absolute_folder(const fs::path& folder) {
    std::error_code error;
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
        if (error == EEXIST) continue;
        return make_error("{} at path \"{}\"", os_error(error).message(), candidate.string());
    }
    return Error("too many temporary files exist");
}

}  // namespace

Result<TempFile> TempFile::create(const fs::path& folder, TempName name, const TempNameDraw& draw) {
    int fd = -1;
    fs::path path = ZEREL_TRY(create_unique(folder, name, draw, [&](const fs::path& candidate) {
        fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, name.file_mode);
        return fd < 0 ? errno : 0;
    }));
    return TempFile(std::move(path), fd);
}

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
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return {};
}

Status TempFile::sync() {
    if (::fsync(fd_) != 0) return last_os_error();
    return {};
}

Status TempFile::persist(const fs::path& target, const RenameFile& rename) {
    ZEREL_TRY(rename(path_, target));
    ::close(fd_);
    fd_ = -1;
    path_.clear();
    return {};
}

fs::path TempFile::keep() && {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    return std::exchange(path_, {});
}

Result<TempDir> TempDir::create(const fs::path& folder, TempName name, const TempNameDraw& draw) {
    fs::path path = ZEREL_TRY(create_unique(folder, name, draw, [](const fs::path& candidate) {
        return ::mkdir(candidate.c_str(), 0777) == 0 ? 0 : errno;
    }));
    return TempDir(std::move(path));
}

TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        TempDir dropped(std::move(*this));
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

TempDir::~TempDir() {
    if (path_.empty()) return;
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

}  // namespace zerel
