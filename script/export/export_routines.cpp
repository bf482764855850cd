// What every export step shares: running an external program to its end and
// copying files and folder trees.
#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <system_error>
#include <utility>
#include <vector>

#include "core/fs/contained_path.h"
#include "core/os_error.h"
#include "script/export/export.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Runs external tools and copies files for the other export steps, turning each failure into an
// error with its cause. copy_folder walks a tree and hands every file to copy_file, which creates
// missing parent folders and leaves the bytes and mode to copy_file_bytes. Bytes from outside,
// such as tool output and file names, pass through valid_utf8 before they reach a message or a
// filter, with U+FFFD in place of broken ones.
std::string valid_utf8(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size();) {
        auto byte = static_cast<unsigned char>(bytes[i]);
        // The top bits of the first byte give the sequence length: 0xC3 >> 5 is 6, so two bytes. A
        // continuation byte such as 0x80 fits no case and gets 0.
        size_t length = byte < 0x80         ? 1
                        : (byte >> 5) == 6  ? 2
                        : (byte >> 4) == 14 ? 3
                        : (byte >> 3) == 30 ? 4
                                            : 0;
        // The length is compared with what is left, so a character cut off at the end is not read
        // past the buffer.
        bool valid = length > 0 && i + length <= bytes.size();
        for (size_t k = 1; valid && k < length; ++k)
            valid = (static_cast<unsigned char>(bytes[i + k]) >> 6) == 2;
        if (valid) {
            out.append(bytes.substr(i, length));
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Steps over one byte, not the expected length, so the text after it survives: "A",
            // 0xC3, "B" becomes "A", U+FFFD, "B".
            ++i;
        }
    }
    return out;
}

Error fs_error(const std::error_code& error) { return Error(error.message()); }

// Closes the descriptor when it goes out of scope.
struct FileDescriptor {
    // Negative means nothing to close. The struct owns the descriptor and must not be copied, or
    // both copies would close the same number.
    int fd = -1;
    ~FileDescriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// The bytes and permission bits of `source` into `destination`, with each failure's own cause: the
// standard library's copy reports a full disk as an input/output error.
Status copy_file_bytes(const fs::path& source, const fs::path& destination) {
    FileDescriptor in{::open(source.c_str(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0) return last_os_error();
    struct stat info {};
    if (::fstat(in.fd, &info) != 0) return last_os_error();
    // Opening a folder for reading succeeds, so the type must be tested. This happens before the
    // destination is opened, so a refused source leaves no empty file behind.
    if (!S_ISREG(info.st_mode)) return Error("Not a regular file");
    const mode_t mode = info.st_mode & 07777;
    FileDescriptor out{::open(destination.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode)};
    if (out.fd < 0) return last_os_error();
    std::vector<char> buffer(1 << 18);
    for (;;) {
        const ssize_t got = ::read(in.fd, buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return last_os_error();
        if (got == 0) break;
        // A write may take less than it was offered: with 1000 bytes read and 600 taken, the next
        // round writes the other 400 from offset 600.
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::write(out.fd, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno == EINTR) continue;
            if (put < 0) return last_os_error();
            done += put;
        }
    }
    // The mode given to open is reduced by the umask and ignored for a file that already exists,
    // so it is set again here.
    if (::fchmod(out.fd, mode) != 0) return last_os_error();
    // A full disk may only show when the written blocks are handed over.
    if (::close(std::exchange(out.fd, -1)) != 0) return last_os_error();
    return {};
}

}  // namespace

Status run_tool(const ToolCommand& command, std::string_view label) {
    ProcessRequest request;
    request.program = command.program;
    request.args = command.args;
    request.working_dir = command.working_dir;
    request.env_changes = command.env;
    request.timeout = command.timeout;
    request.kill_process_group = true;
    Result<ProcessOutput> output = run_process(request);
    if (!output.ok())
        return Error(output.error())
            .context(fmt::format("Could not start {} for the {}. Is it installed and on PATH?",
                                 command.program, label));
    // Tested before the exit status, so a tool that was stopped is reported as a timeout and not
    // as an ordinary failure.
    if (output.value().timed_out)
        return make_error("{} failed:\nStopped after {} seconds\n", label,
                          std::chrono::duration_cast<std::chrono::seconds>(command.timeout).count());
    if (!output.value().success())
        return make_error("{} failed:\n{}{}", label, valid_utf8(output.value().stdout_bytes),
                          valid_utf8(output.value().stderr_bytes));
    return {};
}

Status copy_file(const fs::path& source, const fs::path& destination) {
    std::error_code error;
    // A bare file name has no parent, and there is then no folder to create.
    if (destination.has_parent_path()) {
        fs::create_directories(destination.parent_path(), error);
        if (error) return fs_error(error);
    }
    return copy_file_bytes(source, destination).context("Copying " + source.string());
}

// The filter applies to the top level alone: subfolders are copied with one that accepts
// everything. When `project` is set, links at any depth must lead inside it; when unset, they are
// followed unchecked.
Status copy_folder(const fs::path& source, const fs::path& destination,
                   const std::function<bool(std::string_view)>& filter,
                   const std::optional<fs::path>& project) {
    std::error_code error;
    fs::create_directories(destination, error);
    if (error) return fs_error(error);
    fs::directory_iterator entries(source, error);
    if (error) return fs_error(error).context("Reading " + source.string());
    for (fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) return fs_error(error).context("Reading " + source.string());
        const fs::path& entry = entries->path();
        std::string name = valid_utf8(entry.filename().native());
        if (!filter(name)) continue;
        bool link = entries->is_symlink(error);
        // is_directory follows links, so the link test has to come first to send linked folders to
        // the check below.
        if (!link && entries->is_directory(error)) {
            ZEREL_TRY(copy_folder(
                entry, destination / entry.filename(), [](std::string_view) { return true; }, project));
            continue;
        }
        if (link && project) ZEREL_TRY(check_inside_project(*project, entry));
        // A linked folder is copied as a real one with its contents, so the export does not depend
        // on the link's target.
        if (link && fs::is_directory(entry, error))
            ZEREL_TRY(copy_folder(
                entry, destination / entry.filename(), [](std::string_view) { return true; }, project));
        else
            ZEREL_TRY(zerel::copy_file(entry, destination / entry.filename()));
    }
    return {};
}

// An estimate for the closing message: a folder that cannot be read counts as 0 and an entry that
// fails is left out, so the function has no error to report.
uint64_t folder_size(const fs::path& folder) {
    uint64_t total = 0;
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return 0;
    for (fs::directory_iterator end; entries != end; entries.increment(error)) {
        if (error) break;
        std::error_code entry_error;
        if (!entries->is_symlink(entry_error) && entries->is_directory(entry_error)) {
            total += folder_size(entries->path());
        } else {
            fs::file_status status = entries->symlink_status(entry_error);
            if (entry_error) continue;
            if (status.type() == fs::file_type::symlink) {
                // A link counts with its own size, the length of its target text: one to
                // "libfoo.so.1" adds 11 bytes.
                struct stat info {};
                if (::lstat(entries->path().c_str(), &info) == 0)
                    total += static_cast<uint64_t>(info.st_size);
            } else {
                uintmax_t size = entries->file_size(entry_error);
                if (!entry_error) total += size;
            }
        }
    }
    return total;
}

}  // namespace zerel
