// Creating gameplay scripts: the name rule, the C# namespace choice, the Rust
// module name, its mod line in lib.rs and its arm in create_updater.
#include "script/new_script.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>

#include "core/fs/atomic_write.h"
#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/os_error.h"
#include "core/rust_names.h"
#include "core/scene/unicode_text.h"

namespace zerel {

namespace {

namespace fs = std::filesystem;

constexpr char kNameRule[] = "Script names start with an uppercase letter and use only letters, digits and _";

// The names each template declares or imports beside the new type: a script
// of one of them would not build.
constexpr std::array<std::string_view, 3> kCsharpTemplateNames = {"FixedUpdate", "Start", "Update"};
// These four are exactly the names on the `use` line in rust_template, so the two must change
// together. The comparison is exact: "Update" is refused, "Updates" is not.
constexpr std::array<std::string_view, 4> kRustTemplateNames = {"BodyState", "ScriptResult", "Update",
                                                                "Updater"};

template <size_t N>
bool is_one_of(const std::array<std::string_view, N>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

Error taken_name(std::string_view name) {
    return make_error("{} is a name the language or the script template already uses; choose another name",
                      name);
}

// Links are followed, so a link to a file counts and a dangling link does not. The error_code
// overloads turn a failed lookup into an answer instead of an exception.
bool exists_and_is_not_a_folder(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec) && !fs::is_directory(path, ec);
}

// A manifest that fails to load and one that is absent are treated alike: both fall back to
// inferring one from the folder.
ProjectManifest manifest_or_inferred(const fs::path& root) {
    auto loaded = load_project_manifest(root);
    if (loaded.ok() && loaded->has_value()) return **loaded;
    return infer_project_manifest(root);
}

// The size test is strict, so a file named just ".cs" or ".rs" does not count as a source.
bool is_source_name(const std::string& name, std::string_view extension) {
    return name.size() > extension.size() && name.ends_with(extension);
}

// Splits at LF and drops one CR before it: "a\r\n\nb\n" gives "a", "", "b". The final line break
// leaves no empty last line, so with_module_line has to put it back itself. Empty text gives no
// lines.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// ---- C# --------------------------------------------------------------------------

std::string csharp_namespace(const fs::path& root) {
    // Looks at the .cs files directly in Scripts, not in folders below it. A missing folder sets
    // ec, which leaves the list empty and moves on to the project file name.
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(root / "Scripts", ec); !ec && it != fs::directory_iterator();
         it.increment(ec))
        if (is_source_name(it->path().filename().string(), ".cs")) files.push_back(it->path());
    // Directory order is unspecified, and the first file that declares a namespace decides, so
    // sorting keeps the choice the same from run to run.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
        auto text = read_file_limited(file, kProjectTextLimit);
        if (!text.ok()) continue;
        for (const std::string& raw : split_lines(*text)) {
            const std::string_view line = trim_unicode_whitespace(raw);
            if (!line.starts_with("namespace ")) continue;
            std::string_view rest = line.substr(10);
            // Handles both the file-scoped and the block form: "namespace Game.Enemies;" and
            // "namespace Game.Enemies {" both give "Game.Enemies".
            while (!rest.empty() &&
                   (rest.back() == ' ' || rest.back() == '\t' || rest.back() == ';' || rest.back() == '{'))
                rest.remove_suffix(1);
            rest = trim_unicode_whitespace(rest);
            if (!rest.empty()) return std::string(rest);
            break;
        }
    }
    const ProjectManifest manifest = manifest_or_inferred(root);
    // No source named a namespace, so the project file's stem is used: "Scripts/Game.csproj" has
    // the stem "Game".
    if (manifest.csharp_project) {
        const std::string stem = fs::path(*manifest.csharp_project).stem().string();
        std::string name = replace_non_alphanumeric(stem, '_', '_');
        if (!name.empty()) return name;
    }
    return "Sandbox";
}

