// zerel_cli generate, new-generator and place-generator.
#include <charconv>
#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <set>

#include "assets/obj_import/obj_reader.h"
#include "cli/commands.h"
#include "cli/project_generators.h"
#include "cli/project_scene.h"
#include "core/json/json_messages.h"
#include "core/json/json_value.h"
#include "core/scene/builtin_scenes.h"
#include "core/scene/scene.h"
#include "core/scene/scene_file.h"
#include "procgen/eval/create_node.h"
#include "procgen/ops/generator_op.h"
#include "procgen/project/generator_library.h"
#include "procgen/project/project_scaffolding.h"

namespace zerel::cli {

namespace {

namespace fs = std::filesystem;

// Turns command arguments into calls to the generator library, the project scaffolding and the
// node creation code. Placing is the long path: the options become a node request, the scene is
// loaded or started without objects, a project op's generators are registered, and then the node
// is evaluated and the scene validated and saved, in that order. From evaluation onward a failure
// goes through one cleanup, which compares the mesh folder with a listing taken beforehand.
constexpr std::string_view kPlaceUsage =
    "Usage: place-generator <project> <scene-file> <op> [--params <json>] [--seed <n>] [--name <name>] "
    "[--position x,y,z] [--input <name>=<id>] [--template <scene-file>]";

// The argument after the first one equal to `option`.
Result<std::string> find_option_value(const std::vector<std::string>& args, std::string_view option) {
    // The bound is written as i + 1 because size() - 1 would wrap around for an empty list. An
    // option that comes last has no value and counts as missing; the word after a match is
    // returned whatever it is, even another option.
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == option) return args[i + 1];
    }
    return make_error("generate needs {}", option);
}

// Decimal digits with one optional leading "+", as integer parsers of the
// project's scripting language word their failures.
template <typename Int>
Result<Int> parse_unsigned(std::string_view text) {
    // One plus is dropped, no more: "+7" gives 7, "++7" and "-7" fail the digit check, and a lone
    // "+" is reported as empty.
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return Error("cannot parse integer from empty string");
    for (char c : text) {
        if (c < '0' || c > '9') return Error("invalid digit found in string");
    }
    Int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // With the digits already checked, overflow is what is left to fail: 4294967296 does not fit a
    // uint32_t, but does fit a uint64_t.
    if (error != std::errc() || end != text.data() + text.size()) {
        return Error("number too large to fit in target type");
    }
    return value;
}

Result<float> parse_float(std::string_view text) {
    const std::optional<float> value = parse_f32(text);
    if (!value) return Error("invalid float literal");
    return *value;  // out-of-range literals saturate to infinity and are refused by the scene rules
}

// Supplies the "found" half of the type mismatch message for --params, so [1] is reported as a
// sequence. Kinds without a case of their own are called numbers.
std::string_view json_kind_name(const JsonValue& value) {
    switch (value.kind()) {
        case JsonValue::Kind::kNull:
            return "unit value";
        case JsonValue::Kind::kBool:
            return "boolean";
        case JsonValue::Kind::kString:
            return "string";
        case JsonValue::Kind::kArray:
            return "sequence";
        case JsonValue::Kind::kObject:
            return "map";
        default:
            return "number";
    }
}

// The node's op is not set by read_place_options; cmd_place_generator fills it from the positional
// argument. The template is used only when the target scene file does not exist yet.
struct PlaceOptions {
    NodeCreateRequest node;
    std::optional<fs::path> template_scene;
};

// Arguments are read strictly in pairs, so a key without a value fails before the key itself is
// looked at. A repeated option replaces its earlier value, while --input adds one entry for each
// different name.
Result<PlaceOptions> read_place_options(const fs::path& project, std::span<const std::string> args) {
    PlaceOptions options;
    options.node.seed = 1;
    for (size_t i = 0; i < args.size(); i += 2) {
        const std::string& key = args[i];
        if (i + 1 >= args.size()) return make_error("{} needs a value. {}", key, kPlaceUsage);
        const std::string& value = args[i + 1];
        if (key == "--params") {
            Result<JsonValue> parsed = parse_json_bytes(value);
            if (!parsed.ok()) return parsed.error().context("--params must be a JSON object");
            if (parsed.value().kind() != JsonValue::Kind::kObject) {
                return Error(invalid_type_message(json_kind_name(parsed.value()), "a map"))
                    .context("--params must be a JSON object");
            }
            options.node.params = parsed.value().as_object();
        } else if (key == "--seed") {
            options.node.seed = ZEREL_TRY(parse_unsigned<uint64_t>(value));
        } else if (key == "--name") {
            options.node.name = value;
        } else if (key == "--position") {
            std::vector<std::string_view> pieces;
            size_t start = 0;
            // Empty pieces are kept, so "1,,3" gives three pieces and the middle one is left to
            // parse_float. For the last piece comma is npos, and the huge length npos - start is
            // cut by substr to the end of the text.
            while (true) {
                const size_t comma = value.find(',', start);
                pieces.push_back(std::string_view(value).substr(start, comma - start));
                if (comma == std::string::npos) break;
                start = comma + 1;
            }
            if (pieces.size() != 3) return Error("--position x,y,z");
            options.node.position = Vec3{ZEREL_TRY(parse_float(pieces[0])), ZEREL_TRY(parse_float(pieces[1])),
                                         ZEREL_TRY(parse_float(pieces[2]))};
        } else if (key == "--input") {
            // The first equals sign splits the pair: "a=b=3" gives the name "a" and the id text
            // "b=3", which the digit check refuses.
            const size_t equals = value.find('=');
            if (equals == std::string::npos) return Error("--input name=id");
            options.node.inputs[value.substr(0, equals)] =
                ZEREL_TRY(parse_unsigned<uint32_t>(value.substr(equals + 1)));
        } else if (key == "--template") {
            options.template_scene = ZEREL_TRY(checked_project_scene_path(project, value));
        } else {
            return Error(std::string(kPlaceUsage));
        }
    }
    return options;
}

