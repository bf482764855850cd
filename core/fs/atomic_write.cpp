// The write-flush-rename sequence shared by every file the engine saves.
#include "core/fs/atomic_write.h"

namespace zerel {

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes, TempName name,
                             const RenameFile& rename) {
    TempFile temp = ZEREL_TRY(TempFile::create(target.parent_path(), name));
    ZEREL_TRY(temp.write_all(bytes));
    ZEREL_TRY(temp.sync());
    return temp.persist(target, rename);
}

}  // namespace zerel