// Doubled braces are fmt's escape for a literal brace, while {0} is the namespace and {1} the
// class. The `{0}.{1}` in the doc comment has the same form as the key create_gameplay_script
// returns.
std::string csharp_template(std::string_view space, std::string_view name) {
    return fmt::format(
        "using ZEREL.Managed;\nusing System.Numerics;\nnamespace {0};\n\n/// Attach as `{0}.{1}` in the "
        "inspector.\n"
        "public sealed class {1} : Updater<Update, BodyState>\n{{\n"
        "    public override void Start(Read<Update> input, Write<BodyState> state) {{ }}\n\n"
        "    public override void Update(Read<Update> input, Write<BodyState> state)\n    {{\n    }}\n\n"
        "    public override void FixedUpdate(Read<Update> input, Write<BodyState> state)\n    {{\n    "
        "}}\n}}\n",
        space, name);
}

// ---- Rust -------------------------------------------------------------------------

std::string module_name(std::string_view name) {
    // An underscore goes before a capital unless the character before it is a capital or an
    // underscore. "EnemyBoss" gives "enemy_boss", "Enemy2Boss" gives "enemy2_boss", and
    // "HTTPClient" gives "httpclient". Different names can therefore share a module: "Httpclient"
    // also gives "httpclient", and the second script is then refused because its file exists.
    std::string snake;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool capital = c >= 'A' && c <= 'Z';
        if (i > 0 && capital && name[i - 1] != '_' && !(name[i - 1] >= 'A' && name[i - 1] <= 'Z'))
            snake += '_';
        snake += capital ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return snake;
}

// The type must stay a `pub` unit struct: the registered arm lives in another module and uses the
// bare path `crate::<module>::<Name>` as a value.
std::string rust_template(std::string_view name) {
    return fmt::format(
        "//! Gameplay script `Rust.{0}`: attach it to an entity in the inspector.\n"
        "use zerel_game::{{BodyState, ScriptResult, Update, Updater}};\n\npub struct {0};\n"
        "impl Updater<Update, BodyState> for {0} {{\n"
        "    fn start(&mut self, _input: &Update, _body: &mut BodyState) -> ScriptResult {{ Ok(()) }}\n"
        "    fn update(&mut self, _input: &Update, _body: &mut BodyState) -> ScriptResult {{\n        "
        "Ok(())\n    }}\n"
        "    fn fixed_update(&mut self, _input: &Update, _body: &mut BodyState) -> ScriptResult {{\n"
        "        Ok(())\n    }}\n}}\n",
        name);
}

// lib.rs with "mod <snake>;" after the last mod line, else after the inner
// attributes and doc comments at the top, else first.
std::string with_module_line(std::string_view text, const std::string& snake) {
    std::vector<std::string> lines = split_lines(text);
    const std::string line = "mod " + snake + ";";
    // A module that is already declared leaves the text untouched, since Rust rejects a second
    // declaration of the same name.
    for (const std::string& existing : lines) {
        const std::string_view trimmed = trim_unicode_whitespace(existing);
        if (trimmed == line || trimmed == "pub " + line) return std::string(text);
    }
    std::optional<size_t> after;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::string_view trimmed = trim_unicode_whitespace(lines[i]);
        // The untrimmed line has to start with `mod`, so indented declarations inside another
        // block are passed over, and the semicolon rules out inline modules such as `mod tests {`.
        if ((lines[i].starts_with("mod ") || lines[i].starts_with("pub mod ")) && trimmed.ends_with(';'))
            after = i + 1;
    }
    // Rust accepts inner attributes and `//!` comments only ahead of the first item, so a mod line
    // placed above them would break the build.
    if (!after) {
        size_t top = 0;
        while (top < lines.size() && lines[top].size() >= 3 &&
               (lines[top].starts_with("//!") || lines[top].starts_with("#![")))
            ++top;
        after = top;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*after), line);
    // Lines are joined with LF, and the final break is added only if the text had one or was
    // empty. With snake "c", "mod a;\nuse b;\n" becomes "mod a;\nmod c;\nuse b;\n".
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) joined += (i ? "\n" : "") + lines[i];
    if (text.empty() || text.ends_with('\n')) joined += '\n';
    return joined;
}

