// The script name scan: a bounded walk of the scripts folder, source masking,
// and the Rust and C# rules that read registered names out of masked text.
//
// Contents: Unicode helpers · masking · Rust rule · C# rule · walk · warnings.
#include "script/script_names.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "core/fs/read_file.h"
#include "core/scene/scene.h"
#include "core/scene/unicode_text.h"
#include "core/utf8.h"

namespace zerel {

namespace {

namespace fs = std::filesystem;

// ---- Unicode helpers ----------------------------------------------------------

struct Decoded {
    UChar32 c;  // negative for a byte that is not UTF-8
    size_t next;
};

// U8_NEXT moves past at least one byte even when the bytes are malformed, so loops that continue
// from `next` always advance. The offset must lie inside the text, and the text must fit ICU's
// 32-bit indexes.
Decoded decode_at(std::string_view text, size_t offset) {
    UChar32 c = 0;
    int32_t i = static_cast<int32_t>(offset);
    U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, static_cast<int32_t>(text.size()), c);
    return {c, static_cast<size_t>(i)};
}

bool is_white_space(UChar32 c) { return c >= 0 && u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

bool is_identifier_char(UChar32 c) {
    // The dot counts as part of an identifier so that a dotted namespace such as Game.Enemies is
    // read as one name.
    if (c == '_' || c == '.') return true;
    // ICU's property functions expect a code point, so the negative value of a malformed byte is
    // turned away first.
    if (c < 0) return false;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The parts of `text` between runs of white space.
std::vector<std::string_view> white_space_tokens(std::string_view text) {
    // The tokens are views into `text` and stay valid only as long as its bytes do. A `start` of
    // npos means that no token is open.
    std::vector<std::string_view> tokens;
    size_t start = std::string_view::npos;
    for (size_t i = 0; i < text.size();) {
        const Decoded d = decode_at(text, i);
        if (is_white_space(d.c)) {
            if (start != std::string_view::npos) tokens.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        } else if (start == std::string_view::npos) {
            start = i;
        }
        i = d.next;
    }
    // A token that runs to the end of the text has no white space after it to close it.
    if (start != std::string_view::npos) tokens.push_back(text.substr(start));
    return tokens;
}

// Lets a base type be compared with a single spelling: "Updater< Update, BodyState >" becomes
// "Updater<Update,BodyState>".
std::string without_white_space(std::string_view text) {
    std::string out;
    for (std::string_view token : white_space_tokens(text)) out += token;
    return out;
}

// Splits at every `separator` (a text of one or more bytes).
std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (size_t at = text.find(separator); at != std::string_view::npos; at = text.find(separator, start)) {
        parts.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
    // The rest is added even when empty, so the result has at least one part: "a|b|" gives "a",
    // "b" and "". An empty separator would match at the same place forever.
    parts.push_back(text.substr(start));
    return parts;
}

}  // namespace

// ---- Masking ----------------------------------------------------------------------

std::string mask_source_text(std::string_view text, bool blank_strings) {
    // Bytes are overwritten in place and never added or removed, so an offset found in a masked
    // copy is valid in the source and in any other masked copy of it. rust_names depends on this.
    std::string out(text);
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char c = text[i];
        const char next = i + 1 < n ? text[i + 1] : '\0';
        if (c == '/' && next == '/') {
            while (i < n && text[i] != '\n') out[i++] = ' ';
        } else if (c == '/' && next == '*') {
            const size_t close = text.find("*/", i + 2);
            const size_t end = close == std::string_view::npos ? n : close + 2;
            for (; i < end; ++i)
                if (text[i] != '\n') out[i] = ' ';
        } else if (c == '"') {
            // A backslash skips the character after it, so an escaped quote does not end the
            // string. If the backslash is the last byte, j ends one past the size, which the min
            // below corrects.
            size_t j = i + 1;
            while (j < n && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
            j = std::min(j, n);
            // Only the bytes between the quotes are blanked. The quotes stay, and line feeds
            // inside the string are blanked too, unlike those in comments.
            if (blank_strings)
                for (size_t k = i + 1; k < j; ++k) out[k] = ' ';
            i = j + 1;
        } else if (c == '\'') {
            // Steps over a literal such as 'x' (3 bytes) or '\n' (4 bytes), so that a double quote
            // inside one does not open a string. Otherwise the quote is passed alone, as for a
            // Rust lifetime like 'a, which has no closing quote.
            if (i + 2 < n && text[i + 2] == '\'')
                i += 3;
            else if (next == '\\' && i + 3 < n && text[i + 3] == '\'')
                i += 4;
            else
                i += 1;
        } else {
            ++i;
        }
    }
    return out;
}

// For "Door<T>" this gives "Door"; for a token that starts with another character, such as "{", it
// gives an empty view. The result points into `token`.
std::string_view identifier_prefix(std::string_view token) {
    size_t end = 0;
    while (end < token.size()) {
        const Decoded d = decode_at(token, end);
        if (!is_identifier_char(d.c)) break;
        end = d.next;
    }
    return token.substr(0, end);
}

namespace {

// ---- Rust rule -------------------------------------------------------------------

// The names of one "=>" piece: quoted strings joined by "|", nothing else.
void add_arm_names(std::string_view piece, std::vector<std::string>& names) {
    // A piece is the text before a "=>", so the arm's pattern stands at its end. From `{ match
    // name { "door" | "gate" ` the cut after the last brace leaves `"door" | "gate"`.
    const size_t cut = piece.find_last_of(",{\n");
    std::string_view tail =
        trim_unicode_whitespace(cut == std::string_view::npos ? piece : piece.substr(cut + 1));
    if (tail.empty() || tail.front() != '"') return;
    // Parts are held back until all have passed, so a pattern that mixes a string with something
    // else, such as `"door" | other`, adds no name at all.
    std::vector<std::string_view> parts;
    for (std::string_view part : split(tail, "|")) {
        part = trim_unicode_whitespace(part);
        // The size test keeps a lone quote, which is both first and last character, from passing
        // as a quoted string.
        if (part.size() < 2 || part.front() != '"' || part.back() != '"') return;
        parts.push_back(part.substr(1, part.size() - 2));
    }
    for (std::string_view part : parts) names.emplace_back(part);
}

void rust_names(std::string_view text, std::vector<std::string>& names) {
    // Two copies with equal offsets: functions and braces are looked for in `blanked`, where
    // string contents cannot be mistaken for code, and the names are then cut from `kept`, where
    // they can still be read.
    const std::string kept = mask_source_text(text, false);
    const std::string blanked = mask_source_text(text, true);
    for (std::string_view pattern : {"fn create_updater", "fn bind_updaters"}) {
        size_t from = 0;
        for (size_t m = blanked.find(pattern, from); m != std::string::npos;
             m = blanked.find(pattern, from)) {
            const size_t open = blanked.find('{', m);
            // With no brace after this match there can be none after a later one either, so the
            // search for this pattern ends.
            if (open == std::string::npos) break;
            size_t end = blanked.size();
            int depth = 0;
            for (size_t i = open; i < blanked.size(); ++i) {
                if (blanked[i] == '{') ++depth;
                // The body ends where the depth returns to 0: for "{ a { } }" it runs 1, 2, 1, 0.
                // If the braces never balance, `end` stays at the end of the text.
                if (blanked[i] == '}' && --depth == 0) {
                    end = i;
                    break;
                }
            }
            for (std::string_view piece : split(std::string_view(kept).substr(open, end - open), "=>"))
                add_arm_names(piece, names);
            // `end` lies beyond the match just handled, so the search always moves forward and a
            // body is read once per pattern.
            from = end;
        }
    }
}

// ---- C# rule ----------------------------------------------------------------------

bool qualifying_base(std::string_view part) {
    for (std::string_view base : {"Updater<Update,BodyState>", "IEntityUpdaters"}) {
        // Expects text without white space. A qualified name passes only at a dot:
        // "Engine.IEntityUpdaters" matches, "MyIEntityUpdaters" does not. The size comparison
        // keeps the index of the character before the base in range.
        if (part == base) return true;
        if (part.size() > base.size() && part.ends_with(base) && part[part.size() - base.size() - 1] == '.')
            return true;
    }
    return false;
}

// The base list after the first ":", split at commas outside angle brackets.
bool derives_from_updater(std::string_view header) {
    const size_t colon = header.find(':');
    if (colon == std::string_view::npos) return false;
    const std::string bases = without_white_space(header.substr(colon + 1));
    int angle = 0;
    size_t start = 0;
    // The loop runs one step past the end so that the last base, which has no comma after it, is
    // tested as well. In "Updater<Update,BodyState>,IOther" the first comma is at angle depth 1
    // and is passed over; the second one cuts.
    for (size_t i = 0; i <= bases.size(); ++i) {
        if (i < bases.size()) {
            if (bases[i] == '<') ++angle;
            if (bases[i] == '>') --angle;
            if (bases[i] != ',' || angle != 0) continue;
        }
        if (qualifying_base(std::string_view(bases).substr(start, i - start))) return true;
        start = i + 1;
    }
    return false;
}

void csharp_names(std::string_view text, std::vector<std::string>& names) {
    // Strings are blanked so that a brace or semicolon inside one does not count as a delimiter.
    const std::string masked = mask_source_text(text, true);
    size_t depth = 0;
    std::string current_namespace;
    bool in_namespace_block = false;
    size_t namespace_block = 0;  // the depth the block opened at
    size_t header_start = 0;
    for (size_t p = masked.find_first_of(";{}"); p != std::string::npos;
         p = masked.find_first_of(";{}", p + 1)) {
        const char delimiter = masked[p];
        // The header is the text since the previous delimiter: a declaration before "{", a
        // statement before ";", or whatever is left before "}".
        const std::string_view header =
            trim_unicode_whitespace(std::string_view(masked).substr(header_start, p - header_start));
        header_start = p + 1;
        const std::vector<std::string_view> tokens = white_space_tokens(header);

        const auto keyword = std::find(tokens.begin(), tokens.end(), "namespace");
        if (keyword != tokens.end()) {
            current_namespace =
                std::next(keyword) == tokens.end() ? "" : identifier_prefix(*std::next(keyword));
            // Only the block form is tracked, so that its closing brace can end it. "namespace
            // Game;" opens no block and holds until another namespace declaration or the end of
            // the file.
            if (delimiter == '{') {
                in_namespace_block = true;
                namespace_block = depth;
            }
        } else if (delimiter == '{' && !tokens.empty() &&
                   (depth == 0 || (in_namespace_block && depth == namespace_block + 1))) {
            // Reached only at the top level or directly inside the namespace block, so classes
            // nested in other types, and text inside method bodies, are not considered.
            const auto kind = std::find_if(tokens.begin(), tokens.end(),
                                           [](std::string_view t) { return t == "class" || t == "record"; });
            if (kind != tokens.end() && derives_from_updater(header)) {
                const std::string_view name =
                    std::next(kind) == tokens.end() ? "" : identifier_prefix(*std::next(kind));
                // "class Spawner<T> : IEntityUpdaters" yields the name Spawner, and finding
                // "Spawner<" in the header marks it as generic, which leaves it out.
                const bool generic = header.find(std::string(name) + "<") != std::string_view::npos;
                // Only the tokens before the class or record keyword are searched, since that is
                // where the modifiers stand.
                const bool excluded = std::any_of(tokens.begin(), kind, [](std::string_view t) {
                    return t == "static" || t == "abstract";
                });
                if (!name.empty() && !generic && !excluded)
                    names.push_back(current_namespace.empty() ? std::string(name)
                                                              : current_namespace + "." + std::string(name));
            }
        }

        // The depth changes only after the header has been judged, so a header is measured at the
        // depth where it stands. A namespace block opened at depth 0 has its classes at depth 1
        // and ends when the depth is 0 again.
        if (delimiter == '{') ++depth;
        if (delimiter == '}') {
            // The depth is unsigned, so a surplus closing brace must not take it below 0.
            if (depth > 0) --depth;
            if (in_namespace_block && depth == namespace_block) {
                current_namespace.clear();
                in_namespace_block = false;
            }
        }
    }
}

// ---- Walk --------------------------------------------------------------------------

constexpr size_t kMaxScanDepth = 8;

bool has_extension(const std::string& name, std::string_view wanted) {
    const size_t dot = name.rfind('.');
    // A name that only starts with a dot, such as ".rs", has no extension. The comparison is
    // case-sensitive.
    if (dot == std::string::npos || dot == 0) return false;
    return std::string_view(name).substr(dot + 1) == wanted;
}

std::vector<fs::path> source_files(const fs::path& folder, std::string_view extension) {
    std::vector<fs::path> files;
    // Folders wait here with their depth, the starting folder at 0. A folder at depth 8 still has
    // its files listed, but its subfolders are not entered.
    std::vector<std::pair<fs::path, size_t>> stack{{folder, 0}};
    while (!stack.empty()) {
        auto [current, depth] = std::move(stack.back());
        stack.pop_back();
        std::error_code ec;
        // A folder that cannot be opened, including a missing starting folder, sets `ec` and is
        // passed over while the rest of the stack is still walked.
        fs::directory_iterator it(current, ec);
        for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
            const fs::directory_entry& entry = *it;
            const std::string name = entry.path().filename().string();
            std::error_code kind_ec;
            // Links to folders are not entered, so a link back to a parent cannot make the walk go
            // round or leave the scripts folder.
            if (entry.is_directory(kind_ec) && !entry.is_symlink(kind_ec)) {
                const bool skipped = depth >= kMaxScanDepth || name.starts_with('.') || name == "target" ||
                                     name == "bin" || name == "obj";
                if (!skipped) stack.emplace_back(entry.path(), depth + 1);
            } else if (has_extension(name, extension)) {
                files.push_back(entry.path());
            }
        }
    }
    // Directory order is unspecified; sorting gives the same file order on each run.
    std::sort(files.begin(), files.end());
    return files;
}

// A source that cannot be read, is larger than a project text file may be, or is
// not UTF-8 is skipped like an unreadable one.
std::optional<std::string> read_utf8_file(const fs::path& path) {
    Result<std::string> text = read_file_limited(path, kProjectTextLimit);
    if (!text || !is_valid_utf8(*text)) return std::nullopt;
    return std::move(*text);
}

}  // namespace

std::vector<std::string> scan_script_names(const fs::path& project_root, bool rust) {
    const fs::path folder = rust ? project_root / "RustScripts" / "src" : project_root / "Scripts";
    std::vector<std::string> names;
    for (const fs::path& file : source_files(folder, rust ? "rs" : "cs")) {
        const auto text = read_utf8_file(file);
        if (!text) continue;
        if (rust)
            rust_names(*text, names);
        else
            csharp_names(*text, names);
    }
    std::sort(names.begin(), names.end());
    // unique drops only neighbouring duplicates, so it depends on the sort before it.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::vector<std::string> script_name_warnings(const fs::path& project_root, std::span<const Object> objects) {
    // Both languages share one set, so a script name is accepted when either of them registers it.
    std::set<std::string, std::less<>> registered;
    for (bool rust : {false, true})
        for (std::string& name : scan_script_names(project_root, rust)) registered.insert(std::move(name));
    std::vector<std::string> warnings;
    for (const Object& object : objects) {
        if (!object.script || registered.contains(*object.script)) continue;
        warnings.push_back(
            fmt::format("Warning: {} uses script {}, which no C# or Rust source in the project registers",
                        object.name, *object.script));
    }
    return warnings;
}

std::vector<ObjectWarning> grouped_script_issues(std::span<const Object> objects) {
    std::unordered_map<uint32_t, const Object*> by_id;
    // If two objects share an id, emplace keeps the first.
    for (const Object& object : objects) by_id.emplace(object.id, &object);
    // Entities under each ancestor, at any depth; the walk is bounded so a cycle cannot hang it.
    std::unordered_map<uint32_t, size_t> under;
    for (const Object& object : objects) {
        std::optional<uint32_t> parent = object.parent;
        for (size_t depth = 0; parent && depth < objects.size(); ++depth) {
            // Each object adds one to every ancestor on its way up. With C under B and B under A,
            // C counts for B and A, and B counts for A: A ends with 2 and B with 1.
            ++under[*parent];
            const auto found = by_id.find(*parent);
            // A parent id that belongs to no object ends the climb.
            parent = found == by_id.end() ? std::nullopt : found->second->parent;
        }
    }
    std::vector<ObjectWarning> warnings;
    for (const Object& object : objects) {
        const auto count = under.find(object.id);
        // An object nothing is parented to has no entry in `under`, so a count that is found is at
        // least 1.
        if (!object.script || count == under.end()) continue;
        const bool shown = object.primitive != PrimitiveKind::Empty && object.visible;
        warnings.push_back(
            {object.id,
             fmt::format(
                 "{} (id {}) uses script {} but is the root of a group: Play runs the scene flattened, "
                 "so its script moves {} and leaves the {} {} under it in place; put the script on an "
                 "entity without children",
                 object.name, object.id, *object.script, shown ? "only its own shape" : "nothing",
                 count->second, count->second == 1 ? "entity" : "entities")});
    }
    return warnings;
}

std::vector<std::string> grouped_script_warnings(std::span<const Object> objects) {
    std::vector<std::string> lines;
    for (const ObjectWarning& warning : grouped_script_issues(objects))
        lines.push_back("Warning: " + warning.message);
    return lines;
}

bool needs_gameplay_code(const Scene& scene) {
    if (scene.player_spawn) return true;
    return std::any_of(scene.objects.begin(), scene.objects.end(),
                       [](const Object& object) { return object.script.has_value(); });
}

}  // namespace zerel