// The files in `folder` (none when it does not list).
std::set<fs::path> folder_files(const fs::path& folder) {
    // The error_code overloads report failure without throwing, so a folder that does not exist
    // yet gives an empty set. Subfolders are listed as entries but not entered.
    std::set<fs::path> files;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
        files.insert(it->path());
    return files;
}

// What a generated-mesh folder held before a node was evaluated into it.
struct MeshFolderBefore {
    // Kept apart from the listing, because a missing folder and an empty one both give an empty
    // set, and only a folder that was missing may be removed.
    bool existed = false;
    std::set<fs::path> files;
};

MeshFolderBefore mesh_folder_before(const fs::path& folder) {
    std::error_code error;
    return {fs::exists(folder, error), folder_files(folder)};
}

// Meshes the node's evaluation wrote belong to a scene that was not saved: the files the folder did not
// hold before are removed, and the folder when the evaluation made it; the files it held, which scenes may
// name, stay.
void remove_unsaved_meshes(const fs::path& folder, const MeshFolderBefore& before) {
    // Errors here are dropped so that the caller still returns the failure that led to the
    // cleanup.
    std::error_code ignored;
    // If the folder held {a} before and holds {a, b} now, only b is removed. A file that was there
    // before stays even if the evaluation rewrote it, and its contents are not restored.
    for (const fs::path& file : folder_files(folder))
        if (!before.files.contains(file)) fs::remove(file, ignored);
    if (!before.existed) fs::remove(folder, ignored);  // only when it is empty
}

}  // namespace

// Both lookups scan the whole list, so the two options may come in either order and other words
// are ignored.
Status cmd_generate(const std::vector<std::string>& args, Output&) {
    const std::string library = ZEREL_TRY(find_option_value(args, "--lib"));
    const std::string request = ZEREL_TRY(find_option_value(args, "--request"));
    return run_generator_library(library, request);
}

Status cmd_new_generator(CommandContext& context) {
    if (context.rest.empty()) return Error("Usage: new-generator <project> <name>");
    const std::string& name = context.rest[0];
    const fs::path path = ZEREL_TRY(create_project_generator(context.project, name));
    context.output.line(fmt::format("Created {}; build the Rust scripts (build-rust) to use project.{}",
                                    path.string(), name));
    return {};
}

Status cmd_place_generator(CommandContext& context) {
    if (context.rest.size() < 2) return Error(std::string(kPlaceUsage));
    const fs::path project = context.project;
    const fs::path scene_path = ZEREL_TRY(checked_project_scene_path(project, context.rest[0]));
    // The size check above keeps subspan(2) in range; with just a scene and an op it is empty and
    // the defaults apply, such as seed 1.
    PlaceOptions options =
        ZEREL_TRY(read_place_options(project, std::span<const std::string>(context.rest).subspan(2)));
    options.node.op = context.rest[1];
    // Copied because options.node is moved into create_generator_node, while the report line still
    // needs the op's name.
    const std::string op = options.node.op;

    Scene scene;
    std::error_code ec;
    if (fs::is_regular_file(scene_path, ec)) {
        scene = ZEREL_TRY(load_named_scene_file(scene_path));
    } else {
        scene = options.template_scene ? ZEREL_TRY(load_named_scene_file(*options.template_scene))
                                       : material_playground_scene();
        // The new scene keeps whatever else its template or the built-in scene holds, but none of
        // their objects.
        scene.objects.clear();
    }
    // Only the new node is evaluated: a built-in op never needs the scripts library, which may
    // export no generators at all.
    if (is_project_op_name(op)) ZEREL_TRY(register_project_generators(project, context.output));
    const GenerationContext generation = generation_context(project, scene_path);

    // The reported time covers the evaluation, validation and save, not loading the scene or
    // registering generators.
    const auto start = std::chrono::steady_clock::now();
    const fs::path mesh_folder = project / generation.mesh_folder;
    // Must be taken before the node is evaluated, or its new meshes would be listed as old ones
    // and survive the cleanup.
    const MeshFolderBefore meshes_before = mesh_folder_before(mesh_folder);
    Result<uint32_t> placed = create_generator_node(scene, generation, std::move(options.node));
    // Creation, validation and save share one status: each runs only if the one before it
    // succeeded, and a failure in any of them reaches the same cleanup. It also means that placed
    // holds a value once saved is ok.
    Status saved = placed.ok() ? scene.validate() : Status(placed.error());
    if (saved.ok()) saved = save_project_scene(scene, scene_path);
    if (!saved.ok()) {
        remove_unsaved_meshes(mesh_folder, meshes_before);
        return saved;
    }
    const uint32_t id = *placed;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    size_t outputs = 0;
    // Counts the objects whose generated record names this node; objects without such a record and
    // those of other nodes are left out.
    for (const Object& object : scene.objects) {
        if (object.generated && object.generated->node == id) ++outputs;
    }
    context.output.line(fmt::format("Placed {} as entity {} with {} outputs in {:.1f} s · {} objects in {}",
                                    op, id, outputs, seconds, scene.objects.size(), scene_path.string()));
    return {};
}

}  // namespace zerel::cli