// The Rust sources below src: lib.rs first, then by path ignoring letter case.
std::vector<fs::path> rust_sources(const fs::path& src) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(src, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        if (it->is_regular_file(ec) && is_source_name(it->path().filename().string(), ".rs"))
            files.push_back(it->path());
    }
    // The lower-case copy serves the comparison alone; the returned paths keep their case. The
    // unsigned char parameter matters because std::tolower is undefined for negative values.
    auto folded = [](const fs::path& p) {
        std::string text = p.string();
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        return text;
    };
    std::sort(files.begin(), files.end(), [&](const fs::path& a, const fs::path& b) {
        const bool a_lib = a.filename() == "lib.rs", b_lib = b.filename() == "lib.rs";
        if (a_lib != b_lib) return a_lib;
        return folded(a) < folded(b);
    });
    return files;
}

// write may take fewer bytes than asked, so each pass drops what was written and goes on with the
// rest. An interrupted call is retried with the same bytes.
Status write_whole(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return last_os_error();
    Status status;
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // The error is taken before close runs, because close may change errno.
            status = last_os_error();
            break;
        }
        text.remove_prefix(static_cast<size_t>(n));
    }
    ::close(fd);
    return status;
}

}  // namespace

// Besides the look of the name, this keeps slashes, dots, quotes and braces out of the file path,
// the key and the generated source, where the name is pasted unescaped. Emptiness is tested first
// so that name[0] exists. 64 bytes pass, 65 do not.
bool is_valid_script_name(std::string_view name) {
    if (name.empty() || name.size() > 64 || name[0] < 'A' || name[0] > 'Z') return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::vector<ScriptBackend> script_backends_at(const fs::path& root) {
    std::vector<ScriptBackend> backends;
    if (manifest_or_inferred(root).csharp_project_path(root)) backends.push_back(ScriptBackend::Csharp);
    if (exists_and_is_not_a_folder(root / "RustScripts" / "Cargo.toml"))
        backends.push_back(ScriptBackend::Rust);
    return backends;
}

// Works by text search, not by parsing Rust, and returns nothing at the first landmark it cannot
// find. It changes no file, so create_gameplay_script can call it once as a probe and again for
// the real edit.
std::optional<std::string> insert_updater_arm(std::string_view text, std::string_view key,
                                              std::string_view constructor) {
    const size_t function = text.find("fn create_updater");
    if (function == std::string_view::npos) return std::nullopt;
    const size_t open = text.find('{', function);
    if (open == std::string_view::npos) return std::nullopt;
    size_t close = std::string_view::npos;
    int depth = 0;
    // Finds the brace that closes the function. In kLibRsTemplate the depth goes to 1 at the
    // function, 2 at the match, 3 and back to 2 around `{name}` in the error string, then 1 and 0.
    for (size_t i = open; i < text.size(); ++i) {
        if (text[i] == '{') ++depth;
        if (text[i] == '}' && --depth == 0) {
            close = i;
            break;
        }
    }
    if (close == std::string_view::npos) return std::nullopt;
    // Cutting at the closing brace keeps a `match name` in a later function from being found. The
    // view starts at 0 so that its positions are also valid in text.
    const std::string_view body = text.substr(0, close);
    const size_t match = body.find("match name", open);
    if (match == std::string_view::npos) return std::nullopt;
    const size_t catch_all = body.find("_ =>", match);
    if (catch_all == std::string_view::npos) return std::nullopt;
    const size_t line_start =
        text.rfind('\n', catch_all) == std::string_view::npos ? 0 : text.rfind('\n', catch_all) + 1;
    const std::string_view indent = text.substr(line_start, catch_all - line_start);
    // The arm goes in as a whole line, so the catch-all must be the first thing on its own line;
    // its leading blanks become the new arm's indent.
    if (!trim_unicode_whitespace(indent).empty()) return std::nullopt;
    // The quotes are part of the search, so an existing "Rust.Spinner" does not hide a missing
    // "Rust.Spin".
    const std::string quoted = fmt::format("\"{}\"", key);
    if (text.substr(function, catch_all - function).find(quoted) != std::string_view::npos)
        return std::nullopt;
    std::string out(text);
    out.insert(line_start, fmt::format("{}{} => Ok(Box::new({})),\n", indent, quoted, constructor));
    return out;
}

// O_CREAT with O_EXCL makes the check and the creation one step, so an existing file keeps its
// contents. The truncating open in write_whole comes after that.
Status create_file_exclusive(const fs::path& path, std::string_view text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) return last_os_error().context(fmt::format("Creating {}", path.string()));
    ::close(fd);
    return write_whole(path, text);
}

