// Path texts split the way paths are: runs of slashes count as one, a "."
// after the first component is dropped.
#include "core/scene/project_paths.h"

#include "core/scene/unicode_text.h"

namespace zerel {

namespace {

// Root stands only for leading slashes and Current only for a leading ".", so neither can appear
// after the first component.
enum class Component { Root, Current, Parent, Name };

// The views point into the text given to split_path, which must outlive them.
struct Split {
    std::vector<std::pair<Component, std::string_view>> components;
};

// Purely textual: ".." is kept as Parent and not resolved against the name before it. "/a//./b/"
// gives Root, "a", "b", and "./a" gives Current, "a".
Split split_path(std::string_view text) {
    Split split;
    size_t i = 0;
    if (!text.empty() && text[0] == '/') {
        split.components.push_back({Component::Root, "/"});
        while (i < text.size() && text[i] == '/') ++i;
    }
    // After a root, a "." is no longer first, so "/./a" drops it.
    bool first = split.components.empty();
    while (i < text.size()) {
        size_t end = text.find('/', i);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(i, end - i);
        if (part == ".") {
            if (first) split.components.push_back({Component::Current, part});
        } else if (part == "..") {
            split.components.push_back({Component::Parent, part});
        } else {
            split.components.push_back({Component::Name, part});
        }
        first = false;
        // Skipping the whole run of slashes leaves the index on another character or at the end,
        // so each part is non-empty and the loop always advances.
        i = end;
        while (i < text.size() && text[i] == '/') ++i;
    }
    return split;
}

}  // namespace

bool is_project_relative_path(std::string_view text) {
    if (text.empty()) return false;
    // The explicit length is needed because the set begins with a NUL; measured as a C string it
    // would be empty and reject nothing. Refusing backslashes and colons also rules out drive and
    // backslash forms on platforms where they are ordinary name characters.
    if (text.find_first_of(std::string_view("\0\\:", 3)) != std::string_view::npos) return false;
    for (const auto& [kind, part] : split_path(text).components) {
        if (kind != Component::Name) return false;
    }
    return true;
}

bool has_control_character(std::string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Plain char may be signed, in which case bytes from 0x80 up would be negative and count
        // as below 0x20.
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7f) return true;
        // U+0080..U+009F are encoded as C2 80..C2 9F.
        if (byte == 0xc2 && i + 1 < text.size()) {
            // C2 85 is caught here, while C2 A0, the no-break space, passes. The bound above keeps
            // a final C2 from reading past the end.
            const auto next = static_cast<unsigned char>(text[i + 1]);
            if (next >= 0x80 && next <= 0x9f) return true;
        }
    }
    return false;
}

bool has_deceptive_character(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const size_t length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
        // ASCII, stray continuation bytes and sequences cut off by the end are stepped over one
        // byte at a time, since no character looked for here has such a form.
        if (length == 1 || i + length > text.size()) {
            ++i;
            continue;
        }
        // The shift leaves the payload bits of the lead byte: 0x1f, 0x0f or 0x07 for two, three or
        // four bytes. E2 80 AE gives 2, then 0x80, then 0x202e, which is in the first
        // bidirectional range.
        uint32_t code = lead & (0x7fu >> length);
        for (size_t k = 1; k < length; ++k)
            code = code << 6 | (static_cast<unsigned char>(text[i + k]) & 0x3fu);
        i += length;
        const bool bidirectional = code == 0x061c || code == 0x200e || code == 0x200f ||
                                   (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
        // The mask ignores the plane, so it matches the last two codes of each one, such as 0xfffe
        // and 0x1ffff.
        const bool noncharacter = (code >= 0xfdd0 && code <= 0xfdef) || (code & 0xfffe) == 0xfffe;
        if (bidirectional || noncharacter || code == 0xfeff) return true;
    }
    return false;
}

Status check_path_text(std::string_view text) {
    if (has_control_character(text)) return Error("Path must not contain control characters");
    if (has_deceptive_character(text))
        return Error("Path must not contain bidirectional controls, byte-order marks or noncharacters");
    return {};
}

// "a/b/" and "a/b/." both give "b", because split_path drops what follows. Empty text, "/" and
// anything ending in ".." give nothing. The result is a view into `text`.
std::optional<std::string_view> last_path_component(std::string_view text) {
    const Split split = split_path(text);
    if (split.components.empty() || split.components.back().first != Component::Name) return std::nullopt;
    return split.components.back().second;
}

std::optional<std::string_view> path_extension(std::string_view text) {
    const std::optional<std::string_view> name = last_path_component(text);
    if (!name) return std::nullopt;
    const size_t dot = name->rfind('.');
    // A leading dot marks a hidden name, not an extension, so ".zerel" gives nothing. "a.tar.gz"
    // gives "gz", and "name." gives an empty extension, which differs from none.
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return name->substr(dot + 1);
}

std::vector<std::string> default_asset_folders() {
    return {"Assets", "Textures", "Audio", "Effects", "Models"};
}

std::string project_relative_string(const std::filesystem::path& root, const std::filesystem::path& path) {
    auto components = [](const std::filesystem::path& p) {
        std::vector<std::string> parts;
        for (const auto& part : p) {
            const std::string text = part.string();
            if (text.empty()) continue;                   // a trailing separator
            if (text == "." && !parts.empty()) continue;  // "." only counts first
            parts.push_back(text);
        }
        return parts;
    };
    const std::vector<std::string> root_parts = components(root);
    const std::vector<std::string> path_parts = components(path);
    size_t start = 0;
    // Whole components are compared, so "/p/demo" is not taken as a prefix of "/p/demo2/x". The
    // size test must come first, since std::equal would otherwise read past the shorter list.
    // Links are not resolved.
    if (root_parts.size() <= path_parts.size() &&
        std::equal(root_parts.begin(), root_parts.end(), path_parts.begin())) {
        start = root_parts.size();
    }
    std::string out;
    for (size_t i = start; i < path_parts.size(); ++i) {
        if (i > start) out.push_back('/');
        out += path_parts[i];
    }
    return out;
}

std::string sanitize_file_name(std::string_view name) {
    const std::string replaced = replace_non_alphanumeric(trim_unicode_whitespace(name), '-', '_');
    const size_t begin = replaced.find_first_not_of('_');
    // A name with nothing left but underscores falls back to a fixed one, so the result is never
    // empty.
    if (begin == std::string::npos) return "Game";
    const size_t end = replaced.find_last_not_of('_');
    // Only the outer underscores go: "__my_game_" has begin 2 and end 8, and its seven characters
    // "my_game" remain.
    return replaced.substr(begin, end - begin + 1);
}

}  // namespace zerel
