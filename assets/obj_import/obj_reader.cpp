// The OBJ/MTL reader. Contents:
//   - number and word helpers
//   - face export: single-index vertices and triangulation of one mesh
//   - read_obj: statements, mesh boundaries, material libraries
//   - parse_mtl
#include "assets/obj_import/obj_reader.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "core/utf8.h"

namespace zerel {

namespace {

// ---- Number and word helpers ------------------------------------------------

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The result is a view into the same text, and is empty when there is nothing but whitespace.
std::string_view trim(std::string_view text) {
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

// Splits off the next whitespace-separated word; empty when none is left.
std::string_view next_word(std::string_view& rest) {
    // The rest begins right after the word, with its whitespace still in front, so callers that
    // want the remainder as a name trim it.
    std::size_t begin = 0;
    while (begin < rest.size() && is_space(rest[begin])) ++begin;
    std::size_t end = begin;
    while (end < rest.size() && !is_space(rest[end])) ++end;
    const std::string_view word = rest.substr(begin, end - begin);
    rest.remove_prefix(end);
    return word;
}

std::optional<int64_t> parse_i64(std::string_view token) {
    // from_chars does not accept a leading '+', so it is removed first.
    if (token.starts_with('+')) token.remove_prefix(1);
    if (token.starts_with('+') || token.starts_with("--") || token.starts_with("-+")) return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    // The whole token must be used up: "12x" stops at the 'x' and is refused. The test for an
    // empty token covers a lone "+".
    if (error != std::errc() || end != token.data() + token.size() || token.empty()) return std::nullopt;
    return value;
}

// Reads `count` numbers into `out`; false when a word is missing or not a number.
bool parse_floats(std::string_view& rest, std::size_t count, float* out) {
    for (std::size_t i = 0; i < count; ++i) {
        // When the line runs out, next_word returns an empty word, which parse_f32 refuses; that
        // is how too few numbers are noticed. The numbers read before a failure stay in `out`.
        const std::optional<float> value = parse_f32(next_word(rest));
        if (!value) return false;
        out[i] = *value;
    }
    return true;
}

Error reader_error(const char* text) { return Error(text); }

// ---- Face export ------------------------------------------------------------

// One corner of a face: 0-based indices, -1 when absent, -2 when the written
// index cannot address anything (0, or further back than the list).
struct Corner {
    // "5//2" becomes v = 4, vt = -1, vn = 1. Keeping -2 apart from -1 matters: an absent index is
    // skipped, while an unusable one must end in an out of bounds error.
    int64_t v = -1, vt = -1, vn = -1;
    bool operator==(const Corner&) const = default;
};

// Mixes the three indices in turn, so that corners with the same numbers in different places tend
// to hash apart. Collisions cost time only, as the map still compares the corners.
struct CornerHash {
    std::size_t operator()(const Corner& c) const {
        uint64_t h = static_cast<uint64_t>(c.v) * 0x9E3779B97F4A7C15ull;
        h ^= static_cast<uint64_t>(c.vt) + 0x7F4A7C159E3779B9ull + (h << 6) + (h >> 2);
        h ^= static_cast<uint64_t>(c.vn) + 0x94D049BB133111EBull + (h << 6) + (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

// The lists of the whole file, flat: three floats per position, color and normal, two per texture
// coordinate. They are not reset between meshes, because OBJ indices count from the start of the
// file.
struct Attributes {
    std::vector<float> positions, colors, normals, texcoords;
};

// The faces collected for the current mesh. `corners` holds them end to end and `face_sizes` says
// how many belong to each, so the sizes must add up to the number of corners.
struct MeshBuilder {
    std::vector<Corner> corners;
    std::vector<uint32_t> face_sizes;
    std::unordered_map<Corner, uint32_t, CornerHash> index_of;

    bool has_faces() const { return !face_sizes.empty(); }
};

// Returns the mesh's vertex for a corner and appends its data on first sight. OBJ indexes
// position, texture coordinate and normal separately while a mesh vertex has one index, so 1/1 and
// 1/2 become two vertices at the same position.
Result<uint32_t> corner_index(const Corner& corner, const Attributes& a, MeshBuilder& builder,
                              ObjMesh& mesh) {
    // The map's size before the insertion is the new vertex's number. It matches the vertex count
    // of the mesh because each new corner appends exactly one position.
    const auto [it, inserted] =
        builder.index_of.try_emplace(corner, static_cast<uint32_t>(builder.index_of.size()));
    if (!inserted) return it->second;
    const auto in_range = [](int64_t index, std::size_t size, std::size_t width) {
        return index >= 0 && static_cast<uint64_t>(index) < size / width;
    };
    // Out of range covers the -2 of resolve_index as well as a positive index beyond the list.
    if (!in_range(corner.v, a.positions.size(), 3)) return reader_error("face vertex index out of bounds");
    const std::size_t v = static_cast<std::size_t>(corner.v);
    mesh.positions.insert(mesh.positions.end(), &a.positions[v * 3], &a.positions[v * 3] + 3);
    if (!a.colors.empty()) {
        if (!in_range(corner.v, a.colors.size(), 3))
            return reader_error("face vertex color index out of bounds");
        mesh.colors.insert(mesh.colors.end(), &a.colors[v * 3], &a.colors[v * 3] + 3);
    }
    // Only -1 skips the attribute. Skipping leaves this list shorter than the positions when other
    // corners have one, and import_obj refuses such a mesh by its length.
    if (corner.vt != -1) {
        if (!in_range(corner.vt, a.texcoords.size(), 2))
            return reader_error("face texcoord index out of bounds");
        const std::size_t t = static_cast<std::size_t>(corner.vt);
        mesh.texcoords.insert(mesh.texcoords.end(), &a.texcoords[t * 2], &a.texcoords[t * 2] + 2);
    }
    if (corner.vn != -1) {
        if (!in_range(corner.vn, a.normals.size(), 3)) return reader_error("face normal index out of bounds");
        const std::size_t n = static_cast<std::size_t>(corner.vn);
        mesh.normals.insert(mesh.normals.end(), &a.normals[n * 3], &a.normals[n * 3] + 3);
    }
    return it->second;
}

// Builds the mesh's vertices and triangles from its faces: a point a becomes
// (a, a, a), a line a, b becomes (a, b, b), a polygon a fan from its first corner.
Status export_mesh(MeshBuilder& builder, const Attributes& attributes, ObjMesh& mesh) {
    // Vertex numbers start again at 0 for each mesh, so corners seen in an earlier one must be
    // forgotten.
    builder.index_of.clear();
    std::size_t at = 0;
    std::vector<uint32_t> face;
    for (const uint32_t size : builder.face_sizes) {
        face.clear();
        for (uint32_t i = 0; i < size; ++i)
            face.push_back(ZEREL_TRY(corner_index(builder.corners[at + i], attributes, builder, mesh)));
        at += size;
        if (size == 1) {
            mesh.indices.insert(mesh.indices.end(), {face[0], face[0], face[0]});
        } else if (size == 2) {
            mesh.indices.insert(mesh.indices.end(), {face[0], face[1], face[1]});
        } else {
            // A polygon of n corners gives n - 2 triangles: corners 0, 1, 2, 3 become (0, 1, 2)
            // and (0, 2, 3).
            for (uint32_t i = 1; i + 1 < size; ++i)
                mesh.indices.insert(mesh.indices.end(), {face[0], face[i], face[i + 1]});
        }
    }
    // Emptied for the next mesh; has_faces is false again from here.
    builder.corners.clear();
    builder.face_sizes.clear();
    return {};
}

// A written index: 1-based, or negative counting back from the list's end.
int64_t resolve_index(int64_t written, std::size_t count) {
    // With 8 entries, 3 gives 2, -1 gives 7, and -9 gives -2. A positive index beyond the list
    // passes through and is caught in corner_index.
    if (written > 0) return written - 1;
    if (written < 0 && static_cast<uint64_t>(-written) <= count) return static_cast<int64_t>(count) + written;
    return -2;
}

// Stores one face or line without building triangles. Indices are resolved now because a negative
// one counts back from the lists as they stand at this statement, and later lines may lengthen
// them.
Status parse_face(std::string_view rest, const Attributes& a, MeshBuilder& builder) {
    uint32_t size = 0;
    for (std::string_view word = next_word(rest); !word.empty(); word = next_word(rest)) {
        std::string_view fields[3];
        std::size_t field_count = 0;
        while (true) {
            const std::size_t slash = word.find('/');
            // Tested before a field is stored, so a corner with a fourth field, such as "1/2/3/4",
            // is refused before it can overrun the array.
            if (field_count == 3) return reader_error("face parse error");
            fields[field_count++] = word.substr(0, slash);
            if (slash == std::string_view::npos) break;
            word.remove_prefix(slash + 1);
        }
        Corner corner;
        const std::optional<int64_t> v = parse_i64(fields[0]);
        if (!v) return reader_error("face parse error");
        corner.v = resolve_index(*v, a.positions.size() / 3);
        // An empty field, as in "7//3", leaves the index at -1, meaning absent. The position has
        // no such way out and must be a number.
        if (field_count > 1 && !fields[1].empty()) {
            const std::optional<int64_t> vt = parse_i64(fields[1]);
            if (!vt) return reader_error("face parse error");
            corner.vt = resolve_index(*vt, a.texcoords.size() / 2);
        }
        if (field_count > 2 && !fields[2].empty()) {
            const std::optional<int64_t> vn = parse_i64(fields[2]);
            if (!vn) return reader_error("face parse error");
            corner.vn = resolve_index(*vn, a.normals.size() / 3);
        }
        builder.corners.push_back(corner);
        ++size;
    }
    // A statement without corners is an error, so the stored sizes are at least 1.
    if (size == 0) return reader_error("face parse error");
    builder.face_sizes.push_back(size);
    return {};
}

// Splits the text into lines without their "\n" or "\r\n"; a failure is
// placed by the context "line {n}", counting from 1.
template <typename Visit>
Status for_each_line(std::string_view text, Visit&& visit) {
    // Blank lines are counted too, so the number matches what an editor shows.
    std::size_t number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line may lack its "\n"; the whole rest is then taken, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        ++number;
        // Names are text: a file saved in another encoding fails at its first such line.
        if (const std::optional<std::size_t> at = first_invalid_utf8(line)) {
            return make_error(
                       "read error: not UTF-8 text (byte 0x{:02X} at column {}); save the file as UTF-8",
                       static_cast<unsigned char>(line[*at]), *at + 1)
                .context(fmt::format("line {}", number));
        }
        // The first failing line stops the walk, and lines after it are not visited.
        ZEREL_TRY_CONTEXT(fmt::format("line {}", number), visit(line));
    }
    return {};
}

}  // namespace

// Accepts one optional sign and then needs the whole token to be a number: "-1.5" and "+2" pass,
// while "--1", "1.5x" and an empty token do not.
std::optional<float> parse_f32(std::string_view token) {
    if (token.empty()) return std::nullopt;
    const bool negative = token.front() == '-';
    // The sign is taken off by hand because from_chars refuses '+'; a '-' is put back at the end
    // by negating.
    if (token.front() == '+' || negative) token.remove_prefix(1);
    if (token.empty() || token.front() == '+' || token.front() == '-') return std::nullopt;
    float value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    // Out-of-range values round to infinity or zero, as Rust's parser does.
    if (end != token.data() + token.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // strtof saturates where from_chars leaves the value alone, past a double's range too; this
        // program keeps the C locale, whose decimal point is the one written.
        const std::string copy(token);
        // strtof needs a terminated string, which a view into the file's text does not provide,
        // hence the copy.
        value = std::strtof(copy.c_str(), nullptr);
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    // from_chars also reads "nan(chars)", which Rust refuses.
    if (token.find('(') != std::string_view::npos) return std::nullopt;
    return negative ? -value : value;
}

// Walks the file once. Attributes gather in file-wide lists and faces in the builder, and a mesh
// is closed when a new object, group or material begins after at least one face. Vertices are
// assembled only at that point, so a face may refer to positions written after it, as long as they
// come before its mesh is closed.
Result<ObjReadResult> read_obj(std::string_view text, const MtlLoader& load_library) {
    ObjReadResult result;
    Attributes attributes;
    MeshBuilder builder;
    std::vector<MtlMaterial> materials;
    std::map<std::string, std::size_t, std::less<>> material_names;
    // Holds the latest library that could not be loaded. It is reported only if no material was
    // loaded at all.
    std::optional<Error> library_failure;
    ObjMesh current;
    current.name = "unnamed_object";

    // Closes the current mesh and opens the next one, which keeps the active material, since
    // "usemtl" stays in force across objects and groups. The material must be copied before
    // `current` is exchanged.
    const auto finish_mesh = [&](std::string next_name) -> Status {
        ObjMesh next;
        next.name = std::move(next_name);
        next.material = current.material;
        ZEREL_TRY(export_mesh(builder, attributes, current));
        result.meshes.push_back(std::exchange(current, std::move(next)));
        return {};
    };

    ZEREL_TRY(for_each_line(text, [&](std::string_view line) -> Status {
        std::string_view rest = line;
        const std::string_view keyword = next_word(rest);
        if (keyword.empty() || keyword == "#") return {};
        if (keyword == "v") {
            float xyz[3];
            if (!parse_floats(rest, 3, xyz)) return reader_error("position parse error");
            float extra[4];
            std::size_t extra_count = 0;
            // Up to four numbers may follow the position: none, one as the weight w, or three as a
            // color. Two or four are refused after the loop, a fifth inside it.
            for (std::string_view word = next_word(rest); !word.empty(); word = next_word(rest)) {
                const std::optional<float> value = parse_f32(word);
                if (!value || extra_count == 4)
                    return reader_error("color parse error (too many or too few components)");
                extra[extra_count++] = *value;
            }
            if (extra_count == 1) {
                if (extra[0] == 0) return reader_error("scaling (w) by zero");
                // The position is divided by its weight: "v 2 4 6 2" is stored as (1, 2, 3).
                for (float& c : xyz) c /= extra[0];
            } else if (extra_count == 3) {
                attributes.colors.insert(attributes.colors.end(), extra, extra + 3);
            } else if (extra_count != 0) {
                return reader_error("color parse error (too many or too few components)");
            }
            attributes.positions.insert(attributes.positions.end(), xyz, xyz + 3);
        } else if (keyword == "vt") {
            float uv[2];
            // Words after the second number are ignored, so a third texture coordinate does no
            // harm.
            if (!parse_floats(rest, 2, uv)) return reader_error("texcoord parse error");
            attributes.texcoords.insert(attributes.texcoords.end(), uv, uv + 2);
        } else if (keyword == "vn") {
            float n[3];
            if (!parse_floats(rest, 3, n)) return reader_error("normal parse error");
            attributes.normals.insert(attributes.normals.end(), n, n + 3);
        } else if (keyword == "f" || keyword == "l") {
            // Lines are stored like faces; with two corners they end up as degenerate triangles in
            // export_mesh.
            ZEREL_TRY(parse_face(rest, attributes, builder));
        } else if (keyword == "o" || keyword == "g") {
            std::string name(trim(rest));
            if (name.empty()) name = "unnamed_object";
            // Without faces the mesh has nothing to close and only takes the new name, so "o"
            // followed directly by "g" makes one mesh, named after the group.
            if (builder.has_faces())
                ZEREL_TRY(finish_mesh(std::move(name)));
            else
                current.name = std::move(name);
        } else if (keyword == "mtllib") {
            Result<MtlLibrary> library = load_library(trim(rest));
            if (!library.ok()) {
                // Returning success lets the geometry be read to the end although the library is
                // missing.
                library_failure = std::move(library).error();
                return {};
            }
            for (MtlMaterial& material : library->materials) {
                materials.push_back(std::move(material));
            }
            // Moving the materials out leaves the library's list at its old length, so the
            // subtraction gives the count before this library. With 2 materials present and 3
            // added, the base is 5 - 3 = 2, and the library's index 1 becomes 3.
            const std::size_t base = materials.size() - library->materials.size();
            // A name that an earlier library also used now leads to the later material; meshes
            // already assigned keep their index.
            for (const auto& [name, index] : library->names) material_names[name] = base + index;
        } else if (keyword == "usemtl") {
            const std::string_view name = trim(rest);
            if (name.empty()) return reader_error("material parse error");
            const auto found = material_names.find(name);
            // An unknown name is no error: the faces that follow simply have no material.
            const std::optional<std::size_t> material =
                found == material_names.end() ? std::nullopt : std::optional<std::size_t>(found->second);
            // A mesh has a single material, so a change after faces splits it, and both pieces
            // bear the same name. Choosing the active material again splits nothing.
            if (material != current.material && builder.has_faces()) {
                ZEREL_TRY(finish_mesh(current.name));
            }
            current.material = material;
        }
        return {};
    }));
    // No statement closes the last mesh, so it is exported here. It is added even without faces,
    // which means the result holds at least one mesh.
    ZEREL_TRY(export_mesh(builder, attributes, current));
    result.meshes.push_back(std::move(current));
    if (materials.empty() && library_failure)
        result.materials = std::move(*library_failure);
    else
        result.materials = std::move(materials);
    return result;
}

// Fills one material at a time and files it when the next "newmtl" or the end of the text comes. A
// malformed value in a known statement ends the parse with its line number.
Result<MtlLibrary> parse_mtl(std::string_view text) {
    MtlLibrary library;
    std::optional<MtlMaterial> current;
    const auto close = [&] {
        // "newmtl" refuses an empty name, so an unnamed material can only be the one from before
        // the first "newmtl", and it is dropped here.
        if (current && !current->name.empty()) {
            // The index is taken before the material is appended. With a repeated name both
            // materials stay in the list, and the name leads to the later one.
            library.names[current->name] = library.materials.size();
            library.materials.push_back(std::move(*current));
        }
        current.reset();
    };
    ZEREL_TRY(for_each_line(text, [&](std::string_view line) -> Status {
        std::string_view rest = trim(line);
        const std::string_view keyword = next_word(rest);
        if (keyword.empty() || keyword == "#") return {};
        // Taken before the helpers below consume words from `rest`, so it holds the statement's
        // full text after the keyword.
        const std::string_view value = trim(rest);
        if (keyword == "newmtl") {
            close();
            if (value.empty()) return reader_error("invalid object name");
            current = MtlMaterial{};
            current->name = value;
            return {};
        }
        // Statements before the first "newmtl" go to a material that is never kept.
        if (!current) current = MtlMaterial{};
        MtlMaterial& m = *current;
        const auto color = [&](std::optional<std::array<float, 3>>& field) -> Status {
            // Parsed into a local array first, so the field is set only once all three numbers are
            // read.
            std::array<float, 3> rgb;
            if (!parse_floats(rest, 3, rgb.data())) return reader_error("material parse error");
            field = rgb;
            return {};
        };
        const auto number = [&](std::optional<float>& field) -> Status {
            const std::optional<float> parsed = parse_f32(next_word(rest));
            if (!parsed) return reader_error("material parse error");
            field = parsed;
            return {};
        };
        const auto map = [&](std::optional<std::string>& field) -> Status {
            if (value.empty()) return reader_error("material parse error");
            // Options such as "-bm" stay in the text; parse_texture_map separates them later for
            // the diffuse and bump maps.
            field = std::string(value);
            return {};
        };
        if (keyword == "Ka") return color(m.ambient);
        if (keyword == "Kd") return color(m.diffuse);
        if (keyword == "Ks") return color(m.specular);
        if (keyword == "Ke") return color(m.emissive);
        if (keyword == "Ns") return number(m.shininess);
        if (keyword == "Ni") return number(m.optical_density);
        if (keyword == "d") return number(m.dissolve);
        if (keyword == "illum") {
            const std::optional<int64_t> parsed = parse_i64(next_word(rest));
            // The range is checked because the cast to uint8_t would wrap: 256 would become 0.
            if (!parsed || *parsed < 0 || *parsed > 255) return reader_error("material parse error");
            m.illumination_model = static_cast<uint8_t>(*parsed);
            return {};
        }
        if (keyword == "map_Ka") return map(m.ambient_map);
        if (keyword == "map_Kd") return map(m.diffuse_map);
        if (keyword == "map_Ks") return map(m.specular_map);
        if (keyword == "map_Ns" || keyword == "map_ns" || keyword == "map_NS") return map(m.shininess_map);
        if (keyword == "map_d") return map(m.dissolve_map);
        if (keyword == "map_Bump" || keyword == "map_bump" || keyword == "bump") return map(m.bump_map);
        // Statements without a field of their own are kept as text, the last one winning. "Pr" and
        // "Pm" reach map_material this way.
        m.extra.insert_or_assign(std::string(keyword), std::string(value));
        return {};
    }));
    // No "newmtl" follows the last material, so without this call it would be lost.
    close();
    return library;
}

}  // namespace zerel