// Checks come before writes. For C# one new file is enough. For Rust the order is the new file,
// the mod line in lib.rs, then the arm in create_updater. A failure stops at that step and earlier
// writes are not undone.
Result<CreatedScript> create_gameplay_script(const fs::path& root, ScriptBackend language,
                                             std::string_view name) {
    if (!is_valid_script_name(name)) return Error(kNameRule);
    const std::vector<ScriptBackend> backends = script_backends_at(root);
    if (language == ScriptBackend::Csharp) {
        if (std::find(backends.begin(), backends.end(), ScriptBackend::Csharp) == backends.end())
            return Error(
                "This project has no C# project file (csharp_project in zerel-project.json, or "
                "Scripts/*.csproj)");
        if (is_one_of(kCsharpTemplateNames, name)) return taken_name(name);
        const std::string space = csharp_namespace(root);
        const fs::path path = root / "Scripts" / fmt::format("{}.cs", name);
        ZEREL_TRY(check_inside_project(root, path));
        ZEREL_TRY(create_file_exclusive(path, csharp_template(space, name)));
        return CreatedScript{path, fmt::format("{}.{}", space, name), std::nullopt};
    }

    const fs::path src = root / "RustScripts" / "src";
    const fs::path lib = src / "lib.rs";
    if (!exists_and_is_not_a_folder(root / "RustScripts" / "Cargo.toml") || !exists_and_is_not_a_folder(lib))
        return Error("This project has no Rust scripts (RustScripts/src/lib.rs)");
    const std::string snake = module_name(name);
    // The name is used twice, as a type and as a module, and both forms are checked: "Self" is a
    // keyword as it stands, while "Match" turns into one only when lowered to "match".
    if (is_rust_keyword(name) || is_one_of(kRustTemplateNames, name) || is_unusable_rust_module_name(snake))
        return taken_name(name);
    const fs::path path = src / fmt::format("{}.rs", snake);
    const std::string key = fmt::format("Rust.{}", name);
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link at the path also counts as taken.
    if (fs::exists(fs::symlink_status(path, ec))) return make_error("{} already exists", path.string());
    // Nothing is written through a link that leads out of the project: the new file, lib.rs and the
    // file that registers the script.
    ZEREL_TRY(check_inside_project(root, path));
    ZEREL_TRY(check_inside_project(root, lib));

    std::optional<fs::path> registration;
    for (const fs::path& file : rust_sources(src)) {
        auto text = read_file_limited(file, kProjectTextLimit);
        if (!text.ok() || text->find("fn create_updater") == std::string::npos) continue;
        if (!check_inside_project(root, file).ok()) continue;
        // Only whether an arm can be inserted matters here, so "x" stands in for the constructor
        // and the resulting text is dropped.
        if (insert_updater_arm(*text, key, "x")) {
            registration = file;
            break;
        }
    }
    // lib.rs is read before the new file is created, so a failed read leaves the project
    // unchanged.
    const std::string lib_text = ZEREL_TRY(read_file_limited(lib, kProjectTextLimit));
    ZEREL_TRY(create_file_exclusive(path, rust_template(name)));
    ZEREL_TRY_CONTEXT(fmt::format("Writing {}", lib.string()),
                      write_file_atomically(lib, with_module_line(lib_text, snake), kSharedTempName));

    const std::string constructor = fmt::format("crate::{}::{}", snake, name);
    if (registration) {
        // The file must be read again: it may be lib.rs itself, which has just gained the mod
        // line, and writing back the text from the search would lose that line.
        const std::string text = ZEREL_TRY(read_file_limited(*registration, kProjectTextLimit));
        if (auto registered = insert_updater_arm(text, key, constructor)) {
            ZEREL_TRY(write_file_atomically(*registration, *registered, kSharedTempName)
                          .context(fmt::format("Writing {}", registration->string())));
            return CreatedScript{path, key, std::nullopt};
        }
    }
    // Still a success: the source and its mod line are in place, and the note says which
    // constructor to return for which key.
    return CreatedScript{
        path, key,
        fmt::format("No `match name` in Module::create_updater was found; return `{}` for \"{}\" there "
                    "to use it",
                    constructor, key)};
}

}  // namespace zerel
