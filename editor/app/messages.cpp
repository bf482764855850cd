// Console entries, toast texts and their lifetimes.
#include "editor/app/messages.h"

#include "core/scene/unicode_text.h"

namespace zerel::editor {

// Feeds the console log and the toasts, both bounded queues owned by the caller that drop their
// oldest entry when full. A toast's text is shortened first, and that short form decides whether
// an equal toast is refreshed or a new one added. Expiry and the next wake-up time share one
// lifetime rule, and the current time is passed in where needed.
void append_console_entry(std::deque<ConsoleEntry>& log, uint64_t& sequence, ConsoleEntry entry) {
    ++sequence;
    log.push_back(std::move(entry));
    if (log.size() > kConsoleCapacity) log.pop_front();
}

namespace {

bool is_continuation_byte(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The byte length of the first `count` scalar values, or none when the text holds no more.
std::optional<size_t> prefix_bytes(std::string_view text, size_t count) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (is_continuation_byte(static_cast<unsigned char>(text[i]))) continue;
        // Reached only when a further character starts after `count` of them. For "aéb" and 2 the
        // result is 3, since "é" takes two bytes; for "aé" there is none, so a text of exactly the
        // limit stays uncut.
        if (seen == count) return i;
        ++seen;
    }
    return std::nullopt;
}

}  // namespace

std::string toast_text(std::string_view text) {
    std::string_view line;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view candidate = text.substr(0, end);
        if (!candidate.empty() && candidate.back() == '\r') candidate.remove_suffix(1);
        candidate = trim_unicode_whitespace(candidate);
        if (!candidate.empty()) {
            line = candidate;
            break;
        }
        // Without a newline this was the last line; going on would add 1 to npos, wrap to 0 and
        // loop forever.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    std::optional<size_t> cut = prefix_bytes(line, kToastCharacters);
    if (!cut) return std::string(line);
    return std::string(line.substr(0, *cut)) + "\u2026";
}

std::string show_message(std::deque<Toast>& toasts, ToastKind kind, std::string_view text,
                         MonotonicInstant now) {
    std::string shown = toast_text(text);
    for (Toast& toast : toasts) {
        if (toast.kind == kind && toast.message == shown) {
            // Restarts the lifetime, but the toast keeps its place in the queue and so its turn to
            // be dropped.
            toast.time = now;
            ++toast.count;
            return shown;
        }
    }
    // "Saved" is shown whole and leaves this empty; "Failed\nline 2" shows "Failed" and keeps both
    // lines here.
    std::string full = shown == text ? std::string() : std::string(text);
    toasts.push_back(Toast{shown, now, 1, kind, std::move(full)});
    while (toasts.size() > kToastCapacity) toasts.pop_front();
    return shown;
}

namespace {

std::chrono::seconds toast_lifetime(const Toast& toast) {
    return std::chrono::seconds(toast.kind == ToastKind::Error ? 8 : 4);
}

}  // namespace

void expire_toasts(std::deque<Toast>& toasts, MonotonicInstant now) {
    std::erase_if(toasts, [&](const Toast& toast) {
        if (toast.time > now) return false;  // the clock was set back
        // The cast truncates: at 3.9 seconds the age is 3 and an information toast stays, at 4.0
        // it goes.
        return std::chrono::duration_cast<std::chrono::seconds>(now - toast.time) >= toast_lifetime(toast);
    });
}

// All toasts are examined because the oldest need not expire first: an error from second 0 lasts
// until 8, a notice from second 1 until 5.
std::optional<MonotonicInstant> next_toast_expiry(const std::deque<Toast>& toasts) {
    std::optional<MonotonicInstant> first;
    for (const Toast& toast : toasts)
        if (MonotonicInstant at = toast.time + toast_lifetime(toast); !first || at < *first) first = at;
    return first;
}

}  // namespace zerel::editor
