// The three places user-facing messages go: the Console log (every line, with
// sequence numbers), the toasts (at most four short notices) and the status
// line (the last notice with its time).
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace zerel::editor {

using MonotonicInstant = std::chrono::steady_clock::time_point;

inline constexpr size_t kConsoleCapacity = 300;
inline constexpr size_t kToastCapacity = 4;
// Longest toast text, in Unicode scalar values, before it is cut.
inline constexpr size_t kToastCharacters = 140;

struct SourceLocation {
    std::filesystem::path file;
    uint64_t line = 0;  // 1-based

    bool operator==(const SourceLocation&) const = default;
};

struct ConsoleEntry {
    std::string message;
    std::optional<SourceLocation> location;
    bool is_error = false;

    bool operator==(const ConsoleEntry&) const = default;
};

enum class ToastKind : uint8_t { Information = 0, Success = 1, Error = 2 };

struct Toast {
    std::string message;
    MonotonicInstant time;
    uint32_t count = 1;
    ToastKind kind = ToastKind::Information;
    // The whole text when the toast shows less of it (a cut or later line), else empty.
    std::string full;
};

// The bottom dock's tabs.
inline constexpr uint8_t kAssetsTab = 0;
inline constexpr uint8_t kConsoleTab = 1;
inline constexpr uint8_t kScriptEditorTab = 2;

// Appends to the Console ring (oldest first, at most 300 entries) and counts
// the entry in `sequence`, the number of entries ever appended.
void append_console_entry(std::deque<ConsoleEntry>& log, uint64_t& sequence, ConsoleEntry entry);

// The text a toast shows: the first line that is not blank, trimmed, cut to
// 140 characters followed by "…".
std::string toast_text(std::string_view text);

// Shows `text` as a toast; a live toast of the same kind and text is
// refreshed and counted instead of added. Returns the text the toast shows.
std::string show_message(std::deque<Toast>& toasts, ToastKind kind, std::string_view text,
                         MonotonicInstant now);

// Drops toasts shown 4 whole seconds ago or more (8 for errors).
void expire_toasts(std::deque<Toast>& toasts, MonotonicInstant now);
// When the first of the toasts goes; none without toasts.
std::optional<MonotonicInstant> next_toast_expiry(const std::deque<Toast>& toasts);

}  // namespace zerel::editor
