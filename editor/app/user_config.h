// The per-user files of the configuration folder: the last opened project,
// the recent projects and scenes, and the command palette's history. A file
// that is missing, unreadable or damaged reads as empty; writes replace the
// file atomically and their failures are ignored.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zerel::editor {

inline constexpr size_t kRecentCapacity = 10;
inline constexpr size_t kPaletteRecentCapacity = 8;

// The last project, when it is still a project folder.
std::optional<std::filesystem::path> load_last_project();
// The remembered projects that are still project folders, at most 10.
std::vector<std::filesystem::path> load_recent_projects();
// The remembered scenes that are still files, at most 10.
std::vector<std::filesystem::path> load_recent_scenes();
// Command keys of "palette-recent", one per line, the first 8 non-empty ones.
std::vector<std::string> load_palette_recent();

// The writers below change the lists as the files hold them at the time (other editors may have
// changed them since this one read them), one process at a time.

// Records the project as the last one and the newest recent one; the new list.
std::vector<std::filesystem::path> remember_project(const std::filesystem::path& project);
// Puts the scene (canonical when it can be resolved) at the front of the list
// and writes the list.
void remember_recent_scene(std::vector<std::filesystem::path>& recent_scenes,
                           const std::filesystem::path& scene);
// Puts the command key at the front of the palette's history and writes it;
// false when the file could not be written (the list in memory still changes).
bool remember_palette_key(std::vector<std::string>& recent, const std::string& key);
// The same in memory only: the key first, once, at most 8 keys.
void record_palette_recent(std::vector<std::string>& recent, const std::string& key);

// The recent projects other than the open one.
std::vector<std::filesystem::path> recent_project_entries(
    const std::vector<std::filesystem::path>& recent_projects, const std::filesystem::path& project_root);

}  // namespace zerel::editor
