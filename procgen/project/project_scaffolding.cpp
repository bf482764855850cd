// New project generators from the template, and the source scan.
#include "procgen/project/project_scaffolding.h"

#include <algorithm>
#include <array>
#include <system_error>

#include "core/fs/atomic_write.h"
#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/process/process.h"
#include "core/rust_names.h"
#include "core/scene/unicode_text.h"
#include "core/utf8.h"
#include "procgen/project/source_text.h"

namespace zerel {

namespace fs = std::filesystem;

namespace {

// Adds a generator to a project's RustScripts crate and lists the generators its sources declare,
// working on plain text without building anything. create_project_generator checks the name and
// paths, asks scan_project_generator_sources whether the name is taken, prepares the edited
// Cargo.toml and lib.rs in memory, and only then writes. The new source comes from the template,
// whose Info block has the form the scan looks for, so a generator is listed once its file exists.
// Nothing is kept between calls; the project's files are the only state.
constexpr size_t kDeclarationWindow = 600;

// What the template's source imports beside the generator's type: a type of
// one of these names would not build.
constexpr std::array<std::string_view, 9> kTemplateImports = {"Generated", "Info",      "Material",
                                                              "ParamSpec", "Primitive", "ProjectGenerator",
                                                              "Request",   "Result",    "Vec3"};

// ASCII ranges rather than the locale's idea of a letter, so a byte of a multi-byte character is
// neither lowercase nor a digit.
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The first line (split at line feeds, a trailing carriage return not part of
// it) whose text after leading white space begins with `prefix`.
std::optional<std::string_view> first_line_starting(std::string_view text, std::string_view prefix) {
    size_t start = 0;
    // `<=` lets a last line without a line feed be looked at; `start` then becomes size + 1 and
    // ends the loop. The result is a view into `text` and keeps the line's indentation.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        const size_t first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos && line.substr(first).starts_with(prefix)) return line;
        start = end + 1;
    }
    return std::nullopt;
}

std::string replace_first(std::string text, std::string_view from, std::string_view to) {
    const size_t at = text.find(from);
    // Text that does not contain `from` comes back unchanged, which the second replacement of the
    // dependency line relies on.
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// Where the module line goes: after the leading "//!" and "#![" lines.
size_t after_header(std::string_view text) {
    // Rust wants inner doc comments and inner attributes ahead of the items, so a module line may
    // not go above them. For "//! Scripts\n#![allow(x)]\nmod a;" the result is 12 + 13 = 25, the
    // start of "mod a;". A blank line also ends the header.
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        const size_t next = end == std::string_view::npos ? text.size() : end + 1;
        std::string_view line =
            text.substr(start, (end == std::string_view::npos ? text.size() : end) - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() < 3 || !(line.starts_with("//!") || line.starts_with("#!["))) break;
        start = next;
    }
    return start;
}

bool is_file(const fs::path& path) {
    // The error_code form does not throw: a missing file or a failed query reads as false.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

Status refresh_lock_file(const fs::path& manifest) {
    ProcessRequest request;
    request.program = "cargo";
    // Run for its side effect: cargo metadata resolves the dependencies and brings Cargo.lock in
    // line with the manifest, and --offline keeps it off the network. Its output is not used, only
    // the exit code and stderr.
    request.args = {"metadata", "--offline", "--format-version", "1", "--manifest-path", manifest.string()};
    request.stdout_cap = 0;
    Result<ProcessOutput> ran = run_process(request);
    if (!ran.ok()) return {};  // no cargo: the lock file is refreshed by the next build
    if (ran.value().exit_code != 0) {
        return make_error("Updating RustScripts/Cargo.lock failed: {}",
                          trim_unicode_whitespace(decode_utf8_lossy(ran.value().stderr_bytes)));
    }
    return {};
}

// The window of at most 600 bytes from `at`, ending on a character boundary.
std::string_view declaration_window(std::string_view text, size_t at) {
    // With `at` 100 and a three-byte character starting at 699, `end` is first 700, a continuation
    // byte, and steps back to 699, leaving 599 bytes. The step back presumes valid UTF-8, which
    // the scan checks beforehand.
    size_t end = std::min(text.size(), at + kDeclarationWindow);
    while (end > at && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(at, end - at);
}

}  // namespace

bool is_valid_generator_name(std::string_view name) {
    // The name becomes a file name, a Rust module and text inside the template's string literals.
    // These characters need no escaping in any of them, and without '/' or '.' the name stays a
    // single path component.
    if (name.empty() || name.size() > 48 || !is_lower(name.front())) return false;
    return std::all_of(name.begin(), name.end(),
                       [](char c) { return is_lower(c) || is_digit(c) || c == '_'; });
}

std::string generator_type_name(std::string_view name) {
    std::string type;
    size_t start = 0;
    // Pieces between underscores are capitalized and joined, and an empty piece adds nothing:
    // level_2 gives Level2, and forest__edge gives ForestEdge just as forest_edge does. Types of
    // equal name stay apart because each lives in its own module.
    while (start <= name.size()) {
        size_t end = name.find('_', start);
        if (end == std::string_view::npos) end = name.size();
        type += capitalize_first_letter(name.substr(start, end - start));
        start = end + 1;
    }
    return type;
}

std::string generator_label(std::string_view name) {
    std::string label(name);
    std::replace(label.begin(), label.end(), '_', ' ');
    return capitalize_first_letter(label);
}

// fmt reads single braces as fields, so braces meant for Rust are doubled: `p{{i}}` comes out as
// `p{i}`, which Rust's own format! then fills. A new brace in the template has to be doubled too.
std::string project_generator_source(std::string_view name) {
    // The label and the name hold only letters, digits, blanks and
    // underscores: quoting them adds the two quote marks and nothing else.
    return fmt::format(
        R"(//! A project generator: the editor lists it as `project.{name}` (Create → Generator) once the Rust
//! scripts are built, and runs it in a child process whenever its parameters change.
use zerel_procgen::sdk::{{Generated, Info, Material, ParamSpec, Primitive, ProjectGenerator, Request, Result, Vec3}};

pub struct {type};
impl ProjectGenerator for {type} {{
    fn info(&self) -> Info {{ Info {{ name: "{name}", label: "{label}", doc: "A row of pillars", version: 1 }} }}
    fn params(&self) -> Vec<ParamSpec> {{
        vec![
            ParamSpec::int("count", "Count", "Number of pillars", 1, 200, 6),
            ParamSpec::float("spacing", "Spacing", "Meters between pillars", 0.5, 50.0, 0.1, 2.5),
            ParamSpec::float("height", "Height", "Pillar height, meters", 0.5, 30.0, 0.1, 3.0),
        ]
    }}
    fn generate(&self, request: &Request) -> Result<Generated> {{
        let (p, mut out) = (request.params(), Generated::new());
        let (count, spacing, height) = (p.int("count"), p.float("spacing"), p.float("height"));
        for i in 0..count {{
            // Keys stay stable across runs, so hand edits of an output survive as overrides.
            let h = height * (0.8 + 0.4 * request.rng(&format!("p{{i}}")).next_f32());
            out.shape(&format!("p{{i}}"), &format!("Pillar {{i}}"), Primitive::Cube, Vec3::new(i as f32 * spacing, h * 0.5, 0.0), Vec3::new(0.6, h, 0.6), 0.0, Material {{ color: [0.7, 0.68, 0.62], roughness: 0.8, ..Default::default() }});
        }}
        Ok(out)
    }}
}}
)",
        fmt::arg("name", name), fmt::arg("type", generator_type_name(name)),
        fmt::arg("label", generator_label(name)));
}

Result<fs::path> create_project_generator(const fs::path& project_root, std::string_view name) {
    if (!is_valid_generator_name(name))
        return Error("Generator names are lowercase identifiers such as town or forest_edge");
    // The type name is tested as well as the module name: param_spec is a valid generator name,
    // but its type ParamSpec would clash with the template's import.
    const std::string type = generator_type_name(name);
    if (is_unusable_rust_module_name(name) ||
        std::find(kTemplateImports.begin(), kTemplateImports.end(), type) != kTemplateImports.end())
        return make_error("{} is a name Rust or the generator template already uses; choose another name",
                          name);
    const fs::path scripts = project_root / "RustScripts";
    const fs::path manifest = scripts / "Cargo.toml";
    const fs::path lib = scripts / "src" / "lib.rs";
    // Every file read and written here stays inside the project.
    for (const fs::path& file : {scripts / "src", manifest, lib, scripts / "Cargo.lock"})
        ZEREL_TRY(check_inside_project(project_root, file));
    if (!is_file(manifest) || !is_file(lib)) {
        return Error("This project has no RustScripts crate; create a Rust project first");
    }
    const fs::path source = scripts / "src" / (std::string(name) + ".rs");
    std::error_code ec;
    // symlink_status does not follow links, so even a dangling link counts as existing. A query
    // that fails for another reason is not not_found either and also stops here, before anything
    // is written.
    if (fs::symlink_status(source, ec).type() != fs::file_type::not_found) {
        return make_error("{} already exists", source.string());
    }
    // The file check above misses a generator declared in a file of another name, such as name:
    // "town" inside other.rs; the scan finds it.
    const std::vector<DeclaredGenerator> declared = scan_project_generator_sources(project_root);
    if (std::any_of(declared.begin(), declared.end(),
                    [&](const DeclaredGenerator& d) { return d.name == name; })) {
        return make_error("A generator named {} already exists", name);
    }

    std::string cargo = ZEREL_TRY(read_file_limited(manifest, kProjectTextLimit));
    // Any mention of the SDK crate counts as the dependency being there, so a second generator
    // leaves the manifest's text as it is.
    if (cargo.find("zerel-procgen") == std::string::npos) {
        const std::optional<std::string_view> game_line = first_line_starting(cargo, "zerel-game");
        if (!game_line)
            return Error("RustScripts/Cargo.toml has no zerel-game dependency to place zerel-procgen beside");
        // game_line points into `cargo`, which is reassigned below; the copy owns its text.
        const std::string line(*game_line);
        // The first replacement changes the dependency's key, the second a further mention such as
        // its path: zerel-game = { path = "../zerel-game" } gives zerel-procgen = { path =
        // "../zerel-procgen" }. Version or other settings on the line carry over.
        const std::string sdk_line =
            replace_first(replace_first(line, "zerel-game", "zerel-procgen"), "zerel-game", "zerel-procgen");
        cargo = replace_first(cargo, line, line + "\n" + sdk_line);
    }

    std::string lib_text = ZEREL_TRY(read_file_limited(lib, kProjectTextLimit));
    const std::string_view invocation = "zerel_procgen::export_generators!(";
    if (const size_t at = lib_text.find(invocation); at != std::string::npos) {
        // The new entry goes in front of the present ones, its trailing comma parting it from
        // them: (town::Town) becomes (forest_edge::ForestEdge, town::Town).
        lib_text.insert(at + invocation.size(), fmt::format("{}::{}, ", name, type));
    } else {
        // The crate's first generator brings the export invocation with it; later ones are added
        // to that list.
        lib_text += fmt::format("\nzerel_procgen::export_generators!({}::{});\n", name, type);
    }
    lib_text.insert(after_header(lib_text), fmt::format("mod {};\n", name));

    // Both edited texts are complete before the first write, so a failed read or check leaves the
    // project untouched. lib.rs goes last, so its module line does not name a source or need a
    // dependency that is not yet on disk.
    ZEREL_TRY(write_file_atomically(source, project_generator_source(name), kSharedTempName));
    ZEREL_TRY(write_file_atomically(manifest, cargo, kSharedTempName));
    ZEREL_TRY(write_file_atomically(lib, lib_text, kSharedTempName));
    // Only an existing lock file is refreshed. The three files are already written at this point,
    // and an error from cargo does not take them back.
    if (is_file(scripts / "Cargo.lock")) ZEREL_TRY(refresh_lock_file(manifest));
    return source;
}

std::vector<DeclaredGenerator> scan_project_generator_sources(const fs::path& project_root) {
    std::vector<DeclaredGenerator> found;
    std::error_code ec;
    // A missing src directory sets `ec`, so the loop never starts and the list is empty. An error
    // while advancing ends the walk but keeps what was found so far.
    fs::recursive_directory_iterator walk(project_root / "RustScripts" / "src",
                                          fs::directory_options::skip_permission_denied, ec);
    for (; !ec && walk != fs::recursive_directory_iterator(); walk.increment(ec)) {
        const fs::path& path = walk->path();
        if (path.extension() != ".rs" || path.stem().empty() || path.stem() == ".rs") continue;
        // Kept apart from `ec`, so that one entry whose type cannot be read is skipped instead of
        // ending the whole walk.
        std::error_code type_error;
        if (!walk->is_regular_file(type_error)) continue;
        Result<std::string> text = read_file_limited(path, kProjectTextLimit);
        if (!text.ok() || !is_valid_utf8(text.value())) continue;
        const std::string_view source = text.value();
        // The template's `-> Info { Info { name: ...` matches twice, at the return type and at the
        // literal, and both blocks hold the same name. The duplicate is dropped at the end.
        for (size_t at = source.find("Info {"); at != std::string_view::npos;
             at = source.find("Info {", at + 1)) {
            std::string_view block = declaration_window(source, at);
            // Cutting at the first closing brace keeps fields of later code out of this
            // declaration; without a brace in the window, the whole window is searched.
            block = block.substr(0, block.find('}'));
            const std::optional<std::string> declared = quoted_field_value(block, "name");
            if (!declared || !is_valid_generator_name(*declared)) continue;
            // A declaration without a quoted label is still listed, under its name.
            std::string label = quoted_field_value(block, "label").value_or(*declared);
            found.push_back(DeclaredGenerator{*declared, std::move(label), path});
        }
    }
    std::sort(found.begin(), found.end(), [](const DeclaredGenerator& a, const DeclaredGenerator& b) {
        return std::tie(a.name, a.label, a.path) < std::tie(b.name, b.label, b.path);
    });
    // std::unique only drops neighbours, so it needs the sort above. Of several declarations with
    // one name, the one with the smallest label, then the smallest path, stays.
    found.erase(
        std::unique(found.begin(), found.end(),
                    [](const DeclaredGenerator& a, const DeclaredGenerator& b) { return a.name == b.name; }),
        found.end());
    return found;
}

}  // namespace zerel
