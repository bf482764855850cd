// Material library loading and texture map statements.
#include "assets/obj_import/mtl_library.h"

#include <vector>

#include "assets/lib/source_reference.h"
#include "core/utf8.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Opens the material library an OBJ file names and rewrites its diffuse and bump statements from
// "options plus file name" into plain paths beside the library. What the options said is kept as
// extra parameters of the material, where the OBJ import reads it. Splitting yields views into the
// statement, so the statement must stay unchanged until its parse is done.
std::vector<std::string_view> split_words(std::string_view text) {
    std::vector<std::string_view> words;
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
    };
    std::size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && space(text[at])) ++at;
        const std::size_t begin = at;
        while (at < text.size() && !space(text[at])) ++at;
        if (at > begin) words.push_back(text.substr(begin, at - begin));
    }
    return words;
}

// A bare "model.obj" has an empty parent, which becomes ".".
fs::path parent_or_current(const fs::path& path) {
    const fs::path parent = path.parent_path();
    return parent.empty() ? fs::path(".") : parent;
}

// Shortest decimal digits that read back as the same f32, without exponent.
std::string plain_decimal(float value) {
    return fmt::format("{}", value).find('e') == std::string::npos ? fmt::format("{}", value)
                                                                   : fmt::format("{:f}", value);
}

}  // namespace

// Options are taken from the front until a word without '-' begins the file name. "-bm 0.5 -clamp
// on brick wall.png" gives the bump scale 0.5 and the file "brick wall.png".
Result<TextureMap> parse_texture_map(std::string_view statement, const fs::path& library_path) {
    const std::vector<std::string_view> words = split_words(statement);
    TextureMap map;
    std::size_t at = 0;
    while (true) {
        if (at >= words.size()) return make_error("Missing texture filename");
        const std::string_view option = words[at];
        if (!option.starts_with('-')) break;
        ++at;
        if (option == "-s" || option == "-o" || option == "-t") {
            std::size_t taken = 0;
            // These options take one to three numbers, so words are consumed while they parse: "-s
            // 2 2 wood.png" takes two and stops at the name. The values are dropped; only the fact
            // that a transform was asked for is kept.
            while (taken < 3 && at < words.size() && parse_f32(words[at])) {
                ++at;
                ++taken;
            }
            if (taken == 0) return make_error("Missing texture transform");
            map.uv_transform = true;
        } else if (option == "-bm") {
            if (at >= words.size()) return make_error("Missing bump scale");
            const std::optional<float> scale = parse_f32(words[at++]);
            if (!scale) return make_error("invalid float literal");
            map.bump_scale = scale;
        } else if (option == "-mm") {
            // Skipping past the last word is harmless, as the loop's first test then reports the
            // missing file name.
            at += 2;
        } else if (option == "-type" || option == "-clamp" || option == "-blendu" || option == "-blendv" ||
                   option == "-texres" || option == "-imfchan") {
            at += 1;
        } else {
            return make_error("Unsupported OBJ texture option {}", option);
        }
    }
    std::string name;
    // The rest of the words form one name, so a file name may hold spaces.
    for (std::size_t i = at; i < words.size(); ++i) {
        if (!name.empty()) name += ' ';
        name += words[i];
    }
    const std::size_t first = name.find_first_not_of('"');
    name = first == std::string::npos ? std::string() : name.substr(first);
    while (!name.empty() && name.back() == '"') name.pop_back();
    // Backslashes become '/' so that "maps\wood.png" is split into folder and file on systems
    // where '\' is an ordinary character.
    for (char& c : name)
        if (c == '\\') c = '/';
    map.path = decode_utf8_lossy((parent_or_current(library_path) / fs::path(name)).native());
    return map;
}

Result<MtlLibrary> load_mtl_library(const fs::path& obj_path, const fs::path& folder, std::string_view name) {
    const fs::path library_path = parent_or_current(obj_path) / fs::path(name);
    const Result<std::string> text = read_source_reference(folder, library_path);
    // Whatever the cause, the reader's error is replaced by this one sentence, with the library's
    // path as context.
    if (!text.ok()) return make_error("open file failed").context(library_path.string());
    MtlLibrary library = ZEREL_TRY_CONTEXT(library_path.string(), parse_mtl(*text));
    for (MtlMaterial& material : library.materials) {
        // The bump map comes second, so when both statements carry "-bm" its value replaces the
        // diffuse map's.
        for (std::optional<std::string>* statement : {&material.diffuse_map, &material.bump_map}) {
            if (!*statement) continue;
            const TextureMap map =
                ZEREL_TRY_CONTEXT(library_path.string(), parse_texture_map(**statement, library_path));
            **statement = map.path;
            if (map.bump_scale)
                material.extra.insert_or_assign("zerel_bump_scale", plain_decimal(*map.bump_scale));
            if (map.uv_transform) material.extra.insert_or_assign("zerel_uv_transform", "true");
        }
    }
    return library;
}

}  // namespace zerel
