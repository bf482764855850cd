// The trust record: native libraries this user built or allowed, by the
// SHA-256 of their bytes. The file "trusted-libraries" in the configuration
// folder holds one line per library: the hash in lower-case hex, a space and
// the library's absolute path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace zerel {

inline constexpr std::string_view kTrustRecordName = "trusted-libraries";

// The record's path, or none when there is no configuration folder.
std::optional<std::filesystem::path> trust_record_path();

// Lower-case hex SHA-256 of the file's bytes.
Result<std::string> sha256_file_hex(const std::filesystem::path& path);

// Adds the library (its current bytes, its absolute path) to the record,
// creating the folder and the file when missing. The file is replaced atomically.
Status trust_library(const std::filesystem::path& library);

// Succeeds when the hash of `copy` (the bytes about to be loaded) is in the
// record. Otherwise an error naming `library` (the original the copy was made
// from) and `build_command`, the command that builds and records it.
Status check_trusted_library(const std::filesystem::path& copy, const std::filesystem::path& library,
                             std::string_view build_command);

// The command that builds the gameplay library at <project>/.zerel/rust/ and records it.
std::string library_build_command(const std::filesystem::path& library);

// The one check of every road that loads a project's native code: copies
// `library` to `copy` (a new file the caller made where only this user writes)
// and checks the copy's bytes, which are what the caller then loads. A refused
// copy is removed.
Status copy_trusted_library(const std::filesystem::path& library, const std::filesystem::path& copy,
                            std::string_view build_command);

// The same check on a new copy in this process's own folder (this user's
// only, removed when the process ends): the path to load.
Result<std::filesystem::path> private_trusted_copy(const std::filesystem::path& library,
                                                   std::string_view build_command);

// The player of an exported game runs its own game's code: libraries whose
// canonical path lies below `game_folder` pass the check without the record.
// Called once at start-up, before any thread loads a library.
void trust_own_game_folder(const std::filesystem::path& game_folder);

// In an exported game's player, the library to load, links resolved, must lie
// in the game folder: checked before anything is copied or hashed, so that a
// link out of the folder writes nothing outside it. Elsewhere always passes.
Status check_own_game_library(const std::filesystem::path& library);

}  // namespace zerel
