// Reading compiler messages out of build output, line by line: a cargo header
// waits for its location line; an MSBuild line stands alone.
#include "script/build_messages.h"

#include <fmt/format.h>

#include <limits>
#include <optional>
#include <unordered_set>

#include "core/fs/contained_path.h"
#include "core/scene/unicode_text.h"

namespace zerel {

namespace {

namespace fs = std::filesystem;

// An optional "+", then at least one digit 0 to 9, within the machine word.
std::optional<size_t> parse_unsigned(std::string_view text) {
    // One sign at most is dropped: "+7" reads as 7, while "+" alone leaves nothing to read and
    // "++7" stops at the second plus, which is no digit.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    size_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const size_t digit = static_cast<size_t>(c - '0');
        // Tested before multiplying, since an unsigned product would wrap silently. With a 64-bit
        // size_t the largest value is 18446744073709551615: after 1844674407370955161 a digit 5
        // still fits, a digit 6 is refused.
        if (value > (std::numeric_limits<size_t>::max() - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// What a cargo header line leaves behind until its location line arrives; rust_location copies
// both fields into the finished message.
struct Header {
    std::string text;
    bool error = true;
};

// "error" or "warning" followed by "[" or ":"; the text after the first ": ".
std::optional<Header> rust_header(std::string_view line) {
    for (auto [word, error] : {std::pair{std::string_view("error"), true}, {"warning", false}}) {
        // A line that is only the word has no next character, so the size test must come before
        // line[word.size()] is read.
        if (!line.starts_with(word) || line.size() == word.size()) continue;
        const char next = line[word.size()];
        // Rules out ordinary output that merely starts with the word, such as "errors were found"
        // or "warning 3".
        if (next != '[' && next != ':') continue;
        std::string_view rest = line.substr(word.size());
        // The search starts behind the word, so "error[E0308]: mismatched types" yields
        // "mismatched types" and "error: x" yields "x". A header without ": " still counts, with
        // empty text.
        const size_t colon = rest.find(": ");
        std::string_view text = colon == std::string_view::npos ? "" : rest.substr(colon + 2);
        return Header{std::string(trim_unicode_whitespace(text)), error};
    }
    return std::nullopt;
}

// "file:line:column", split from the right so a drive letter's colon stays.
std::optional<BuildMessage> rust_location(std::string_view rest, const Header& header) {
    const size_t last = rest.rfind(':');
    // A colon at position 0 leaves no room for a second one, and last - 1 would wrap around to
    // npos and search the whole text again.
    if (last == std::string_view::npos || last == 0) return std::nullopt;
    const size_t middle = rest.rfind(':', last - 1);
    if (middle == std::string_view::npos) return std::nullopt;
    const auto column = parse_unsigned(rest.substr(last + 1));
    if (!column) return std::nullopt;
    const auto line = parse_unsigned(rest.substr(middle + 1, last - middle - 1));
    if (!line) return std::nullopt;
    return BuildMessage{.file = std::string(rest.substr(0, middle)),
                        .text = header.text,
                        .line = *line,
                        .column = *column,
                        .error = header.error,
                        .path = {}};
}

// "<node>>file(line,col): error CODE: text [project]".
std::optional<BuildMessage> msbuild_line(std::string_view line) {
    // Errors are looked for first, so a line holding both markers is read as an error.
    bool error = true;
    std::string_view marker = "): error ";
    size_t at = line.find(marker);
    if (at == std::string_view::npos) {
        marker = "): warning ";
        at = line.find(marker);
        error = false;
    }
    if (at == std::string_view::npos) return std::nullopt;
    // The nearest "(" before the marker opens the position, so brackets earlier in the path stay
    // in it: "Game (old)/A.cs(3,5): error ..." has the file "Game (old)/A.cs".
    const size_t open = line.rfind('(', at);
    if (open == std::string_view::npos) return std::nullopt;

    std::string_view inside = line.substr(open + 1, at - open - 1);
    const size_t comma = inside.find(',');
    const auto line_number = parse_unsigned(trim_unicode_whitespace(inside.substr(0, comma)));
    if (!line_number) return std::nullopt;
    size_t column = 1;
    if (comma != std::string_view::npos) {
        std::string_view second = inside.substr(comma + 1);
        second = second.substr(0, second.find(','));
        column = parse_unsigned(trim_unicode_whitespace(second)).value_or(1);
    }

    std::string_view file = trim_unicode_whitespace(line.substr(0, open));
    // Removes the build node's prefix, so "1>Player.cs" becomes "Player.cs". The trim before it
    // exposes a prefix behind indentation, and the trim after it removes a space left behind the
    // ">".
    while (!file.empty() && ((file.front() >= '0' && file.front() <= '9') || file.front() == '>'))
        file.remove_prefix(1);
    file = trim_unicode_whitespace(file);
    if (file.empty()) return std::nullopt;

    std::string_view text = trim_unicode_whitespace(line.substr(at + marker.size()));
    if (text.ends_with("]")) {
        // The last " [" starts the project suffix, so earlier brackets in the text survive.
        // "CS0103: no name 'x' [/p/Game.csproj]" keeps "CS0103: no name 'x'"; the code stays part
        // of the text.
        const size_t project = text.rfind(" [");
        if (project != std::string_view::npos) text = text.substr(0, project);
    }
    return BuildMessage{.file = std::string(file),
                        .text = std::string(text),
                        .line = *line_number,
                        .column = column,
                        .error = error,
                        .path = {}};
}

// The fields equality compares, as one key: a long build log repeats its
// messages (once while building, once in the summary).
std::string message_key(const BuildMessage& message) {
    // A newline can separate the fields because the parser splits its input at newlines, so
    // neither file nor text contains one and two different messages cannot share a key. A field
    // added to operator== belongs here too.
    return fmt::format("{}\n{}\n{}\n{}\n{}", message.error ? 'e' : 'w', message.line, message.column,
                       message.file, message.text);
}

void add_unique(std::vector<BuildMessage>& messages, std::unordered_set<std::string>& seen,
                BuildMessage message) {
    // The first occurrence keeps its place in the output order. The key is built before the
    // message is moved from.
    if (seen.insert(message_key(message)).second) messages.push_back(std::move(message));
}

}  // namespace

std::vector<BuildMessage> parse_build_messages(std::string_view text) {
    std::vector<BuildMessage> messages;
    std::unordered_set<std::string> seen;
    // The latest cargo header still without a location. Other lines may come between the two; a
    // new header replaces it, so a header that never gets a location, such as a closing "error:
    // could not compile", yields no message.
    std::optional<Header> pending;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view raw = text.substr(0, end);
        // Each pass consumes one line with its newline; a last line without a newline empties the
        // text, which ends the loop.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (raw.ends_with('\r')) raw.remove_suffix(1);
        // Cargo indents its arrow lines, so the prefix tests below need the trimmed line.
        const std::string_view line = trim_unicode_whitespace(raw);

        if (line.size() >= 4 && line.starts_with("--> ")) {
            if (!pending) continue;
            if (auto message = rust_location(line.substr(4), *pending))
                add_unique(messages, seen, std::move(*message));
            // Cleared even when the location did not parse. A further arrow before the next
            // header, as under a note, then finds nothing pending and is skipped instead of
            // repeating the message at another place.
            pending.reset();
        } else if (auto header = rust_header(line)) {
            pending = std::move(header);
        } else if (auto message = msbuild_line(line)) {
            add_unique(messages, seen, std::move(*message));
        }
    }
    return messages;
}

void resolve_build_message_paths(std::span<BuildMessage> messages, const fs::path& project_root) {
    for (BuildMessage& message : messages) {
        const fs::path file(message.file);
        if (file.is_absolute()) {
            message.path = file;
            continue;
        }
        std::error_code ec;
        const fs::path in_scripts = project_root / "RustScripts" / file;
        // symlink_status does not follow the last link, so a dangling link also counts as present,
        // and with the error code a failed lookup selects the project root instead of throwing.
        // "src/player.rs" becomes <root>/RustScripts/src/player.rs if that is there.
        message.path = fs::exists(fs::symlink_status(in_scripts, ec)) ? in_scripts : project_root / file;
    }
}

std::string format_build_message(const BuildMessage& message) {
    const fs::path file(message.file);
    // A path ending in a separator has no last component, so the text is shown as it was printed.
    std::string name = file.has_filename() ? file.filename().string() : message.file;
    return fmt::format("{}:{}:{}  {}: {}", name, message.line, message.column,
                       message.error ? "error" : "warning", message.text);
}

namespace {

// The path below the project as "/"-joined text, or none when it lies outside.
std::optional<std::string> project_relative_text(const fs::path& root, const fs::path& path) {
    auto relative_of = [](const fs::path& base, const fs::path& inside) -> std::optional<std::string> {
        if (!is_within(base, inside)) return std::nullopt;
        std::string out;
        for (const fs::path& part : inside.lexically_relative(base)) {
            // When both paths are the same the relative path is ".", which gives an empty text
            // here rather than none.
            if (part == "." || part.empty()) continue;
            if (!out.empty()) out += '/';
            out += part.string();
        }
        return out;
    };
    // The paths are compared as written first. Only when that fails are links resolved on both
    // sides, which covers a root reached through a symbolic link; both must then exist, or the
    // result is none.
    if (auto direct = relative_of(root, path)) return direct;
    std::error_code ec;
    const fs::path canonical_root = fs::canonical(root, ec);
    if (ec) return std::nullopt;
    const fs::path canonical_path = fs::canonical(path, ec);
    if (ec) return std::nullopt;
    return relative_of(canonical_root, canonical_path);
}

}  // namespace

JsonValue build_diagnostics_json(std::span<const BuildMessage> messages, const fs::path& project_root) {
    JsonArray entries;
    for (const BuildMessage& message : messages) {
        JsonMap entry;
        // Reads path, not file, so resolve_build_message_paths has to run first. A path outside
        // the project, or one that cannot be resolved, is written out in full.
        entry.insert_or_assign(
            "file", project_relative_text(project_root, message.path).value_or(message.path.string()));
        entry.insert_or_assign("line", static_cast<uint64_t>(message.line));
        entry.insert_or_assign("col", static_cast<uint64_t>(message.column));
        entry.insert_or_assign("severity", message.error ? "error" : "warning");
        entry.insert_or_assign("message", message.text);
        entries.push_back(JsonValue(std::move(entry)));
    }
    return JsonValue(std::move(entries));
}

}  // namespace zerel
