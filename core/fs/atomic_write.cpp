// The write-flush-rename sequence shared by every file the engine saves.
#include "core/fs/atomic_write.h"

namespace zerel {

// Writes the pieces to a temporary file beside the target, then renames it into place. The
// single-string overload forwards its bytes as a one-element span.
Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes, TempName name,
                             const RenameFile& rename) {
    return write_file_atomically(target, std::span(&bytes, 1), name, rename);
}

Status write_file_atomically(const std::filesystem::path& target, std::span<const std::string_view> pieces,
                             TempName name, const RenameFile& rename) {
    TempFile temp = ZEREL_TRY(TempFile::create(target.parent_path(), name));
    for (std::string_view piece : pieces) ZEREL_TRY(temp.write_all(piece));
    // Syncing before the rename keeps the target's name from pointing at data that is not yet on
    // disk.
    ZEREL_TRY(temp.sync());
    return temp.persist(target, rename);
}

}  // namespace zerel
