// The trust record of native libraries.
#include "core/trust/trust_record.h"

#include <unistd.h>

#include <array>
#include <cerrno>

#include "core/config_dir.h"
#include "core/fs/atomic_write.h"
#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/fs/temp_file.h"
#include "core/os_error.h"
#include "core/sha256.h"
#include "core/utf8.h"

namespace zerel {

namespace {

// Decides whether a native library may be loaded by hashing its bytes and looking for that hash in
// a per-user text record. trust_library adds a line to the record; copy_trusted_library and
// private_trusted_copy copy first and then check the copy, so the bytes that were hashed are the
// ones the caller loads. The state they share is the own-game folder, empty until
// trust_own_game_folder sets it. It is read without a lock, so it has to be set before other
// threads check libraries.
constexpr TempName kTrustTempName{".zerel-trust-"};

// Canonical; empty unless this program is an exported game's player.
std::filesystem::path& own_game_folder() {
    static std::filesystem::path folder;
    return folder;
}

// Resolves links before comparing, so a path that looks inside but links out counts as outside:
// with the folder /games/a, /games/a/x.so linking to /tmp/x.so gives false. A path that cannot be
// resolved, such as a missing file, is outside too.
bool inside_own_game(const std::filesystem::path& path) {
    const std::filesystem::path& folder = own_game_folder();
    if (folder.empty()) return false;
    std::error_code ec;
    std::filesystem::path canonical = std::filesystem::canonical(path, ec);
    return !ec && canonical != folder && is_within(folder, canonical);
}

// A missing record is an empty one, and so is a damaged one (too large to read, not a file, not
// text): it allows nothing, and the next build replaces it rather than failing on it.
std::string read_trust_record(const std::filesystem::path& path) {
    Result<std::string> record = read_file_limited(path, kProjectTextLimit);
    if (!record.ok() || !is_valid_utf8(*record)) return std::string();
    return std::move(record).value();
}

// Compares hashes only and ignores the recorded path, so a library that was moved still matches.
// An empty record matches nothing, and a last line without a newline is still read.
bool record_has_hash(std::string_view record, std::string_view hash) {
    size_t start = 0;
    while (start < record.size()) {
        size_t end = record.find('\n', start);
        if (end == std::string_view::npos) end = record.size();
        std::string_view line = record.substr(start, end - start);
        // The space must follow directly, so that a hash is not matched by a line whose first word
        // merely begins with it.
        if (line.size() > hash.size() && line.substr(0, hash.size()) == hash && line[hash.size()] == ' ')
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace

std::optional<std::filesystem::path> trust_record_path() { return config_dir(kTrustRecordName); }

Result<std::string> sha256_file_hex(const std::filesystem::path& path) {
    const ReadableFile file =
        ZEREL_TRY_CONTEXT(fmt::format("Reading {}", path.string()), open_regular_file(path));
    Sha256 hash = ZEREL_TRY(Sha256::start());
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        const ssize_t got = ::read(file.fd(), buffer.data(), buffer.size());
        // A signal can interrupt the read before any byte arrives; that is no failure, so the same
        // read is tried again.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return last_os_error().context(fmt::format("Reading {}", path.string()));
        if (got == 0) break;
        hash.update(std::string_view(buffer.data(), static_cast<size_t>(got)));
    }
    return hash.hex_digest();
}

Status trust_library(const std::filesystem::path& library) {
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(library, ec);
    if (ec) return Error(ec.message()).context(fmt::format("Resolving {}", library.string()));
    // Hashed before the record is opened for change, so an unreadable library leaves the record as
    // it was.
    std::string hash = ZEREL_TRY(sha256_file_hex(absolute));
    std::string line = hash + " " + absolute.string();
    // Builds that end together (two projects, or the editor and zerel_cli) take turns, so that
    // neither replaces the record without the other's line.
    return update_config_file(
        kTrustRecordName, kProjectTextLimit, kTrustTempName,
        [&line](std::string record) -> Result<std::optional<std::string>> {
            if (!is_valid_utf8(record)) record.clear();
            // Looks for the whole line, hash and path. The first line has no newline before it and
            // needs its own test.
            if (record.starts_with(line + "\n") || record.find("\n" + line + "\n") != std::string::npos)
                return std::optional<std::string>();
            // Without this, a record that ends in "h1 /a" would become "h1 /ah2 /b", one line in
            // which the second hash is never found.
            if (!record.empty() && record.back() != '\n') record += '\n';
            return std::optional<std::string>(record + line + "\n");
        });
}

Status check_trusted_library(const std::filesystem::path& copy, const std::filesystem::path& library,
                             std::string_view build_command) {
    // Both paths must lie in the game folder; a copy made anywhere else still needs its hash in
    // the record.
    if (inside_own_game(copy) && inside_own_game(library)) return {};
    // The copy is hashed, not the original, because the original could change after it was copied.
    std::string hash = ZEREL_TRY(sha256_file_hex(copy));
    auto record_path = trust_record_path();
    if (record_path) {
        if (record_has_hash(read_trust_record(*record_path), hash)) return {};
    }
    return make_error("{} was not built or allowed by this user, so it is not loaded; build it with `{}`",
                      library.string(), build_command);
}

// Works from the path's shape alone: /p/.zerel/rust/libgame.so gives "zerel_cli build-rust /p",
// and any other layout gives the general form.
std::string library_build_command(const std::filesystem::path& library) {
    const std::filesystem::path folder = library.parent_path();
    if (folder.filename() == "rust" && folder.parent_path().filename() == ".zerel")
        return fmt::format("zerel_cli build-rust {}", folder.parent_path().parent_path().string());
    return "zerel_cli build-rust <project>";
}

Status copy_trusted_library(const std::filesystem::path& library, const std::filesystem::path& copy,
                            std::string_view build_command) {
    std::error_code ec;
    // Overwriting is needed because private_trusted_copy has already created the file at this
    // path.
    std::filesystem::copy_file(library, copy, std::filesystem::copy_options::overwrite_existing, ec);
    Status checked = ec ? Error(ec.message()).context(fmt::format("Copying {}", library.string()))
                        : check_trusted_library(copy, library, build_command);
    // Covers a half-written copy as well as a refused one. The copy error's text is already in
    // `checked`, so reusing `ec` loses nothing.
    if (!checked.ok()) std::filesystem::remove(copy, ec);
    return checked;
}

Result<std::filesystem::path> private_trusted_copy(const std::filesystem::path& library,
                                                   std::string_view build_command) {
    // Made once, on first use; a library loaded from it stays until the process ends.
    static const Result<TempDir> folder = [] {
        std::error_code ec;
        const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
        if (ec) return Result<TempDir>(Error(ec.message()).context("Finding the temporary folder"));
        return TempDir::create(temp, TempName{"zerel-libraries-"});
    }();
    if (!folder.ok()) return folder.error().context("Making a private folder for project libraries");
    std::error_code ec;
    std::filesystem::permissions(folder.value().path(), std::filesystem::perms::owner_all, ec);
    if (ec) return Error(ec.message()).context(fmt::format("Protecting {}", folder.value().path().string()));
    TempFile file = ZEREL_TRY(TempFile::create(folder.value().path(), TempName{"library-", ".so", 0600}));
    // The file has to outlive this function, since the caller loads it; if the check refuses it,
    // copy_trusted_library removes it.
    const std::filesystem::path copy = std::move(file).keep();
    ZEREL_TRY(copy_trusted_library(library, copy, build_command));
    return copy;
}

Status check_own_game_library(const std::filesystem::path& library) {
    const std::filesystem::path& folder = own_game_folder();
    if (folder.empty() || inside_own_game(library)) return {};
    return make_error("{} leads out of the game folder {}, so it is not loaded", library.string(),
                      folder.string());
}

void trust_own_game_folder(const std::filesystem::path& game_folder) {
    std::error_code ec;
    // Stored in canonical form because inside_own_game compares canonical paths. If it cannot be
    // resolved the folder stays empty, and no library is excused from the record.
    std::filesystem::path canonical = std::filesystem::canonical(game_folder, ec);
    own_game_folder() = ec ? std::filesystem::path() : canonical;
}

}  // namespace zerel
