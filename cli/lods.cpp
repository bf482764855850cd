// `zerel_cli lods <project> [asset-or-folder...] [--clear] [--standins |
// --no-standins] [--standin-kind planes[:V,H]|shell[:S,B]]`: rebuilds the
// levels of detail of a project's model assets in place. Contents: argument
// loop, scene scan for alpha-tested parts, file loop and its report lines.
#include <chrono>
#include <system_error>

#include "cli/commands.h"
#include "cli/lod_pass.h"
#include "cli/model_assets.h"
#include "core/fs/contained_path.h"
#include "core/fs/read_file.h"
#include "core/model/model_files.h"
#include "core/scene/scene_file.h"

namespace zerel::cli {

namespace {

namespace fs = std::filesystem;

// Turns the command's arguments into a sorted list of model asset files and sends each through
// run_lod_pass, printing a report as it goes. cmd_lods drives everything: parse_arguments settles
// the options and collects files, then scan_alpha_tested_parts reads the project's scenes into one
// table that every file's pass shares. Both finish before the first file is rewritten, so a bad
// argument or an unreadable folder ends the command with the assets untouched. From there files
// are independent: one that fails is reported and counted, and the loop moves on.
constexpr std::string_view kKindNeeded = "--standin-kind needs planes[:V,H] or shell[:S,B]";
constexpr std::string_view kKindWords = "--standin-kind is planes[:V,H] or shell[:S,B]";
// Covers a list of the wrong length, such as "planes:4". A malformed number keeps parse_count's
// own text, and a number out of range gets the text of its kind.
constexpr std::string_view kKindCounts = "--standin-kind counts are two numbers, e.g. planes:4,1";

struct LodCommandOptions {
    LodPassFlags flags;
    std::vector<fs::path> paths;
    // Kept apart from `paths` because a named folder may hold no assets: the command must then say
    // that nothing was found, not fall back to the default folders.
    bool any_path_given = false;
    StandInOptions standin_options;
};

// A decimal u32 with an optional "+", failing with the integer parser's texts.
Result<uint32_t> parse_count(std::string_view text) {
    if (text.empty()) return make_error("cannot parse integer from empty string");
    // One sign is dropped at most, so "+7" gives 7, while "+" and "++7" fail as invalid digits.
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    if (digits.empty()) return make_error("invalid digit found in string");
    uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return make_error("invalid digit found in string");
        value = value * 10 + static_cast<uint64_t>(c - '0');
        // Tested after each digit, so `value` fits 32 bits before the next multiplication and the
        // 64-bit sum cannot wrap. 4294967295 passes; 4294967296 fails at its tenth digit.
        if (value > UINT32_MAX) return make_error("number too large to fit in target type");
    }
    return static_cast<uint32_t>(value);
}

// Splits at the first colon: "planes:4,1" gives the word "planes" and the counts 4 and 1. No
// counts, or nothing after the colon, selects the defaults of the kind. Counts are parsed before
// the word is looked at, so "cube:x" fails on the number, not on the kind. `options` is written
// after the range checks, so a failure leaves it as it was, and a later --standin-kind replaces an
// earlier one completely.
Status parse_standin_kind(std::string_view value, StandInOptions& options) {
    const size_t colon = value.find(':');
    const std::string_view word = value.substr(0, colon);
    const std::string_view counts_text = colon == std::string_view::npos ? "" : value.substr(colon + 1);
    std::optional<std::pair<uint32_t, uint32_t>> counts;
    if (!counts_text.empty()) {
        std::vector<uint32_t> numbers;
        size_t start = 0;
        for (;;) {
            const size_t comma = counts_text.find(',', start);
            // Without a further comma the length is huge and substr clips it to the rest of the
            // text. After a trailing comma, as in "4,", `start` equals the size, which substr
            // allows; the empty piece then fails in parse_count.
            numbers.push_back(ZEREL_TRY(parse_count(counts_text.substr(start, comma - start))));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
        if (numbers.size() != 2) return make_error("{}", kKindCounts);
        counts = std::pair{numbers[0], numbers[1]};
    }
    if (word == "planes") {
        // The two counts mean different things per kind, so each branch has its own defaults and
        // limits. Planes may have 0 horizontal ones, but at least 1 vertical.
        const auto [vertical, horizontal] = counts.value_or(std::pair{3u, 1u});
        if (vertical < 1 || vertical > 16 || horizontal > 8) {
            return make_error("planes: 1..=16 vertical, 0..=8 horizontal");
        }
        options.kind = StandInKind::Planes;
        options.around_count = vertical;
        options.along_count = horizontal;
        return {};
    }
    if (word == "shell") {
        const auto [sectors, bands] = counts.value_or(std::pair{12u, 6u});
        if (sectors < 3 || sectors > 64 || bands < 1 || bands > 32) {
            return make_error("shell: 3..=64 sectors, 1..=32 bands");
        }
        options.kind = StandInKind::Shell;
        options.around_count = sectors;
        options.along_count = bands;
        return {};
    }
    return make_error("{}", kKindWords);
}

// Options and paths may be mixed in any order. Whatever is not a known option is taken as a path,
// so a mistyped option is reported as a path that does not exist.
Result<LodCommandOptions> parse_arguments(const fs::path& project, const std::vector<std::string>& rest) {
    LodCommandOptions options;
    for (size_t i = 0; i < rest.size(); ++i) {
        const std::string& argument = rest[i];
        if (argument == "--clear") {
            options.flags.clear = true;
        } else if (argument == "--standins") {
            options.flags.standins_only = true;
        } else if (argument == "--no-standins") {
            options.flags.standins = false;
        } else if (argument == "--standin-kind") {
            if (i + 1 == rest.size()) return make_error("{}", kKindNeeded);
            // The increment consumes the value, so the loop does not read it again as a path. The
            // next argument is taken whatever it looks like: "--standin-kind --clear" fails as an
            // unknown kind.
            ZEREL_TRY(parse_standin_kind(rest[++i], options.standin_options));
        } else {
            const fs::path joined = project / argument;
            std::error_code error;
            // collect_model_assets does not check existence, so a mistyped path would otherwise
            // add nothing without a word. A path whose status cannot be read also counts as
            // missing here.
            if (!fs::exists(joined, error)) return make_error("{} does not exist", joined.string());
            ZEREL_TRY(collect_model_assets(joined, options.paths));
            options.any_path_given = true;
        }
    }
    return options;
}

// Compares the text after the last dot, case included: "a.b.zerel" matches "zerel", while a file
// named just ".zerel" has no extension.
bool has_extension(const fs::path& path, std::string_view extension) {
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && std::string_view(name).substr(dot + 1) == extension;
}

// Every ".zerel" scene below `folder`, skipping hidden entries, links and the
// build output folders "target" and "Builds".
Status find_project_scenes(const fs::path& folder, std::vector<fs::path>& scenes) {
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    // A failure to open the folder or to step to the next entry ends the loop and is returned
    // below it. It must be passed on, since a partial list would leave some cutout parts unknown.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const fs::path& entry = entries->path();
        const std::string name = entry.filename().string();
        if (name.starts_with('.') || name == "target" || name == "Builds") continue;
        std::error_code status_error;
        // Looks at the entry itself, not at what a link points to; following links could lead the
        // recursion back into a folder above.
        const fs::file_status status = fs::symlink_status(entry, status_error);
        if (status_error || fs::is_symlink(status)) continue;
        if (fs::is_directory(status)) {
            ZEREL_TRY(find_project_scenes(entry, scenes));
        } else if (has_extension(entry, "zerel")) {
            scenes.push_back(entry);
        }
    }
    if (error) return Error(error.message()).context(fmt::format("Reading folder {}", folder.string()));
    return {};
}

// An unreadable scene costs a warning and its own cutout parts, not the whole run. The models it
// draws are still processed, with what the other scenes and their own materials say.
Result<AlphaTestedParts> scan_alpha_tested_parts(const fs::path& project, Output& output) {
    std::vector<fs::path> scenes;
    ZEREL_TRY(find_project_scenes(project, scenes));
    // The first object to name a part decides its material, so the scenes need a fixed order;
    // directory iteration gives none.
    sort_paths(scenes);
    AlphaTestedParts parts;
    for (const fs::path& scene_path : scenes) {
        Result<Scene> scene = load_scene_file(scene_path);
        if (!scene.ok()) {
            output.err(fmt::format("warning: {} could not be read; its alpha-tested parts are not known\n",
                                   scene_path.string()));
            continue;
        }
        for (const Object& object : scene->objects) {
            if (!object.mesh || !is_cutout_material(object.material)) continue;
            // Scenes can spell one file in different ways, so the key is the canonical path. An
            // object whose model cannot be resolved is left out.
            Result<fs::path> model = canonical_path(project / object.mesh->path);
            if (!model.ok()) continue;
            // try_emplace keeps an entry that is already there, which is what makes the first
            // object win.
            parts.try_emplace({std::move(model).value(), object.mesh->part}, object.material);
        }
    }
    return parts;
}

// Relative to the project folder as given, or the full path when outside it.
std::string display_path(const fs::path& project, const fs::path& path) {
    const fs::path relative = path.lexically_relative(project);
    // The comparison is purely by text. An empty result means no relative form exists, for example
    // an absolute path against a relative project, and it must be tested before begin() is
    // dereferenced.
    if (relative.empty() || *relative.begin() == "..") return path.string();
    return relative.generic_string();
}

// With triangles {1200, 600, 300} and errors {0.01, 0.025} the text is "1200 -> 600 (0.0100) ->
// 300 (0.0250)". `triangles` must hold one entry more than `errors`; without levels just the
// part's own count is shown.
std::string part_chain(const PartLodReport& part) {
    std::string chain = fmt::format("{}", part.triangles.front());
    for (size_t level = 0; level < part.errors.size(); ++level) {
        chain += fmt::format(" -> {} ({:.4f})", part.triangles[level + 1], part.errors[level]);
    }
    return chain;
}

void print_report(const std::string& shown, double milliseconds, const LodPassReport& report,
                  const LodOptions& lod_options, Output& output) {
    size_t small_parts = 0;
    for (const PartLodReport& part : report.parts) {
        // The kind matters too: a small part that did get levels, for instance as cards, is not
        // counted and keeps its own line.
        if (part.kind == PartLodKind::Skipped && part.triangles.front() < lod_options.min_triangles)
            ++small_parts;
    }
    const std::string rigged_note = report.rigged ? ": rigged, levels skipped" : "";
    const std::string small_note =
        small_parts == 0
            ? ""
            : fmt::format(", {} of {} parts below {} triangles ({} for cards)", small_parts,
                          report.parts.size(), lod_options.min_triangles, lod_options.cutout_min_triangles);
    output.out(fmt::format("{} ({:.0f} ms){}{}\n", shown, milliseconds, rigged_note, small_note));
    for (size_t i = 0; i < report.parts.size(); ++i) {
        const PartLodReport& part = report.parts[i];
        if (report.rigged) break;
        if (part.kind == PartLodKind::Skipped && part.triangles.front() < lod_options.min_triangles) continue;
        bool has_standin = false;
        // part_index is a position in the file's part list, so it can be compared with `i`
        // directly.
        for (const StandInReport& standin : report.standins)
            has_standin = has_standin || standin.part_index == i;
        if (has_standin) continue;
        output.out(fmt::format("  part {} {}: {} [{}]\n", i, part.name, part_chain(part),
                               part_lod_kind_name(part.kind)));
    }
    for (const StandInReport& s : report.standins) {
        output.out(
            fmt::format("  part {} {}: {} triangles ({} cards) -> stand-in {} triangles ({:.4f}), texel "
                        "{:.4f}, coverage {:.3f} -> {:.3f}, colour {:.2f}/{:.2f}/{:.2f}\n",
                        s.part_index, s.name, s.source_triangles, s.source_pieces, s.standin_triangles,
                        s.error, s.texel_size, s.source_coverage, s.standin_coverage, s.colour_ratio.x,
                        s.colour_ratio.y, s.colour_ratio.z));
    }
}

}  // namespace

Status cmd_lods(CommandContext& context) {
    const fs::path project = context.project;
    LodCommandOptions options = ZEREL_TRY(parse_arguments(project, context.rest));
    if (!options.any_path_given) {
        for (const char* folder : {"Assets", "Generated"}) {
            // Runs before the walk, so a default folder that is refused ends the command before
            // anything in it is read.
            ZEREL_TRY(check_inside_project(project, project / folder));
            std::error_code error;
            if (fs::is_directory(project / folder, error))
                ZEREL_TRY(collect_model_assets(project / folder, options.paths));
        }
    }
    if (options.paths.empty()) {
        return make_error(
            "No .zerelasset files found; usage: zerel_cli lods <project> [asset-or-folder...] [--clear] "
            "[--standins | --no-standins]");
    }
    sort_paths(options.paths);
    // Scans the whole project even when one asset is named, since any scene may be the one that
    // draws it as a cutout.
    const AlphaTestedParts alpha_tested = ZEREL_TRY(scan_alpha_tested_parts(project, context.output));

    // The same options go to the pass and to print_report, so the limits printed are those the
    // pass was given.
    const LodOptions lod_options;
    size_t failed = 0;
    for (const fs::path& path : options.paths) {
        const auto start = std::chrono::steady_clock::now();
        const std::string shown = display_path(project, path);
        // ZEREL_TRY returns from the function around it. The lambda confines that return to one
        // file, so a failed read lands in `report` and the loop can go on. `bytes` outlives the
        // pass that views it.
        Result<LodPassReport> report = [&]() -> Result<LodPassReport> {
            const LargeVector<char> bytes = ZEREL_TRY(read_large_file_limited(path, kModelAssetByteLimit));
            return run_lod_pass(path, project, options.flags, lod_options, alpha_tested,
                                options.standin_options, std::string_view(bytes.data(), bytes.size()));
        }();
        if (!report.ok()) {
            ++failed;
            context.output.err(fmt::format("error: {}: {}\n", shown, report.error().one_line()));
            continue;
        }
        if (options.flags.clear) {
            context.output.out(fmt::format("{}: levels of detail removed\n", shown));
            continue;
        }
        const double milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        print_report(shown, milliseconds, *report, lod_options, context.output);
    }
    // Files that succeeded stay rewritten; the command still fails, so a calling script notices.
    if (failed != 0) {
        return make_error("{} of {} mesh files failed; they were left unchanged", failed,
                          options.paths.size());
    }
    return {};
}

}  // namespace zerel::cli
